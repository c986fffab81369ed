// A line of the journal tool's JSON output, and a filter text read both ways. Whatever the
// bytes, reading ends, a rejected line leaves the record as it was, and the filter's pieces come
// from the text itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Inspectors/Mac/Log/JournalLine.h"
#include "Inspectors/Mac/Log/LogFilter.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  EntryLog entry;
  entry.composedMessage = "untouched";
  if (!ParseJournalLine(text, entry)) {
    if (entry.composedMessage != "untouched") std::abort();
  } else if (entry.composedMessage.size() > size || entry.process.size() > size) {
    std::abort();
  }
  for (FilterFormat format : {FilterFormat::SinceBoot, FilterFormat::SinceDays}) {
    LogSearch search;
    long long seconds = 0;
    if (!ParseLogFilter(text, format, search, seconds)) continue;
    if (search.process.empty() || search.process.size() + search.message.size() > size) std::abort();
    if (seconds < 0 || seconds > 99 * 86400) std::abort();
    MessageMatches(search, text);
  }
  return 0;
}
