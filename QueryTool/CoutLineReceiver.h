#pragma once
// CoutLineReceiver: the output end of the query tool's interactive and file modes. Lines go to
// the "-o" file, or to standard output when there is none or it cannot be opened. Each line
// break is written as one line feed and flushed, so that a reader of a pipe sees every answer
// as soon as it is complete.

#include <cstdio>

#include "Core/Range.h"
#include "Core/Streams/LineReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Files/FileLocation.h"

class CoutLineReceiver : public LineReceiver {
 public:
  // An empty path writes to standard output.
  explicit CoutLineReceiver(UStringRef<UTF8> const& path);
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

  bool WritesToStandardOutput() const { return m_stream == stdout; }

 private:
  void InitLineReceiver(FileLocation const& location);

  std::FILE* m_stream = stdout;
  CopiedUString<UTF8> m_prefixToDrop;
  bool m_atLineStart = true;
};
