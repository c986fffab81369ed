#pragma once
// YOQLocalText: the text the query tool exchanges with its user (typed lines, question files,
// answers) is in the encoding of the C library's character-type locale, which the shell chooses
// (LANG, LC_ALL, LC_CTYPE) and which need not be UTF-8. File names are not text here: they are
// the bytes the file system knows, and pass through unchanged.

#include <string>
#include <string_view>

namespace YOQLocalText {

// The character set of that text, for CharacterSet: the codeset of the current character-type
// locale ("UTF-8", "ISO-8859-15"), "UTF-8" when it cannot be told. The C and POSIX locales name
// ASCII; there every byte is still one character of its own, so "ISO-8859-1" is taken, whose
// characters are exactly the 256 bytes: what is typed or read comes back in answers unchanged.
std::string EncodingName();
// The same for a given codeset name.
std::string EncodingNameForCodeset(std::string_view codeset);

// Whether the line editor keeps every character of the locale. In an ASCII locale it drops each
// byte beyond ASCII without a word, so plain line reading serves instead.
bool LineEditorKeepsEveryCharacter();

}  // namespace YOQLocalText
