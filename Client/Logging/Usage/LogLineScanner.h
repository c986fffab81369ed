#pragma once
// Reads a text file line by line from a byte offset, in large blocks, giving each line without
// its CR LF together with the offset where it starts. A line longer than the block is not a
// line any writer of these logs makes: it is skipped whole.

#include <cstdint>
#include <string>
#include <string_view>

#include "Files/FileIO.h"

class LogLineScanner {
 public:
  static constexpr std::size_t kBlockBytes = 64 * 1024;

  // Throws the file errors of opening. The length is taken once: lines appended later are not
  // read.
  LogLineScanner(FileLocation const& location, std::uint64_t offset);

  // The next line; false at the end of the file (a last line without LF counts as a line).
  bool Next(std::string_view& line);
  std::uint64_t LineStart() const { return m_lineStart; }
  // The offset just after the line given last.
  std::uint64_t Offset() const { return m_offset; }
  std::uint64_t Length() const { return m_length; }

 private:
  bool Fill();

  FileReadingPath m_path;
  std::uint64_t m_length = 0;
  std::uint64_t m_offset = 0;      // of the next unread line
  std::uint64_t m_lineStart = 0;
  std::uint64_t m_blockStart = 0;  // file offset of m_block[0]
  std::string m_block;
  std::size_t m_position = 0;      // in m_block
  bool m_skipping = false;         // inside an overlong line
};
