#include "Inspectors/Portable/Time/CalendarText.h"

#include "Inspectors/Portable/Text/StringInspectors.h"

inspector_string CalendarString(UStringRef<UTF8> const& text) { return inspector_string(text); }

inspector_string CalendarString(ConstData text) {
  return inspector_string(UStringRef<UTF8>(text.begin(), text.end()));
}
