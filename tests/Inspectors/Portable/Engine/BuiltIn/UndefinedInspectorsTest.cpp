/*
 * Checks the engine's undefined type and the phrases that produce no value or a user-written
 * error. Helpers find types and global properties in the registry, and BoundProperty or Apply then
 * runs the accessor found. Absence appears as an empty optional through an accessor and as
 * NoSuchObject from a direct call, while the error phrase throws an exception of its own that
 * carries the text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/UndefinedInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"

namespace undefined_inspectors_test {

using namespace inspector_call_test;

namespace {

// Throws for an unknown name, so callers can use the reference without a null check.
GuardType& Type(char const* name) {
  GuardType* const type = GetEngineContext().GetTypeRegistry().MutableLookup(name);
  if (!type) throw std::runtime_error(std::string("no type ") + name);
  return *type;
}

// Looks the phrase up on the type with the empty name; an empty index name likewise stands for a
// property without an index.
PropertyMatch Match(char const* phrase, char const* index) {
  return Type("").Property(ConstData(std::string_view(phrase)), Type(index));
}

inspector_string String(std::string_view text) { return inspector_string(UTF8Ref(text)); }

TEST(UndefinedInspectorsTest, TheTypeHasNoContentAndJoinsAnyType) {
  GuardType const& undefinedType = Type("undefined");
  EXPECT_EQ(GetEngineContext().GetTypeRegistry().UndefinedType(), &undefinedType);
  EXPECT_TRUE(undefinedType.IsUndefined());
  // An empty C++ class still occupies one byte.
  EXPECT_EQ(undefinedType.ValueSize(), 1u);
  EXPECT_EQ(undefinedType.FingerprintFunction(), nullptr);
  EXPECT_EQ(undefinedType.Parent(), nullptr);
  // Undefined has no parent, yet its common ancestor with string is string itself.
  EXPECT_EQ(CommonAncestor(&undefinedType, &Type("string")), &Type("string"));
}

// The pairs are not singular and plural of one word.
TEST(UndefinedInspectorsTest, EmptyValuesYieldNothing) {
  struct Case {
    char const* phrase;
    bool plural;
    char const* partner;
  };
  Case const cases[] = {{"null", false, "nothing"},
                        {"nothing", true, "null"},
                        {"nil", false, "nothings"},
                        {"nothings", true, "nil"}};
  for (Case const& c : cases) {
    PropertyMatch const match = Match(c.phrase, "");
    EXPECT_EQ(match.plural, c.plural) << c.phrase;
    // Both phrases of a pair must share one definition object and differ only in the plural flag.
    EXPECT_EQ(match.definition, Match(c.partner, "").definition) << c.phrase;
    EXPECT_EQ(match.definition->accessor.resultType, &Type("undefined"));
    BoundProperty property(match.definition->accessor);
    EXPECT_FALSE(property.Get<undefined>(nullptr, nullptr)) << c.phrase;
  }
  EXPECT_NE(Match("null", "").definition, Match("nil", "").definition);
  EXPECT_THROW(NoResults(), NoSuchObject);
}

TEST(UndefinedInspectorsTest, ErrorFailsWithExactlyTheAuthorsText) {
  BoundProperty error(Match("error", "string").definition->accessor);
  // Empty, accented and quoted texts must all arrive unchanged, with no escaping or added wording.
  for (std::string_view text : {std::string_view("disk is not ready"), std::string_view(""),
                                std::string_view("caf\xC3\xA9 \"quoted\"")}) {
    inspector_string const message = String(text);
    try {
      error.Get<undefined>(&message, &message);
      // Reached only if the call returns, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error for " << text;
    } catch (UserDefinedInspectionError const& e) {
      EXPECT_EQ(e.Text().AsStringView(), text);
    }
  }
}

TEST(UndefinedInspectorsTest, NothingCastToStringIsNoValue) {
  UnaryAccessor const& cast = Type("undefined").Cast(ConstData(std::string_view("string")));
  EXPECT_EQ(cast.resultType, &Type("string"));
  undefined const value;
  // The cast is declared to give a string, but running it yields an absent value, not an empty
  // string.
  EXPECT_FALSE(Apply<inspector_string>(cast, &value));
}

}  // namespace

}  // namespace undefined_inspectors_test
