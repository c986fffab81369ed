/*
 * Keeps a byte string behind a single pointer, so length and capacity are read by stepping back
 * from the characters to the header in front of them. Operations that need another block get it
 * from Allocate, fill it while the old one is still intact, and then hand it to Take, which frees
 * the old one. Arguments may therefore point into the string being changed, and a failed
 * allocation leaves that string as it was. Strings without a buffer share one static block, so
 * code that writes characters or a length must first rule that block out.
 */
#include "Strings/StringPL.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "Core/Ascii/Ascii.h"

namespace {

struct Header {
  std::uint32_t capacity;
  std::uint32_t length;
};

// Any size below this still fits 32 bits once the 8-byte header is added: 4294967287 + 8 =
// 4294967295.
constexpr std::uint64_t kMaximumBlock = 4294967288ULL;
constexpr std::uint64_t kFirstFormatCapacity = 64;

// The block every empty string made without a buffer shares: capacity 1, length 0, "".
struct SharedEmptyBlock {
  Header header{1, 0};
  char chars[8] = {};
};
SharedEmptyBlock sharedEmpty;

// Valid only for pointers to the first character of a block. It relies on the characters following
// the header without padding, in heap blocks and in SharedEmptyBlock alike.
Header* HeaderOf(char* chars) { return reinterpret_cast<Header*>(chars) - 1; }

char const* OrEmpty(char const* text) { return text ? text : ""; }

[[noreturn]] void OutOfBounds() { throw StringPLOutOfBoundsException(); }

}  // namespace

char const* StringPLOutOfBoundsException::what() const noexcept { return "StringPLOutOfBoundsException"; }

// ---- Blocks

char* StringPL::Allocate(std::uint64_t size) {
  if (size >= kMaximumBlock) OutOfBounds();
  // Size 1 is a terminator alone, so a caller may get the shared block back and must not write to
  // it. A writable block takes a size of at least 2.
  if (size < 2) return sharedEmpty.chars;
  auto* const header = static_cast<Header*>(::operator new(sizeof(Header) + size));
  header->capacity = static_cast<std::uint32_t>(size);
  header->length = 0;
  char* const chars = reinterpret_cast<char*>(header + 1);
  chars[0] = 0;
  return chars;
}

void StringPL::Free(char* chars) {
  // The shared block is static storage and did not come from operator new, so deleting it would be
  // undefined.
  if (chars != sharedEmpty.chars) ::operator delete(HeaderOf(chars));
}

bool StringPL::IsShared() const { return m_chars == sharedEmpty.chars; }

// The new block must be complete and distinct from the current one, because the old characters are
// gone when this returns.
void StringPL::Take(char* chars) { Free(std::exchange(m_chars, chars)); }

char* StringPL::Copy(char const* bytes, std::uint64_t length) {
  char* const chars = Allocate(length + 1);
  // For length 0 Allocate has returned the shared block, which already reads as empty and must
  // stay unwritten.
  if (length != 0) {
    std::memcpy(chars, bytes, length);
    chars[length] = 0;
    HeaderOf(chars)->length = static_cast<std::uint32_t>(length);
  }
  return chars;
}

// ---- Construction and assignment

StringPL::StringPL() : m_chars(sharedEmpty.chars) {}

StringPL::StringPL(char const* text) : m_chars(text ? Copy(text, std::strlen(text)) : sharedEmpty.chars) {}

StringPL::StringPL(char const* text, unsigned n) : m_chars(sharedEmpty.chars) {
  if (!text || n == 0) return;
  // The sum is made in 64 bits: n = 4294967295 would wrap to 0 in 32 bits, whereas here Allocate
  // raises.
  m_chars = Allocate(std::uint64_t(n) + 1);
  std::strncpy(m_chars, text, n);
  m_chars[n] = 0;
  // The length is n even when the text was shorter: "ab" with n = 5 is stored as a, b and three
  // zero bytes, and GetLength gives 5.
  HeaderOf(m_chars)->length = n;
}

StringPL::StringPL(StringPL const& other) : m_chars(Copy(other.m_chars, other.GetLength())) {}

