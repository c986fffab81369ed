/*
 * Looks up the boolean type's properties, casts and operators in the process-wide type registry
 * and calls them on plain values, so a wrong registration fails here as well as a wrong function.
 * Type finds a registered type, Find and Cast lead from it to an accessor, and BoundProperty or
 * Apply calls that accessor. ValueOf then turns the optional result into one that can be compared
 * with a plain bool. The tests read the registry without changing it, so their order does not
 * matter.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"

namespace boolean_inspectors_test {

using namespace inspector_call_test;

namespace {

// The built-in types registered themselves into the process-wide context at start-up.
GuardType& Type(char const* name) {
  // The lookup answers null for an unknown name; throwing with the name fails the test readably
  // instead of binding a reference to null.
  GuardType* const type = GetEngineContext().GetTypeRegistry().MutableLookup(name);
  if (!type) throw std::runtime_error(std::string("no type ") + name);
  return *type;
}

// The index type is part of the lookup. An empty name serves for the world as object and for a
// property without an index.
PropertyAccessor const& Find(char const* object, char const* phrase, char const* index) {
  return Type(object).Property(ConstData(std::string_view(phrase)), Type(index)).definition->accessor;
}

ConstData Bytes(char const* text) { return ConstData(std::string_view(text)); }

inspector_string String(std::string_view text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + text.size()));
}

// Keeps "no value" apart from False, which the parse cases for " true" and "false" depend on.
std::optional<bool> ValueOf(std::optional<boolean> const& value) {
  if (!value) return std::nullopt;
  return value->Value();
}

// Blanks are not trimmed and the whole word must match, so " true", "truee" and "fals" give no
// value rather than False.
TEST(BooleanInspectorsTest, ParseTakesTheTwoWordsInAnyCaseAndNothingElse) {
  struct Case {
    char const* text;
    std::optional<bool> expected;
  };
  Case const cases[] = {
      {"true", true},          {"TRUE", true},         {"True", true},        {"tRuE", true},
      {"false", false},        {"FALSE", false},       {"fAlSe", false},      {" true", std::nullopt},
      {"true ", std::nullopt}, {"", std::nullopt},     {"yes", std::nullopt}, {"1", std::nullopt},
      {"truee", std::nullopt}, {"fals", std::nullopt}, {"t", std::nullopt},
  };
  BoundProperty property(Find("", "boolean", "string"));
  UnaryAccessor const& cast = Type("string").Cast(Bytes("boolean"));
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    inspector_string const text = String(c.text);
    // The index comes first, then the object. The phrase belongs to the world, and the text merely
    // fills that place too.
    EXPECT_EQ(ValueOf(property.Get<boolean>(&text, &text)), c.expected);
    EXPECT_EQ(ValueOf(Apply<boolean>(cast, &text)), c.expected);
  }
  // The cast's getter raises where the property's answers false.
  EXPECT_THROW(asBoolean(String(" true")), NoSuchObject);
}

TEST(BooleanInspectorsTest, TrueAndFalseAreGlobalPhrases) {
  // The second lookup uses the plural, so both forms of a phrase are covered.
  world const theWorld;
  BoundProperty trueProperty(Find("", "true", ""));
  BoundProperty falseProperty(Find("", "falses", ""));
  EXPECT_EQ(ValueOf(trueProperty.Get<boolean>(&theWorld, &theWorld)), true);
  EXPECT_EQ(ValueOf(falseProperty.Get<boolean>(&theWorld, &theWorld)), false);
  // Compared by address: the registry's own pointer must lead to the same type object as the name.
  EXPECT_EQ(GetEngineContext().GetTypeRegistry().BooleanType(), &Type("boolean"));
  EXPECT_EQ(Type("boolean").ValueSize(), 1u);
}

TEST(BooleanInspectorsTest, CastsAndEquality) {
  boolean const yes(true), no(false);
  UnaryAccessor const& asText = Type("boolean").Cast(Bytes("string"));
  // The view points into the temporary result, which lives until the end of this statement, so the
  // comparison must stay within it.
  EXPECT_EQ(Apply<inspector_string>(asText, &yes)->Bytes().AsStringView(), "True");
  EXPECT_EQ(Apply<inspector_string>(asText, &no)->Bytes().AsStringView(), "False");
  EXPECT_EQ(ValueOf(Apply<boolean>(Type("boolean").Cast(Bytes("boolean")), &no)), false);

  GuardType const& type = Type("boolean");
  BinaryAccessor const& equal = type.BinaryOperator(BinaryOperatorID::Equal, type);
  EXPECT_EQ(ValueOf(Apply<boolean>(equal, &yes, &yes)), true);
  EXPECT_EQ(ValueOf(Apply<boolean>(equal, &no, &no)), true);
  EXPECT_EQ(ValueOf(Apply<boolean>(equal, &yes, &no)), false);
}

TEST(BooleanInspectorsTest, FingerprintIsTheOneByte) {
  ValueFingerprintFunction const fingerprint = Type("boolean").FingerprintFunction();
  ASSERT_NE(fingerprint, nullptr);
  for (bool value : {false, true}) {
    boolean const b(value);
    // The expected byte is spelled out as 1 or 0 instead of being read from the boolean's memory.
    unsigned char const byte = value ? 1 : 0;
    Fingerprinter registered, direct;
    fingerprint(registered, &b);
    Fingerprint_Byte_Range(direct, &byte, &byte + 1);
    EXPECT_EQ(registered.Sum(), direct.Sum());
  }
}

}  // namespace

}  // namespace boolean_inspectors_test
