#include "Client/Reports/ResultLineReader.h"

#include "Core/Buffers.h"

namespace {

constexpr std::size_t kChunkSize = 16384;

}  // namespace

std::uint64_t LeadingQuestionId(std::string_view text) {
  std::uint64_t id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    id = id * 10 + std::uint64_t(c - '0');
  }
  return id;
}

ResultLineReader::ResultLineReader(FileLocation const& location, std::size_t bufferSize)
    : m_path(location),
      m_limit(bufferSize > 1 ? bufferSize - 1 : 1),
      m_piece(new char[m_limit]),
      m_chunk(new unsigned char[kChunkSize]) {
  m_reader.Start(m_path, 0);
}

bool ResultLineReader::FillChunk() {
  if (m_fileEnded) return false;
  Buffer buffer(Data(m_chunk.get(), m_chunk.get() + kChunkSize));
  m_reader.Read(buffer);
  m_chunkAt = 0;
  m_chunkFilled = std::size_t(buffer.FilledLength());
  if (m_chunkFilled == 0) m_fileEnded = true;
  return m_chunkFilled != 0;
}

bool ResultLineReader::ReadPiece() {
  m_length = 0;
  m_lineEnded = false;
  while (m_length < m_limit) {
    if (m_chunkAt == m_chunkFilled && !FillChunk()) {
      m_lineEnded = true;
      break;
    }
    char const c = char(m_chunk[m_chunkAt++]);
    m_piece[m_length++] = c;
    if (c == '\n') {
      m_lineEnded = true;
      break;
    }
  }
  // A line that ends exactly at the buffer's end: its end is known only from the next byte.
  if (!m_lineEnded && m_chunkAt == m_chunkFilled && !FillChunk()) m_lineEnded = true;
  return m_length != 0;
}

bool ResultLineReader::GetNextLine() {
  Advance();
  return ReadPiece();
}

bool ResultLineReader::LoadMore() {
  if (m_lineEnded) return false;
  return ReadPiece();
}

void ResultLineReader::Advance() {
  while (!m_lineEnded) ReadPiece();
}