// The source is left on the shared block rather than on null, so it stays usable and its
// destructor has nothing to free.
StringPL::StringPL(StringPL&& other) noexcept : m_chars(std::exchange(other.m_chars, sharedEmpty.chars)) {}

StringPL::~StringPL() { Free(m_chars); }

StringPL& StringPL::operator=(StringPL const& other) {
  // Equal pointers mean self-assignment or two strings on the shared block. Otherwise the copy is
  // exactly sized, so spare capacity of the old block is lost.
  if (other.m_chars != m_chars) Take(Copy(other.m_chars, other.GetLength()));
  return *this;
}

StringPL& StringPL::operator=(StringPL&& other) noexcept {
  if (this != &other) Take(std::exchange(other.m_chars, sharedEmpty.chars));
  return *this;
}

StringPL& StringPL::operator=(char const* text) {
  // The copy is made before the old block goes, so that a text inside it survives.
  if (text != m_chars) Take(text ? Copy(text, std::strlen(text)) : sharedEmpty.chars);
  return *this;
}

// ---- Access

unsigned StringPL::GetLength() const { return HeaderOf(m_chars)->length; }

unsigned StringPL::GetBufferLength() const { return HeaderOf(m_chars)->capacity; }

void StringPL::SetStringLength(unsigned length) {
  // The largest length allowed is the capacity minus one; with the shared block's capacity of 1
  // only 0 passes. Neither characters nor a terminator are written, so the caller must have put
  // them in place.
  if (length >= GetBufferLength()) OutOfBounds();
  // The shared block's only valid length is its own 0, and it is never written.
  if (!IsShared()) HeaderOf(m_chars)->length = length;
}

char StringPL::GetAt(int i) const {
  if (i < 0 || unsigned(i) >= GetLength()) OutOfBounds();
  return m_chars[i];
}

StringPL StringPL::Mid(int pos, int count) const {
  if (pos < 0 || count < 0 || unsigned(pos) > GetLength()) OutOfBounds();
  // For "hello", Mid(3, 10) takes min(10, 5 - 3) = 2 bytes, "lo". The check above keeps the
  // subtraction from wrapping.
  unsigned const n = std::min(unsigned(count), GetLength() - unsigned(pos));
  StringPL result;
  result.m_chars = Copy(m_chars + pos, n);
  return result;
}

// A position beyond the length makes the count negative, which the two-argument form rejects.
StringPL StringPL::Mid(int pos) const { return Mid(pos, int(GetLength()) - pos); }

// Only a count that is too large is clipped; a negative one passes through min and raises in Mid.
StringPL StringPL::Left(int n) const { return Mid(0, std::min(n, int(GetLength()))); }

StringPL StringPL::Right(int n) const {
  int const count = std::min(n, int(GetLength()));
  return Mid(int(GetLength()) - count, count);
}

// ---- Appending and formatting

StringPL& StringPL::operator+=(char const* text) {
  if (text) Append(text, static_cast<unsigned>(std::min<std::size_t>(std::strlen(text), ~0u)));
  return *this;
}

StringPL& StringPL::Append(char const* text, unsigned n) {
  if (!text || n == 0) return *this;
  // Counting stops at the first zero byte, so zeros inside the text are never appended, unlike in
  // the counted constructor.
  std::uint64_t const added = ::strnlen(text, n);
  if (added == 0) return *this;
  std::uint64_t const length = GetLength();
  std::uint64_t const needed = length + added + 1;
  std::uint64_t capacity = GetBufferLength();
  // The shared block takes this branch for any text, since its capacity is 1 and at least 2 bytes
  // are needed. Appending "abc" to it needs 4, so the capacity goes 1, 2, 4. Doubling ends because
  // no capacity is 0.
  if (capacity < needed) {
    while (capacity < needed) capacity *= 2;
    char* const chars = Allocate(capacity);
    std::memcpy(chars, m_chars, length);
    // The text may lie in the old block, which goes only after it is copied.
    std::memcpy(chars + length, text, added);
    Take(chars);
  } else {
    // The text may lie in this same block, so the move has to tolerate overlap.
    std::memmove(m_chars + length, text, added);
  }
  m_chars[length + added] = 0;
  HeaderOf(m_chars)->length = static_cast<std::uint32_t>(length + added);
  return *this;
}

