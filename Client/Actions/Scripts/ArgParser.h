#pragma once
// ArgParser: splits a script command's argument text into arguments the way the commands read
// them. Separators are space, tab, backspace (0x08), LF and CR; a double quote opens a quoted
// stretch in which separators are ordinary characters. Without keep-quotes an argument is the
// text between its quotes (text before a quote in mid-argument is dropped); with keep-quotes
// the quotes and backslashes stay and the argument runs on to the next separator outside quotes.
//
// The parser is a view into the caller's text and owns nothing: it must not outlive that text.
// An empty argument answers the end of the arguments.

#include "Core/StringFamily/UStringRef.h"

class ArgParser {
 public:
  // The text becomes the remaining text; answers GetNextArg.
  UStringRef<UTF8> GetFirstArg(UStringRef<UTF8> const& text, bool keepQuotes);
  // The next argument as a view into the text, or an empty view when none remains.
  UStringRef<UTF8> GetNextArg(bool keepQuotes);
  // Whether the character at the position separates arguments (false at the end).
  bool IsWhiteSpace() const;

 private:
  unsigned char const* m_position = nullptr;
  unsigned char const* m_end = nullptr;
};
