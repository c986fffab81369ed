// The functions every tuple type gets from its members' types: names, the "string" cast and
// the three comparisons, with the engine's own integers and strings.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/StringExpression.h"
#include "Inspectors/Portable/Engine/Nodes/TupleExpression.h"
#include "Inspectors/Portable/Engine/TupleType.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"
#include "tests/Inspectors/Portable/InspectorCallTestSupport.h"

namespace tuple_inspectors_test {

using namespace inspector_call_test;

namespace {

// The helpers below share this registry of the engine context. The last test uses the registry of
// its fake language instead, so these helpers do not fit there.
TypeRegistry& Registry() { return GetEngineContext().GetTypeRegistry(); }

// Throws on an unknown name, so a missing type fails the test with that name in the message
// instead of through a null reference.
GuardType& Type(char const* name) {
  GuardType* const type = Registry().MutableLookup(name);
  if (!type) throw std::runtime_error(std::string("no type ") + name);
  return *type;
}

// Serves as the tail that ends a tuple type, much as a null pointer ends a chain of nodes.
GuardType& World() { return *Registry().WorldType(); }

// ( a, b ) and ( a, b, c ), as the comma operator builds them.
GuardType& TupleOf(GuardType const& a, GuardType const& b) {
  // Types are built from the tail: b is paired with World first, then a with that result. Because
  // b always gets its own tail, a tuple passed as b stays a single nested member.
  return *Registry().MutableTupleType(a, *Registry().MutableTupleType(b, World()));
}
// Gives a flat tuple of three, a with (b with (c with World)). TupleOf(a, TupleOf(b, c)) is a
// different type, whose second member is itself a tuple.
GuardType& TupleOf(GuardType const& a, GuardType const& b, GuardType const& c) {
  GuardType const& rest = *Registry().MutableTupleType(c, World());
  return *Registry().MutableTupleType(a, *Registry().MutableTupleType(b, rest));
}

// UStringRef takes a begin and an end pointer to unsigned bytes, hence the cast and the added
// size.
inspector_string String(std::string_view text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + text.size()));
}

// An empty optional becomes "(none)", so a missing result shows up as a readable mismatch and is
// never dereferenced.
std::string Text(std::optional<inspector_string> const& value) {
  return value ? std::string(value->Bytes().AsStringView()) : "(none)";
}

// A two-member tuple value laid out as the comma operator lays it out.
struct Pair {
  // The node for a points to rest, and rest holds b and a null next pointer that ends the chain.
  // Only addresses are stored, so both values must outlive the Pair.
  Pair(void const* a, void const* b) : rest{b, nullptr}, node{a, &rest} {}
  // A copied node would still point to the rest member of the object it was copied from, so
  // copying is ruled out.
  Pair(Pair const&) = delete;
  Pair& operator=(Pair const&) = delete;
  TupleNode rest;
  TupleNode node;
};

ConstData Phrase(char const* text) { return ConstData(std::string_view(text)); }

TEST(TupleInspectorsTest, TupleTypeNamesListTheMembers) {
  GuardType& integer = Type("integer");
  GuardType& string = Type("string");
  EXPECT_STREQ(TupleOf(integer, string).Name(), "( integer, string )");
  EXPECT_STREQ(TupleOf(integer, integer, integer).Name(), "( integer, integer, integer )");
  // The nested tuple keeps its own parentheses, which sets it apart from the flat three-member
  // name above.
  EXPECT_STREQ(TupleOf(integer, TupleOf(string, integer)).Name(), "( integer, ( string, integer ) )");
  // One type per pair of head and tail, and the structured name finds that same type.
  EXPECT_EQ(&TupleOf(integer, string), &TupleOf(integer, string));
  EXPECT_EQ(Registry().MutableLookup("( integer, string )"), &TupleOf(integer, string));
  GuardType const& pair = TupleOf(integer, string);
  // A tuple value takes one TupleNode for each member plus whatever World needs at the end, so two
  // nodes here.
  EXPECT_EQ(pair.ValueSize(), 2 * sizeof(TupleNode) + World().ValueSize());
  EXPECT_EQ(pair.FingerprintFunction(), nullptr);
}

TEST(TupleInspectorsTest, TheStringFormWrapsAmbiguousMembers) {
  GuardType& integerType = Type("integer");
  GuardType& stringType = Type("string");
  integer const one = 1, two = 2, three = 3;
  inspector_string const commaText = String("a, b"), spaced = String("a b"), parenthesised = String("(x)");

  Pair const stringFirst(&commaText, &one);
  UnaryAccessor const& stringFirstCast = TupleOf(stringType, integerType).Cast(Phrase("string"));
  EXPECT_EQ(stringFirstCast.resultType, &stringType);
  // The member "a, b" contains a comma and would read as two members, so it is wrapped. The
  // tuple's own string gets no parentheses around it.
  EXPECT_EQ(Text(Apply<inspector_string>(stringFirstCast, &stringFirst.node)), "( a, b ), 1");

  // "(x)" has no comma, yet it is wrapped as well, because a parenthesis in a member is also
  // ambiguous.
  Pair const wrapped(&one, &parenthesised);
  EXPECT_EQ(Text(Apply<inspector_string>(TupleOf(integerType, stringType).Cast(Phrase("string")), &wrapped.node)),
            "1, ( (x) )");

  // 1, "a b", (2, 3): the inner tuple's string is wrapped like any member with a comma.
  Pair const inner(&two, &three);
  // Each node needs the address of the next, so the chain is made from its end. The value of a
  // nested tuple is the address of its first node, here the one that holds 2.
  TupleNode const last{&inner.node, nullptr};
  TupleNode const middle{&spaced, &last};
  TupleNode const outer{&one, &middle};
  GuardType& nested = TupleOf(integerType, stringType, TupleOf(integerType, integerType));
  // Spaces alone do not call for wrapping, so "a b" stays bare, while "2, 3" becomes "( 2, 3 )".
  EXPECT_EQ(Text(Apply<inspector_string>(nested.Cast(Phrase("string")), &outer)), "1, a b, ( 2, 3 )");
}

