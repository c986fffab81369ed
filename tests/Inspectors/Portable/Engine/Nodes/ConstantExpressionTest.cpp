// Literal and world nodes, and the display names of every node class of this family.

#include <gtest/gtest.h>

#include <string>

#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ComputedPropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/StringExpression.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"

namespace constant_expression_test {

namespace {

using namespace expression_test;
using E = Expression;

class ConstantTest : public ExpressionTest {};

TEST_F(ConstantTest, EachLiteralHasItsTypeAndOneValueOrNone) {
  // Too wide for a 64-bit literal, so it is given as text.
  int128 const large(std::string("7fffffffffffffffffffffffffffffff"));
  struct Case {
    Expression* node;
    char const* type;
    // The address that Value must return, or null for a node without a value. Comparing addresses
    // shows that a node hands out its stored literal and not a copy.
    void const* value;
  };
  // These three are named because the table needs the addresses of their literals.
  IntegerExpression& integer = Make<IntegerExpression>(INT64_MAX);
  LargeIntegerExpression& big = Make<LargeIntegerExpression>(large);
  StringExpression& text = Make<StringExpression>(Bytes("abc"));
  Case const cases[] = {
      {&integer, "integer", &integer.Literal()},
      {&big, "large integer", &big.Literal()},
      {&Make<NoIntegerExpression>(), "integer", nullptr},
      {&text, "string", &text.Literal()},
      {&Make<WorldExpression>(), "", &WorldExpression::theWorld},
  };
  for (Case const& c : cases) {
    // Each node is a tree of its own here and is bound directly. The null referent is enough,
    // since none of them refers to `it`.
    c.node->Bind(nullptr, holder.Arena());
    EXPECT_EQ(std::string(c.node->Type()->Name()), c.type);
    EXPECT_FALSE(c.node->Plural());
    EXPECT_EQ(c.node->GetFirst(), E::NoError);
    EXPECT_EQ(c.node->Value(), c.value) << c.type;
    // Running past the only value is no error; it just leaves the node empty. For the node without
    // a value nothing changes.
    EXPECT_EQ(c.node->GetNext(), E::NoError);
    EXPECT_FALSE(c.node->HasValue());
    EXPECT_TRUE(c.node->Fingerprintable());
    EXPECT_TRUE(c.node->DependencyOnItKnown());
    EXPECT_TRUE(c.node->GetLeaf().empty());
  }
  EXPECT_EQ(text.Literal().Bytes().AsStringView(), "abc");
  // In the loop this kind of node reported NoError and a null value from GetFirst. Read to the end
  // as a singular stream, the missing value becomes NoValue.
  EXPECT_EQ(Drain(Make<NoIntegerExpression>()).code, E::NoValue);
}

TEST_F(ConstantTest, ConstantsAddNothingToAFingerprint) {
  IntegerExpression& literal = Make<IntegerExpression>(5);
  literal.Bind(nullptr, holder.Arena());
  // The same fingerprinter serves the evaluation and the replay, so a contribution from either
  // would show in the final sum.
  Fingerprinter fingerprinter;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  EXPECT_EQ(literal.GetFirstWithFingerprint(fingerprinter, writer), E::NoError);
  EXPECT_EQ(IntegerOf(literal.Value()), 5);
  EXPECT_EQ(literal.StopWithFingerprint(fingerprinter, writer), E::NoError);
  std::uint32_t path = 1;
  EvaluationPathReader reader(path);
  EXPECT_EQ(literal.Fingerprint(fingerprinter, reader), E::NoError);
  EXPECT_EQ(fingerprinter.Sum(), 0u);
  EXPECT_EQ(fingerprinter.DependencyMask(), 0u);
}

TEST_F(ConstantTest, TheWorldPassesTheReferentItWasBoundWith) {
  IntegerExpression& referent = Make<IntegerExpression>(1);
  WorldExpression& world = Make<WorldExpression>();
  // Binds the world with an explicit referent, as an enclosing node would. It must hand on that
  // very node and not itself.
  world.Bind(&referent, holder.Arena());
  EXPECT_EQ(world.ReferentForIt(), &referent);
  // A literal, in contrast, is its own referent, and needs no binding to say so.
  EXPECT_EQ(referent.ReferentForIt(), &referent);
}

TEST_F(ConstantTest, EveryNodeClassHasItsDisplayName) {
  // Nothing in this test is bound or evaluated, so one integer can be the operand of several
  // nodes.
  IntegerExpression& one = Make<IntegerExpression>(1);
  // The display name is a text of its own and need not match the class: UnaryOperatorExpression
  // answers "UnaryExpression".
  std::pair<Expression*, char const*> const cases[] = {
      {&Make<PropertyExpression>(Phrase("numbers"), nullptr, &one), "PropertyExpression"},
      {&Make<ComputedPropertyExpression>(one, one, false), "ComputedPropertyExpression"},
      {&Make<CastExpression>(one, Phrase("copy")), "CastExpression"},
      {&Make<ImplicitConversion>(one, Phrase("copy")), "ImplicitConversion"},
      {&Make<UnaryOperatorExpression>(UnaryOperatorID::Minus, one), "UnaryExpression"},
      {&Make<BinaryOperatorExpression>(one, BinaryOperatorID::Plus, one), "BinaryOperatorExpression"},
      {&one, "IntegerExpression"},
      {&Make<LargeIntegerExpression>(int128(1)), "LargeIntegerExpression"},
      {&Make<NoIntegerExpression>(), "NoIntegerExpression"},
      {&Make<StringExpression>(Bytes("")), "StringExpression"},
      {&Make<WorldExpression>(), "WorldExpression"},
  };
  // Compares the characters; the names are C strings, and equal text may lie at different
  // addresses.
  for (auto [node, name] : cases) EXPECT_STREQ(node->GetExpressionName(), name);
}

}  // namespace

}  // namespace constant_expression_test
