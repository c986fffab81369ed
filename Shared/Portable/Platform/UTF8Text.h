#pragma once
// Strict UTF-8, as the value layer holds all text.

#include <string>
#include <string_view>

// No overlong forms, no encoded surrogates, nothing above U+10FFFF, no sequence cut short.
bool IsWellFormedUTF8(std::string_view text);
// Appends the code point, which must be a Unicode scalar value.
void AppendUTF8(std::string& text, char32_t codePoint);
// Decodes the code point starting at `position` and moves past it; the text must be well formed.
char32_t NextCodePoint(std::string_view text, std::size_t& position);
