#pragma once
// CoutLineReceiver: the output end of the query tool's interactive and file modes. Lines go to
// the "-o" file, or to standard output when there is none or it cannot be opened. Each line
// break is written as one line feed and flushed, so that a reader of a pipe sees every answer
// as soon as it is complete.

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileLocation.h"

class CoutLineReceiver : public LineReceiver {
 public:
  // A file the mode reads its questions from, as the file system knows it.
  struct InputIdentity {
    dev_t device;
    ino_t inode;
  };

  // An empty path writes to standard output. The file is opened at once; a path whose last
  // component is a symbolic link, a named pipe that no program reads, a file or pipe of another
  // user in a sticky folder that anyone may write to (as /tmp), and a regular file that is one of
  // `inputs`, are refused like a file that cannot be opened: the link, pipe or file may have been
  // planted where the user meant to create a file, and opening an input for writing would empty
  // it before its questions are read.
  explicit CoutLineReceiver(UStringRef<UTF8> const& path, std::vector<InputIdentity> const& inputs = {});
  explicit CoutLineReceiver(FileLocation const& location);
  // Closes the file unless the stream is standard output.
  ~CoutLineReceiver() override;
  CoutLineReceiver(CoutLineReceiver const&) = delete;
  CoutLineReceiver& operator=(CoutLineReceiver const&) = delete;

  // Text at the start of a line that begins with the prefix loses it: the line editor shows the
  // prompt itself, so the questioner's "Q: " must not appear twice.
  void SetPrefixToDrop(UStringRef<UTF8> const& prefix);

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

  // Ends the output when the mode ends: flushes it and closes the file. Returns whether every
  // answer reached it; when one did not, a line on standard error names the output and the
  // first failure's cause. What is received afterwards is not written.
  bool Close();

  bool WritesToStandardOutput() const { return m_stream == stdout; }

 private:
  void InitLineReceiver(FileLocation const& location, std::vector<InputIdentity> const& inputs);
  // Keeps the cause of the first failed write, from errno.
  void NoteWriteFailure();

  std::FILE* m_stream = stdout;
  CopiedUString<UTF8> m_prefixToDrop;
  bool m_atLineStart = true;
  // The output as messages name it.
  std::string m_name = "standard output";
  bool m_writeFailed = false;
  int m_writeError = 0;
};
