#pragma once
// The receiver of whole lists: the header set before the entries, the end after them.

#include "Client/Sites/FileList/FileListEntryReceiver.h"

class FileListHeaderSet;

class FileListReceiver : public FileListEntryReceiver {
 public:
  virtual void Start(FileListHeaderSet const& headers) = 0;
  virtual void ReceiveEnd() = 0;
};
