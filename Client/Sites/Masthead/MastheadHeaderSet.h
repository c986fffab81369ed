#pragma once
// The header values of one masthead, one slot per known field. Text slots hold at most their
// capacity (a longer value is cut without error); the values without a capacity of their own
// in the format are held up to kUnboundedLimit, beyond which the read fails, so no masthead
// grows the agent's memory without bound. Every slot is empty, zero or its default when its
// field is absent.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Sites/Masthead/MastheadPeriodMaker.h"
#include "Client/Sites/Masthead/VersionComparisonMaker.h"
#include "Core/Time.h"

class MastheadHeaderSet {
 public:
  // The format version the agent's readers support.
  static constexpr std::uint32_t kSupportedVersion = 2;
  static constexpr std::size_t kTextCapacity = 256;
  static constexpr std::size_t kLongTextCapacity = 512;
  static constexpr std::size_t kActionLockCapacity = 32;
  static constexpr std::size_t kClientLevelCapacity = 8;
  static constexpr std::size_t kRelayLevelCapacity = 16;
  static constexpr std::size_t kOmitCapacity = 256;
  // The agent's bound on values the format leaves unbounded, and on the exempt sites.
  static constexpr std::size_t kUnboundedLimit = 64 * 1024;
  static constexpr std::size_t kMaxOmitSites = 1024;

  // Every slot at its default.
  void Reset();

  // The version the reader compares the masthead's own with.
  std::uint32_t supportedVersion = kSupportedVersion;

  std::string organizationCommonName;
  std::string organization;
  std::string from;
  std::string subject;
  std::string webPage;
  std::string siteBBS;
  std::string siteLocation;
  std::string gatherURL;
  std::string siteName;
  TimeInterval updateFrequency = MastheadPeriodMaker::kDefault;
  std::string absoluteDirectory;
  std::string date;
  std::string assertion;
  std::string codicil;
  std::string reportURL;
  std::string mirrorGatherURL;
  std::string mirrorDownloadURL;
  std::string registrationURL;
  // The clause that decides whether the agent subscribes, as written.
  std::string relevance;
  std::string actionLockController;
  std::string actionLockInitial;
  std::string tlsCiphers;
  std::uint32_t serialNumber = 0;
  VersionComparison versionComparison = versionNotSet;
  std::uint32_t uniqueSiteID = 0;
  std::uint32_t requireFipsCryptography = 0;
  std::uint32_t requireFips1403ApprovedCryptography = 0;
  std::uint32_t requireFips1403StrictCryptography = 0;
  std::uint32_t requireTLS13 = 0;
  std::uint32_t archiveAllowUTF8 = 0;
  std::string vkfCharset;
  std::string reportCharset;
  std::string minimumSupportedClientLevel;
  std::string minimumSupportedRelayLevel;
  std::string fallbackServer;
  // Zero when not given.
  TimeInterval clientCertificateMaxValidity;
  TimeInterval clientCertificateRefreshBefore;
  std::uint32_t useCustomCA = 0;

  // The sites exempt from the action lock, one per occurrence of the field, in order; an empty
  // occurrence adds none.
  std::size_t GetOmitCount();
  // Throws std::out_of_range past the end.
  std::string const& GetOmit(std::size_t index);
  // A new occurrence of the field begins: the previous one joins the list. Throws
  // MastheadValueTooLarge when the list is full.
  void StartOmit();
  // The occurrence being read.
  std::string& PendingOmit() { return m_pendingOmit; }

  // The raw texts of the hash algorithm lists, as the header gave them.
  std::string& DownloadHashAlgorithmText() { return m_downloadHashText; }
  std::string& SignatureHashAlgorithmText() { return m_signatureHashText; }
  // The list split at ";" on first use (the text is then dropped): items without leading white
  // space or trailing spaces, empty ones kept. A text empty after trimming gives the default
  // list ("sha512", "sha256", "sha1" for downloads; "sha384", "sha256" for signatures).
  std::vector<std::string> const& GetDownloadHashAlgorithmList();
  std::vector<std::string> const& GetSignatureHashAlgorithmList();
  // No item spelled exactly "sha1" ("sha256").
  bool DisableSHA1Downloads();
  bool DisableSHA1Signatures();
  bool DisableSHA256Signatures();

 private:
  std::string m_pendingOmit;
  std::vector<std::string> m_omitSites;
  std::string m_downloadHashText;
  std::string m_signatureHashText;
  std::vector<std::string> m_downloadHashList;
  std::vector<std::string> m_signatureHashList;
  bool m_downloadListMade = false;
  bool m_signatureListMade = false;
};
