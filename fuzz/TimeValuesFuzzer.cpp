// The relevance language's readers of time, zone, interval, clock, date and format text, as content
// hands them any string: the first byte chooses the reader, the rest is the text. A text either
// has no value or reads as a value whose printed form reads back as the same value; a format
// pattern either fails with its typed error or fills with as many arguments as it counts.

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Text/FormatInspectors.h"
#include "Inspectors/Portable/Time/DateInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Time/TimeOfDayInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"
#include "Inspectors/Portable/Time/ZonedTimeOfDayInspectors.h"
#include "Strings/UFormat.h"
#include "fuzz/FuzzInput.h"

namespace {

inspector_string StringOf(ConstData bytes) {
  return inspector_string(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

template <typename T, typename Read, typename Print>
void RoundTrip(ConstData text, Read read, Print print, char const* what) {
  T value;
  try {
    value = read(StringOf(text));
  } catch (NoSuchObject const&) {
    return;
  }
  inspector_string printed;
  try {
    printed = print(value);
  } catch (NoSuchObject const&) {
    return;
  }
  T again;
  try {
    again = read(printed);
  } catch (NoSuchObject const&) {
    fuzz::Fail(what);
  }
  fuzz::Check(again == value, what);
}

// The same reading in the same zone, not the language's comparison across zones.
struct SameZonedReading {
  zoned_time_of_day value;
  bool operator==(SameZonedReading const& other) const {
    return value.Time() == other.value.Time() && value.Zone() == other.value.Zone();
  }
};

template <zoned_time_of_day (*Read)(inspector_string const&)>
SameZonedReading ReadZoned(inspector_string const& text) {
  return SameZonedReading{Read(text)};
}

// Zones of 100 hours and more print more hour digits than the zone grammar reads.
inspector_string PrintZoned(SameZonedReading const& reading) {
  inspector_string printed = ZonedTimeOfDayAsString(reading.value);
  if (printed.SizeInBytes() != 14) throw NoSuchObject();
  return printed;
}

// A date text that fails raises its typed error, which is no value here.
inspector_date ReadDate(inspector_string const& text) {
  try {
    return StringAsDate(text);
  } catch (NoSuchObject const&) {
    throw;
  } catch (DebuggableException const&) {
    throw NoSuchObject();
  }
}

void FillFormat(ConstData pattern) {
  constexpr std::uint64_t kMostArguments = 64;
  try {
    format value(StringOf(pattern));
    if (value.ExpectedCount() > kMostArguments) return;
    for (std::uint64_t n = 0; n < value.ExpectedCount(); ++n) value = value.WithArgument("a");
    value.Filled();
  } catch (BadFormatStringError const&) {
  } catch (ImproperFormatVariableName const&) {
  } catch (UndefinedFormatVariable const&) {
  } catch (InvalidFormatKey const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte() % 8;
  ConstData const text = input.Take(size);
  switch (mode) {
    case 0:
      // Only whole seconds survive printing, and reading makes only whole seconds.
      RoundTrip<moment>(text, &universal_time_of, &asUniversalString,
                        "a universal time text does not read back");
      break;
    case 1:
      // Zones are read to the minute, as they print. From 100 hours on a zone prints more hour
      // digits than the zone grammar reads, so only the four-digit texts must come back.
      RoundTrip<time_zone>(
          text, &time_zone_of,
          [](time_zone const& zone) {
            inspector_string printed = asString(zone);
            if (printed.SizeInBytes() != 5) throw NoSuchObject();
            return printed;
          },
          "a zone text does not read back");
      break;
    case 2:
      RoundTrip<time_interval>(
          text, &time_interval_of, [](time_interval const& interval) { return asString(interval); },
          "an interval text does not read back");
      break;
    case 3:
      RoundTrip<time_of_day>(text, &StringAsTimeOfDay, &TimeOfDayAsString, "a clock text does not read back");
      break;
    case 4:
      RoundTrip<SameZonedReading>(text, &ReadZoned<StringAsZonedTimeOfDay>, &PrintZoned,
                                  "a zoned clock text does not read back");
      break;
    case 5:
      // Read into UTC, printed with "+0000", which the zoned reader takes as it stands.
      RoundTrip<SameZonedReading>(
          text, &ReadZoned<StringAsUniversalZonedTimeOfDay>,
          [](SameZonedReading const& reading) {
            SameZonedReading const again = ReadZoned<StringAsZonedTimeOfDay>(PrintZoned(reading));
            fuzz::Check(again == reading, "a universal clock text does not read back");
            return PrintZoned(reading);
          },
          "a universal clock text does not read back");
      break;
    case 6:
      RoundTrip<inspector_date>(text, &ReadDate, &DateAsString, "a date text does not read back");
      break;
    default:
      FillFormat(text);
      break;
  }
  return 0;
}
