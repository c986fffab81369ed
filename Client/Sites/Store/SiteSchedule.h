#pragma once
// A site's gather schedule as the site data file keeps it, and the gather intervals offered for
// a site, from fifteen minutes to two months.

#include <cstdint>
#include <string_view>

#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"

class DataReader;
class DataWriter;

class SiteSchedule {
 public:
  struct Repeat {
    char const* description;
    std::uint32_t seconds;
  };
  static Repeat const repeatTable[];

  // The three values as u32 little-endian: option, user repeat, publisher repeat.
  void Read(DataReader& reader);
  void Write(DataWriter& writer) const;

  static std::uint32_t GetRepeatSelectionCount();
  // A day for an index past the table.
  static std::uint32_t GetRepeatSecondsFromIndex(std::uint32_t index);
  static char const* GetRepeatDescriptionFromIndex(std::uint32_t index);
  // The first interval at least that long; the longest for anything longer.
  static std::uint32_t GetRepeatIndexFromSeconds(std::uint32_t seconds);
  // The first interval, in table order, whose description begins the text; a day otherwise.
  static std::uint32_t GetRepeatSecondsFromDescription(std::string_view text);

  std::int32_t option = kSchedulePublisher;
  std::uint32_t userRepeat = 86'400;
  std::uint32_t publisherRepeat = 86'400;
};
