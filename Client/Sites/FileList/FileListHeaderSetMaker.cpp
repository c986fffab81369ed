/*
 * Routes each header field of a list message to a receiver that writes into the shared
 * FileListHeaderSet. Fixed names go through a token table, and names starting with "keepfileset-"
 * become map entries. The receivers are members reused for one field after another, so each field
 * must end before the next one starts.
 */
#include "Client/Sites/FileList/FileListHeaderSetMaker.h"

#include <limits>
#include <string_view>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Core/Ascii/TokenTable.h"

namespace {

enum class HeaderField {
  actionSiteEpoch,
  appDir,
  archiveSource,
  fullSiteURL,
  fullSiteURLSize,
  siteDiffBaseURL,
  siteDiffList,
  siteDisplayName,
  sourceVersions,
  uniqueID,
  version,
  relevance
};

// Sorted for the binary search.
constexpr TokenTableAssociation<HeaderField> kHeaderTokens[] = {
    {"actionsiteepoch", HeaderField::actionSiteEpoch},
    {"appdir", HeaderField::appDir},
    {"archive-source", HeaderField::archiveSource},
    {"fullsiteurl", HeaderField::fullSiteURL},
    {"fullsiteurlsize", HeaderField::fullSiteURLSize},
    {"sitediffbaseurl", HeaderField::siteDiffBaseURL},
    {"sitedifflist", HeaderField::siteDiffList},
    {"sitedisplayname", HeaderField::siteDisplayName},
    {"source-versions", HeaderField::sourceVersions},
    {"unique-id", HeaderField::uniqueID},
    {"version", HeaderField::version},
    {"x-relevant-when", HeaderField::relevance},
};
constexpr TokenTable<HeaderField> kHeaderTable(kHeaderTokens);

}  // namespace

// At least one pointer must be set: Start reads through the wide one when the narrow one is null.
FileListHeaderSetMaker::Number& FileListHeaderSetMaker::Number::operator()(std::uint32_t* narrow, std::uint64_t* wide) {
  m_narrow = narrow;
  m_wide = wide;
  return *this;
}

void FileListHeaderSetMaker::Number::Start() {
  m_value = m_narrow ? *m_narrow : *m_wide;
  // The limit is the target's own maximum, 4294967295 for a narrow one; the cast in ReceiveEnd
  // relies on it.
  m_maker(m_value, m_narrow ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::uint64_t>::max());
  m_maker.Start();
}

void FileListHeaderSetMaker::Number::ReceiveEnd() {
  m_maker.ReceiveEnd();
  if (m_narrow) *m_narrow = static_cast<std::uint32_t>(m_value);
  if (m_wide) *m_wide = m_value;
}

// The text gathers in the fixed field first, and the target keeps its old value until the field
// ends.
FileListHeaderSetMaker::Bytes& FileListHeaderSetMaker::Bytes::operator()(std::string& target) {
  m_target = &target;
  m_field(false);
  return *this;
}

void FileListHeaderSetMaker::Bytes::ReceiveEnd() {
  if (m_target) m_target->assign(m_field.Text());
}

DataReceiver& FileListHeaderSetMaker::StartField(ConstData name) {
  HeaderField const* const found = kHeaderTable.LookFor(name);
  if (found != nullptr) {
    FileListHeaderSet& h = m_headers;
    switch (*found) {
      case HeaderField::actionSiteEpoch: return m_text(h.actionSiteEpochText);
      case HeaderField::appDir: return m_text(h.applicationFolder);
      case HeaderField::archiveSource: return m_number(&h.archiveSource, nullptr);
      case HeaderField::fullSiteURL: return m_bytes(h.fullSiteURL);
      case HeaderField::fullSiteURLSize: return m_number(nullptr, &h.fullSiteSize);
      case HeaderField::siteDiffBaseURL: return m_bytes(h.siteDiffBaseURL);
      case HeaderField::siteDiffList: return m_bytes(h.siteDiffList);
      case HeaderField::siteDisplayName: return m_text(h.displayName);
      case HeaderField::sourceVersions: return m_version(h.sourceVersions);
      case HeaderField::uniqueID: return m_number(&h.uniqueID, nullptr);
      case HeaderField::version: return m_number(&h.version, nullptr);
      case HeaderField::relevance: return m_text(h.relevance);
    }
  }
  // Split at the first dash only: "keepfileset-a-b" gives the key "a-b".
  std::string_view const text = name.AsStringView();
  std::size_t const dash = text.find('-');
  if (dash == std::string_view::npos || text.substr(0, dash) != "keepfileset") return DataReceiver::Ignore();
  std::string key(text.substr(dash + 1));
  // Only a new key counts against the limit, so a repeated one is still accepted when the map is
  // full.
  if (m_headers.keptFileSets.find(key) == m_headers.keptFileSets.end() &&
      m_headers.keptFileSets.size() >= FileListHeaderSet::kMaximumKeptFileSets) {
    throw FileListValueTooLarge();
  }
  // Creates the entry at once, even for an empty value. References into a std::map survive later
  // insertions, so the text receiver can hold this one.
  return m_text(m_headers.keptFileSets[key]);
}
