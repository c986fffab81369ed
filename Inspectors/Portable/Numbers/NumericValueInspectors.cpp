/*
 * Reads an integer out of a string and rounds integers to significant decimal digits, then
 * registers both as properties. The work is done in 64-bit integer arithmetic with a range check
 * before each step that could overflow, and a result out of range becomes NoSuchObject.
 * Frequencies take the integer path and are wrapped again afterwards.
 */
#include "Inspectors/Portable/Numbers/NumericValueInspectors.h"

#include <cstdint>
#include <limits>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FrequencyInspectors.h"

namespace {

bool IsDecimalDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

// Skips to the first digit and stops at the first byte after it that is not one, so "ab-12.5"
// gives 12.
integer numeric_value_of(inspector_string const& text) {
  ConstData const bytes = text.Bytes();
  auto digit = bytes.begin();
  while (digit != bytes.end() && !IsDecimalDigit(*digit)) ++digit;
  if (digit == bytes.end()) throw NoSuchObject();
  std::int64_t value = 0;
  for (; digit != bytes.end() && IsDecimalDigit(*digit); ++digit) {
    std::int64_t const digitValue = *digit - '0';
    // Tests whether value * 10 + digitValue would fit without computing it. After
    // 922337203685477580 a 7 is accepted, since the limit is that same number, but an 8 lowers the
    // limit by one and throws.
    if (value > (std::numeric_limits<std::int64_t>::max() - digitValue) / 10) throw NoSuchObject();
    value = value * 10 + digitValue;
  }
  return integer(value);
}

integer SigDigitsI_of(unsigned long long n, integer const& value) {
  if (n > std::numeric_limits<std::uint32_t>::max()) throw NoSuchObject();
  std::int64_t const number = value.Value();
  if (number == std::numeric_limits<std::int64_t>::min()) throw NoSuchObject();
  // The negation relies on the least integer having been turned away above.
  std::uint64_t const magnitude = static_cast<std::uint64_t>(number < 0 ? -number : number);
  unsigned digits = 1;
  for (std::uint64_t rest = magnitude; rest >= 10; rest /= 10) ++digits;
  // Nothing to round; this also keeps the subtraction of n below from wrapping.
  if (n >= digits) return value;
  // At most 19 digits are dropped, and 10^19 still fits the unsigned word.
  std::uint64_t below = 1;  // 10 to the power of the dropped digits but one
  for (unsigned dropped = digits - static_cast<unsigned>(n); dropped > 1; --dropped) below *= 10;
  std::uint64_t const places = below * 10;
  std::uint64_t const nextDigit = magnitude / below % 10;
  // Working on the magnitude makes halves go away from zero. For 3 digits of 98765, below is 10,
  // places is 100 and the next digit is 6, so 987 becomes 988 and the result 98800. A carry may
  // add a digit: 2 of 996 gives 100 * 10.
  std::uint64_t const rounded = magnitude / places + (nextDigit >= 5 ? 1 : 0);
  // A carry past the greatest integer (1 digit of 9223372036854775807) gives no value.
  if (rounded > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / places) {
    // Five digits of 9223372036854775807 round to 92234 where the limit is 92233, so there is no
    // value; one digit stays at 9 and fits.
    throw NoSuchObject();
  }
  std::int64_t const result = static_cast<std::int64_t>(rounded * places);
  return integer(number < 0 ? -result : result);
}

hertz SigDigitsH_of(unsigned long long n, hertz const& value) {
  return hertz(SigDigitsI_of(n, integer(value.Value())).Value());
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Property<inspector_string, integer> const numericValue("numeric value", "numeric values", numeric_value_of,
                                                       DependsOnlyOnParameters);
NumberedProperty<integer, integer> const significantDigits("significant digits", "significant digitss",
                                                           SigDigitsI_of, DependsOnlyOnParameters);
NumberedProperty<hertz, hertz> const significantDigitsOfHertz("significant digits", "significant digitss",
                                                              SigDigitsH_of, DependsOnlyOnParameters);

}  // namespace
