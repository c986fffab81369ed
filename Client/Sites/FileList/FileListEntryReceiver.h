#pragma once
// Whatever takes the entries of a list one by one as a reader delivers them.

class STDFileItem;

class FileListEntryReceiver {
 public:
  virtual ~FileListEntryReceiver() = default;
  virtual void ReceiveFileListEntry(STDFileItem const& item) = 0;
};
