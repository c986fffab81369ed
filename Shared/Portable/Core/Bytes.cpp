#include "Core/Bytes.h"

#include <algorithm>
#include <cstring>

namespace {

// The class Ascii::WhiteSpace (tab, line feed, carriage return, space). The core
// cannot depend on the strings library, so the test is repeated here; vertical tab and form
// feed are not white space in this system.
inline bool IsAsciiWhiteSpace(unsigned char c) { return c == 32 || c == 9 || c == 10 || c == 13; }

// Sixteen bytes compared at once (GCC and Clang vector extensions: SSE2 on x86-64, NEON on ARM).
using Bytes16 = unsigned char __attribute__((vector_size(16)));

// The first start from p on (up to `last`, and at most `block` + 1 starts) at which the needle
// occurs, or null with p set to the first start not examined. A candidate must match the
// needle's first and last bytes (sixteen starts tested per step) before memcmp checks the rest.
unsigned char const* FindInBlock(unsigned char const*& p, unsigned char const* last, std::uint64_t block,
                                 unsigned char const* needle, std::uint64_t tail) {
  unsigned char const first = needle[0];
  unsigned char const lastByte = needle[tail];
  unsigned char const* const stop = std::uint64_t(last - p) > block ? p + block : last;
  Bytes16 const firsts = first - Bytes16{};
  Bytes16 const lasts = lastByte - Bytes16{};
  for (; stop - p >= 15; p += 16) {
    Bytes16 a, b;
    std::memcpy(&a, p, 16);
    std::memcpy(&b, p + tail, 16);  // p + 15 + tail <= last + tail, the haystack's last byte
    auto const hits = (a == firsts) & (b == lasts);
    std::uint64_t halves[2];
    std::memcpy(halves, &hits, 16);
    if ((halves[0] | halves[1]) == 0) continue;
    for (int i = 0; i < 16; ++i) {
      if (hits[i] && std::memcmp(p + i + 1, needle + 1, tail) == 0) return p + i;
    }
  }
  for (; p <= stop; ++p) {
    if (p[0] == first && p[tail] == lastByte && std::memcmp(p + 1, needle + 1, tail) == 0) return p;
  }
  return nullptr;
}

// The first occurrence of a non-empty needle no longer than the haystack, or null: a plain
// forward search. memchr skips to each candidate first byte at memory speed; where candidates
// come thick (a common letter), the next stretch is searched sixteen starts at a time instead
// of one call per candidate.
unsigned char const* Find(unsigned char const* haystack, std::uint64_t haystackLength, unsigned char const* needle,
                          std::uint64_t needleLength) {
  std::uint64_t const tail = needleLength - 1;
  unsigned char const* p = haystack;
  unsigned char const* const last = haystack + (haystackLength - needleLength);  // last possible start
  while (p <= last) {
    p = static_cast<unsigned char const*>(std::memchr(p, needle[0], std::size_t(last - p) + 1));
    if (p == nullptr) return nullptr;
    if (unsigned char const* found = FindInBlock(p, last, 512, needle, tail)) return found;
  }
  return nullptr;
}

}  // namespace

bool ConstData::StartsWith(ConstData x) const {
  std::uint64_t const n = x.size();
  if (n == 0) return true;
  if (n > size()) return false;
  return std::memcmp(m_begin, x.begin(), n) == 0;
}

bool ConstData::EndsWith(ConstData x) const {
  std::uint64_t const n = x.size();
  if (n == 0) return true;
  if (n > size()) return false;
  return std::memcmp(m_end - n, x.begin(), n) == 0;
}

bool ConstData::Contains(ConstData x) const {
  if (x.empty()) return true;
  return PositionOf(x) != npos;
}

bool ConstData::Contains(unsigned char byte) const { return PositionOf(byte) != npos; }

std::uint64_t ConstData::PositionOf(ConstData x) const {
  std::uint64_t const n = x.size();
  std::uint64_t const length = size();
  if (n == 0 || n > length) return npos;
  unsigned char const* found = Find(m_begin, length, x.begin(), n);
  return found ? std::uint64_t(found - m_begin) : npos;
}

std::uint64_t ConstData::PositionOf(unsigned char byte) const {
  if (empty()) return npos;
  auto const* found = static_cast<unsigned char const*>(std::memchr(m_begin, byte, size()));
  return found ? std::uint64_t(found - m_begin) : npos;
}

std::vector<std::uint64_t> ConstData::PositionsOf(ConstData x) const {
  std::vector<std::uint64_t> positions;
  std::uint64_t const n = x.size();
  std::uint64_t const length = size();
  if (n == 0 || length < n) return positions;
  std::uint64_t offset = 0;
  while (length - offset >= n) {
    unsigned char const* found = Find(m_begin + offset, length - offset, x.begin(), n);
    if (found == nullptr) break;
    std::uint64_t const p = std::uint64_t(found - m_begin);
    positions.push_back(p);
    offset = p + n;
  }
  return positions;
}

