/*
 * Answers questions about header values stored as raw text, applying the URL width limit and
 * parsing the epoch when asked.
 */
#include "Client/Sites/FileList/FileListHeaderSet.h"

#include "Core/Parsing/TimeText.h"
#include "Network/URL/URL.h"

void FileListHeaderSet::Clear() { *this = FileListHeaderSet(); }

URL FileListHeaderSet::FullSiteURL() const { return URL(UTF8Ref(FullSiteURLText())); }

std::string FileListHeaderSet::FullSiteURLText() const {
  return fullSiteURL.size() >= kURLFieldSize ? std::string() : fullSiteURL;
}

std::string FileListHeaderSet::SiteDifferenceBaseURL() const {
  return siteDiffBaseURL.size() >= kURLFieldSize ? std::string() : siteDiffBaseURL;
}

std::string FileListHeaderSet::SiteDifferenceURL(std::uint32_t current) const {
  std::string const base = SiteDifferenceBaseURL();
  if (base.empty() || current == 0 || version <= current) return std::string();
  // The list holds one character per step back: version 10 seen from 8 is distance 2, so index 1
  // must be '1'.
  std::uint64_t const distance = std::uint64_t(version) - current;
  if (siteDiffList.size() < distance || siteDiffList[distance - 1] != '1') return std::string();
  URL const url(UTF8Ref(base + std::to_string(current)));
  return std::string(url.Bytes().AsStringView());
}

bool FileListHeaderSet::UseActionSiteEpochFlag() const {
  if (m_epochParsed) return true;
  if (actionSiteEpochText.empty()) return false;
  m_epoch = TextToTime(UTF8Ref(actionSiteEpochText));
  // Set only after the parse succeeds, so a rejected text throws again on the next call.
  m_epochParsed = true;
  return true;
}
