#pragma once
// A line receiver that writes what it receives into a memory file, with a fixed line-break
// text after every line.

#include "Client/Evaluation/ContentStore/MemoryFile.h"
#include "Core/Streams/LineReceiver.h"

class MemoryFileCloser : public LineReceiver {
 public:
  static ConstData const cr;
  static ConstData const lf;
  static ConstData const crlf;
  static ConstData const space;
  static ConstData const nothing;

  MemoryFileCloser(MemoryFile& file, ConstData lineBreak) : m_file(file), m_lineBreak(lineBreak) {}

  void Start(unsigned long long position) override;
  void Receive(ConstData text) override;
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  MemoryFile& m_file;
  ConstData m_lineBreak;
};
