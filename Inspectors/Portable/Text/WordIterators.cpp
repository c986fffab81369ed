#include "Inspectors/Portable/Text/WordIterators.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"

void word_iterator::Start(inspector_string const& delimiter, Of, inspector_string const& text) {
  m_cursor = TextCursor(text.GetInspectorString());
  m_finished = false;
  m_delimiterLength = CharLength(delimiter.Ref());
  // Without occurrences the whole string is the only piece, and only "separated by" yields it.
  if (delimiter.empty()) {
    m_finished = m_kind != Separated;
    return;
  }
  // The first piece and the occurrence after it are counted apart, as Next counts every piece:
  // where an occurrence begins inside a character, one count over both would differ.
  if (SkipsFirst()) {
    std::string_view const needle = delimiter.Bytes().AsStringView();
    TextCursor::Stop const stop = m_cursor.FindCounting(needle);
    if (!stop.found) {
      m_finished = true;
      return;
    }
    m_cursor.MovePast(stop, needle.size(), m_delimiterLength);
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
  return m_cursor.CutBefore(stop, needle.size(), m_delimiterLength);
}
