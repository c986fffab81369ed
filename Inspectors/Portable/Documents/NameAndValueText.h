#pragma once
// The text of a named member of a document: a JSON or YAML key with its value, a column type with
// its type's name.

#include <string_view>

#include "Core/StringFamily/UString.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

// The name, the separator and the value, as they stand.
inline AutoUString<UTF8> NameAndValueText(inspector_string const& name, std::string_view separator,
                                          inspector_string const& value) {
  AutoUString<UTF8> text;
  text += name.Ref();
  text += UTF8Ref(separator);
  text += value.Ref();
  return text;
}
