/*
 * Stores text either in a buffer inside the object or in an exactly sized heap array, and tells a
 * null string from an empty one. The stored count includes the terminator: 0 means null, 1 means
 * empty, and n + 1 means n characters. Assign and Append do the storing for the other methods and
 * copy the incoming bytes before Release drops the old storage, so those bytes may belong to the
 * string itself. Assigning zero bytes gives null, which is why the empty string is set up
 * separately where it must survive. Positions out of range are clamped here, not raised.
 */
#include "Strings/Stringy.h"

#include <cstring>
#include <memory>
#include <utility>

#include "Core/Ascii/Ascii.h"
#include "Core/Numeral.h"

namespace {

// The stored count for n bytes; throws when it does not fit 32 bits.
std::uint32_t CountFor(std::uint64_t n) {
  // The largest length is 4294967294, stored as 4294967295. One more would wrap the count to 0,
  // which means null.
  if (n >= 0xffffffffULL) throw StringyLengthTooLong();
  return static_cast<std::uint32_t>(n + 1);
}

}  // namespace

// ---- Storage

void Stringy::Release() {
  // The inline buffer is part of the object and must not be deleted. Its bytes are left untouched,
  // and Assign depends on that.
  if (m_chars && m_chars != m_inline) delete[] m_chars;
  m_chars = nullptr;
  m_count = 0;
}

void Stringy::Assign(char const* bytes, std::uint64_t n) {
  if (n == 0) {
    Release();
    return;
  }
  std::uint32_t const count = CountFor(n);
  // Built aside first: the bytes may lie in this string.
  std::unique_ptr<char[]> heap;
  char* target = m_inline;
  // The count includes the terminator, so the longest inline text has kInlineCount - 1 characters.
  if (count > kInlineCount) {
    heap.reset(new char[count]);
    target = heap.get();
  }
  // Source and target may both be the inline buffer, as when a trimmed part of the string is
  // assigned back, so the copy must allow overlap.
  std::memmove(target, bytes, n);
  target[n] = 0;
  // Comes after the copy, since it may free the array the bytes were read from. An inline target
  // keeps its new text because only the pointer and the count are reset.
  Release();
  m_chars = heap ? heap.release() : m_inline;
  m_count = count;
}

void Stringy::Append(char const* bytes, std::uint64_t n) {
  // Appending nothing leaves null as null and empty as empty.
  if (n == 0) return;
  std::uint64_t const length = Length();
  std::uint32_t const count = CountFor(length + n);
  // The present text is not moved in this branch. That relies on a text short enough for the
  // inline buffer already being there, so storage must always be chosen by the count, as here and
  // in Assign.
  if (count <= kInlineCount) {
    std::memmove(m_inline + length, bytes, n);
    m_inline[length + n] = 0;
    m_chars = m_inline;
  } else {
    // The array has no spare room, so each append that ends up on the heap allocates and copies
    // the whole text again.
    auto heap = std::make_unique<char[]>(count);
    // A null string has no characters to copy from, hence the test.
    if (length != 0) std::memcpy(heap.get(), m_chars, length);
    // The bytes may lie in this string, which goes only after they are copied.
    std::memcpy(heap.get() + length, bytes, n);
    heap[count - 1] = 0;
    Release();
    m_chars = heap.release();
  }
  m_count = count;
}

// ---- Construction and assignment

// The assignment from characters tells null, empty and other texts apart as this must.
Stringy::Stringy(char const* text) { *this = text; }

// A count of 0 gives a null string, whereas construction from "" gives an empty one.
Stringy::Stringy(char const* bytes, unsigned n) { Assign(bytes, n); }

Stringy::Stringy(unsigned char const* bytes, unsigned n) { Assign(reinterpret_cast<char const*>(bytes), n); }

Stringy::Stringy(ConstData bytes) { Assign(bytes.AsChars(), bytes.size()); }

// The numeral lives until the delegated constructor has copied its text.
Stringy::Stringy(int value) : Stringy(ConstData(Numeral(value))) {}

Stringy::Stringy(unsigned int value) : Stringy(ConstData(Numeral(value))) {}

Stringy::Stringy(unsigned long long value) : Stringy(ConstData(Numeral(value))) {}

