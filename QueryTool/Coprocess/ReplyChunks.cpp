#include "QueryTool/Coprocess/ReplyChunks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

void ReplyChunks::Replace(ByteVectorStringAppender&& reply) {
  m_pending = std::move(reply);
  m_sent = 0;
}

ByteVectorStringAppender ReplyChunks::Recycle() {
  ByteVectorStringAppender spare = std::move(m_pending);
  m_sent = 0;
  if (spare.Capacity() > kKeptCapacity) return ByteVectorStringAppender();
  spare.Clear();
  return spare;
}

bool ReplyChunks::FetchPiece() {
  std::size_t const size = std::min(PendingSize(), kPieceSize);
  unsigned char const* const from = m_pending.Bytes().begin() + m_sent;
  m_piece.assign(from, from + size);
  m_sent += size;
  if (m_sent < m_pending.Size()) return false;
  // A large reply's memory goes as soon as it has left; a usual one's is kept for the next.
  if (m_pending.Capacity() > kKeptCapacity) m_pending = ByteVectorStringAppender();
  m_pending.Clear();
  m_sent = 0;
  return true;
}

ByteVectorStringAppender::ByteVectorStringAppender(ByteVectorStringAppender&& other) noexcept
    : m_data(std::move(other.m_data)),
      m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)) {}

ByteVectorStringAppender& ByteVectorStringAppender::operator=(ByteVectorStringAppender&& other) noexcept {
  m_data = std::move(other.m_data);
  m_size = std::exchange(other.m_size, 0);
  m_capacity = std::exchange(other.m_capacity, 0);
  return *this;
}

unsigned char* ByteVectorStringAppender::Extend(std::size_t count) {
  if (m_capacity - m_size < count) Grow(count);
  unsigned char* const out = m_data.get() + m_size;
  m_size += count;
  return out;
}

void ByteVectorStringAppender::Grow(std::size_t count) {
  // Doubling keeps the copies of a growing reply to about its own size in all.
  std::size_t const capacity = std::max({m_capacity * 2, m_size + count, std::size_t{256}});
  std::unique_ptr<unsigned char[]> data(new unsigned char[capacity]);
  if (m_size != 0) std::memcpy(data.get(), m_data.get(), m_size);
  m_data = std::move(data);
  m_capacity = capacity;
}

void ByteVectorStringAppender::Append(ConstData text) {
  if (text.empty()) return;
  std::memcpy(Extend(text.size()), text.begin(), text.size());
}

void ByteVectorStringAppender::Truncate(std::size_t size) { m_size = std::min(m_size, size); }

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

constexpr char kHex[] = "0123456789abcdef";

bool NeedsEscape(unsigned char byte) { return kReplyEscapedBytes.escaped[byte]; }

// Nonzero exactly when some byte of the word is zero.
std::uint64_t HasZeroByte(std::uint64_t word) { return (word - kOnes) & ~word & kHighs; }

}  // namespace

unsigned char const* ByteVectorStringAppender::FindEscaped(unsigned char const* begin, unsigned char const* end) {
  unsigned char const* p = begin;
  while (end - p >= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if ((HasZeroByte(word ^ (kOnes * '\r')) | HasZeroByte(word ^ (kOnes * '\n')) |
         HasZeroByte(word ^ (kOnes * '%'))) != 0)
      break;
    p += 8;
  }
  while (p != end && !NeedsEscape(*p)) ++p;
  return p;
}

std::size_t ByteVectorStringAppender::EscapedSize(ConstData text) {
  std::size_t size = text.size();
  for (unsigned char const* p = FindEscaped(text.begin(), text.end()); p != text.end();
       p = FindEscaped(p + 1, text.end()))
    size += 2;
  return size;
}

unsigned char* ByteVectorStringAppender::WriteEscaped(unsigned char* out, ConstData text,
                                                      unsigned char const* special) {
  unsigned char const* run = text.begin();
  unsigned char const* const end = text.end();
  while (special != end) {
    std::size_t const plain = std::size_t(special - run);
    if (plain != 0) std::memcpy(out, run, plain);
    out += plain;
    out[0] = '%';
    out[1] = static_cast<unsigned char>(kHex[*special >> 4]);
    out[2] = static_cast<unsigned char>(kHex[*special & 0x0F]);
    out += 3;
    run = special + 1;
    special = FindEscaped(run, end);
  }
  std::size_t const plain = std::size_t(end - run);
  if (plain != 0) std::memcpy(out, run, plain);
  return out + plain;
}

void ByteVectorStringAppender::Put(char kind, ConstData text) {
  // A line is the kind's letter, ": ", the text and CR LF; a bare text is the text alone.
  std::size_t const frame = kind != 0 ? 5 : 0;
  std::size_t const length = text.size();
  unsigned char* out;
  if (length > kShortText) {
    // A long text is scanned words at a time and copied in runs between the bytes it escapes.
    unsigned char const* const special = FindEscaped(text.begin(), text.end());
    std::size_t const escaped = special == text.end() ? length : EscapedSize(text);
    out = Extend(frame + escaped);
    if (kind != 0) {
      out[0] = static_cast<unsigned char>(kind);
      out[1] = ':';
      out[2] = ' ';
      out += 3;
    }
    out = WriteEscaped(out, text, special);
  } else {
    std::size_t const most = frame + 3 * length;
    if (m_capacity - m_size < most) Grow(most);
    out = m_data.get() + m_size;
    if (kind != 0) {
      out[0] = static_cast<unsigned char>(kind);
      out[1] = ':';
      out[2] = ' ';
      out += 3;
    }
    out = WriteShortEscaped(out, text);
  }
  if (kind != 0) {
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
  }
  m_size = std::size_t(out - m_data.get());
}
