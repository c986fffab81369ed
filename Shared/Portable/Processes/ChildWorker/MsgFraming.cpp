#include "Processes/ChildWorker/MsgFraming.h"

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Bytes.h"

namespace ChildWorker {

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool NeedsEscape(char c) { return c == '%' || c == '"' || c == '>'; }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Unescapes a value; false on a "%" that is not followed by two hexadecimal digits.
bool Unescape(char const* begin, char const* end, std::string& out) {
  out.clear();
  for (char const* p = begin; p != end; ++p) {
    if (*p != '%') {
      out.push_back(*p);
      continue;
    }
    if (end - p < 3) return false;
    int const high = HexValue(p[1]);
    int const low = HexValue(p[2]);
    if (high < 0 || low < 0) return false;
    out.push_back(char(high * 16 + low));
    p += 2;
  }
  return true;
}

char const* Find(char const* begin, char const* end, char c) {
  while (begin != end && *begin != c) ++begin;
  return begin;
}

}  // namespace

bool IsValidName(char const* begin, char const* end) {
  if (begin == end || !IsLetter(*begin)) return false;
  for (char const* p = begin + 1; p != end; ++p) {
    if (!IsLetter(*p) && !IsDigit(*p) && *p != '_') return false;
  }
  return true;
}

char const* TruthText(bool value) { return value ? "true" : "false"; }

bool ReadTruth(std::string const& text, bool& value) {
  if (text != "true" && text != "false") return false;
  value = text == "true";
  return true;
}

bool stringToUint32(std::string const& text, std::uint32_t& value) {
  std::uint32_t read = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(text), read) != ReadNumeralResult::Read) return false;
  value = read;
  return true;
}

bool HeaderWriter::Put(char c) {
  if (m_cursor == m_end) {
    m_overflow = true;
    return false;
  }
  *m_cursor++ = c;
  return true;
}

bool HeaderWriter::PutName(char const* name, std::size_t length) {
  if (!IsValidName(name, name + length)) {
    m_badName = true;
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (!Put(name[i])) return false;
  }
  return true;
}

std::size_t HeaderWriter::EscapedLength(char c) const { return NeedsEscape(c) ? 3 : 1; }

void HeaderWriter::PutEscaped(char c) {
  if (!NeedsEscape(c)) {
    Put(c);
    return;
  }
  static char const kHex[] = "0123456789ABCDEF";
  Put('%');
  Put(kHex[(unsigned char)c >> 4]);
  Put(kHex[(unsigned char)c & 15]);
}

void HeaderWriter::Begin(char const* name, std::size_t length) {
  m_cursor = m_begin;
  m_badName = m_overflow = false;
  Put('<');
  PutName(name, length);
}

void HeaderWriter::Attribute(char const* name, std::size_t nameLength, char const* value,
                             std::size_t valueLength) {
  if (!Put(' ') || !PutName(name, nameLength) || !Put('=') || !Put('"')) return;
  for (std::size_t i = 0; i < valueLength; ++i) PutEscaped(value[i]);
  Put('"');
}

void HeaderWriter::TruncatedAttribute(char const* name, std::size_t nameLength, char const* value,
                                      std::size_t valueLength) {
  if (!Put(' ') || !PutName(name, nameLength) || !Put('=') || !Put('"')) return;
  // Room for the closing quote and "/>".
  for (std::size_t i = 0; i < valueLength && std::size_t(m_end - m_cursor) >= EscapedLength(value[i]) + 3;
       ++i)
    PutEscaped(value[i]);
  Put('"');
}

std::size_t HeaderWriter::Finish() {
  Put('/');
  Put('>');
  if (m_badName || m_overflow) return 0;
  return std::size_t(m_cursor - m_begin);
}

bool ParseHeaderText(char const* begin, char const* end, ParsedHeader& header) {
  header.name.clear();
  header.attributes.clear();
  char const* const nameEnd = Find(begin, end, ' ');
  if (!IsValidName(begin, nameEnd)) return false;
  header.name.assign(begin, nameEnd);
  for (char const* p = nameEnd; p != end;) {
    ++p;  // the space before an attribute
    char const* const equals = Find(p, end, '=');
    if (equals == end || !IsValidName(p, equals)) return false;
    char const* const open = equals + 1;
    if (open == end || *open != '"') return false;
    char const* const close = Find(open + 1, end, '"');
    if (close == end) return false;
    std::string value;
    if (!Unescape(open + 1, close, value)) return false;
    header.attributes.emplace_back(std::string(p, equals), std::move(value));
    p = close + 1;
    if (p != end && *p != ' ') return false;
    if (p != end && p + 1 == end) return false;  // a trailing space
  }
  return true;
}

}  // namespace ChildWorker
