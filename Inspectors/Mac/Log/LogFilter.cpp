/*
 * Reads a filter text into its pieces and tests log entries against them. Parsing goes from
 * semicolon to semicolon and fills the search only once the whole form has been accepted; a text
 * of the wrong form gives false, while an unknown format or archive name throws. Matching then
 * compares the process exactly and the message either byte by byte or through ICU, with both sides
 * brought to the same reduced form.
 */
#include "Inspectors/Mac/Log/LogFilter.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Inspectors/Mac/Log/LogEntries.h"

namespace {

std::string_view SkipSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// "process;option;message" after any days: the process up to the first ";" (not empty),
// spaces, one of the options, spaces, ";" and the message as it stands.
bool ParseSearch(std::string_view text, LogSearch& search) {
  std::size_t const semicolon = text.find(';');
  if (semicolon == 0 || semicolon == std::string_view::npos) return false;
  std::string_view rest = SkipSpaces(text.substr(semicolon + 1));
  std::size_t const second = rest.find(';');
  if (second == std::string_view::npos) return false;
  std::string_view option = rest.substr(0, second);
  while (!option.empty() && option.back() == ' ') option.remove_suffix(1);
  if (option != "s" && option != "c" && option != "d" && option != "cd") return false;
  search.process.assign(text.substr(0, semicolon));
  search.ignoreCase = option.find('c') != std::string_view::npos;
  search.ignoreDiacritics = option.find('d') != std::string_view::npos;
  // Semicolons and spaces in the message are kept: "app;cd; a;b" searches for " a;b".
  search.message.assign(rest.substr(second + 1));
  return true;
}

// Case folded and/or decomposed without combining marks, as the option asks.
icu::UnicodeString Comparable(std::string_view text, LogSearch const& search) {
  icu::UnicodeString value = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  if (search.ignoreDiacritics) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Normalizer2 const* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
      icu::UnicodeString decomposed = nfd->normalize(value, status);
      if (U_SUCCESS(status)) {
        icu::UnicodeString stripped;
        // Walks by code point, so a surrogate pair is never split. Decomposition turns "é" into
        // "e" and a combining accent, and dropping the accent leaves "e". If ICU fails, the text
        // stays as it came.
        for (int32_t i = 0; i < decomposed.length();) {
          UChar32 const c = decomposed.char32At(i);
          if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
          i += U16_LENGTH(c);
        }
        value = stripped;
      }
    }
  }
  if (search.ignoreCase) value.foldCase();
  return value;
}

}  // namespace

bool validateOsLogArchive(std::string_view name) {
  std::string_view trimmed = name;
  auto const space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!trimmed.empty() && space(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && space(trimmed.back())) trimmed.remove_suffix(1);
  if (trimmed != "local" && trimmed != "Local") throw OsLogStoreInvalidPredicate("Invalid OS log archive format");
  return true;
}

bool ParseLogFilter(std::string_view text, FilterFormat format, LogSearch& search, long long& seconds) {
  seconds = 0;
  if (format == FilterFormat::SinceBoot) return ParseSearch(text, search);
  if (format != FilterFormat::SinceDays) throw OsLogStoreInvalidPredicate("Invalid predicate format");
  text = SkipSpaces(text);
  // One or two digits without a leading zero, so 1 to 99 days: "100;" fails at the third digit,
  // where a semicolon is due. "7;app;s;x" gives 604800 seconds.
  if (text.empty() || text[0] < '1' || text[0] > '9') return false;
  int days = text[0] - '0';
  text.remove_prefix(1);
  if (!text.empty() && text[0] >= '0' && text[0] <= '9') {
    days = days * 10 + (text[0] - '0');
    text.remove_prefix(1);
  }
  text = SkipSpaces(text);
  if (text.empty() || text[0] != ';') return false;
  if (!ParseSearch(text.substr(1), search)) return false;
  seconds = days * 86400LL;
  return true;
}

bool ProcessMatches(LogSearch const& search, std::string_view process, std::string_view sender) {
  // Either name may match, but only as a whole and in the same case.
  return process == search.process || sender == search.process;
}

bool MessageMatches(LogSearch const& search, std::string_view message) {
  if (!search.ignoreCase && !search.ignoreDiacritics) return message.find(search.message) != std::string_view::npos;
  // Both sides need the same reduction, or a folded message would be compared with an unfolded
  // search text.
  return Comparable(message, search).indexOf(Comparable(search.message, search)) >= 0;
}
