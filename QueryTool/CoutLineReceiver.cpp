#include "QueryTool/CoutLineReceiver.h"

#include <cerrno>
#include <cstring>
#include <string>

CoutLineReceiver::CoutLineReceiver(UStringRef<UTF8> const& path) {
  if (!path.empty()) InitLineReceiver(FileLocation(path));
}

CoutLineReceiver::CoutLineReceiver(FileLocation const& location) { InitLineReceiver(location); }

CoutLineReceiver::~CoutLineReceiver() {
  if (m_stream != stdout) std::fclose(m_stream);
}

void CoutLineReceiver::InitLineReceiver(FileLocation const& location) {
  if (location.empty()) return;
  // The name is the bytes the user gave, which the file system takes as they are.
  std::string const local(AsStringView(location.Path()));
  std::FILE* const file = std::fopen(local.c_str(), "w");
  if (file == nullptr) {
    // Answers still reach the user; the one line says why the file stays empty.
    std::fprintf(stderr, "Unable to open output file %s (%s), writing to standard output\n", local.c_str(),
                 std::strerror(errno));
    return;
  }
  m_stream = file;
}

void CoutLineReceiver::SetPrefixToDrop(UStringRef<UTF8> const& prefix) { m_prefixToDrop = prefix; }

void CoutLineReceiver::Start(unsigned long long) {}

void CoutLineReceiver::Receive(ConstData text) {
  if (!m_prefixToDrop.empty() && m_atLineStart && text.StartsWith(ConstData(m_prefixToDrop.Ref()))) {
    text = text.From(m_prefixToDrop.SizeInUnits());
  }
  // Written as a C string: the text ends at a zero byte.
  void const* const zero = text.empty() ? nullptr : std::memchr(text.begin(), 0, text.size());
  std::size_t const length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<unsigned char const*>(zero) - text.begin())
                      : text.size();
  if (length != 0) std::fwrite(text.begin(), 1, length, m_stream);
  m_atLineStart = false;
}

void CoutLineReceiver::ReceiveLineBreak(Range<unsigned long long>) {
  std::fputc('\n', m_stream);
  std::fflush(m_stream);
  m_atLineStart = true;
}

void CoutLineReceiver::ReceiveEnd(unsigned long long) {}
