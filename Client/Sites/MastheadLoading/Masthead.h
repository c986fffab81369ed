#pragma once
// A masthead that was read from its file, whose signatures were verified against the agent's
// roots, whose signer is authorised for an enterprise or action site, and whose header values
// were taken over. Only a load that passed every check, the test of the gather URL included,
// leaves the masthead loaded: a masthead that failed keeps the values it had, not the status.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Sites/Masthead/MastheadPartSet.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Client/Sites/Masthead/VersionComparisonMaker.h"
#include "Core/Time.h"
#include "Network/URL/URL.h"

class FileLocation;
class GuardReceiverBase;
class MastheadOperatorSet;

// The values of a loaded masthead. Texts are percent-decoded UTF-8, except the action-lock
// values, which are kept as written.
struct MastheadValues {
  std::string organizationCommonName;
  std::string organization;
  std::string from;
  std::string subject;
  std::string webPage;
  std::string siteBBS;
  std::string siteName;
  std::string codicil;
  std::string date;
  std::string assertion;
  // The first common name of the owner certificate of the last signer's chain.
  std::string ownerCommonName;

  URL siteLocation;
  URL gatherURL;
  URL reportURL;
  URL mirrorGatherURL;
  URL mirrorDownloadURL;
  URL registrationURL;
  // Empty when the header is.
  URL absoluteDirectory;

  TimeInterval updateInterval = TimeInterval::FromSeconds(86'400);
  VersionComparison versionComparison = versionNotSet;
  bool relevant = false;
  MastheadType type = unknownMasthead;
  std::string actionLockController;
  std::string actionLockInitial;
  std::uint32_t siteSerialNumber = 0;
  // Of the registrar certificate of the last signer's chain.
  long registrarSerialNumber = 0;

  bool requireFips = false;
  bool requireFips1403Approved = false;
  bool requireFips1403Strict = false;
  bool requireTLS13 = false;
  bool archiveAllowUTF8 = false;
  std::vector<std::string> downloadHashAlgorithms;
  std::vector<std::string> signatureHashAlgorithms;
  std::string tlsCiphers;
  std::string contentCharset;
  std::string reportCharset;
  std::string minimumClientLevel;
  std::string minimumRelayLevel;
  std::string fallbackServer;

  // Where the description and operator-list parts lie in the file.
  MastheadPartSet parts;
};

class Masthead {
 public:
  enum Status : std::uint32_t { kNotLoaded = 0, kLoaded = 2 };

  // Reads the file at the location with the guard taking the relevance clause, verifies it and
  // takes its values over. NoAuthorizedSignature when no signer was authorised; every other
  // failure, and a gather URL (or, without one, site location) that is missing or names a local
  // file once resolved against the masthead's own file URL, throws InvalidMastheadError.
  void Load(FileLocation const& location, GuardReceiverBase& guard);

  bool IsAuthorized() const { return m_status >= kLoaded; }
  std::uint32_t GetStatus() const { return m_status; }
  // Counts every Set.
  std::uint32_t Generation() const { return m_generation; }

  void Set(MastheadValues values);
  MastheadValues const& Values() const { return m_values; }
  void SetURL(URL const& gatherURL) { m_values.gatherURL = gatherURL; }

  // The description part's bytes read from the masthead file; empty without one.
  std::string ReadDescription(FileLocation const& file) const;
  // False without an operator-list part; otherwise the part read from the file and loaded
  // (percent escapes decoded).
  bool OperatorSet(FileLocation const& file, MastheadOperatorSet& operators) const;

  void AddActionLockOmitSite(std::string site);
  void AddSigner(std::string name);
  void AddCertRetiredURL(URL url);
  std::vector<std::string> const& ActionLockOmitSites() const { return m_omitSites; }
  // The index-th name of the action-lock omit-site list; empty when the index is not below its
  // count.
  std::string GetActionLockOmitSite(std::uint32_t index) const {
    return index < m_omitSites.size() ? m_omitSites[index] : std::string();
  }
  std::vector<std::string> const& Signers() const { return m_signers; }
  std::vector<URL> const& CertRetiredURLs() const { return m_retiredURLs; }

  // The bytes of a part, read from the file; MastheadValueTooLarge beyond kMaxPartSize.
  static std::string ReadPart(FileLocation const& file, std::uint64_t part);
  // A masthead file is signed and small; a part larger than this is refused rather than read
  // into memory.
  static constexpr std::uint64_t kMaxPartSize = 16 * 1024 * 1024;

 private:
  MastheadValues m_values;
  std::vector<std::string> m_omitSites;
  std::vector<std::string> m_signers;
  std::vector<URL> m_retiredURLs;
  std::uint32_t m_status = kNotLoaded;
  std::uint32_t m_generation = 0;
};
