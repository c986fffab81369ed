#pragma once
// Folds the leaf lists of one file (a base list and the lists that bring it to later source
// versions) into one list, filtered by version and sorted by name ignoring case. Every read goes
// through it, even of a single list, so that every list the agent holds has that shape.

#include <vector>

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/FileListReceiver.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class FileListMerger : public FileListReceiver {
 public:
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
  ManyVersion m_previousVersions;
  ManyVersion m_leafVersions;
  bool m_leafIsNewer = true;
  FileListHeaderSet m_mergedHeaders;
  std::vector<STDFileItem> m_merged;
  std::vector<STDFileItem> m_leaf;
};
