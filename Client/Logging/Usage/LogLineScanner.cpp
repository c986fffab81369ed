#include "Client/Logging/Usage/LogLineScanner.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

LogLineScanner::LogLineScanner(FileLocation const& location, std::uint64_t offset)
    : m_path(location), m_offset(offset), m_blockStart(offset) {
  m_length = m_path.Length();
  m_block.reserve(kBlockBytes);
}

// Moves the unread rest of the block to its front and reads after it.
bool LogLineScanner::Fill() {
  m_block.erase(0, m_position);
  m_blockStart += m_position;
  m_position = 0;
  std::uint64_t const end = m_blockStart + m_block.size();
  if (end >= m_length || m_block.size() >= kBlockBytes) return false;
  std::size_t const want = std::size_t(std::min<std::uint64_t>(kBlockBytes - m_block.size(), m_length - end));
  std::size_t const had = m_block.size();
  m_block.resize(had + want);
  ssize_t got = 0;
  do {
    got = pread(m_path.Descriptor(), m_block.data() + had, want, off_t(end));
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    m_block.resize(had);
    if (got < 0) MacintoshPlatform::FileReader::ThrowError(errno, &m_path.Location());
    m_length = end;  // the file became shorter
    return false;
  }
  m_block.resize(had + std::size_t(got));
  return true;
}

bool LogLineScanner::Next(std::string_view& line) {
  for (;;) {
    char const* const begin = m_block.data() + m_position;
    std::size_t const available = m_block.size() - m_position;
    if (void const* found = std::memchr(begin, '\n', available)) {
      std::size_t const length = std::size_t(static_cast<char const*>(found) - begin);
      m_lineStart = m_blockStart + m_position;
      m_position += length + 1;
      m_offset = m_blockStart + m_position;
      if (m_skipping) {
        m_skipping = false;
        continue;
      }
      line = std::string_view(begin, length);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return true;
    }
    if (Fill()) continue;
    if (m_block.size() >= kBlockBytes) {
      // An overlong line: drop what was read of it and go on after its LF.
      m_skipping = true;
      m_position = m_block.size();
      continue;
    }
    // The end of the file: Fill has moved the rest of the block to its front.
    std::size_t const rest = m_block.size() - m_position;
    char const* const restBegin = m_block.data() + m_position;
    m_lineStart = m_blockStart + m_position;
    m_position = m_block.size();
    m_offset = m_blockStart + m_position;
    if (rest == 0 || m_skipping) return false;
    line = std::string_view(restBegin, rest);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return true;
  }
}