// Copy construction keeps null and empty apart; copy assignment does not.
Stringy::Stringy(Stringy const& other) {
  // Assign would make the empty string null.
  if (other.m_count == 1) {
    *this = "";
    return;
  }
  Assign(other.m_chars, other.Length());
}

Stringy::Stringy(Stringy&& other) noexcept {
  // The assignment takes a longer text the same way, but would make the empty string null.
  if (other.m_count == 1) {
    *this = "";
    other.Release();
    return;
  }
  *this = std::move(other);
}

Stringy::~Stringy() { Release(); }

Stringy& Stringy::operator=(Stringy const& other) {
  // Assigning an empty string leaves this one null, because Assign treats zero bytes that way.
  if (this != &other) Assign(other.m_chars, other.Length());
  return *this;
}

Stringy& Stringy::operator=(Stringy&& other) noexcept {
  if (this == &other) return *this;
  Release();
  // Null and empty sources both leave this string null, and the source is not changed.
  if (other.m_count < 2) return *this;
  // An inline text has to be copied, since its pointer leads into the other object. The count
  // covers the terminator too. A heap array only changes owner.
  if (other.m_chars == other.m_inline) {
    std::memcpy(m_inline, other.m_inline, other.m_count);
    m_chars = m_inline;
  } else {
    m_chars = other.m_chars;
  }
  m_count = other.m_count;
  // Without this both destructors would delete the same array.
  other.m_chars = nullptr;
  other.m_count = 0;
  return *this;
}

Stringy& Stringy::operator=(char const* text) {
  // Assigning the string's own characters changes nothing. Two null pointers do not stop here but
  // reach Assign, which keeps the string null.
  if (text == m_chars && text) return *this;
  // The text is not read again after this test, so it may even point at this string's own
  // terminator when Release frees it.
  if (text && *text == 0) {
    // The empty string, which the assignment of a Stringy would make null.
    Release();
    m_inline[0] = 0;
    m_chars = m_inline;
    m_count = 1;
    return *this;
  }
  // The text may lie in this string; Assign copies it before releasing.
  Assign(text, text ? std::strlen(text) : 0);
  return *this;
}

// ---- Appending

Stringy& Stringy::operator+=(Stringy const& other) {
  Append(other.m_chars, other.Length());
  return *this;
}

Stringy& Stringy::operator+=(char const* text) {
  if (text) Append(text, std::strlen(text));
  return *this;
}

Stringy& Stringy::operator+=(char c) {
  // A zero character is ignored, so this operator cannot put a terminator inside the text.
  if (c != 0) Append(&c, 1);
  return *this;
}

Stringy& Stringy::operator+=(ConstData bytes) {
  // Bytes given with a size are appended as they are, zero bytes included, and all count towards
  // the length.
  Append(bytes.AsChars(), bytes.size());
  return *this;
}

Stringy Stringy::operator+(Stringy const& other) const {
  Stringy result(*this);
  result += other;
  return result;
}

Stringy Stringy::operator+(char c) const {
  Stringy result(*this);
  result += c;
  return result;
}

// ---- Comparison

int Stringy::Compare(Stringy const& other) const {
  // An empty string sorts before any other: if only this one is empty the result is 0 - 1 = -1, if
  // only the other is, 1, and if both are, 0.
  if (IsEmpty() || other.IsEmpty()) return int(other.IsEmpty()) - int(IsEmpty());
  return std::strcmp(m_chars, other.m_chars);
}

bool Stringy::EqualIgnoringCase(Stringy const& other) const {
  // Null equals nothing here, not even another null, although CompareNoCase returns 0 for two
  // nulls.
  if (IsNull() || other.IsNull()) return false;
  return Ascii::EqualIgnoringCase(ConstData(m_chars, m_count), ConstData(other.m_chars, other.m_count));
}

int Stringy::CompareNoCase(Stringy const& other) const {
  // Null sorts before every non-null string, the empty one included, so null against "" gives -1;
  // Compare makes no such distinction between two empty strings.
  if (IsNull() || other.IsNull()) return int(other.IsNull()) - int(IsNull());
  return Ascii::CompareUppercase(ConstData(m_chars, m_count), ConstData(other.m_chars, other.m_count));
}

