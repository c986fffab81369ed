#pragma once
// Where the list writer reports an entry it had to leave out: the debug log's critical category.

#include <string_view>

class FileListWriterLog {
 public:
  virtual ~FileListWriterLog() = default;
  virtual bool CriticalEnabled() const = 0;
  virtual void Write(std::string_view line) = 0;
};
