#pragma once
// Fills an STDFileList from a merged list: the list is reset only when the merged header set
// arrives, so a read that fails before delivery leaves it as it was. The current version is the
// site version held, which picks the difference file to fetch.

#include <cstdint>

#include "Client/Sites/FileList/FileListReceiver.h"

class FileListHeaderSet;
class STDFileList;

class STDFileListMaker : public FileListReceiver {
 public:
  FileListReceiver& operator()(std::uint32_t currentVersion, STDFileList& list);
  // The merged header set is copied into the given one too.
  FileListReceiver& operator()(std::uint32_t currentVersion, STDFileList& list, FileListHeaderSet& headers);

  // An action-site epoch the time parser rejects throws its error after the list was reset.
  void Start(FileListHeaderSet const& headers) override;
  void ReceiveFileListEntry(STDFileItem const& item) override;
  void ReceiveEnd() override;

 private:
  std::uint32_t m_currentVersion = 0;
  STDFileList* m_list = nullptr;
  FileListHeaderSet* m_headers = nullptr;
};
