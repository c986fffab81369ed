#include "Client/Evaluation/ContentStore/MemoryFileCloser.h"

ConstData const MemoryFileCloser::cr = ConstData(std::string_view("\r"));
ConstData const MemoryFileCloser::lf = ConstData(std::string_view("\n"));
ConstData const MemoryFileCloser::crlf = ConstData(std::string_view("\r\n"));
ConstData const MemoryFileCloser::space = ConstData(std::string_view(" "));
ConstData const MemoryFileCloser::nothing = ConstData();

void MemoryFileCloser::Start(unsigned long long) { m_file.Start(); }
void MemoryFileCloser::Receive(ConstData text) { m_file << text; }
void MemoryFileCloser::ReceiveLineBreak(Range<unsigned long long>) { m_file << m_lineBreak; }
void MemoryFileCloser::ReceiveEnd(unsigned long long) {}
