#include "Client/Evaluation/TrackingLogEntry.h"

#include <cstdio>

#include "Client/Evaluation/TimedMessageLocation.h"

std::string TrackingLogEntry::Format(TimedMessageLocation const* location, std::string_view label,
                                     std::string_view text, std::uint64_t number) {
  std::string result;
  std::string site;
  if (location && location->GetSiteName(site)) {
    result = site;
    result += '.';
    if (std::uint64_t const id = location->CorvaneId()) {
      result += std::to_string(id);
    } else {
      char start[16];
      std::snprintf(start, sizeof start, "%08x", static_cast<unsigned>(location->RangeStart()));
      result += location->MessageFileName();
      result += '@';
      result += start;
    }
    result += ':';
    result += label;
    if (number != 0) {
      result += ' ';
      result += std::to_string(number);
    }
  } else if (!text.empty()) {
    result.assign(text);
    result += ':';
    result += label;
  }
  if (result.size() > kMaxDescription) {
    // Cut before a whole character, so that the file stays valid UTF-8.
    std::size_t end = kMaxDescription;
    while (end > 0 && (static_cast<unsigned char>(result[end]) & 0xC0) == 0x80) --end;
    result.resize(end);
  }
  return result;
}
