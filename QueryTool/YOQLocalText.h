#pragma once
// YOQLocalText: the text the query tool exchanges with the terminal and the command line is in
// the local 8-bit encoding of the C library's character-type locale, which the shell chooses
// (LANG, LC_ALL, LC_CTYPE) and which need not be UTF-8.

#include <string>

#include "Strings/Family/UString.h"

namespace YOQLocalText {

// The codeset of the current character-type locale, as nl_langinfo names it ("UTF-8",
// "ANSI_X3.4-1968"); "UTF-8" when it cannot be told.
std::string EncodingName();

// False, leaving the output as it was, when the text cannot be converted.
bool ToUTF8(std::string const& local, AutoUString<UTF8>& output);
bool FromUTF8(UStringRef<UTF8> const& text, std::string& output);
// For messages: the local text, else the UTF-8 bytes as they are, so that a name is never lost.
std::string FromUTF8OrAsIs(UStringRef<UTF8> const& text);

}  // namespace YOQLocalText
