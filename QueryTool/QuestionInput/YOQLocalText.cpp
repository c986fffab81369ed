/*
 * Asks for the locale's codeset anew on each call, so setlocale must have run first: a program
 * starts in the C locale.
 */
#include "QueryTool/QuestionInput/YOQLocalText.h"

#include <langinfo.h>

namespace YOQLocalText {

namespace {

std::string_view Codeset() {
  char const* const name = ::nl_langinfo(CODESET);
  // The view points into C library storage that a later nl_langinfo or setlocale may overwrite, so
  // it is for immediate use.
  return name != nullptr ? std::string_view(name) : std::string_view();
}

// The C library's names of ASCII: glibc's, and the usual aliases.
bool IsAscii(std::string_view codeset) {
  return codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII";
}

}  // namespace

std::string EncodingNameForCodeset(std::string_view codeset) {
  if (codeset.empty()) return "UTF-8";
  if (IsAscii(codeset)) return "ISO-8859-1";
  return std::string(codeset);
}

std::string EncodingName() { return EncodingNameForCodeset(Codeset()); }

bool LineEditorKeepsEveryCharacter() { return !IsAscii(Codeset()); }

}  // namespace YOQLocalText
