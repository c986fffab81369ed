#pragma once
// What the tests of the integer types' readers (integer, large integer, uinteger) share: the
// texts that none of them takes, whatever its width and sign, and the check that a text reads
// alike through the cast of a string and through the property of the same name.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"

namespace integer_reading_test {

// A reader takes decimal digits and, where the type has a sign, one sign before them: nothing
// around them, between them or in their place.
inline constexpr char const* kBadNumerals[] = {
    "", "-", "+", "+-5", "--5", " 5", "5 ", "1 000", "1,000", "1e3", "1.0", "0x10",
};

template <typename Number>
struct Reading {
  char const* text;
  std::optional<Number> expected;  // empty: no value
};

// Reads each text as the type both ways, the cast "<type>" of a string and the property
// "<type> <string>", expecting the number given or no value; then each bad numeral, expecting no
// value. The property stays bound across the texts, as it does in an expression.
template <typename Value, typename Number, std::size_t N>
void ExpectReadings(char const* type, Reading<Number> const (&readings)[N]) {
  using builtin_inspector_test::ValueOf;
  UnaryAccessor const& cast = builtin_inspector_test::CastFrom("string", type);
  inspector_call_test::BoundProperty property(builtin_inspector_test::Find("", type, "string"));
  auto const read = [&](char const* text, std::optional<Number> const& expected) {
    SCOPED_TRACE(text);
    inspector_string const string = builtin_inspector_test::String(text);
    EXPECT_EQ(ValueOf(inspector_call_test::Apply<Value>(cast, &string)), expected);
    EXPECT_EQ(ValueOf(property.template Get<Value>(&string, &string)), expected);
  };
  for (Reading<Number> const& reading : readings) read(reading.text, reading.expected);
  for (char const* text : kBadNumerals) read(text, std::nullopt);
}

}  // namespace integer_reading_test
