// Unary and binary operators: singular operands only, "no value" from a getter, codes from the
// operands, and the separator between the operands' fingerprint contributions.

#include <gtest/gtest.h>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"

namespace operator_expression_test {

namespace {

using namespace expression_test;
using E = Expression;
using Values = std::vector<Int>;

// Builds small trees over the shared test language. The node made last is the root, so operands
// have to be made before the operator that uses them.
class OperatorTest : public ExpressionTest {
 protected:
  // Binds at once, so the node can be evaluated on return. The operands are already made by then,
  // as arguments are evaluated before the call.
  BinaryOperatorExpression& Binary(Expression& left, std::uint32_t id, Expression& right) {
    BinaryOperatorExpression& node = Make<BinaryOperatorExpression>(left, id, right);
    holder.Bind();
    return node;
  }
  IntegerExpression& Literal(Int value) { return Make<IntegerExpression>(value); }
  // Makes a property of the world without an index. The phrase is not looked up until the holder
  // is bound.
  PropertyExpression& Global(char const* phrase) {
    return Make<PropertyExpression>(Phrase(phrase), nullptr, &Make<WorldExpression>());
  }
};

TEST_F(OperatorTest, BinaryOperatorsComputeOneValueAndReleaseTheirOperands) {
  BinaryOperatorExpression& node = Binary(Literal(7), BinaryOperatorID::Divide, Literal(2));
  EXPECT_FALSE(node.Plural());
  Drained const drained = Drain(node);
  // Integer division drops the remainder: 7 / 2 gives 3. Draining to the end must also leave both
  // operands without a value.
  EXPECT_EQ(drained.values, (Values{3}));
  EXPECT_EQ(drained.code, E::NoError);
  EXPECT_FALSE(node.Left().HasValue());
  EXPECT_FALSE(node.Right().HasValue());
  EXPECT_TRUE(node.StateIsValid());
}

TEST_F(OperatorTest, AGetterWithoutValueGivesASingularConsumerNoValueCode) {
  // Division by zero makes the getter report no value. As the operator is singular, that ends in
  // the NoValue code rather than in an empty but successful result.
  Drained const drained = Drain(Binary(Literal(6), BinaryOperatorID::Divide, Literal(0)));
  EXPECT_EQ(drained.values, Values{});
  EXPECT_EQ(drained.code, E::NoValue);
  EXPECT_THROW(E::ThrowError(drained.code), ArgumentDoesNotExist);
}

// The right operand is scripted so that its calls can be counted: neither it nor the plus getter
// may run once the left has nothing to give.
TEST_F(OperatorTest, ALeftOperandWithoutValueEndsBeforeTheRightIsAsked) {
  ScriptedExpression& right = Make<ScriptedExpression>(Values{1}, false);
  BinaryOperatorExpression& node = Binary(Make<NoIntegerExpression>(), BinaryOperatorID::Plus, right);
  EXPECT_EQ(node.GetFirst(), E::NoValue);
  EXPECT_EQ(right.firstCalls, 0);
  EXPECT_EQ(language.plus.calls, 0);
}

TEST_F(OperatorTest, ASecondOperandValueShowsWhenTheOperatorMovesOn) {
  // The singular phrase stands on 5 first, so 5 + 1 gives 6 without an error. The extra 6 in the
  // list comes to light when GetNext moves the operand on, and by then a caller has already seen a
  // value.
  language.numbers.values = {5, 6};
  PropertyExpression& number = Make<PropertyExpression>(Phrase("number"), nullptr, &Make<WorldExpression>());
  BinaryOperatorExpression& node = Binary(number, BinaryOperatorID::Plus, Literal(1));
  ASSERT_EQ(node.GetFirst(), E::NoError);
  EXPECT_EQ(IntegerOf(node.Value()), 6);
  EXPECT_EQ(node.GetNext(), E::NotUnique);
  // The error return must release the operator and its operand just as a normal end does.
  EXPECT_FALSE(node.HasValue());
  EXPECT_FALSE(number.HasValue());
}

TEST_F(OperatorTest, PluralOperandsFailAtBinding) {
  enum Where { UnaryOperand, LeftOperand, RightOperand };
  for (Where where : {UnaryOperand, LeftOperand, RightOperand}) {
    // Each pass needs fresh nodes, since Clear destroys the earlier ones. One of the three
    // conditions then makes the operator, which becomes the root as the last node made.
    holder.Clear();
    Expression& plural = Global("numbers");
    Expression& singular = Literal(1);
    if (where == UnaryOperand) Make<UnaryOperatorExpression>(UnaryOperatorID::Minus, plural);
    if (where == LeftOperand) Make<BinaryOperatorExpression>(plural, BinaryOperatorID::Plus, singular);
    if (where == RightOperand) Make<BinaryOperatorExpression>(singular, BinaryOperatorID::Plus, plural);
    EXPECT_THROW(holder.Bind(), SingularExpressionRequired) << where;
  }
}

TEST_F(OperatorTest, AnOperatorTheTypeDoesNotHaveFailsAtBinding) {
  // The cast turns the integer into a boolean, a type for which unary minus is not defined. Making
  // the node succeeds; the lookup fails in Bind.
  CastExpression& boolean = Make<CastExpression>(Literal(1), Phrase("nonzero"));
  Make<UnaryOperatorExpression>(UnaryOperatorID::Minus, boolean);
  EXPECT_THROW(holder.Bind(), OperationNotDefined);
}

TEST_F(OperatorTest, UnaryMinusNegatesItsOperand) {
  UnaryOperatorExpression& node = Make<UnaryOperatorExpression>(UnaryOperatorID::Minus, Literal(4));
  holder.Bind();
  EXPECT_STREQ(node.GetExpressionName(), "UnaryExpression");
  EXPECT_EQ(Drain(node).values, (Values{-4}));
}

// A parent releases an operator over settled operands by DropSettled instead of a stop: the
// operator's value, every operand value beneath it and the arena memory their inspectors took
// all go, as a stop would have left them.
TEST_F(OperatorTest, SettledOperatorsDropEveryValueBeneathThem) {
  // Makes the getter take arena memory for its value, so that the free pointer shows whether that
  // memory was given back.
  language.doubles.allocate = 64;
  enum Form { Unary, Binary };
  for (Form form : {Unary, Binary}) {
    holder.Clear();
    PropertyExpression& doubled = Of("double", Literal(3));
    Expression& left = Literal(1);
    // The two branches have different node types, so one is cast to the common base to give the
    // conditional a single type.
    Expression& node =
        form == Unary
            ? static_cast<Expression&>(Make<UnaryOperatorExpression>(UnaryOperatorID::Minus, doubled))
            : Make<BinaryOperatorExpression>(left, BinaryOperatorID::Plus, doubled);
    holder.Bind();
    // DropSettled is meant for nodes that report Settled, so this has to hold before it is called
    // below.
    ASSERT_TRUE(node.Settled()) << form;
    void* const before = holder.Arena().FreePointer();
    ASSERT_EQ(node.GetFirst(), E::NoError) << form;
    // The "double" phrase yields 3 for 3 in this language, hence -3 for the unary form and 1 + 3 =
    // 4 for the binary one.
    EXPECT_EQ(IntegerOf(node.Value()), form == Unary ? -3 : 4) << form;
    EXPECT_NE(holder.Arena().FreePointer(), before) << form;
    node.DropSettled();
    EXPECT_FALSE(node.HasValue()) << form;
    EXPECT_FALSE(doubled.HasValue()) << form;
    EXPECT_FALSE(left.HasValue()) << form;
    // The pointer must return exactly to its mark; anything higher would mean that a dropped value
    // still holds arena memory.
    EXPECT_EQ(holder.Arena().FreePointer(), before) << form;
    EXPECT_TRUE(node.StateIsValid()) << form;
  }
}

TEST_F(OperatorTest, FingerprintsSeparateTheOperandsWithFortyThree) {
  BinaryOperatorExpression& node = Binary(Literal(1), BinaryOperatorID::Plus, Literal(2));
  ASSERT_TRUE(node.Fingerprintable());
  Fingerprinter made;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  TentativeValue guard(node);
  ASSERT_EQ(guard.GetFirst(made, writer), E::NoError);
  EXPECT_EQ(IntegerOf(node.Value()), 3);
  ASSERT_EQ(guard.GetNext(made, writer), E::NoError);
  // The running sum is multiplied by 17 before the next term is added: first 7, then 43, so 7 * 17
  // + 43 = 162.
  EXPECT_EQ(made.Sum(), 7u * 17u + 43u);
  Fingerprinter again;
  std::uint32_t path = 1;
  EvaluationPathReader reader(path);
  EXPECT_EQ(node.Fingerprint(again, reader), E::NoError);
  EXPECT_EQ(again.Sum(), made.Sum());
  // Still the one call from the evaluation above, so Fingerprint worked from the path without
  // computing 1 + 2 again.
  EXPECT_EQ(language.plus.calls, 1);
}

}  // namespace

}  // namespace operator_expression_test