bool Stringy::Contains(char const* pattern) const {
  // A null pattern counts as contained even in a null string. A null string contains nothing else,
  // not even "".
  if (!pattern) return true;
  return m_chars && std::strstr(m_chars, pattern) != nullptr;
}

bool Stringy::StartsWith(char const* prefix) const {
  std::size_t const n = prefix ? std::strlen(prefix) : 0;
  // A null or empty prefix matches every string. For others the length is tested first, so the
  // comparison stays within the text and never reads a null pointer.
  return n == 0 || (Length() >= n && std::memcmp(m_chars, prefix, n) == 0);
}

bool Stringy::StartsWithIgnoringCase(char const* prefix) const {
  std::size_t const n = prefix ? std::strlen(prefix) : 0;
  return n == 0 || (Length() >= n && Ascii::EqualIgnoringCase(ConstData(m_chars, n), ConstData(prefix, n)));
}

bool Stringy::StartsWithIgnoringCase(Stringy const& prefix) const {
  std::uint32_t const n = prefix.Length();
  return n == 0 ||
         (Length() >= n && Ascii::EqualIgnoringCase(ConstData(m_chars, n), ConstData(prefix.m_chars, n)));
}

// ---- Parts

Stringy Stringy::Slice(std::uint32_t begin, std::uint32_t end) const {
  Stringy result;
  // The range is not checked against the length, so callers must clamp `end`. An empty or reversed
  // range gives a default-constructed string.
  if (begin < end) result.Assign(m_chars + begin, end - begin);
  return result;
}

Stringy Stringy::Mid(int pos, int count) const {
  std::uint32_t const length = Length();
  // A negative position becomes 0 without shortening the count: for "hello", Mid(-2, 3) gives
  // "hel" and Mid(3, 10) gives "lo". As begin never exceeds the length, the subtraction below
  // cannot wrap.
  std::uint32_t const begin = pos < 0 ? 0 : std::min<std::uint32_t>(std::uint32_t(pos), length);
  std::uint32_t const n = count < 0 ? 0 : std::min<std::uint32_t>(std::uint32_t(count), length - begin);
  return Slice(begin, begin + n);
}

Stringy Stringy::Mid(int pos) const {
  std::uint32_t const length = Length();
  std::uint32_t const begin = pos < 0 ? 0 : std::min<std::uint32_t>(std::uint32_t(pos), length);
  return Slice(begin, length);
}

Stringy Stringy::Left(int n) const { return Mid(0, n); }

Stringy Stringy::Right(int n) const {
  std::uint32_t const length = Length();
  std::uint32_t const count = n < 0 ? 0 : std::min<std::uint32_t>(std::uint32_t(n), length);
  return Slice(length - count, length);
}

void Stringy::TrimLeft() {
  ConstData const whole = Bytes();
  ConstData const kept = TrimLeadingAsciiWhitespace(whole);
  // Equal sizes mean that nothing was trimmed, which saves a copy. If nothing is kept, the string
  // becomes null, not empty.
  if (kept.size() != whole.size()) Assign(kept.AsChars(), kept.size());
}

void Stringy::StripLeadingAndTrailingWhite() {
  ConstData const whole = Bytes();
  ConstData const kept = TrimAsciiWhitespace(whole);
  if (kept.size() != whole.size()) Assign(kept.AsChars(), kept.size());
}

std::uint32_t Stringy::Find(char c) const {
  for (std::uint32_t i = 0; i < Length(); ++i) {
    if (m_chars[i] == c) return i;
  }
  return npos;
}

std::uint32_t Stringy::FindFromRight(char c) const {
  // The test comes before the decrement, so the body sees length - 1 down to 0, and a length of 0
  // ends the loop without wrapping the unsigned index.
  for (std::uint32_t i = Length(); i-- > 0;) {
    if (m_chars[i] == c) return i;
  }
  return npos;
}

