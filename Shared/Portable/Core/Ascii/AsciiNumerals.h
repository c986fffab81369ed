#pragma once
// The one way numbers are written as and read from plain ASCII text: decimal and hexadecimal
// integer numerals of 32, 64 and 128 bits, and the text forms of floating-point values with
// their precision. No locale, no grouping, no "+" when writing, lower-case hexadecimal digits.
//
// Writers return fixed-capacity values (the text and a zero byte), so no numeral touches the
// heap. Readers take the whole range as the numeral: no sign (except in the signed readers), no
// space, no prefix.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Int128.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/UStringOfCapacity.h"

// A text meant as a numeral is empty or holds a character that is not a digit.
class NotANumeral : public DebuggableException {};
// A numeral's value does not fit its target type.
class NumeralTooLarge : public DebuggableException {};
// A text meant as a floating-point number does not have its form.
class NotAFloatingPoint : public DebuggableException {};
// Standard notation holds at most 15 significant digits before the point.
class TooLargeForStandardNotation : public DebuggableException {};

struct ReadNumeralResult {
  enum Value { Read = 0, NotNumeric = 1, TooLarge = 2 };
};

// ---------------------------------------------------------------------------------------------
// Integer writers: the digits of the value, padded on the left with "0" to at least
// `minimumDigits` digits; 0 with a minimum of 0 gives the empty text. A minimum larger than the
// capacity throws ConstDataCapacityExceeded. The signed forms put "-" in front of the digits of a
// negative value; the minimum counts digits only.

ConstDataOfCapacity<10> MakeAsciiDecimalNumeral(std::uint32_t value, unsigned minimumDigits = 1);
ConstDataOfCapacity<20> MakeAsciiDecimalNumeral64(std::uint64_t value, unsigned minimumDigits = 1);
ConstDataOfCapacity<39> MakeAsciiDecimalNumeral128(uint128 value, unsigned minimumDigits = 1);
ConstDataOfCapacity<8> MakeAsciiHexNumeral(std::uint32_t value, unsigned minimumDigits = 1);
ConstDataOfCapacity<16> MakeAsciiHexNumeral64(std::uint64_t value, unsigned minimumDigits = 1);
ConstDataOfCapacity<32> MakeAsciiHexNumeral128(uint128 value, unsigned minimumDigits = 1);
ConstDataOfCapacity<11> MakeAsciiSignedDecimalNumeral(std::int32_t value, unsigned minimumDigits = 1);
ConstDataOfCapacity<21> MakeAsciiSignedDecimalNumeral64(std::int64_t value, unsigned minimumDigits = 1);
// A negative zero (which int128 can hold) is written as zero.
ConstDataOfCapacity<40> MakeAsciiSignedDecimalNumeral128(int128 value, unsigned minimumDigits = 1);

// ---------------------------------------------------------------------------------------------
// Integer readers. The Try forms report and write the target only on success. Overflow is
// tested before the character, so a run of too many digits followed by a letter is TooLarge.
// The signed forms accept one leading "+" or "-"; "-0" reads as zero.

ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, std::uint32_t& target);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned long& target);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, unsigned long long& target);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, uint128& target);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, std::int32_t& target);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, long& target);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, long long& target);
ReadNumeralResult::Value TryReadAsciiDecimalNumeral(ConstData text, int128& target);

// Digits 0-9, A-F and a-f; no "0x".
ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, std::uint32_t& target);
ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned long& target);
ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, unsigned long long& target);
ReadNumeralResult::Value TryReadAsciiHexNumeral(ConstData text, uint128& target);

// Returns for Read; throws NotANumeral for NotNumeric and NumeralTooLarge for TooLarge.
void ThrowError(ReadNumeralResult::Value result);

// The value, or NotANumeral / NumeralTooLarge.
std::uint32_t ReadAsciiDecimalNumeral(ConstData text);
std::uint64_t ReadAsciiDecimalNumeral64(ConstData text);
uint128 ReadAsciiDecimalNumeral128(ConstData text);
std::uint32_t ReadAsciiHexNumeral(ConstData text);
std::uint64_t ReadAsciiHexNumeral64(ConstData text);
uint128 ReadAsciiHexNumeral128(ConstData text);
std::int32_t ReadAsciiSignedDecimalNumeral(ConstData text);
std::int64_t ReadAsciiSignedDecimalNumeral64(ConstData text);
int128 ReadAsciiSignedDecimalNumeral128(ConstData text);

// The value, or the default for any failure.
std::uint32_t ReadAsciiDecimalNumeral32WithDefault(ConstData text, std::uint32_t defaultValue);
std::uint64_t ReadAsciiDecimalNumeral64WithDefault(ConstData text, std::uint64_t defaultValue);
uint128 ReadAsciiDecimalNumeral128WithDefault(ConstData text, uint128 defaultValue);
std::int32_t ReadAsciiSignedDecimalNumeral32WithDefault(ConstData text, std::int32_t defaultValue);
std::int64_t ReadAsciiSignedDecimalNumeral64WithDefault(ConstData text, std::int64_t defaultValue);
int128 ReadAsciiSignedDecimalNumeral128WithDefault(ConstData text, int128 defaultValue);

// Digit pickers for free text: the first run of decimal digits, or 0 when there is none or it
// does not fit. Signs and everything after the run are ignored ("version-3.12" gives 3). A null
// pointer counts as empty text.
std::uint32_t StringEatingReadNumeral(char const* text);
std::uint64_t StringEatingReadNumeral64(char const* text);
std::uint32_t UStringEatingReadNumeral(UStringRef<UTF8> const& text);
std::uint64_t UStringEatingReadNumeral64(UStringRef<UTF8> const& text);

// ---------------------------------------------------------------------------------------------
// Floating point. A precision is the absolute uncertainty a text expresses: the text shows no
// digit finer than it. Every text is at most 24 characters; DataOverflow guards that bound.

using FloatingPointText = USAsciiStringOfCapacity<24>;

// "NaN", "+infinity" or "-infinity" for a value that is not finite; the empty range otherwise.
ConstData NonfiniteText(double value);

// Standard notation below 1e23 when the precision asks for no digit below 1e-22, scientific
// notation otherwise. Throws TooLargeForStandardNotation for magnitudes from 1e15 below 1e23.
FloatingPointText MakeAsciiFloatingPoint(double value, double precision);
// With the precision 1e-15, then without the zeros that end a fraction and without a "." left
// at the end ("100", "2.3", "0"). Scientific texts and the words stay as they are.
FloatingPointText MakeAsciiFloatingPoint(double value);

// Digits to the place of the precision, "." and at least one digit after it ("2.50", "3.0");
// a value below half the precision is "0" with as many zeros after "." as the precision asks
// (at most 15). Halves round down. Throws TooLargeForStandardNotation from 1e15 up.
FloatingPointText StandardNotation(double value, double precision);
// The mantissa in standard notation, then "e+N" or "e-N" unless the exponent is 0.
FloatingPointText ScientificNotation(double value, double precision);


struct FloatingPointReading {
  double value = 0;
  double precision = 1;
  // The exception bits of Core/FloatingPointFlags.h that the reading raised.
  std::int32_t exceptionFlags = 0;
};

// Reads a decimal text with an optional "." and exponent ("1.50", "-.5", "15e3", "1 000"), or
// the words "nan", "inf", "infinity" in any case with an optional sign before the infinities.
// The precision is one unit of the last written digit (trailing zeros of a plain integer do not
// count), at least the spacing of doubles below the value, and 1 for the words. Throws
// NotAFloatingPoint for any other text.
FloatingPointReading ReadAsciiFloatingPoint(ConstData text);
