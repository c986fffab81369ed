#include "Inspectors/Portable/Time/CalendarText.h"

#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

inspector_string CalendarString(UStringRef<UTF8> const& text) { return inspector_string(text); }

inspector_string CalendarString(ConstData text) {
  return inspector_string(UStringRef<UTF8>(text.begin(), text.end()));
}

inspector_string MonthNameAndNumber(Month month, std::int64_t number) {
  std::string text(AsStringView(FullNameOfMonth(month)));
  text += ' ';
  text += MakeAsciiSignedDecimalNumeral64(number).Content().AsStringView();
  return CalendarString(ConstData(std::string_view(text)));
}
