#pragma once
// A message file that cannot be used. Its catchers mark the file problematic, so that it is
// read again later; the log line that names the cause is written before it is thrown.

#include <exception>
#include <string>

class MessageFile;

// The words of a caught failure for the client log's lines about message files.
std::string DescribeStoreError(std::exception_ptr error);

class MessageFileError {
 public:
  explicit MessageFileError(MessageFile* file) : m_file(file) {}
  MessageFile* File() const { return m_file; }

 private:
  MessageFile* m_file;
};