std::vector<ConstData> ConstData::Split(ConstData separator, bool trim, bool keepEmpty) const {
  std::vector<ConstData> pieces;
  ConstData const whole = trim ? TrimAsciiWhitespace(*this) : *this;
  std::uint64_t const n = separator.size();
  if (n == 0 || size() < n) {
    pieces.push_back(whole);
    return pieces;
  }
  auto add = [&](ConstData piece) {
    if (trim) piece = TrimAsciiWhitespace(piece);
    if (!piece.empty() || keepEmpty) pieces.push_back(piece);
  };
  unsigned char const* from = m_begin;
  for (std::uint64_t p : PositionsOf(separator)) {
    add(ConstData(from, m_begin + p));
    from = m_begin + p + n;
  }
  add(ConstData(from, end()));
  return pieces;
}

ConstData ConstData::operator>>(Data room) const {
  std::uint64_t const n = std::min(size(), room.size());
  if (n != 0) std::memmove(room.begin(), m_begin, n);
  return ConstData(m_begin + n, end());
}

bool operator==(ConstData const& a, ConstData const& b) {
  std::uint64_t const n = a.size();
  if (n != b.size()) return false;
  return n == 0 || a.begin() == b.begin() || std::memcmp(a.begin(), b.begin(), n) == 0;
}

bool operator<(ConstData const& a, ConstData const& b) { return Compare(a, b) < 0; }

int Compare(ConstData a, ConstData b) {
  std::uint64_t const na = a.size();
  std::uint64_t const nb = b.size();
  std::uint64_t const n = std::min(na, nb);
  unsigned char const* pa = a.begin();
  unsigned char const* pb = b.begin();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (pa[i] != pb[i]) return int(pa[i]) - int(pb[i]);
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

int CompareReversed(ConstData a, ConstData b) {
  std::uint64_t const na = a.size();
  std::uint64_t const nb = b.size();
  std::uint64_t const n = std::min(na, nb);
  unsigned char const* pa = a.end();
  unsigned char const* pb = b.end();
  for (std::uint64_t i = 1; i <= n; ++i) {
    if (pa[-std::ptrdiff_t(i)] != pb[-std::ptrdiff_t(i)]) return int(pa[-std::ptrdiff_t(i)]) - int(pb[-std::ptrdiff_t(i)]);
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

ConstData TrimLeadingAsciiWhitespace(ConstData range) {
  unsigned char const* p = range.begin();
  unsigned char const* const e = range.end();
  while (p < e && IsAsciiWhiteSpace(*p)) ++p;
  return ConstData(p, e);
}

ConstData TrimAsciiWhitespace(ConstData range) {
  unsigned char const* p = range.begin();
  unsigned char const* e = range.end();
  while (p < e && IsAsciiWhiteSpace(*p)) ++p;
  while (e > p && IsAsciiWhiteSpace(e[-1])) --e;
  return ConstData(p, e);
}

std::string MakeString(ConstData range) {
  if (range.begin() == nullptr) return std::string();
  return std::string(range.AsChars(), range.size());
}

Data operator<<(Data room, ConstData bytes) {
  std::uint64_t const n = std::min(room.size(), bytes.size());
  if (n != 0) std::memmove(room.begin(), bytes.begin(), n);
  return Data(room.begin() + n, room.end());
}

// --- Ropes -----------------------------------------------------------------------------------

std::uint64_t ConstDataRopeReference::TotalLength() const {
  std::uint64_t total = 0;
  for (ConstData const& piece : *this) total += piece.size();
  return total;
}

Data operator<<(Data room, ConstDataRopeReference rope) {
  for (ConstData const& piece : rope) room = room << piece;
  return room;
}

std::string MakeString(ConstDataRopeReference rope) {
  std::string result;
  result.reserve(rope.TotalLength());
  for (ConstData const& piece : rope) result.append(piece.AsChars(), piece.size());
  return result;
}

Translator::~Translator() = default;

namespace {
class IdentityTranslator final : public Translator {
 public:
  std::uint32_t TranslatedLength(ConstData piece) const override { return static_cast<std::uint32_t>(piece.size()); }
  Data Translate(Data room, ConstData piece) const override { return room << piece; }
};
}  // namespace

Translator const& Translator::None() {
  static IdentityTranslator const none;
  return none;
}

std::uint32_t TranslatedRopeReference::TotalLength() const {
  std::uint32_t total = 0;
  for (Translated const& item : *this) total += item.translator->TranslatedLength(item.piece);
  return total;
}

Data operator<<(Data room, TranslatedRopeReference rope) {
  for (Translated const& item : rope) room = item.translator->Translate(room, item.piece);
  return room;
}

std::string MakeString(TranslatedRopeReference rope) {
  std::string result(rope.TotalLength(), '\0');
  Data room(result);
  room << rope;
  return result;
}
