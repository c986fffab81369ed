#pragma once
// The lines of "measure.log": 8-bit text ended by CR LF, numbers in plain decimal, times in whole
// seconds since 1970 kept to 32 bits. The kind stands in the first two characters:
//   "S " an application instance started   S time,count,modified,length1,text1,length2,text2
//   "E " an application instance ended     (the same fields)
//   "> " a report marker                   > time,report number
//   "F " the agent ended its previous run  F time of its last sample,0
// Any other line is skipped by every reader. The log is read back by inspectors, so every
// reader takes any bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Core/Time.h"

namespace MeasureLogRecords {

// An application record's line, CR LF included, holds at most this many bytes; a marker or
// finish line at most kShortLineBytes.
inline constexpr std::size_t kAppLineBytes = 4096;
inline constexpr std::size_t kShortLineBytes = 1024;

std::uint32_t Seconds(Instant const& when);
Instant FromSeconds(std::uint32_t seconds);

// An "S " or "E " line. CR and LF in the texts would end the line early and let a path forge
// records, so each becomes "?". A line that would exceed kAppLineBytes keeps only the last
// component of text 2 (what the readers match); when even that is too long the result is empty.
std::string AppLine(char kind, Instant const& when, std::uint32_t count, Instant const& modified,
                    std::string_view text1, std::string_view text2);
std::string MarkerLine(Instant const& when, std::uint32_t reportNumber);
std::string FinishLine(Instant const& when);

enum class Kind { Other, Start, End, Marker, Finish };

// The kind, and the time with the rest after its "," (the rest is empty when the line has no
// ","). `time` is 0 when the field does not read as a 32-bit number.
struct Line {
  Kind kind = Kind::Other;
  std::uint32_t time = 0;
  std::string_view rest;
};
Line Split(std::string_view line);

// A marker's report number; nothing when the rest is not one number.
std::optional<std::uint32_t> MarkerNumber(std::string_view rest);

// An application record's fields after its time, when they end with the program `name`: the
// text must be longer than the name, end with it (ASCII case-insensitive) and have ",", "/" or
// "\" just before it ("/Applications/Calculator" matches "calculator", "MyCalculator" does not).
struct AppFields {
  std::uint32_t count = 0;
  std::uint32_t modified = 0;
  std::string_view text1;
  std::string_view text2;
};
bool ParseRecord(std::string_view rest, std::string_view name, AppFields& fields);

}  // namespace MeasureLogRecords
