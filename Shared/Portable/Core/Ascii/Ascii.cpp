#include "Core/Ascii/Ascii.h"

#include <array>

namespace Ascii {

namespace {

ByteSet Range(unsigned char first, unsigned char last) {
  ByteSet set;
  set.AddRange(first, last);
  return set;
}

// Maps min(input, output) bytes through the table; returns their count.
std::uint64_t Map(unsigned char const* table, unsigned char const* in, std::uint64_t inLength, unsigned char* out,
                  std::uint64_t outLength) {
  std::uint64_t const n = inLength < outLength ? inLength : outLength;
  for (std::uint64_t i = 0; i < n; ++i) out[i] = table[in[i]];
  return n;
}

Data MapRange(unsigned char const* table, ConstData input, Data output) {
  std::uint64_t const n = Map(table, input.begin(), input.size(), output.begin(), output.size());
  if (n < input.size()) throw DataOverflow();
  return output.From(n);
}

void MapCursors(unsigned char const* table, ConstBuffer& input, Buffer& output) {
  std::uint64_t const n =
      Map(table, input.Cursor(), input.RemainingLength(), output.Cursor(), output.RoomLength());
  input.Advance(n);
  output.Advance(n);
}

std::string MapString(unsigned char const* table, ConstData input) {
  std::string result(input.size(), '\0');
  Map(table, input.begin(), input.size(), reinterpret_cast<unsigned char*>(result.data()), result.size());
  return result;
}

bool NoneIn(ByteSet const& set, ConstData range) { return !set.ContainsAny(range); }

int CompareMapped(unsigned char const* table, ConstData a, ConstData b) {
  std::uint64_t const na = a.size();
  std::uint64_t const nb = b.size();
  std::uint64_t const n = na < nb ? na : nb;
  unsigned char const* pa = a.begin();
  unsigned char const* pb = b.begin();
  for (std::uint64_t i = 0; i < n; ++i) {
    int const d = int(table[pa[i]]) - int(table[pb[i]]);
    if (d != 0) return d;
  }
  return na < nb ? -1 : na > nb ? 1 : 0;
}

}  // namespace

// --- Filters ---------------------------------------------------------------------------------

void CaseLoweringFilter::operator()(ConstBuffer& input, Buffer& output) {
  MapCursors(lowercaseTable.data(), input, output);
}
bool CaseLoweringFilter::Flushed() const { return true; }
void CaseLoweringFilter::Flush(Buffer&) {}

void CaseRaisingFilter::operator()(ConstBuffer& input, Buffer& output) {
  MapCursors(uppercaseTable.data(), input, output);
}
bool CaseRaisingFilter::Flushed() const { return true; }
void CaseRaisingFilter::Flush(Buffer&) {}

CaseLoweringFilter& LowerCase() {
  static CaseLoweringFilter filter;
  return filter;
}

CaseRaisingFilter& RaiseCase() {
  static CaseRaisingFilter filter;
  return filter;
}

// --- Classes ---------------------------------------------------------------------------------

ByteSet const& Printable() {
  static ByteSet const set = Range(33, 126);
  return set;
}

ByteSet const& Unprintable() {
  static ByteSet const set = ~Printable();
  return set;
}

ByteSet const& PlainText() {
  static ByteSet const set = Range(32, 126);
  return set;
}

ByteSet const& Control() {
  static ByteSet const set = [] {
    ByteSet s = Range(0, 31);
    s.Add(127);
    return s;
  }();
  return set;
}

ByteSet const& High() {
  static ByteSet const set = Range(128, 255);
  return set;
}

ByteSet const& Low() {
  static ByteSet const set = Range(0, 127);
  return set;
}

ByteSet const& WhiteSpace() {
  // Vertical tab and form feed are not white space in this system. TrimAsciiWhitespace in
  // Core/Bytes.cpp repeats this set because the core cannot depend on this library.
  static ByteSet const set(ConstData("\t\n\r "_cd));
  return set;
}

ByteSet const& LinearWhiteSpace() {
  static ByteSet const set(ConstData("\t "_cd));
  return set;
}

ByteSet const& Alphabetic() {
  static ByteSet const set = UppercaseAlphabet() | LowercaseAlphabet();
  return set;
}

ByteSet const& Numeric() {
  static ByteSet const set = Range('0', '9');
  return set;
}

ByteSet const& Alphanumeric() {
  static ByteSet const set = Numeric() | Alphabetic();
  return set;
}

ByteSet const& Punctuation() {
  static ByteSet const set = Printable() - Alphanumeric();
  return set;
}

ByteSet const& HexDigits() {
  static ByteSet const set = Numeric() | Range('A', 'F') | Range('a', 'f');
  return set;
}

ByteSet const& Alphabetic_() {
  static ByteSet const set = [] {
    ByteSet s = Alphabetic();
    s.Add('_');
    return s;
  }();
  return set;
}

ByteSet const& Alphanumeric_() {
  static ByteSet const set = [] {
    ByteSet s = Alphanumeric();
    s.Add('_');
    return s;
  }();
  return set;
}

ByteSet const& LowercaseAlphabet() {
  static ByteSet const set = Range('a', 'z');
  return set;
}

ByteSet const& UppercaseAlphabet() {
  static ByteSet const set = Range('A', 'Z');
  return set;
}

ByteSet const& Newline() {
  // Its only user, TrimTrailingAsciiNewline, trims trailing line breaks, so the set holds the
  // two line-break bytes: line feed (10) and carriage return (13).
  static ByteSet const set(ConstData("\n\r"_cd));
  return set;
}

// --- Mapping and comparison ------------------------------------------------------------------

Data LowerCase(ConstData input, Data output) { return MapRange(lowercaseTable.data(), input, output); }
Data RaiseCase(ConstData input, Data output) { return MapRange(uppercaseTable.data(), input, output); }

void LowerCase(ConstBuffer& input, Buffer& output) { MapCursors(lowercaseTable.data(), input, output); }
void RaiseCase(ConstBuffer& input, Buffer& output) { MapCursors(uppercaseTable.data(), input, output); }

std::string LowerCase(ConstData input) { return MapString(lowercaseTable.data(), input); }
std::string RaiseCase(ConstData input) { return MapString(uppercaseTable.data(), input); }

bool IsLowercase(ConstData range) { return NoneIn(UppercaseAlphabet(), range); }
bool IsUppercase(ConstData range) { return NoneIn(LowercaseAlphabet(), range); }

bool EqualIgnoringCase(ConstData a, ConstData b) {
  std::uint64_t const n = a.size();
  if (n != b.size()) return false;
  if (a.begin() == b.begin()) return true;
  unsigned char const* pa = a.begin();
  unsigned char const* pb = b.begin();
  for (std::uint64_t i = 0; i < n; ++i) {
    if (lowercaseTable[pa[i]] != lowercaseTable[pb[i]]) return false;
  }
  return true;
}

int CompareLowercase(ConstData a, ConstData b) { return CompareMapped(lowercaseTable.data(), a, b); }
int CompareUppercase(ConstData a, ConstData b) { return CompareMapped(uppercaseTable.data(), a, b); }

int CompareLowercase(char const* a, char const* b) {
  auto const* pa = reinterpret_cast<unsigned char const*>(a);
  auto const* pb = reinterpret_cast<unsigned char const*>(b);
  for (;; ++pa, ++pb) {
    if (*pa == 0) return 0 - int(static_cast<signed char>(*pb));
    if (*pb == 0) return int(static_cast<signed char>(*pa));
    int const d = int(lowercaseTable[*pa]) - int(lowercaseTable[*pb]);
    if (d != 0) return d;
  }
}

bool CaseTablesAreCorrect() {
  for (int c = 0; c < 256; ++c) {
    int const lower = c >= 'A' && c <= 'Z' ? c + 32 : c;
    int const upper = c >= 'a' && c <= 'z' ? c - 32 : c;
    if (lowercaseTable[c] != lower || uppercaseTable[c] != upper) return false;
  }
  return true;
}

}  // namespace Ascii
