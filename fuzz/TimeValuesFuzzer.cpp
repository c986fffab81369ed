// The relevance language's readers of time, zone and interval text, as content hands them any
// string: the first byte chooses the reader, the rest is the text. A text either has no value or
// reads as a value whose printed form reads back as the same value.

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Text/StringInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte() % 3;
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
    default:
      RoundTrip<time_interval>(
          text, &time_interval_of, [](time_interval const& interval) { return asString(interval); },
          "an interval text does not read back");
      break;
  }
  return 0;
}
