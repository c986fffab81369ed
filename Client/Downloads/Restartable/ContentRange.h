#pragma once
// The parts of a download answer read as outside input: header values of the lower-cased header
// block, the "content-range:" value and the entry's size text. Each is bounded: a number has at
// most 19 digits, so that no arithmetic on it can overflow.

#include <cstdint>
#include <string_view>

namespace RestartableDownload {

// The longest digit run a number may have.
inline constexpr std::size_t kLongestNumber = 19;

// The value of the field whose name (with its colon) begins the block or follows a CR or LF:
// after the name and any spaces and tabs, up to the first CR, LF or NUL or the end. An empty
// name, or no counting occurrence, gives an empty value.
std::string_view FindHeaderValue(std::string_view block, std::string_view name);

struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t total = 0;
};

// "bytes", spaces and tabs, the first byte's digits, "-", the last byte's digits, "/", the
// total's digits; an empty digit run reads as 0 and text after the total is ignored. False when
// "bytes", "-" or "/" is missing or a digit run is longer than kLongestNumber.
bool ParseContentRange(std::string_view value, ContentRange& range);

// The entry's size text as an unsigned decimal number: digits only, at most kLongestNumber.
bool ParseSizeText(std::string_view text, std::uint64_t& size);

}  // namespace RestartableDownload
