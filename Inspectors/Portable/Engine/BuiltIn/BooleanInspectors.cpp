#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"

#include <optional>

#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* boolean::TypeName() { return "boolean"; }

boolean true_of() { return boolean(true); }

boolean false_of() { return boolean(false); }

namespace {

// Exactly the word: surrounding spaces make no boolean.
std::optional<bool> ParseBoolean(ConstData text) {
  if (Ascii::EqualIgnoringCase(text, "true"_cd)) return true;
  if (Ascii::EqualIgnoringCase(text, "false"_cd)) return false;
  return std::nullopt;
}

inspector_string StringOf(ConstData text) {
  return inspector_string(UStringRef<UTF8>(text.begin(), text.end()));
}

}  // namespace

bool boolean_of(InspectorResult<boolean> result, inspector_string const& text) {
  std::optional<bool> const value = ParseBoolean(text.Bytes());
  if (!value) return false;
  result.Construct(*value);
  return true;
}

boolean asBoolean(inspector_string const& text) {
  std::optional<bool> const value = ParseBoolean(text.Bytes());
  if (!value) throw NoSuchObject();
  return boolean(*value);
}

inspector_string asString(boolean const& value) {
  return StringOf(value.Value() ? "True"_cd : "False"_cd);
}

boolean booleanAsBoolean(boolean const& value) { return value; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, boolean const& value) {
  unsigned char const byte = value.Value() ? 1 : 0;
  Fingerprint_Byte_Range(fingerprinter, &byte, &byte + 1);
  return fingerprinter;
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<boolean, Fingerprintable> const booleanType;
GlobalProperty<boolean> const trueProperty("true", "trues", true_of, DependsOnlyOnParameters);
GlobalProperty<boolean> const falseProperty("false", "falses", false_of, DependsOnlyOnParameters);
NamedGlobalProperty<boolean> const booleanOfText("boolean", "booleans", boolean_of, DependsOnlyOnParameters);
Cast<inspector_string, boolean> const stringAsBoolean("boolean", asBoolean, DependsOnlyOnParameters);
Cast<boolean, inspector_string> const booleanAsString("string", asString, DependsOnlyOnParameters);
Cast<boolean, boolean> const booleanAsBooleanCast("boolean", booleanAsBoolean, DependsOnlyOnParameters);
RelationEqual<boolean, boolean> const booleanEqual(DependsOnlyOnParameters);

}  // namespace
