#pragma once
// Keyword tables: TokenTable, a borrowed array of (token, value) associations sorted by token
// and searched by bisection, and TokenTableCursor, which matches a keyword byte by byte as its
// bytes arrive, so that a streaming lexer can find the longest operator without buffering.
// The tokens are ConstCStrings: zero-terminated texts the table does not own (in practice
// string literals).
//
// A table must be sorted by Compare of its tokens (bytes unsigned) and hold no token twice;
// tables are built once and then only read, so any thread may search them.

#include <cstddef>
#include <cstdint>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/StringFamily/UStringRef.h"

// A borrowed zero-terminated byte string. A null pointer reads as the empty string.
class ConstCString {
 public:
  constexpr ConstCString() = default;
  constexpr ConstCString(char const* text) : m_text(text) {}  // NOLINT: a literal is a token

  constexpr char const* Pointer() const { return m_text; }
  constexpr bool IsNull() const { return m_text == nullptr; }
  // The characters; "" for a null string.
  constexpr char const* Text() const { return m_text ? m_text : ""; }
  // The byte at i; callers never read past the terminator.
  constexpr unsigned char operator[](std::size_t i) const { return static_cast<unsigned char>(Text()[i]); }

 private:
  char const* m_text = nullptr;
};

// Negative, zero or positive; bytes compare unsigned. Zero at once when both point to the same
// characters.
int Compare(ConstCString a, ConstCString b);
// Zero at once when the token and the range start at the same address. Otherwise the bytes are
// compared while they agree, a range that has ended reading as a zero byte: -1 when the token
// ends before the range, else the first differing token byte minus the range byte (so an
// empty range gives the token's first byte).
int Compare(ConstCString token, ConstData key);
// The byte order of two UTF-8 texts, the token taken as the text up to its terminator.
int Compare(ConstCString token, UStringRef<UTF8> const& key);

template <typename T>
struct TokenTableAssociation {
  ConstCString token;
  T value;
};

template <typename T>
class TokenTable {
 public:
  using Association = TokenTableAssociation<T>;

  constexpr TokenTable() = default;
  constexpr TokenTable(Association const* begin, Association const* end) : m_begin(begin), m_end(end) {}
  template <std::size_t N>
  constexpr TokenTable(Association const (&associations)[N])  // NOLINT: a sorted array is a table
      : m_begin(associations), m_end(associations + N) {}

  Association const* begin() const { return m_begin; }
  Association const* end() const { return m_end; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(m_end - m_begin); }

  // The value of the association whose token equals the bytes, or null.
  T const* LookFor(ConstData key) const { return Search(key); }
  T const* LookFor(UStringRef<UTF8> const& key) const { return Search(key); }

  // The order the tables are sorted in (for std::sort, negative when a comes first).
  static int Compare(Association const& a, Association const& b) { return ::Compare(a.token, b.token); }
  // Strictly ascending: sorted and without duplicates. Tables are written by hand; their owners
  // test this once.
  bool IsSorted() const {
    for (Association const* p = m_begin; p + 1 < m_end; ++p) {
      if (Compare(p[0], p[1]) >= 0) return false;
    }
    return true;
  }

 private:
  template <typename Key>
  T const* Search(Key const& key) const {
    std::uint32_t lo = 0, hi = Size();
    while (lo < hi) {
      std::uint32_t const mid = lo + (hi - lo) / 2;
      int const order = ::Compare(m_begin[mid].token, key);
      if (order == 0) return &m_begin[mid].value;
      if (order < 0) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return nullptr;
  }

  Association const* m_begin = nullptr;
  Association const* m_end = nullptr;
};

// Matches one keyword as its bytes arrive. The entries in [Lo, Hi) are those whose first
// Depth bytes equal the bytes fed so far; they are contiguous because the table is sorted.
template <typename T>
class TokenTableCursor {
 public:
  using Association = TokenTableAssociation<T>;

