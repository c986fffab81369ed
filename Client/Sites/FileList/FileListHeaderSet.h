#pragma once
// The header values of one site file list: version, source versions, the full-site archive and
// the difference files, the relevance that guards the content, the action-site epoch and the
// values the list model carries along. The URL fields have a fixed width of 256 bytes; a value
// that fills the field counts as absent.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "Core/Calendar.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/URL/URL.h"

class FileListHeaderSet {
 public:
  static constexpr std::size_t kURLFieldSize = 256;
  // More kept file sets than any list carries.
  static constexpr std::size_t kMaximumKeptFileSets = 1024;

  void Clear();

  // Empty when absent or when the value filled its field.
  URL FullSiteURL() const;
  std::string FullSiteURLText() const;
  std::string SiteDifferenceBaseURL() const;
  std::string const& SiteDifferenceList() const { return siteDiffList; }
  // The difference file from the current version to this list's, or the empty text when the
  // list names none.
  std::string SiteDifferenceURL(std::uint32_t current) const;

  TimeObject ActionSiteEpoch() const { return m_epoch; }
  // Parses the epoch text on first use; false when there is none. A text the time parser
  // rejects throws its error.
  bool UseActionSiteEpochFlag() const;

  std::uint32_t version = 0;
  std::string fullSiteURL;
  std::uint64_t fullSiteSize = 0;
  std::string relevance;
  std::string siteDiffBaseURL;
  std::string siteDiffList;
  std::uint32_t uniqueID = 0;
  ManyVersion sourceVersions;
  std::string actionSiteEpochText;
  std::string displayName;
  std::uint32_t archiveSource = 0;
  std::string applicationFolder;
  std::map<std::string, std::string> keptFileSets;

 private:
  mutable TimeObject m_epoch;
  mutable bool m_epochParsed = false;
};