Stringy Stringy::SubstringAfterLastSeparator(char separator) const {
  std::uint32_t const at = FindFromRight(separator);
  // Without a separator the result is a default-constructed string, not the whole text. For "a/b/
  // c " and '/', the last separator is at 3 and the trimmed rest is "c".
  if (at == npos) return Stringy();
  Stringy result = Slice(at + 1, Length());
  result.StripLeadingAndTrailingWhite();
  return result;
}

unsigned Stringy::Replace(char from, char to) {
  unsigned count = 0;
  for (std::uint32_t i = 0; i < Length(); ++i) {
    if (m_chars[i] == from) {
      // Changed in place, so the length stays the same whatever `to` is.
      m_chars[i] = to;
      ++count;
    }
  }
  return count;
}

void Stringy::MakeUpper() {
  for (std::uint32_t i = 0; i < Length(); ++i)
    m_chars[i] = char(Ascii::ToUppercase(static_cast<unsigned char>(m_chars[i])));
}

void Stringy::MakeLower() {
  for (std::uint32_t i = 0; i < Length(); ++i)
    m_chars[i] = char(Ascii::ToLowercase(static_cast<unsigned char>(m_chars[i])));
}

unsigned Stringy::SplitSeparatedStringsIntoArray(char const* text, char separator,
                                                 std::vector<Stringy>& parts, unsigned maximum, bool strip) {
  if (!text || *text == 0 || maximum == 0) return 0;
  unsigned count = 0;
  char const* begin = text;
  for (char const* p = text;; ++p) {
    bool const atEnd = *p == 0;
    // A separator of 0 never splits, so the whole text becomes one part.
    if (!atEnd && (separator == 0 || *p != separator)) continue;
    // Parts between adjacent separators or after a final one are kept, as null strings: "a,,b"
    // gives "a", null and "b", and "a," gives "a" and null.
    Stringy part(begin, static_cast<unsigned>(p - begin));
    if (strip) part.StripLeadingAndTrailingWhite();
    // Parts are added behind whatever the vector already holds; the return value counts only the
    // new ones.
    parts.push_back(std::move(part));
    ++count;
    // Text beyond the maximum is dropped, not joined to the last part: "a,b,c" with a maximum of 2
    // gives "a" and "b".
    if (atEnd || count == maximum) return count;
    begin = p + 1;
  }
}

// ---- Operators

bool operator==(Stringy const& a, Stringy const& b) { return a.Compare(b) == 0; }
bool operator!=(Stringy const& a, Stringy const& b) { return a.Compare(b) != 0; }
bool operator<(Stringy const& a, Stringy const& b) { return a.Compare(b) < 0; }
bool operator>(Stringy const& a, Stringy const& b) { return a.Compare(b) > 0; }
bool operator<=(Stringy const& a, Stringy const& b) { return a.Compare(b) <= 0; }
bool operator>=(Stringy const& a, Stringy const& b) { return a.Compare(b) >= 0; }
// The characters become a temporary Stringy, so Compare's rule for empty strings applies to them
// too, and a long text costs an allocation.
bool operator==(Stringy const& a, char const* b) { return a.Compare(Stringy(b)) == 0; }
bool operator!=(Stringy const& a, char const* b) { return a.Compare(Stringy(b)) != 0; }
bool operator<(Stringy const& a, char const* b) { return a.Compare(Stringy(b)) < 0; }
bool operator>(Stringy const& a, char const* b) { return a.Compare(Stringy(b)) > 0; }
bool operator<=(Stringy const& a, char const* b) { return a.Compare(Stringy(b)) <= 0; }
bool operator>=(Stringy const& a, char const* b) { return a.Compare(Stringy(b)) >= 0; }
bool operator==(char const* a, Stringy const& b) { return Stringy(a).Compare(b) == 0; }
bool operator!=(char const* a, Stringy const& b) { return Stringy(a).Compare(b) != 0; }
// Here the left operand is converted and the order kept, so the sign is not reversed.
bool operator<(char const* a, Stringy const& b) { return Stringy(a).Compare(b) < 0; }
bool operator>(char const* a, Stringy const& b) { return Stringy(a).Compare(b) > 0; }
bool operator<=(char const* a, Stringy const& b) { return Stringy(a).Compare(b) <= 0; }
bool operator>=(char const* a, Stringy const& b) { return Stringy(a).Compare(b) >= 0; }
