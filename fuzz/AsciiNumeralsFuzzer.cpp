// ASCII numerals from settings, headers and relevance. The first byte picks the reader; a text
// that reads is written back and must read as the same value, and the Try and throwing readers
// must agree.

#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "fuzz/FuzzInput.h"

namespace {

// T picks the width and sign of the Try reader, while write and read supply the matching throwing
// pair. Refused text ends the test quietly. Values are compared, not texts, so the written
// spelling may differ from the one that was read.
template <typename T, typename Write, typename Read>
void RoundTrip(ConstData text, Write write, Read read, char const* what) {
  T value{};
  ReadNumeralResult::Value const result = TryReadAsciiDecimalNumeral(text, value);
  if (result != ReadNumeralResult::Read) return;
  auto const written = write(value);
  fuzz::Check(read(ConstData(written)) == value, what);
}

// The same trip through the hexadecimal reader, which has its own Try function and so cannot share
// the template above.
template <typename T, typename Write, typename Read>
void HexRoundTrip(ConstData text, Write write, Read read, char const* what) {
  T value{};
  if (TryReadAsciiHexNumeral(text, value) != ReadNumeralResult::Read) return;
  auto const written = write(value);
  fuzz::Check(read(ConstData(written)) == value, what);
}

// The throwing reader fails exactly when the Try reader does.
template <typename Read>
void ThrowsWhenTryFails(ReadNumeralResult::Value tried, Read read) {
  // Each outcome of the throwing reader pairs with one Try result: a normal return with Read,
  // NotANumeral with NotNumeric, NumeralTooLarge with TooLarge. An exception of another type is
  // not caught here.
  try {
    read();
    fuzz::Check(tried == ReadNumeralResult::Read, "a reader accepts what its Try form refuses");
  } catch (NotANumeral const&) {
    fuzz::Check(tried == ReadNumeralResult::NotNumeric, "a reader reports the wrong failure");
  } catch (NumeralTooLarge const&) {
    fuzz::Check(tried == ReadNumeralResult::TooLarge, "a reader reports the wrong failure");
  }
}

// Checks which errors may come out, not which values: a reading is written in several notations
// and the results are dropped.
void ReadFloatingPoint(ConstData text) {
  FloatingPointReading reading;
  try {
    reading = ReadAsciiFloatingPoint(text);
  } catch (NotAFloatingPoint const&) {
    return;
  }
  // Standard notation may refuse a number for its size. Scientific notation stands outside the
  // try, so the same refusal from it would escape. If the first call throws, the second is skipped
  // for that input.
  try {
    (void)MakeAsciiFloatingPoint(reading.value, reading.precision);
    (void)StandardNotation(reading.value, reading.precision);
  } catch (TooLargeForStandardNotation const&) {
  }
  (void)ScientificNotation(reading.value, reading.precision);
  // Only the size refusal is accepted here. If the text just made were not readable,
  // NotAFloatingPoint would leave the function uncaught, and that is how this step reports a
  // failure.
  try {
    // The shortest form reads back as a number again.
    (void)ReadAsciiFloatingPoint(ConstData(MakeAsciiFloatingPoint(reading.value).Ref()));
  } catch (TooLargeForStandardNotation const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const text = input.Rest();
  // The remainder picks the case: 0 to 2 unsigned decimal, 3 to 5 signed decimal, 6 and 7
  // hexadecimal, 8 the digit pickers and 9 floating point. Adding a case means raising the divisor
  // too.
  switch (choice % 10u) {
    case 0: {
      RoundTrip<std::uint32_t>(
          text, [](std::uint32_t v) { return MakeAsciiDecimalNumeral(v); },
          [](ConstData t) { return ReadAsciiDecimalNumeral(t); }, "32-bit decimal");
      // The type of this variable selects the Try overload, so it must match the width of the
      // throwing reader. 4294967296 does not fit 32 bits but does fit 64, and a mismatched pair
      // would disagree about it.
      std::uint32_t value = 0;
      ThrowsWhenTryFails(TryReadAsciiDecimalNumeral(text, value),
                         [&] { (void)ReadAsciiDecimalNumeral(text); });
      break;
    }
    case 1: {
      RoundTrip<unsigned long long>(
          text, [](unsigned long long v) { return MakeAsciiDecimalNumeral64(v); },
          [](ConstData t) { return ReadAsciiDecimalNumeral64(t); }, "64-bit decimal");
      unsigned long long value = 0;
      ThrowsWhenTryFails(TryReadAsciiDecimalNumeral(text, value),
                         [&] { (void)ReadAsciiDecimalNumeral64(text); });
      break;
    }
    // The 128-bit readers get the round trip alone, without the comparison of failures made for
    // the 32-bit and 64-bit unsigned cases.
    case 2:
      RoundTrip<uint128>(
          text, [](uint128 v) { return MakeAsciiDecimalNumeral128(v); },
          [](ConstData t) { return ReadAsciiDecimalNumeral128(t); }, "128-bit decimal");
      break;
    case 3: {
      RoundTrip<std::int32_t>(
          text, [](std::int32_t v) { return MakeAsciiSignedDecimalNumeral(v); },
          [](ConstData t) { return ReadAsciiSignedDecimalNumeral(t); }, "32-bit signed decimal");
      // Signed, to select the signed overload: 2147483648 fits the unsigned 32-bit type but not
      // this one.
      std::int32_t value = 0;
      ThrowsWhenTryFails(TryReadAsciiDecimalNumeral(text, value),
                         [&] { (void)ReadAsciiSignedDecimalNumeral(text); });
      break;
    }
    case 4:
      RoundTrip<long long>(
          text, [](long long v) { return MakeAsciiSignedDecimalNumeral64(v); },
          [](ConstData t) { return ReadAsciiSignedDecimalNumeral64(t); }, "64-bit signed decimal");
      break;
    case 5:
      RoundTrip<int128>(
          text, [](int128 v) { return MakeAsciiSignedDecimalNumeral128(v); },
          [](ConstData t) { return ReadAsciiSignedDecimalNumeral128(t); }, "128-bit signed decimal");
      break;
    // One text goes through both widths. 1FFFFFFFF needs 33 bits, so the 32-bit trip has nothing
    // to compare, while the 64-bit trip still tests it.
    case 6:
      HexRoundTrip<std::uint32_t>(
          text, [](std::uint32_t v) { return MakeAsciiHexNumeral(v); },
          [](ConstData t) { return ReadAsciiHexNumeral(t); }, "32-bit hexadecimal");
      HexRoundTrip<unsigned long long>(
          text, [](unsigned long long v) { return MakeAsciiHexNumeral64(v); },
          [](ConstData t) { return ReadAsciiHexNumeral64(t); }, "64-bit hexadecimal");
      break;
    case 7:
      HexRoundTrip<uint128>(
          text, [](uint128 v) { return MakeAsciiHexNumeral128(v); },
          [](ConstData t) { return ReadAsciiHexNumeral128(t); }, "128-bit hexadecimal");
      break;
    // The C string forms stop at a zero byte, which the input need not contain, so they read a
    // terminated copy. The other two are given both ends of the raw bytes. The results are dropped
    // because there is no second reader to compare them with.
    case 8: {
      // The digit pickers read C strings and text that may hold anything.
      std::string const copy = fuzz::AsString(text);
      (void)StringEatingReadNumeral(copy.c_str());
      (void)StringEatingReadNumeral64(copy.c_str());
      (void)UStringEatingReadNumeral(UStringRef<UTF8>(text.begin(), text.end()));
      (void)UStringEatingReadNumeral64(UStringRef<UTF8>(text.begin(), text.end()));
      break;
    }
    // With ten remainders, only 9 arrives here.
    default:
      ReadFloatingPoint(text);
      break;
  }
  return 0;
}
