// Date and time text from relevance, settings, saved states and records. The first byte picks
// the reader and the zone; a text that reads is written in the reader's own form and must read
// back to the same text.

#include <optional>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Overflow.h"
#include "Core/Parsing/TimeText.h"
#include "fuzz/FuzzInput.h"

namespace {

UStringRef<UTF8> Utf8(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

template <std::size_t N>
ConstData Bytes(ConstDataOfCapacity<N> const& text) {
  return ConstData(text);
}

// The reading of outside text, with the failures a reader may report turned into nothing. The
// reading back of written text is outside it: a failure there escapes and ends the run.
template <typename Read>
auto Attempt(Read read) -> std::optional<decltype(read())> {
  try {
    return read();
  } catch (ParsingFailure const&) {
  } catch (InvalidTime const&) {
  } catch (NotANumeral const&) {
  } catch (NumeralTooLarge const&) {
  } catch (RequiredValueWouldOverflow const&) {
    // A reading moved into another zone past either end of the calendar.
  }
  return std::nullopt;
}

void CheckSame(ConstData first, ConstData second, char const* what) { fuzz::Check(first == second, what); }

void ReadAndRoundTrip(unsigned mode, TimeZone zone, ConstData text) {
  switch (mode) {
    case 0: {
      auto const time = Attempt([&] { return TextToTime(Utf8(text)); });
      if (!time) break;
      auto const written = TimeToText(*time);
      CheckSame(Bytes(TimeToText(TextToTime(Utf8(written)))), written, "a time text does not read back");
      break;
    }
    case 1: {
      auto const time = Attempt([&] { return TextToTime(Utf8(text), zone); });
      if (!time) break;
      auto const written = TimeToText(*time);
      CheckSame(Bytes(TimeToText(TextToTime(Utf8(written), zone))), written,
                "a zoned time text does not read back");
      break;
    }
    case 2: {
      auto const date = Attempt([&] { return TextToDate(Utf8(text)); });
      if (!date) break;
      auto const written = DateToText(*date);
      fuzz::Check(TextToDate(Utf8(written)) == *date, "a date text does not read back");
      break;
    }
    case 3: {
      auto const time = Attempt([&] { return TextToTimeOfDay(Utf8(text)); });
      if (!time) break;
      auto const written = TimeOfDayToText(*time);
      fuzz::Check(TextToTimeOfDay(Utf8(written)) == *time, "a time-of-day text does not read back");
      break;
    }
    case 4: {
      auto const time = Attempt([&] { return TextToZonedTimeOfDay(Utf8(text)); });
      if (!time) break;
      auto const written = ZonedTimeOfDayToText(*time);
      CheckSame(Bytes(ZonedTimeOfDayToText(TextToZonedTimeOfDay(Utf8(written)))), written,
                "a zoned time-of-day text does not read back");
      break;
    }
    case 5: {
      auto const time = Attempt([&] { return TextToZonedTimeOfDay(Utf8(text), zone); });
      if (time) (void)ZonedTimeOfDayToText(*time);
      break;
    }
    default: {
      auto const time = Attempt([&] { return Text_YYYYMMDDhhmm_ToTimeObject(Utf8(text), zone); });
      if (!time) break;
      // The fields are not validated, so only the writers' survival is checked: a month or
      // day the calendar does not have, or day 0 of January of year 0 before its first day, is
      // refused with its exception.
      try {
        (void)TimeToCompactText(*time);
        (void)TimeToText(*time);
        (void)TimeToISO8601Text(*time);
        (void)TimeToExcelText(*time);
      } catch (InvalidMonth const&) {
      } catch (InvalidDay const&) {
      } catch (RequiredValueWouldOverflow const&) {
      }
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  // Whole minutes from -12:00 to +14:00, the zones real clocks use.
  int const minutes = (static_cast<int>(input.TakeByte()) * 7 % 1561) - 720;
  ReadAndRoundTrip(choice % 7u, TimeZone(minutes * 60), input.Rest());
  return 0;
}
