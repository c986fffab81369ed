#include "Inspectors/Portable/Engine/BuiltInTypes.h"

#include "Inspectors/Portable/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/UndefinedInspectors.h"
#include "Inspectors/Portable/Engine/WorldInspector.h"
#include "Inspectors/Portable/Html/HTMLAttributeList.h"
#include "Inspectors/Portable/Html/HTMLConcatenation.h"
#include "Inspectors/Portable/Html/HTMLRopeInspectors.h"
#include "Inspectors/Portable/Html/HTMLTagInspectors.h"
#include "Inspectors/Portable/Numbers/ArithmeticProgressions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"
#include "Inspectors/Portable/Numbers/HexadecimalInspectors.h"
#include "Inspectors/Portable/Numbers/IntegerInspectors.h"
#include "Inspectors/Portable/Numbers/LargeIntegerInspectors.h"
#include "Inspectors/Portable/Numbers/NumericAggregates.h"
#include "Inspectors/Portable/Numbers/RateInspectors.h"
#include "Inspectors/Portable/Numbers/UnsignedIntegerInspectors.h"
#include "Inspectors/Portable/RegExp/RegexEscapeInspectors.h"
#include "Inspectors/Portable/RegExp/RegularExpressionInspectors.h"
#include "Inspectors/Portable/RegistryInspectors.h"
#include "Inspectors/Portable/Text/BinarySubstringInspectors.h"
#include "Inspectors/Portable/Text/ByteStringInspectors.h"
#include "Inspectors/Portable/Text/EncodingInspectors.h"
#include "Inspectors/Portable/Text/FormatInspectors.h"
#include "Inspectors/Portable/Text/RopeInspectors.h"
#include "Inspectors/Portable/Text/StringConcatenation.h"
#include "Inspectors/Portable/Text/StringInspectors.h"
#include "Inspectors/Portable/Text/SubstringInspectors.h"
#include "Inspectors/Portable/Text/TupleStringInspectors.h"
#include "Inspectors/Portable/Text/UTF8StringInspectors.h"
#include "Inspectors/Portable/Time/DateInspectors.h"
#include "Inspectors/Portable/Time/DayOfMonthInspectors.h"
#include "Inspectors/Portable/Time/DayOfWeekInspectors.h"
#include "Inspectors/Portable/Time/DayOfYearInspectors.h"
#include "Inspectors/Portable/Time/MonthAndYearInspectors.h"
#include "Inspectors/Portable/Time/MonthCountInspectors.h"
#include "Inspectors/Portable/Time/MonthInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Time/TimeOfDayInspectors.h"
#include "Inspectors/Portable/Time/TimeRangeInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"
#include "Inspectors/Portable/Time/TimedValueInspectors.h"
#include "Inspectors/Portable/Time/YearInspectors.h"
#include "Inspectors/Portable/Time/ZonedTimeOfDayInspectors.h"
#include "Inspectors/Portable/Versions/VersionInspectors.h"

void LinkBuiltInTypes() {
  // One function of each file, taken by address through a volatile, so that the references
  // survive optimisation.
  static void const* volatile anchors[] = {
      reinterpret_cast<void const*>(&world::TypeName),
      reinterpret_cast<void const*>(&boolean::TypeName),
      reinterpret_cast<void const*>(&integer::TypeName),
      reinterpret_cast<void const*>(&inspector_string::TypeName),
      reinterpret_cast<void const*>(&inspector_utf8_string::TypeName),
      reinterpret_cast<void const*>(&undefined::TypeName),
      reinterpret_cast<void const*>(&large_integer::TypeName),
      reinterpret_cast<void const*>(&uinteger::TypeName),
      reinterpret_cast<void const*>(&binary_string::TypeName),
      reinterpret_cast<void const*>(&integer_of_hexadecimal),
      reinterpret_cast<void const*>(&inspector_type::TypeName),
      reinterpret_cast<void const*>(&time_interval::TypeName),
      reinterpret_cast<void const*>(&time_zone::TypeName),
      reinterpret_cast<void const*>(&moment::TypeName),
      reinterpret_cast<void const*>(&MacintoshPlatform::pad_of),
      reinterpret_cast<void const*>(&encoding::TypeName),
      reinterpret_cast<void const*>(&regex_escape),
      reinterpret_cast<void const*>(&regular_expression::TypeName),
      reinterpret_cast<void const*>(&substring::TypeName),
      reinterpret_cast<void const*>(&tuple_item::TypeName),
      reinterpret_cast<void const*>(&binary_substring::TypeName),
      reinterpret_cast<void const*>(&floating_point::TypeName),
      reinterpret_cast<void const*>(&integer_pair_index::TypeName),
      reinterpret_cast<void const*>(&InspectorRate::TypeName),
      reinterpret_cast<void const*>(&LinkNumericAggregates),
      reinterpret_cast<void const*>(&rope::TypeName),
      reinterpret_cast<void const*>(&ConcatenationTargetEncoding),
      reinterpret_cast<void const*>(&html_rope::TypeName),
      reinterpret_cast<void const*>(&html_attribute_list::TypeName),
      reinterpret_cast<void const*>(&LinkHTMLConcatenation),
      reinterpret_cast<void const*>(&MakeTaggedHTML),
      reinterpret_cast<void const*>(&time_of_day::TypeName),
      reinterpret_cast<void const*>(&zoned_time_of_day::TypeName),
      reinterpret_cast<void const*>(&time_range::TypeName),
      reinterpret_cast<void const*>(&LinkTimedValues),
      reinterpret_cast<void const*>(&format::TypeName),
      reinterpret_cast<void const*>(&inspector_date::TypeName),
      reinterpret_cast<void const*>(&month_count::TypeName),
      reinterpret_cast<void const*>(&year::TypeName),
      reinterpret_cast<void const*>(&month_of_year::TypeName),
      reinterpret_cast<void const*>(&day_of_week::TypeName),
      reinterpret_cast<void const*>(&day_of_month::TypeName),
      reinterpret_cast<void const*>(&day_of_year::TypeName),
      reinterpret_cast<void const*>(&month_and_year::TypeName),
  };
  (void)anchors;
}
