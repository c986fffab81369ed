#pragma once
// The filter texts of log searches: "process;option;message" since boot, and
// "days;process;option;message" since a number of days before now. The option says how the
// message is matched: "s" as written, "c" ignoring case, "d" ignoring diacritics, "cd" both.
// The pieces are kept as data and matched in this process: no text of the filter ever becomes
// the syntax of a query, so quotes, backslashes and "%" are searched for as written.

#include <string>
#include <string_view>

enum class FilterFormat { SinceBoot = 1, SinceDays = 2 };

struct LogSearch {
  std::string process;
  bool ignoreCase = false;
  bool ignoreDiacritics = false;
  std::string message;
};

// Throws OsLogStoreInvalidPredicate ("Invalid OS log archive format") unless the name is
// "local" or "Local" with spaces around it allowed.
bool validateOsLogArchive(std::string_view name);

// Reads a filter text of the format. False when it does not have the form (the search then
// yields nothing); `seconds` is the days times 86400 for SinceDays, else 0.
bool ParseLogFilter(std::string_view text, FilterFormat format, LogSearch& search, long long& seconds);

// Whether an entry's process and message match the search, as the store matches them.
bool ProcessMatches(LogSearch const& search, std::string_view process, std::string_view sender);
bool MessageMatches(LogSearch const& search, std::string_view message);
