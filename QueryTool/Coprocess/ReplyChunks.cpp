#include "QueryTool/Coprocess/ReplyChunks.h"

#include <algorithm>

void ReplyChunks::Replace(std::vector<unsigned char>&& reply) {
  m_pending = std::move(reply);
  m_sent = 0;
}

bool ReplyChunks::FetchPiece() {
  std::size_t const size = std::min(PendingSize(), kPieceSize);
  auto const from = m_pending.begin() + static_cast<std::ptrdiff_t>(m_sent);
  m_piece.assign(from, from + static_cast<std::ptrdiff_t>(size));
  m_sent += size;
  if (m_sent < m_pending.size()) return false;
  m_pending.clear();
  m_sent = 0;
  return true;
}

void ByteVectorStringAppender::AppendEscaped(ConstData text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char byte : text) {
    if (byte == '\r' || byte == '\n' || byte == '%') {
      unsigned char const escape[3] = {'%', static_cast<unsigned char>(kHex[byte >> 4]),
                                       static_cast<unsigned char>(kHex[byte & 0x0F])};
      m_bytes.insert(m_bytes.end(), escape, escape + 3);
    } else {
      m_bytes.push_back(byte);
    }
  }
}
