#pragma once
// Stringy: an older zero-terminated byte string with 128 bytes of storage inside the object,
// which tells a null string from an empty one. Its stored count includes the terminator: 0 for
// the null string (whose pointer is null), 1 for the empty string. Texts of up to 127 bytes
// live inside the object; longer ones in a heap block of exactly the stored count.
//
// Bad arguments are clipped or give the null string; only a length whose count would overflow
// 32 bits raises StringyLengthTooLong. Comparisons treat the null and the empty string alike
// except where a function says otherwise.

#include <cstdint>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

class StringyLengthTooLong : public DebuggableException {};

class Stringy {
 public:
  static constexpr std::uint32_t kInlineCount = 128;
  static constexpr std::uint32_t npos = 0xffffffffu;

  // The null string.
  Stringy() noexcept {}  // NOLINT: the inline storage stays uninitialised
  // A copy with its terminator; null gives the null string, "" the empty string.
  Stringy(char const* text);  // NOLINT: older callers pass literals
  // The n bytes and a terminator; n = 0 gives the null string.
  Stringy(char const* bytes, unsigned n);
  Stringy(unsigned char const* bytes, unsigned n);
  // The bytes and a terminator; an empty range gives the null string.
  explicit Stringy(ConstData bytes);
  // The decimal numeral of the value.
  explicit Stringy(int value);
  explicit Stringy(unsigned int value);
  explicit Stringy(unsigned long long value);

  // An exact copy: the empty string stays empty.
  Stringy(Stringy const& other);
  Stringy(Stringy&& other) noexcept;
  ~Stringy();

  // A copy, except that a null or empty source gives the null string.
  Stringy& operator=(Stringy const& other);
  Stringy& operator=(Stringy&& other) noexcept;
  // As the constructor; assigning the string's own characters does nothing.
  Stringy& operator=(char const* text);

  bool IsNull() const { return m_chars == nullptr; }
  // Null or empty.
  bool IsEmpty() const { return m_count < 2; }
  std::uint32_t StoredCount() const { return m_count; }
  std::uint32_t Length() const { return m_count == 0 ? 0 : m_count - 1; }
  // The characters, null for the null string.
  char const* AsChar() const { return m_chars; }
  // The characters, "" for the null string.
  char const* Text() const { return m_chars ? m_chars : ""; }
  ConstData Bytes() const { return ConstData(m_chars, Length()); }
  bool IsInline() const { return m_chars == m_inline; }

  // The byte at i for i up to the terminator; 0 beyond it and for the null string.
  char operator[](unsigned i) const { return i < m_count ? m_chars[i] : 0; }

  // Appending a null or empty string, a zero byte or an empty range appends nothing.
  Stringy& operator+=(Stringy const& other);
  Stringy& operator+=(char const* text);
  Stringy& operator+=(char c);
  Stringy& operator+=(ConstData bytes);
  Stringy operator+(Stringy const& other) const;
  Stringy operator+(char c) const;

  // Null and empty are equal and less than any other string; otherwise strcmp.
  int Compare(Stringy const& other) const;
  // False when either is null; otherwise ASCII case-insensitive equality.
  bool EqualIgnoringCase(Stringy const& other) const;
  // Null against null 0, null against a string -1, a string against null 1; otherwise the
  // ASCII order of the upper-cased bytes.
  int CompareNoCase(Stringy const& other) const;

  // strstr finds the pattern; a null pattern is always found, and a null string contains
  // nothing else.
  bool Contains(char const* pattern) const;
  // A null or empty prefix always matches.
  bool StartsWith(char const* prefix) const;
  bool StartsWithIgnoringCase(char const* prefix) const;
  bool StartsWithIgnoringCase(Stringy const& prefix) const;

  // Negative arguments count as 0, counts are clipped to the length, and a result without
  // bytes is the null string.
  Stringy Mid(int pos, int count) const;
  Stringy Mid(int pos) const;
  Stringy Left(int n) const;
  Stringy Right(int n) const;

  // Without leading tab, line feed, carriage return and space; only those gives null.
  void TrimLeft();
  // Without those four at both ends (another control character stops the stripping); only
  // those gives null.
  void StripLeadingAndTrailingWhite();

  // The first or last index of the byte among the characters, or npos.
  std::uint32_t Find(char c) const;
  std::uint32_t FindFromRight(char c) const;
  // The text after the last occurrence of the byte, stripped; null when the byte does not
  // occur or nothing remains.
  Stringy SubstringAfterLastSeparator(char separator) const;
  // Replaces every byte `from` by `to`; returns the number replaced.
  unsigned Replace(char from, char to);

  void MakeUpper();
  void MakeLower();

  // Appends the parts of the text between separator bytes (an empty part as the null string,
  // each stripped when `strip` is set) and returns their number; stops after `maximum` parts,
  // dropping the rest. A null or empty text or a maximum of 0 appends nothing; a zero separator
  // gives the whole text. "a,," gives a and two null strings.
  static unsigned SplitSeparatedStringsIntoArray(char const* text, char separator,
                                                 std::vector<Stringy>& parts, unsigned maximum, bool strip);

 private:
  // Makes this the n bytes and a terminator (null for n = 0).
  void Assign(char const* bytes, std::uint64_t n);
  void Append(char const* bytes, std::uint64_t n);
  void Release();
  // The bytes of [begin, end) as a new string.
  Stringy Slice(std::uint32_t begin, std::uint32_t end) const;

  char* m_chars = nullptr;
  std::uint32_t m_count = 0;
  char m_inline[kInlineCount];
};

bool operator==(Stringy const& a, Stringy const& b);
bool operator!=(Stringy const& a, Stringy const& b);
bool operator<(Stringy const& a, Stringy const& b);
bool operator>(Stringy const& a, Stringy const& b);
bool operator<=(Stringy const& a, Stringy const& b);
bool operator>=(Stringy const& a, Stringy const& b);
bool operator==(Stringy const& a, char const* b);
bool operator!=(Stringy const& a, char const* b);
bool operator<(Stringy const& a, char const* b);
bool operator>(Stringy const& a, char const* b);
bool operator<=(Stringy const& a, char const* b);
bool operator>=(Stringy const& a, char const* b);
bool operator==(char const* a, Stringy const& b);
bool operator!=(char const* a, Stringy const& b);
bool operator<(char const* a, Stringy const& b);
bool operator>(char const* a, Stringy const& b);
bool operator<=(char const* a, Stringy const& b);
bool operator>=(char const* a, Stringy const& b);
