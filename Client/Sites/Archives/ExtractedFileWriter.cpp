#include "Client/Sites/Archives/ExtractedFileWriter.h"

#include <cstring>

#include "Client/Sites/Archives/ArchiveErrors.h"
#include "Core/Streams/DataReceiver.h"

ExtractedFileWriter::ExtractedFileWriter(FileWritingPath const& path, DataReceiver& digest, std::size_t bufferSize,
                                         std::uint64_t maxLength)
    : m_writer(path, 0), m_digest(digest), m_buffer(bufferSize), m_maxLength(maxLength) {
  m_digest.Start();
}

void ExtractedFileWriter::Write(ConstData bytes) {
  if (bytes.size() > m_maxLength - m_written) throw ArchiveFileLongerThanListed();
  m_written += bytes.size();
  m_digest.Receive(bytes);
  if (m_buffer.empty()) {
    m_writer << bytes;
    return;
  }
  while (!bytes.empty()) {
    if (m_filled == m_buffer.size()) Flush();
    std::size_t const n = std::min<std::size_t>(bytes.size(), m_buffer.size() - m_filled);
    std::memcpy(m_buffer.data() + m_filled, bytes.begin(), n);
    m_filled += n;
    bytes = ConstData(bytes.begin() + n, bytes.end());
  }
}

void ExtractedFileWriter::Flush() {
  if (m_filled == 0) return;
  m_writer << ConstData(m_buffer.data(), m_buffer.data() + m_filled);
  m_filled = 0;
}

void ExtractedFileWriter::Finish() {
  Flush();
  m_digest.ReceiveEnd();
}