StringPL StringPL::operator+(char const* text) const {
  StringPL result(*this);
  result += text;
  return result;
}

void StringPL::Format(char const* format, ...) {
  // Always into a new block: an argument may point into the current one.
  std::uint64_t capacity = std::max<std::uint64_t>(kFirstFormatCapacity, GetBufferLength());
  for (;;) {
    char* const chars = Allocate(capacity);
    std::va_list arguments;
    // vsnprintf uses up the argument list, so each attempt has to start it again.
    va_start(arguments, format);
    int const needed = std::vsnprintf(chars, capacity - 1, OrEmpty(format), arguments);
    va_end(arguments);
    // With a capacity of 64, up to 62 characters are accepted; a result of 63 fails this test, and
    // the capacity doubles to 128 for another attempt.
    if (needed >= 0 && std::uint64_t(needed) < capacity - 1) {
      chars[needed] = 0;
      HeaderOf(chars)->length = static_cast<std::uint32_t>(needed);
      Take(chars);
      return;
    }
    // The failed attempt is freed before either raising or retrying; the string still holds its
    // old block.
    Free(chars);
    // Doubling cannot cure a failure of the C library (an unconvertible wide character).
    if (needed < 0) OutOfBounds();
    while (capacity - 1 <= std::uint64_t(needed)) capacity *= 2;
  }
}

// ---- Searching

int StringPL::Find(char const* pattern, int from) const {
  if (from < 0) OutOfBounds();
  // The view spans the stored length, so the search goes on past zero bytes in this string, while
  // the pattern ends at its first one. An empty or null pattern is found at `from` itself if that
  // is not beyond the length.
  std::size_t const found = std::string_view(m_chars, GetLength()).find(OrEmpty(pattern), std::size_t(from));
  return found == std::string_view::npos ? -1 : int(found);
}

int StringPL::Find(char c, int from) const {
  if (from < 0) OutOfBounds();
  std::size_t const found = std::string_view(m_chars, GetLength()).find(c, std::size_t(from));
  return found == std::string_view::npos ? -1 : int(found);
}

int StringPL::ReverseFind(char c, int skip) const {
  if (skip < 0) OutOfBounds();
  // Signed 64-bit arithmetic lets a skip past the start give a negative index, which ends the loop
  // at once. In "abcb" with skip 1 the search for b starts at index 2 and returns 1.
  for (std::int64_t i = std::int64_t(GetLength()) - 1 - skip; i >= 0; --i) {
    if (m_chars[i] == c) return int(i);
  }
  return -1;
}

int StringPL::FindNoCase(char const* pattern, int from) const {
  if (from < 0) OutOfBounds();
  pattern = OrEmpty(pattern);
  std::size_t const n = std::strlen(pattern);
  std::size_t const length = GetLength();
  // Written as a sum because length - n would wrap for a pattern longer than the string.
  for (std::size_t i = std::size_t(from); i + n <= length; ++i) {
    if (::strncasecmp(m_chars + i, pattern, n) == 0) return int(i);
  }
  return -1;
}

int StringPL::Replace(char const* from, char const* to) { return Replace(from, to, false); }

int StringPL::ReplaceNoCase(char const* from, char const* to) { return Replace(from, to, true); }

