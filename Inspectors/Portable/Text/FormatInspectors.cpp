/*
 * Builds text from a pattern and a growing list of argument texts. Making the value walks the
 * pattern once, checks the placeholder names and fixes how many arguments are wanted. Each "+"
 * turns its right operand into text and returns a new value with that text appended, so a partly
 * filled format can be kept and extended in several ways. The cast to string compares the counts,
 * then walks the pattern again and puts the arguments in. A bad placeholder name thus fails when
 * the value is made, a wrong number of arguments only at the cast.
 */
#include "Inspectors/Portable/Text/FormatInspectors.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Inspectors/Portable/Time/DateInspectors.h"
#include "Inspectors/Portable/Time/DayOfWeekInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Time/TimeOfDayInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"
#include "Strings/FormattedValues.h"
#include "Strings/UFormat.h"

namespace {

std::string Text(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// The argument number of a placeholder name that is not reserved.
std::uint32_t ArgumentNumber(UStringRef<UTF8> const& name) {
  std::uint32_t number = 0;
  // Both the constructor and Filled read numbers through here, so the count and the later lookup
  // cannot disagree. A result other than Read ends in the exception, as for "{name}".
  if (TryReadAsciiDecimalNumeral(ConstData(AsStringView(name)), number) != ReadNumeralResult::Read) {
    throw InvalidFormatKey(name);
  }
  return number;
}

}  // namespace

InvalidFormatKey::InvalidFormatKey(UStringRef<UTF8> const& key)
    : ExceptionPL(MakeUString(UFormat(UTF8Ref("Invalid non-numeric format key: {key}"),
                                      UTF8Ref("Invalid non-numeric format key: {key}"))
                                  .With(key))
                      .Ref()) {}

InvalidFormatArgumentCount::InvalidFormatArgumentCount(std::uint64_t expected, std::uint64_t actual)
    : ExceptionPL(
          MakeUString(UFormat(UTF8Ref("Invalid format argument count: expected {expected}, found {actual}"),
                              UTF8Ref("Invalid format argument count: expected {expected}, found {actual}"))
                          .With(std::to_string(expected))
                          .With(std::to_string(actual)))
              .Ref()) {}

char const* format::TypeName() { return "format"; }

format::format(inspector_string const& pattern) : m_pattern(AsStringView(pattern.Ref())) {
  UFormatIterator walk(UTF8Ref(m_pattern));
  while (walk.GetNextSegment()) {
    UFormatSegment const& segment = walk.Segment();
    // Literal text and reserved names such as "{_tab}" use up no argument, so they leave the count
    // alone. Whether a reserved name really exists is found out only in Filled.
    if (!segment.isExpression || IsFormatVariableNameReserved(segment.text)) continue;
    // The highest number decides, not how many placeholders there are: "{2} {0}" expects 3
    // arguments, "{0} {0}" expects 1. The sum is made in 64 bits before the comparison.
    m_expectedCount =
        std::max<std::uint64_t>(m_expectedCount, std::uint64_t{ArgumentNumber(segment.text)} + 1);
  }
}

// Copies the pattern, the count and the arguments so far, then appends. The number of arguments is
// not compared here, so a surplus one is accepted now and reported by Filled.
format format::WithArgument(std::string text) const {
  format result(*this);
  result.m_arguments.push_back(std::move(text));
  return result;
}

inspector_string format::Filled() const {
  // This check also guards the indexing below: with exactly one argument more than the highest
  // number, each number in the pattern lies inside the vector.
  if (m_arguments.size() != m_expectedCount)
    throw InvalidFormatArgumentCount(m_expectedCount, m_arguments.size());
  // The placeholder's number picks its argument directly, so "{01}" is argument 1 as it was
  // counted when the value was made.
  // A pattern may name one argument any number of times: the text is checked against the value
  // bound before each piece.
  std::string text;
  UFormatIterator walk(UTF8Ref(m_pattern));
  while (walk.GetNextSegment()) {
    UFormatSegment const& segment = walk.Segment();
    if (!segment.isExpression) {
      AppendToValue(text, ConstData(AsStringView(segment.text)));
    } else if (IsFormatVariableNameReserved(segment.text)) {
      // No bindings are passed, so the value can come only from the reserved name itself.
      AppendToValue(text, ConstData(AsStringView(
                              FormatExpressionValue(segment.text, ConstArrayOf<FormatParameterBinding>()))));
    } else {
      // The constructor has already read this same name as a number, so it reads again here. The
      // argument goes in as plain text and is not walked itself: an argument "{0}" stays "{0}" in
      // the result.
      AppendToValue(text, ConstData(std::string_view(m_arguments[ArgumentNumber(segment.text)])));
    }
  }
  return inspector_string(UTF8Ref(text));
}

format Format(inspector_string const& pattern) { return format(pattern); }
format AddFormatArgument(format const& value, std::string text) {
  return value.WithArgument(std::move(text));
}
inspector_string AsString(format const& value) { return value.Filled(); }

format operator+(format const& value, inspector_string const& argument) {
  return AddFormatArgument(value, std::string(AsStringView(argument.Ref())));
}
// Plain decimal digits with a leading "-" for negative values, without grouping.
format operator+(format const& value, integer const& argument) {
  return AddFormatArgument(value, std::to_string(argument.Value()));
}
format operator+(format const& value, time_interval const& argument) {
  return AddFormatArgument(value, Text(FormattedShortTimeInterval(argument.AsTimeInterval())));
}
format operator+(format const& value, moment const& argument) {
  return AddFormatArgument(value, Text(MacintoshPlatform::FormattedLocalTime(AsInstant(argument))));
}
format operator+(format const& value, time_of_day const& argument) {
  // The text is at most eight bytes in a local buffer; the std::string takes its own copy before
  // that buffer goes away.
  ConstDataOfCapacity<8> const text = TimeOfDayToText(AsTimeOfDay(argument));
  return AddFormatArgument(value, std::string(ConstData(text.begin(), text.end()).AsStringView()));
}
format operator+(format const& value, day_of_week const& argument) {
  return AddFormatArgument(value, Text(MacintoshPlatform::FormattedLongDayOfWeek(argument.AsDayOfWeek())));
}
format operator+(format const& value, inspector_date const& argument) {
  return AddFormatArgument(value, std::string(AsStringView(DateAsString(argument).Ref())));
}
// The right format is filled first, so it must already have its exact number of arguments, or the
// addition itself throws. Adding format "<{0}>" + "a" to format "{0}" appends "<a>" as one
// argument.
format operator+(format const& value, format const& argument) {
  return AddFormatArgument(value, std::string(AsStringView(argument.Filled().Ref())));
}

namespace {

constexpr auto kPure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit. The text of a time is its local
// one, so adding a time depends on the machine's zone.
Type<format, NotFingerprintable> const formatType;
NamedGlobalProperty<format> const formatOfPattern("format", "formats", Format, kPure);
// Each of these additions yields a format again, which is what lets them chain from left to right,
// one operand type after another.
OperatorPlus<format, inspector_string, format> const formatPlusString(kPure);
OperatorPlus<format, integer, format> const formatPlusInteger(kPure);
OperatorPlus<format, time_interval, format> const formatPlusInterval(kPure);
OperatorPlus<format, moment, format> const formatPlusTime(DependsOnTimeZoneDependency);
OperatorPlus<format, time_of_day, format> const formatPlusTimeOfDay(kPure);
OperatorPlus<format, day_of_week, format> const formatPlusDayOfWeek(kPure);
OperatorPlus<format, inspector_date, format> const formatPlusDate(kPure);
OperatorPlus<format, format, format> const formatPlusFormat(kPure);
// The step that checks the argument count; until a value is cast or added to another format, a
// wrong count goes unnoticed.
Cast<format, inspector_string> const formatAsString("string", AsString, kPure);

}  // namespace
