// Casts and implicit conversions: skipped and failed values, destruction of the values they
// construct, binding errors and structural fingerprints.

#include <gtest/gtest.h>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"

namespace cast_expression_test {

namespace {

using namespace expression_test;
using E = Expression;
using Values = std::vector<Int>;

// Each test fills language.numbers and then reads it through a cast or conversion node.
class CastTest : public ExpressionTest {
 protected:
  // numbers as NAME
  template <typename Node = CastExpression>
  Node& NumbersAs(char const* name) {
    // Builds the property of the world first, then the node under test on top of it. Node is a
    // template parameter so that casts and implicit conversions share these steps.
    PropertyExpression& numbers =
        Make<PropertyExpression>(Phrase("numbers"), nullptr, &Make<WorldExpression>());
    Node& node = Make<Node>(numbers, Phrase(name));
    // The cast name is looked up here, so an unknown name throws out of NumbersAs before a node is
    // returned.
    holder.Bind();
    return node;
  }
};

TEST_F(CastTest, ACastSkipsValuesThatYieldNothingAndAConversionFailsOnThem) {
  language.numbers.values = {1, 2, 3, 4};
  CastExpression& cast = NumbersAs("even");
  EXPECT_TRUE(cast.Plural());
  Drained const skipped = Drain(cast);
  EXPECT_EQ(skipped.values, (Values{2, 4}));
  EXPECT_EQ(skipped.code, E::NoError);
  // All four numbers went through the cast, although only 2 and 4 came out.
  EXPECT_EQ(language.even.calls, 4);

  holder.Clear();
  ImplicitConversion& conversion = NumbersAs<ImplicitConversion>("even");
  // The very first number, 1, does not convert, so the stream fails before 2 could be delivered.
  Drained const failed = Drain(conversion);
  EXPECT_EQ(failed.values, Values{});
  EXPECT_EQ(failed.code, E::NotConverted);
  // After the failure the operand must not be left holding the value that did not convert.
  EXPECT_FALSE(conversion.Operand().HasValue());
}

// NotConverted needs a value that fails to convert. With no numbers at all the stream simply ends.
TEST_F(CastTest, AConversionOfAnEmptyStreamIsEmpty) {
  Drained const drained = Drain(NumbersAs<ImplicitConversion>("even"));
  EXPECT_EQ(drained.values, Values{});
  EXPECT_EQ(drained.code, E::NoError);
}

TEST_F(CastTest, ConstructedValuesAreDestroyedWhenTheStreamMovesOnOrStops) {
  language.numbers.values = {2, 4, 6};
  CastExpression& cast = NumbersAs("counted");
  EXPECT_EQ(Drain(cast).values, (Values{2, 4, 6}));
  // One destruction for each of the three values drained. The guard below then makes a fourth and
  // stops on it, which takes the counter to 4.
  EXPECT_EQ(g_valuesDestroyed, 3);
  TentativeValue guard(cast);
  ASSERT_EQ(guard.GetFirst(), E::NoError);
  EXPECT_EQ(guard.Stop(), E::NoError);
  EXPECT_EQ(g_valuesDestroyed, 4);
  EXPECT_TRUE(cast.StateIsValid());
}

TEST_F(CastTest, AnUnknownCastFailsAtBindingWithItsName) {
  try {
    NumbersAs("no such cast");
    FAIL() << "no exception";
  } catch (OperationNotDefined const& e) {
    EXPECT_EQ(registry_test::Text(e.Name()), "no such cast");
  }
}

TEST_F(CastTest, StructuralFingerprintsAddTheCastThenItsOperand) {
  language.numbers.values = {1, 2};
  CastExpression& cast = NumbersAs("copy");
  ASSERT_TRUE(cast.Fingerprintable());
  EXPECT_TRUE(cast.DependencyOnItKnown());
  Fingerprinter made;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  TentativeValue guard(cast);
  ASSERT_EQ(guard.GetFirst(made, writer), E::NoError);
  ASSERT_EQ(guard.Stop(made, writer), E::NoError);
  // The earlier 7 is scaled by 17 before the later 7 is added, which makes 126.
  EXPECT_EQ(made.Sum(), 7u * 17u + 7u);
  Fingerprinter again;
  std::uint32_t path = 1;
  // A new path, not the word written above: this fingerprint follows from the structure of the
  // tree and needs no record of the evaluation.
  EvaluationPathReader reader(path);
  EXPECT_EQ(cast.Fingerprint(again, reader), E::NoError);
  EXPECT_EQ(again.Sum(), made.Sum());
  // The one call belongs to GetFirst. Neither the stop nor the replay ran the cast.
  EXPECT_EQ(language.copy.calls, 1);
}

}  // namespace

}  // namespace cast_expression_test
