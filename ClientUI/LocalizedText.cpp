/*
 * Translates an English UI text and fills in its placeholders. LocalizedText gets the translation
 * and hands both texts to FormatTranslated, which walks the English one to give each argument a
 * name and then expands the translation by those names. Translators can therefore reorder, repeat
 * or drop placeholders, while a wrong number of arguments is caught against the English text.
 */
#include "ClientUI/LocalizedText.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "Strings/FormatOverrides.h"
#include "Strings/UFormat.h"

namespace {

std::string_view LocalizedBytes(UStringRef<UTF8> const& text) { return AsStringView(text); }

// Owns nothing: the name points into the English text and the value into the caller's argument, so
// both have to outlive the expansion.
struct LocalizedBinding {
  std::string_view name;
  UStringRef<UTF8> value;
};

// The value of a placeholder of the translation, or null when it has none.
bool LocalizedValue(std::string_view name, std::vector<LocalizedBinding> const& bindings, std::string& out) {
  // The first binding with the name wins, should the English text name it twice.
  for (LocalizedBinding const& binding : bindings)
    if (binding.name == name) {
      out.append(LocalizedBytes(binding.value));
      return true;
    }
  // Only underscore names go on to the expression evaluator; the empty check has to come before
  // front().
  if (name.empty() || name.front() != '_') return false;
  try {
    out.append(LocalizedBytes(FormatExpressionValue(UTF8Ref(name), ConstArrayOf<FormatParameterBinding>())));
    return true;
  } catch (UndefinedFormatVariable const&) {
    // An unknown name is no error here: the caller then writes the placeholder back.
    return false;
  } catch (ImproperFormatVariableName const&) {
    return false;
  }
}

// Expands the text; BadFormatStringError when a "{" does not close.
std::string LocalizedExpand(UStringRef<UTF8> const& text, std::vector<LocalizedBinding> const& bindings) {
  std::string out;
  UFormatIterator walk(text);
  while (walk.GetNextSegment()) {
    UFormatSegment const& segment = walk.Segment();
    std::string_view const piece = LocalizedBytes(segment.text);
    if (!segment.isExpression) {
      out.append(piece);
    } else if (!LocalizedValue(piece, bindings, out)) {
      // A placeholder without a value stays visible with its braces, so a mistyped {nmber} in a
      // translation shows up as {nmber}.
      out.append("{").append(piece).append("}");
    }
  }
  return out;
}

}  // namespace

UStringRef<UTF8> TranslatedText(std::string_view english) {
  return GlobalFormatOverrideContext().Override(UTF8Ref(english));
}

// For "{start} to {end}" with A and B, start is bound to A and end to B; the translation "{end} /
// {start}" then gives "B / A".
AutoUString<UTF8> FormatTranslated(std::string_view english, UStringRef<UTF8> const& text,
                                   std::initializer_list<UStringRef<UTF8>> arguments) {
  std::vector<LocalizedBinding> bindings;
  UFormatIterator walk(UTF8Ref(english));
  auto next = arguments.begin();
  while (walk.GetNextSegment()) {
    UFormatSegment const& segment = walk.Segment();
    std::string_view const name = LocalizedBytes(segment.text);
    // Literal pieces and underscore names use up no argument.
    if (!segment.isExpression || (!name.empty() && name.front() == '_')) continue;
    // Each occurrence takes an argument, even when a name is repeated.
    if (next == arguments.end()) throw std::logic_error("a UI text names more placeholders than it is given");
    bindings.push_back({name, *next++});
  }
  if (next != arguments.end()) throw std::logic_error("a UI text is given more arguments than it names");
  std::string expanded;
  try {
    expanded = LocalizedExpand(text, bindings);
  } catch (BadFormatStringError const&) {
    // A translation with an unclosed brace falls back to the English text, which the walk above
    // has already read to its end. The partly expanded translation is discarded.
    expanded = LocalizedExpand(UTF8Ref(english), bindings);
  }
  auto const* const begin = reinterpret_cast<unsigned char const*>(expanded.data());
  // The length comes from the string's size, so zero bytes are kept for MakePlatformString to
  // find.
  return AutoUString<UTF8>(UTF8(), begin, begin + expanded.size());
}

AutoUString<UTF8> LocalizedText(std::string_view english, std::initializer_list<UStringRef<UTF8>> arguments) {
  return FormatTranslated(english, TranslatedText(english), arguments);
}
