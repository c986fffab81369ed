#pragma once
// StringPL: an older growable zero-terminated byte string, kept for the few callers written
// against it. One pointer to the characters of a heap block laid out as: capacity (unsigned
// 32-bit: bytes for the characters and the terminator), length (unsigned 32-bit), the
// characters, a zero byte. The length is the header's, which may count zero bytes (the counted
// constructor copies as strncpy does). Every empty string made without a buffer shares one
// static block, which is never written or freed.
//
// Indexes are int; a bad index or count raises StringPLOutOfBoundsException, as does a block of
// 4294967288 bytes or more. Case operations use the C library's case functions.

#include <cstdint>
#include <exception>

class StringPLOutOfBoundsException : public std::exception {
 public:
  char const* what() const noexcept override;
};

class StringPL {
 public:
  // The shared empty block.
  StringPL();
  // A copy; null gives the shared empty block.
  StringPL(char const* text);  // NOLINT: older callers pass literals
  // The first n bytes as strncpy copies them (zero-padded past a shorter text) and a
  // terminator; the length is n. Null or n = 0 gives the shared empty block.
  StringPL(char const* text, unsigned n);
  StringPL(StringPL const& other);
  StringPL(StringPL&& other) noexcept;
  ~StringPL();

  // Copies; the old block is freed unless shared. Assigning the string's own characters does
  // nothing; null assigns the empty string.
  StringPL& operator=(StringPL const& other);
  StringPL& operator=(StringPL&& other) noexcept;
  StringPL& operator=(char const* text);

  unsigned GetLength() const;
  // The capacity: bytes for the characters and the terminator.
  unsigned GetBufferLength() const;
  // Writes the length field only; a length that leaves no room for the terminator raises.
  void SetStringLength(unsigned length);
  bool IsEmpty() const { return GetLength() == 0; }
  char const* AsChar() const { return m_chars; }
  operator char const*() const { return m_chars; }  // NOLINT: older callers read it as text

  // The byte at i, 0 <= i < length.
  char GetAt(int i) const;
  // The bytes from pos, count clipped to what is left; pos or count negative, or pos beyond
  // the length, raise. pos equal to the length gives the empty string.
  StringPL Mid(int pos, int count) const;
  StringPL Mid(int pos) const;
  StringPL Left(int n) const;
  StringPL Right(int n) const;

  // Appends the text or its first n bytes (fewer when it ends sooner); when the capacity is too
  // small it is doubled until the text fits, and the text moves to a new block.
  StringPL& operator+=(char const* text);
  StringPL& Append(char const* text, unsigned n);
  StringPL operator+(char const* text) const;

  // Replaces the contents with the printf-style formatting. The format is a format: never pass
  // outside text as one; write Format("%s", text). Arguments may point into this string.
  // Raises StringPLOutOfBoundsException when the C library cannot format them.
  void Format(char const* format, ...) __attribute__((format(printf, 2, 3)));

  // The index of the first occurrence at or after `from`, or -1; a negative `from` raises.
  int Find(char const* pattern, int from = 0) const;
  int Find(char c, int from = 0) const;
  // The last index of the byte, searching backwards from length - 1 - skip; -1 when absent.
  int ReverseFind(char c, int skip = 0) const;
  // As Find, each candidate compared with the pattern by strncasecmp.
  int FindNoCase(char const* pattern, int from = 0) const;
  bool Contains(char const* pattern) const { return Find(pattern) >= 0; }
  bool ContainsNoCase(char const* pattern) const { return FindNoCase(pattern) >= 0; }

  // Every occurrence of `from`, searched left to right without overlap, replaced in one new
  // block; returns the number replaced. An empty `from` does nothing.
  int Replace(char const* from, char const* to);
  // The same with a case-insensitive search; replacement text is never searched again.
  int ReplaceNoCase(char const* from, char const* to);

  void MakeUpper();
  void MakeLower();
  // Length 0 and a terminator at the start; the capacity is kept.
  void MakeEmpty();

  // strcmp and strcasecmp of the characters; null compares as the empty string.
  int Compare(char const* text) const;
  bool Equals(char const* text) const { return Compare(text) == 0; }
  int CompareNoCase(char const* text) const;
  bool EqualsIgnoringCase(char const* text) const { return CompareNoCase(text) == 0; }

 private:
  // A block for `size` bytes (length plus one), or the shared empty block below 2.
  static char* Allocate(std::uint64_t size);
  static void Free(char* chars);
  bool IsShared() const;
  void Take(char* chars);
  // A new block holding the bytes and a terminator.
  static char* Copy(char const* bytes, std::uint64_t length);
  int Replace(char const* from, char const* to, bool ignoringCase);

  char* m_chars;
};

bool operator==(StringPL const& a, StringPL const& b);
bool operator!=(StringPL const& a, StringPL const& b);
bool operator<(StringPL const& a, StringPL const& b);
bool operator>(StringPL const& a, StringPL const& b);
bool operator<=(StringPL const& a, StringPL const& b);
bool operator>=(StringPL const& a, StringPL const& b);
bool operator==(StringPL const& a, char const* b);
bool operator!=(StringPL const& a, char const* b);
bool operator<(StringPL const& a, char const* b);
bool operator>(StringPL const& a, char const* b);
bool operator<=(StringPL const& a, char const* b);
bool operator>=(StringPL const& a, char const* b);
bool operator==(char const* a, StringPL const& b);
bool operator!=(char const* a, StringPL const& b);
bool operator<(char const* a, StringPL const& b);
bool operator>(char const* a, StringPL const& b);
bool operator<=(char const* a, StringPL const& b);
bool operator>=(char const* a, StringPL const& b);