  TokenTableCursor() = default;
  explicit TokenTableCursor(TokenTable<T> const& table) : m_table(table), m_hi(table.Size()) {}

  // Back to the whole table at depth 0.
  void Reset() {
    m_lo = 0;
    m_hi = m_table.Size();
    m_depth = 0;
  }

  std::uint32_t Lo() const { return m_lo; }
  std::uint32_t Hi() const { return m_hi; }
  std::uint32_t Depth() const { return m_depth; }
  bool IsEmpty() const { return m_lo >= m_hi; }
  // The first remaining entry; only while the range is not empty.
  Association const& Current() const { return m_table.begin()[m_lo]; }
  // Whether the first remaining entry's token is exactly the bytes matched so far.
  bool CurrentEndsHere() const { return !IsEmpty() && EndsAt(m_lo, m_depth); }

  // Narrows the range to the entries whose byte at the current depth is b, then goes one byte
  // deeper. An empty range stays as it is, depth included.
  void LookFor(unsigned char b) {
    if (IsEmpty()) return;
    // A shorter token sorts before its extensions, so only the first entry can end here, and
    // a terminator never equals a byte that could continue it.
    if (EndsAt(m_lo, m_depth)) ++m_lo;
    std::uint32_t lo = m_lo, hi = m_hi;
    while (lo < hi) {
      std::uint32_t const mid = lo + (hi - lo) / 2;
      unsigned char const c = ByteAt(mid);
      if (c < b) {
        lo = mid + 1;
      } else if (c > b) {
        hi = mid;
      } else {
        m_lo = FirstWith(b, lo, mid);
        m_hi = EndOfRunWith(b, mid + 1, hi);
        ++m_depth;
        return;
      }
    }
    m_lo = m_hi = lo;
    ++m_depth;
  }

  // Feeds bytes while at least one entry still matches. Stops before the first byte that no
  // entry continues with, leaving it unread: the result then tells whether a whole token was
  // matched before it (the longest such token, which becomes Current), and a false result
  // empties the range. When the buffer is used up, the result is true only when exactly one
  // entry remains and it ends here. An empty range reads nothing and answers false.
  bool LookFor(ConstBuffer& input) {
    if (IsEmpty()) return false;
    while (!input.AtEnd()) {
      std::uint32_t const saved = m_lo;
      LookFor(*input.Cursor());
      if (IsEmpty()) {
        m_lo = saved;
        m_hi = saved + 1;
        --m_depth;
        if (EndsAt(m_lo, m_depth)) return true;
        m_hi = m_lo;
        return false;
      }
      input.Advance(1);
    }
    return m_hi - m_lo == 1 && EndsAt(m_lo, m_depth);
  }

 private:
  unsigned char ByteAt(std::uint32_t entry) const { return m_table.begin()[entry].token[m_depth]; }
  bool EndsAt(std::uint32_t entry, std::uint32_t depth) const {
    return m_table.begin()[entry].token[depth] == 0;
  }
  // The first entry in [lo, known] with b at the depth; `known` has it.
  std::uint32_t FirstWith(unsigned char b, std::uint32_t lo, std::uint32_t known) const {
    while (lo < known) {
      std::uint32_t const mid = lo + (known - lo) / 2;
      if (ByteAt(mid) < b) {
        lo = mid + 1;
      } else {
        known = mid;
      }
    }
    return known;
  }
  // One past the last entry in [lo, hi) with b at the depth, given that lo - 1 has it.
  std::uint32_t EndOfRunWith(unsigned char b, std::uint32_t lo, std::uint32_t hi) const {
    while (lo < hi) {
      std::uint32_t const mid = lo + (hi - lo) / 2;
      if (ByteAt(mid) > b) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo;
  }

  TokenTable<T> m_table;
  std::uint32_t m_lo = 0;
  std::uint32_t m_hi = 0;
  std::uint32_t m_depth = 0;
};
