#include "Client/Actions/Scripts/ArgParser.h"

namespace {

bool IsSeparator(unsigned char c) { return c == ' ' || c == '\t' || c == 0x08 || c == '\n' || c == '\r'; }
bool IsLeadingWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

UStringRef<UTF8> ArgParser::GetFirstArg(UStringRef<UTF8> const& text, bool keepQuotes) {
  m_position = text.begin();
  m_end = text.end();
  return GetNextArg(keepQuotes);
}

bool ArgParser::IsWhiteSpace() const { return m_position < m_end && IsSeparator(*m_position); }

UStringRef<UTF8> ArgParser::GetNextArg(bool keepQuotes) {
  unsigned char const* p = m_position;
  while (p < m_end && IsLeadingWhite(*p)) ++p;
  if (p >= m_end) return UStringRef<UTF8>();
  m_position = p;
  unsigned char const* start = m_position;
  bool quoted = false;
  if (*m_position == '"') {
    quoted = true;
    if (!keepQuotes) start = m_position + 1;
    ++m_position;
  }
  while (m_position < m_end) {
    unsigned char const c = *m_position;
    if (!quoted) {
      if (IsSeparator(c)) return UStringRef<UTF8>(start, m_position);
      if (c == '"') {
        quoted = true;
        if (!keepQuotes) start = m_position + 1;
        // The character after an opening quote is part of the argument whatever it is.
        m_position += m_end - m_position >= 2 ? 2 : 1;
        continue;
      }
      ++m_position;
    } else if (!keepQuotes) {
      if (c == '"') {
        UStringRef<UTF8> const argument(start, m_position);
        ++m_position;
        return argument;
      }
      ++m_position;
    } else {
      if (c == '\\' && m_end - m_position >= 2 && m_position[1] == '"') {
        m_position += 2;
      } else {
        if (c == '"') quoted = false;
        ++m_position;
      }
    }
  }
  return UStringRef<UTF8>(start, m_end);
}
