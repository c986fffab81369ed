#pragma once
// Plain text into HTML markup and back. Escaping replaces the four characters that markup gives
// a meaning (double quote, ampersand, less-than, greater-than) by their entities, but leaves an
// ampersand before a number sign alone, so that numeric character references already written in
// the text pass through. Unescaping decodes those four entities and numeric references (decimal
// "&#65;", or hexadecimal with a trailing capital H, "&#41H;"), in one pass; everything else,
// other named entities included, stays as it is.
//
// Unescaping reads text from outside (markup built from machine data): it takes time linear in
// the text and never more memory than the text's own size.

#include <string_view>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

namespace HTMLEntity {
inline constexpr std::string_view amp = "&amp;";
inline constexpr std::string_view lt = "&lt;";
inline constexpr std::string_view gt = "&gt;";
inline constexpr std::string_view quot = "&quot;";
}  // namespace HTMLEntity

// The escaped bytes of the text appended to out, which is a value being built: ValueTooLarge,
// before anything is appended, when it would pass the value bound.
void AppendEscapedHTML(AutoUString<UTF8>& out, ConstData text);
// The text escaped; the value itself when nothing needs replacing. ValueTooLarge as above.
inspector_string EscapedHTML(inspector_string const& text);

// The decoded text. A numeric reference to a code point above U+10FFFF or to a surrogate throws
// InvalidTextEncoding; one whose numeral does not read (no digits, other bytes, more than 32
// bits) stays as it is written.
AutoUString<UTF8> UnescapedHTML(ConstData text);
// The same for a string value; the value itself when it holds no ampersand.
inspector_string HTMLUnescaped(inspector_string const& text);
