#pragma once
// Folds the leaf lists of one file (a base list and the lists that bring it to later source
// versions) into one list, filtered by version and sorted by name ignoring case. Every read goes
// through it, even of a single list, so that every list the agent holds has that shape.

#include <cstddef>
#include <deque>
#include <vector>

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class FileListMerger : public FileListReceiver {
 public:
  // More entries in one leaf, or merged, than any site publishes (FileListValueTooLarge
  // beyond). A signed leaf is verified only at its end, so its entries are held before anyone
  // vouched for them, and a small compressed file can inflate to any number. Both bounds are
  // met at the entry that passes them: the merged count is known while a leaf streams, as the
  // entries it keeps and the earlier entries it has not replaced and cannot delete.
  static constexpr std::size_t kMaximumEntries = std::size_t(1) << 19;

  explicit FileListMerger(std::size_t maximumEntries = kMaximumEntries) : m_maximumEntries(maximumEntries) {}
  ~FileListMerger() override;

  void Reset();
  // The receiver of the next leaf list, in file order.
  FileListReceiver& StartLeafList() { return *this; }

  void Start(FileListHeaderSet const& headers) override;
  void ReceiveFileListEntry(STDFileItem const& item) override;
  void ReceiveEnd() override;

  // The merged header set and entries, in name order, as one list.
  void PutMergedFileList(FileListReceiver& receiver) const;

  static bool FileItemNameIsLess(STDFileItem const& a, STDFileItem const& b);

 private:
  std::size_t m_maximumEntries;
  std::size_t m_leafEntries = 0;
  ManyVersion m_previousVersions;
  ManyVersion m_leafVersions;
  bool m_leafIsNewer = true;
  FileListHeaderSet m_mergedHeaders;
  // Held in blocks: a list of hundreds of thousands of entries grows without ever holding its
  // entries twice over, as a vector does while it moves them to a larger array.
  std::deque<STDFileItem> m_merged;
  std::deque<STDFileItem> m_leaf;
  // Per merged entry: a leaf entry of its name has come.
  std::vector<bool> m_replaced;
  // Merged entries that the leaf has not replaced and that stay unless it does.
  std::size_t m_staying = 0;
};
