/*
 * Makes "html" values out of strings and markup and registers the type, its casts and its
 * concatenations with the engine. The types of the operands decide about escaping: a string goes
 * through EscapedHTML before it joins a rope, while an html_rope is joined as it stands.
 */
#include "Inspectors/Portable/Html/HTMLRopeInspectors.h"

#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Html/HTMLEscaping.h"

char const* html_rope::TypeName() { return "html"; }

html_rope AsHTML(inspector_string const& text) { return html_rope(rope_of(EscapedHTML(text))); }

html_rope html_rope_of(inspector_string const& markup) { return html_rope(rope_of(markup)); }

// The cast to rope selects the rope's own AsString; without it this overload would match best and
// call itself without end.
inspector_string AsString(html_rope const& markup) { return AsString(static_cast<rope const&>(markup)); }

inspector_string AsDecodedString(html_rope const& markup) { return HTMLUnescaped(AsString(markup)); }

html_rope HTMLAsHTML(html_rope const& markup) { return markup; }

html_rope Concatenate(html_rope const& left, inspector_string const& right) {
  // Viewing left as a plain rope keeps the escaped text from coming back through this overload and
  // being escaped a second time.
  return html_rope(Concatenate(static_cast<rope const&>(left), EscapedHTML(right)));
}

html_rope Concatenate(inspector_string const& left, html_rope const& right) {
  return html_rope(Concatenate(EscapedHTML(left), static_cast<rope const&>(right)));
}

html_rope Concatenate(html_rope const& left, html_rope const& right) {
  return html_rope(Concatenate(static_cast<rope const&>(left), static_cast<rope const&>(right)));
}

// The rope's own append checks the bound with the rope's length, before it walks the tree.
void AppendMarkup(AutoUString<UTF8>& out, rope const& markup) { out << markup; }

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<html_rope, NotFingerprintable> const htmlType;
NamedGlobalProperty<html_rope> const htmlOfString("html", "htmls", html_rope_of, DependsOnlyOnParameters);
Cast<html_rope, inspector_string> const htmlAsString("string", AsString, DependsOnlyOnParameters);
Cast<html_rope, inspector_string> const htmlAsDecodedString("decoded string", AsDecodedString,
                                                            DependsOnlyOnParameters);
Cast<inspector_string, html_rope> const stringAsHTML("html", AsHTML, DependsOnlyOnParameters);
// A cast of html to "html" is the identity, so casting a string to html twice escapes it once.
Cast<html_rope, html_rope> const htmlAsHTML("html", HTMLAsHTML, DependsOnlyOnParameters);
OperatorConcatenate<html_rope, inspector_string, html_rope> const htmlAndString(DependsOnlyOnParameters);
OperatorConcatenate<inspector_string, html_rope, html_rope> const stringAndHTML(DependsOnlyOnParameters);
OperatorConcatenate<html_rope, html_rope, html_rope> const htmlAndHTML(DependsOnlyOnParameters);

}  // namespace
