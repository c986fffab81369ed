/*
 * Merges leaf lists one after another into a single list sorted by name without regard to case.
 * Start turns the result so far into the input, ReceiveFileListEntry settles each name the new
 * leaf lists, and ReceiveEnd adds the earlier entries it left out unless the leaf deleted them.
 * The merged list is complete only after ReceiveEnd, when PutMergedFileList can deliver it.
 */
#include "Client/Sites/FileList/FileListMerger.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Strings/StringOperations.h"

namespace {

bool IsZero(ManyVersion const& v) { return v == ManyVersion(); }

bool SameName(STDFileItem const& a, STDFileItem const& b) {
  return CompareIgnoreCase(a.Name().Ref(), b.Name().Ref()) == 0;
}

}  // namespace

FileListMerger::~FileListMerger() = default;

void FileListMerger::Reset() {
  m_previousVersions.Clear();
  m_leafVersions.Clear();
  m_leafIsNewer = true;
  m_leafEntries = 0;
  m_mergedHeaders.Clear();
  m_merged.clear();
  m_leaf.clear();
  m_replaced.clear();
  m_staying = 0;
}

bool FileListMerger::FileItemNameIsLess(STDFileItem const& a, STDFileItem const& b) {
  return CompareIgnoreCase(a.Name().Ref(), b.Name().Ref()) < 0;
}

void FileListMerger::Start(FileListHeaderSet const& headers) {
  // What the earlier leaves produced is this leaf's input.
  m_merged = std::move(m_leaf);
  m_leaf.clear();
  m_previousVersions = m_mergedHeaders.sourceVersions;
  m_leafVersions = headers.sourceVersions;
  m_leafEntries = 0;
  m_leafIsNewer = m_previousVersions <= m_leafVersions;
  m_replaced.assign(m_merged.size(), false);
  m_staying = 0;
  // Counts the earlier entries that will survive if this leaf does not list them.
  for (STDFileItem const& earlier : m_merged)
    if (!StrictlyDominates(m_leafVersions, earlier.ModificationVersions())) ++m_staying;
  // The first leaf supplies all header values; later ones change only the source versions and,
  // when newer, the version.
  if (IsZero(m_mergedHeaders.sourceVersions)) {
    m_mergedHeaders = headers;
    return;
  }
  m_mergedHeaders.sourceVersions = Sup(m_mergedHeaders.sourceVersions, headers.sourceVersions);
  if (m_leafIsNewer) m_mergedHeaders.version = headers.version;
}

void FileListMerger::ReceiveFileListEntry(STDFileItem const& item) {
  if (++m_leafEntries > m_maximumEntries) throw FileListValueTooLarge();
  ManyVersion const& modified = item.ModificationVersions();
  if (!Dominates(m_leafVersions, modified) || !Dominates(modified, item.CreationVersions())) return;
  auto const found = std::lower_bound(m_merged.begin(), m_merged.end(), item, FileItemNameIsLess);
  if (found != m_merged.end() && SameName(*found, item)) {
    bool const coveredBefore = Dominates(m_previousVersions, modified);
    bool const coversPrevious = Dominates(m_leafVersions, found->ModificationVersions());
    // With earlier versions at 5 and a leaf at 7, the leaf's item replaces an entry changed at 5.
    // With earlier versions at 7 and a leaf at 5, an item changed at 4 was already covered, so the
    // earlier entry stays.
    bool const takeItem = m_leafIsNewer ? (coversPrevious || !coveredBefore) : (coversPrevious && !coveredBefore);
    m_leaf.push_back(takeItem ? item : *found);
    // Every earlier entry of the name is now the leaf's to keep or drop.
    for (auto same = found; same != m_merged.end() && SameName(*same, item); ++same) {
      std::size_t const at = std::size_t(same - m_merged.begin());
      // A leaf may list a name twice; without this the entry would be subtracted from the count
      // twice.
      if (m_replaced[at]) continue;
      m_replaced[at] = true;
      if (!StrictlyDominates(m_leafVersions, same->ModificationVersions())) --m_staying;
    }
  } else if (!StrictlyDominates(m_previousVersions, modified)) {
    // Earlier leaves already past this change without listing the name have deleted it, so such an
    // item is not brought back.
    m_leaf.push_back(item);
  }
  // Counting the survivors here stops an oversized merge while entries still arrive.
  if (m_leaf.size() + m_staying > m_maximumEntries) throw FileListValueTooLarge();
}

void FileListMerger::ReceiveEnd() {
  std::sort(m_leaf.begin(), m_leaf.end(), FileItemNameIsLess);
  // Kept as a count because the appends below can invalidate iterators.
  auto const sortedCount = static_cast<std::ptrdiff_t>(m_leaf.size());
  for (STDFileItem const& earlier : m_merged) {
    auto const sortedEnd = m_leaf.begin() + sortedCount;
    auto const found = std::lower_bound(m_leaf.begin(), sortedEnd, earlier, FileItemNameIsLess);
    if (found != sortedEnd && SameName(*found, earlier)) continue;
    // A leaf past the entry's last change that no longer lists it has deleted it.
    if (StrictlyDominates(m_leafVersions, earlier.ModificationVersions())) continue;
    m_leaf.push_back(earlier);
  }
  auto const middle = m_leaf.begin() + sortedCount;
  std::sort(middle, m_leaf.end(), FileItemNameIsLess);
  // Joins the two sorted runs; the next leaf's binary search needs the whole list in order.
  std::inplace_merge(m_leaf.begin(), middle, m_leaf.end(), FileItemNameIsLess);
  m_merged.clear();
  m_replaced.clear();
  m_staying = 0;
  if (m_leaf.size() > m_maximumEntries) throw FileListValueTooLarge();
}

void FileListMerger::PutMergedFileList(FileListReceiver& receiver) const {
  receiver.Start(m_mergedHeaders);
  for (STDFileItem const& item : m_leaf) receiver.ReceiveFileListEntry(item);
  receiver.ReceiveEnd();
}
