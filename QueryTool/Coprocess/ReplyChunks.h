#pragma once
// ReplyChunks: the answer to one request, handed out in pieces of at most one framework chunk.
// A new answer replaces what the agent did not fetch of the previous one.

#include <cstddef>
#include <memory>
#include <vector>

#include "Core/Bytes.h"

// Which bytes of a value the reply writes as "%" and two hexadecimal digits.
struct ReplyEscapedBytes {
  bool escaped[256] = {};
  constexpr ReplyEscapedBytes() { escaped['\r'] = escaped['\n'] = escaped['%'] = true; }
};
inline constexpr ReplyEscapedBytes kReplyEscapedBytes{};

// A growable run of bytes that texts are appended to; the reply is built in one, a line at a
// time, without a string or a zero-filled stretch per value. Values and messages are escaped:
// the agent splits the reply at CR LF and reads "%" as the start of an escape, so CR, LF and
// "%" in a value are written "%0d", "%0a" and "%25", and a value can neither end its line early
// nor forge one.
class ByteVectorStringAppender {
 public:
  // Texts up to this long are escaped a byte at a time, longer ones in runs.
  static constexpr std::size_t kShortText = 32;

  ByteVectorStringAppender() = default;
  ByteVectorStringAppender(ByteVectorStringAppender&& other) noexcept;
  ByteVectorStringAppender& operator=(ByteVectorStringAppender&& other) noexcept;

  void Append(ConstData text);
  void AppendEscaped(ConstData text) { Put(0, text); }
  // One line of the reply, grown into place at once: the kind's letter ('A' a value, 'E' the
  // error), ": ", the escaped text and CR LF. Most values are a few bytes: they are copied and
  // escaped in one pass into room for the worst case, here, without a call.
  void AppendLine(char kind, ConstData text) {
    std::size_t const length = text.size();
    if (length > kShortText || m_capacity - m_size < 5 + 3 * length) {
      Put(kind, text);
      return;
    }
    unsigned char* out = m_data.get() + m_size;
    out[0] = static_cast<unsigned char>(kind);
    out[1] = ':';
    out[2] = ' ';
    out = WriteShortEscaped(out + 3, text);
    out[0] = '\r';
    out[1] = '\n';
    m_size = std::size_t(out + 2 - m_data.get());
  }
  // Drops what was appended after the first `size` bytes.
  void Truncate(std::size_t size);

  // Empties it, keeping its memory.
  void Clear() { m_size = 0; }
  std::size_t Size() const { return m_size; }
  std::size_t Capacity() const { return m_capacity; }
  ConstData Bytes() const { return ConstData(m_data.get(), m_size); }

  // The first CR, LF or "%" in [begin, end), or end: words at a time, as most values hold none.
  static unsigned char const* FindEscaped(unsigned char const* begin, unsigned char const* end);
  // How many bytes the text takes escaped.
  static std::size_t EscapedSize(ConstData text);

 private:
  // Writes the escaped text at `out`, which has room for three bytes for each of the text's.
  static unsigned char* WriteShortEscaped(unsigned char* out, ConstData text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned char const *p = text.begin(), *const end = text.end(); p != end; ++p) {
      unsigned char const byte = *p;
      if (!kReplyEscapedBytes.escaped[byte]) {
        *out++ = byte;
        continue;
      }
      out[0] = '%';
      out[1] = static_cast<unsigned char>(kHex[byte >> 4]);
      out[2] = static_cast<unsigned char>(kHex[byte & 0x0F]);
      out += 3;
    }
    return out;
  }
  // Room for `count` more bytes after the end, which the caller then writes.
  unsigned char* Extend(std::size_t count);
  void Grow(std::size_t count);
  // `kind` 0 appends the escaped text alone.
  void Put(char kind, ConstData text);
  // Writes the escaped text at `out`, which has room for EscapedSize bytes; the end of what it
  // wrote. `special` is the text's first byte to escape, already found.
  static unsigned char* WriteEscaped(unsigned char* out, ConstData text, unsigned char const* special);

  std::unique_ptr<unsigned char[]> m_data;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

class ReplyChunks {
 public:
  static constexpr std::size_t kPieceSize = 65536;
  // The memory of a reply up to this size is kept for the next one: growing a fresh one at
  // every request costs more in page faults than building it.
  static constexpr std::size_t kKeptCapacity = 1u << 20;

  void Replace(ByteVectorStringAppender&& reply);
  // An empty buffer to build the next reply in: the pending reply's, when it was not larger
  // than kKeptCapacity. What was pending is dropped.
  ByteVectorStringAppender Recycle();
  // Moves the next piece into view; true when nothing is left after it (an empty reply gives
  // one empty last piece).
  bool FetchPiece();
  std::vector<unsigned char> const& Piece() const { return m_piece; }
  std::size_t PendingSize() const { return m_pending.Size() - m_sent; }

 private:
  ByteVectorStringAppender m_pending;
  // How much of the pending reply has been handed out: taken from the front without moving
  // the rest at every piece.
  std::size_t m_sent = 0;
  std::vector<unsigned char> m_piece;
};
