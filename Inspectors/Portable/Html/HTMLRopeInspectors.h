#pragma once
// html_rope: the language's "html", text that is already markup. It is a rope whose every piece
// is either text escaped on its way in or text that content gave explicitly as markup ("html"
// with a string, the tags of the element phrases), so joining a string to html escapes the
// string, and joining html to html escapes nothing.

#include <utility>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Text/RopeInspectors.h"

class html_rope : public rope {
 public:
  html_rope() = default;
  // The rope's text taken as markup as it is.
  explicit html_rope(rope const& markup) : rope(markup) {}
  explicit html_rope(rope&& markup) noexcept : rope(std::move(markup)) {}

  // "html".
  static char const* TypeName();
};

// The text escaped, as markup.
html_rope AsHTML(inspector_string const& text);
// The text taken as markup without escaping.
html_rope html_rope_of(inspector_string const& markup);
// The markup text as it is.
inspector_string AsString(html_rope const& markup);
// The markup text with its entities and numeric references decoded (HTMLUnescaped).
inspector_string AsDecodedString(html_rope const& markup);
html_rope HTMLAsHTML(html_rope const& markup);

html_rope Concatenate(html_rope const& left, inspector_string const& right);
html_rope Concatenate(inspector_string const& left, html_rope const& right);
html_rope Concatenate(html_rope const& left, html_rope const& right);

// The markup text appended to out, which is a value being built: ValueTooLarge, before anything
// is appended, when it would pass the value bound.
void AppendMarkup(AutoUString<UTF8>& out, rope const& markup);