TEST(TupleInspectorsTest, ComparisonsAreLexicographic) {
  GuardType& pair = TupleOf(Type("integer"), Type("string"));
  struct Case {
    std::uint32_t op;
    integer leftNumber;
    char const* leftText;
    integer rightNumber;
    char const* rightText;
    bool expected;
  };
  // The first member that differs decides. (2, "a") is not less than (1, "b") although "a" sorts
  // before "b", and (1, "z") is less than or equal to (2, "a") because 1 is below 2. When the
  // numbers are equal the texts decide, and full equality separates LessThan from LessThanOrEqual.
  Case const cases[] = {
      {BinaryOperatorID::Equal, 1, "a", 1, "a", true},
      {BinaryOperatorID::Equal, 1, "a", 1, "b", false},
      {BinaryOperatorID::Equal, 1, "a", 2, "a", false},
      {BinaryOperatorID::LessThan, 1, "b", 2, "a", true},
      {BinaryOperatorID::LessThan, 2, "a", 1, "b", false},
      {BinaryOperatorID::LessThan, 1, "a", 1, "b", true},
      {BinaryOperatorID::LessThan, 1, "a", 1, "a", false},
      {BinaryOperatorID::LessThanOrEqual, 1, "b", 1, "a", false},
      {BinaryOperatorID::LessThanOrEqual, 1, "a", 1, "a", true},
      {BinaryOperatorID::LessThanOrEqual, 1, "z", 2, "a", true},
      {BinaryOperatorID::LessThanOrEqual, 2, "a", 1, "z", false},
  };
  for (Case const& c : cases) {
    // These need names because the pairs keep only their addresses; temporaries would be gone
    // before the comparison runs.
    inspector_string const leftText = String(c.leftText), rightText = String(c.rightText);
    Pair const left(&c.leftNumber, &leftText), right(&c.rightNumber, &rightText);
    BinaryAccessor const& comparison = pair.BinaryOperator(c.op, pair);
    EXPECT_EQ(comparison.resultType, &Type("boolean"));
    std::optional<boolean> const result = Apply<boolean>(comparison, &left.node, &right.node);
    // Ends the test here if there is no value, since the next check dereferences the optional.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->Value(), c.expected)
        << BinaryOperatorID::Name(c.op) << " (" << c.leftNumber.Value() << ", " << c.leftText << ") (" << c.rightNumber.Value()
        << ", " << c.rightText << ")";
  }
  // Tuples get comparisons but no arithmetic, and asking for a missing operator throws instead of
  // returning an accessor.
  EXPECT_THROW(pair.BinaryOperator(BinaryOperatorID::Plus, pair), OperationNotDefined);
}

TEST(TupleInspectorsTest, ItemOfATupleTreeGivesTheMember) {
  ExpressionHolder holder;
  holder.Make<IntegerExpression>(0);
  // Root() is read while the index is the only expression made. By the end of the test it gives
  // the ItemOfExpression instead.
  Expression& index = *holder.Root();
  Expression& one = holder.Make<IntegerExpression>(1);
  Expression& text = holder.Make<StringExpression>(holder.Keep(Phrase("a")));
  // The tree mirrors the type: a WorldExpression ends the chain, and the tuple is put together
  // from its last member to its first.
  Expression& end = holder.Make<WorldExpression>();
  Expression& rest = holder.Make<TupleExpression>(text, end);
  Expression& tuple = holder.Make<TupleExpression>(one, rest);
  holder.Make<ItemOfExpression>(index, tuple, false);
  holder.Bind();
  EXPECT_STREQ(tuple.Type()->Name(), "( integer, string )");
  EXPECT_EQ(holder.Root()->Type(), &Type("integer"));
  // Items count from zero, so index 0 selects the first member, whose value is 1. Getting 0 would
  // mean that the index itself had been evaluated.
  EXPECT_EQ(expression_test::Drain(*holder.Root()).values, (std::vector<std::int64_t>{1}));
}

// The fake language's integers have no "string" cast and no comparisons.
TEST(TupleInspectorsTest, ATupleLacksWhatAMemberTypeLacks) {
  expression_test::Language language;
  GuardType& integer = language.TypeNamed("integer");
  GuardType& world = language.TypeNamed("");
  GuardType& pair = *language.Registry().MutableTupleType(integer, *language.Registry().MutableTupleType(integer, world));
  // The member type has no cast to build on, so the tuple's range of casts is empty, and the
  // lookup below throws.
  EXPECT_EQ(pair.Casts().begin, pair.Casts().end);
  EXPECT_THROW(pair.Cast(Phrase("string")), OperationNotDefined);
  // The same operator works on the engine's integer and string pair above, so what a tuple
  // supports depends on its members and not on the tuple form itself.
  EXPECT_THROW(pair.BinaryOperator(BinaryOperatorID::Equal, pair), OperationNotDefined);
}

}  // namespace

}  // namespace tuple_inspectors_test
