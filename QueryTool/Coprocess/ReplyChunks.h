#pragma once
// ReplyChunks: the answer to one request, handed out in pieces of at most one framework chunk.
// A new answer replaces what the agent did not fetch of the previous one.

#include <cstddef>
#include <vector>

#include "Core/Bytes.h"

class ReplyChunks {
 public:
  static constexpr std::size_t kPieceSize = 65536;

  void Replace(std::vector<unsigned char>&& reply);
  // Moves the next piece into view; true when nothing is left after it (an empty reply gives
  // one empty last piece).
  bool FetchPiece();
  std::vector<unsigned char> const& Piece() const { return m_piece; }
  std::size_t PendingSize() const { return m_pending.size() - m_sent; }

 private:
  std::vector<unsigned char> m_pending;
  // How much of the pending reply has been handed out: taken from the front without moving
  // the rest at every piece.
  std::size_t m_sent = 0;
  std::vector<unsigned char> m_piece;
};

// A growable byte vector that texts are appended to; the reply is built in one. Values and
// messages go through AppendEscaped: the agent splits the reply at CR LF and reads "%" as the
// start of an escape, so CR, LF and "%" in a value are written "%0d", "%0a" and "%25", and a
// value can neither end its line early nor forge one.
class ByteVectorStringAppender {
 public:
  void Append(ConstData text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
  void AppendEscaped(ConstData text);
  std::vector<unsigned char>& Bytes() { return m_bytes; }

 private:
  std::vector<unsigned char> m_bytes;
};
