#include "Inspectors/Portable/Text/WordIterators.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"

namespace {

// CharLength of the delimiter. The usual delimiters have one or two bytes, which the lead walk
// counts in one step: the first byte is a character, and a second is one more unless the first
// leads a longer one.
std::uint64_t DelimiterCharacters(inspector_string const& delimiter) {
  unsigned char const* const bytes = delimiter.BeginByte();
  switch (delimiter.SizeInBytes()) {
    case 1:
      return 1;
    case 2:
      return Utf8CharacterUnits(bytes[0]) == 1 ? 2 : 1;
    default:
      return CharLength(delimiter.Ref());
  }
}

}  // namespace

void word_iterator::Start(inspector_string const& delimiter, Of, inspector_string const& text) {
  m_cursor = TextCursor(text.GetInspectorString());
  m_finished = false;
  // Without occurrences the whole string is the only piece, and only "separated by" yields it.
  if (delimiter.empty()) {
    m_finished = m_kind != Separated;
    return;
  }
  if (SkipsFirst()) {
    std::uint64_t const at = m_cursor.Find(delimiter.Bytes().AsStringView());
    if (at == std::string_view::npos) {
      m_finished = true;
      return;
    }
    m_cursor.Skip(at + delimiter.SizeInBytes() - m_cursor.Offset());
  }
}

substring word_iterator::Next(inspector_string const& delimiter, Of, inspector_string const&) {
  if (m_finished) throw NoSuchObject();
  std::string_view const needle = delimiter.Bytes().AsStringView();
  TextCursor::Stop const stop = m_cursor.FindCounting(needle);
  if (!stop.found) {
    m_finished = true;
    if (!YieldsLast()) throw NoSuchObject();
    return m_cursor.CutBefore(stop, 0, 0);
  }
  return m_cursor.CutBefore(stop, needle.size(), DelimiterCharacters(delimiter));
}