int StringPL::Replace(char const* from, char const* to, bool ignoringCase) {
  std::size_t const n = std::strlen(OrEmpty(from));
  if (n == 0) return 0;
  std::string_view const replacement(OrEmpty(to));
  auto const next = [&](int position) {
    return ignoringCase ? FindNoCase(from, position) : Find(from, position);
  };
  // Counted first, so that the new block is made once and at its size.
  int count = 0;
  // Continuing at at + n keeps matches from overlapping: "aaa" holds one "aa".
  for (int at = next(0); at >= 0; at = next(at + int(n))) ++count;
  if (count == 0) return 0;
  // Replacing "." by "--" in "a.b.c" gives 5 + 2 * 2 - 2 * 1 = 7.
  std::uint64_t const length =
      GetLength() + std::uint64_t(count) * replacement.size() - std::uint64_t(count) * n;
  char* const chars = Allocate(length + 1);
  char* out = chars;
  int copied = 0;
  // The string is unchanged since the count, so this pass finds the same matches and fills exactly
  // the computed length. Both arguments may lie in the old block, which stays until Take.
  for (int at = next(0); at >= 0; at = next(at + int(n))) {
    out = std::copy(m_chars + copied, m_chars + at, out);
    out = std::copy(replacement.begin(), replacement.end(), out);
    copied = at + int(n);
  }
  out = std::copy(m_chars + copied, m_chars + GetLength(), out);
  // Everything replaced by nothing leaves the shared block, which is never written.
  if (chars != sharedEmpty.chars) {
    *out = 0;
    HeaderOf(chars)->length = static_cast<std::uint32_t>(length);
  }
  Take(chars);
  return count;
}

// ---- Case and comparison

void StringPL::MakeUpper() {
  for (unsigned i = 0; i < GetLength(); ++i)
    m_chars[i] = char(Ascii::ToUppercase(static_cast<unsigned char>(m_chars[i])));
}

void StringPL::MakeLower() {
  for (unsigned i = 0; i < GetLength(); ++i)
    m_chars[i] = char(Ascii::ToLowercase(static_cast<unsigned char>(m_chars[i])));
}

void StringPL::MakeEmpty() {
  // A string emptied below keeps its own block, so an empty string is not necessarily a shared
  // one.
  if (IsShared()) return;
  HeaderOf(m_chars)->length = 0;
  m_chars[0] = 0;
}

// The comparison ends at the first zero byte and ignores the stored length, so "ab" equals a
// string built from "ab" with n = 5.
int StringPL::Compare(char const* text) const { return std::strcmp(m_chars, OrEmpty(text)); }

int StringPL::CompareNoCase(char const* text) const { return ::strcasecmp(m_chars, OrEmpty(text)); }

bool operator==(StringPL const& a, StringPL const& b) { return a.Compare(b.AsChar()) == 0; }
bool operator!=(StringPL const& a, StringPL const& b) { return a.Compare(b.AsChar()) != 0; }
bool operator<(StringPL const& a, StringPL const& b) { return a.Compare(b.AsChar()) < 0; }
bool operator>(StringPL const& a, StringPL const& b) { return a.Compare(b.AsChar()) > 0; }
bool operator<=(StringPL const& a, StringPL const& b) { return a.Compare(b.AsChar()) <= 0; }
bool operator>=(StringPL const& a, StringPL const& b) { return a.Compare(b.AsChar()) >= 0; }
bool operator==(StringPL const& a, char const* b) { return a.Compare(b) == 0; }
bool operator!=(StringPL const& a, char const* b) { return a.Compare(b) != 0; }
bool operator<(StringPL const& a, char const* b) { return a.Compare(b) < 0; }
bool operator>(StringPL const& a, char const* b) { return a.Compare(b) > 0; }
bool operator<=(StringPL const& a, char const* b) { return a.Compare(b) <= 0; }
bool operator>=(StringPL const& a, char const* b) { return a.Compare(b) >= 0; }
bool operator==(char const* a, StringPL const& b) { return b.Compare(a) == 0; }
bool operator!=(char const* a, StringPL const& b) { return b.Compare(a) != 0; }
// The operands are swapped here, so the sign is reversed: a < b holds when b compares greater than
// a.
bool operator<(char const* a, StringPL const& b) { return b.Compare(a) > 0; }
bool operator>(char const* a, StringPL const& b) { return b.Compare(a) < 0; }
bool operator<=(char const* a, StringPL const& b) { return b.Compare(a) >= 0; }
bool operator>=(char const* a, StringPL const& b) { return b.Compare(a) <= 0; }
