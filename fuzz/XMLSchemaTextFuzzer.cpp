// Durations and date-times in typed XML: any text either fails as documented or reads; a read
// duration's canonical text reads back as the same interval.

#include "Formats/XML/XMLSerialize.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  UStringRef<UTF8> const text(data, data + size);
  try {
    TimeInterval const interval = XMLDurationToTimeInterval(text);
    AutoUString<UTF8> const canonical = TimeIntervalToXMLDuration(interval);
    fuzz::Check(XMLDurationToTimeInterval(canonical.Ref()) == interval,
                "a written duration reads back differently");
  } catch (ExceptionPL const&) {
  }
  try {
    (void)XMLDateTimeToInstant(text, TimeZone(3600));
  } catch (InvalidDateTimeString const&) {
  } catch (InvalidDateTimeNegativeYear const&) {
  }
  try {
    (void)XMLDateToDateRecord(text);
  } catch (InvalidDateTimeString const&) {
  }
  return 0;
}
