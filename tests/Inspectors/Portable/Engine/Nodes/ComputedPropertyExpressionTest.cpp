// Computed properties: the nested loop over object and computed values, `it` as the object's
// current value, codes from either operand, and the fingerprint modes that depend on whether the
// computed expression declares its dependency on `it`.

#include <gtest/gtest.h>

#include "Inspectors/Portable/Engine/Nodes/ComputedPropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ItExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"

namespace computed_property_expression_test {

namespace {

using namespace expression_test;
using E = Expression;
using Values = std::vector<Int>;

// Tests fill the lists in language, build the nested expression with OfEachNumber and then drain
// it or step through it with a guard.
class ComputedPropertyTest : public ExpressionTest {
 protected:
  // ( PHRASE of it ) of numbers
  ComputedPropertyExpression& OfEachNumber(char const* phrase) {
    PropertyExpression& numbers = Global("numbers");
    // Nothing ties `it` to the numbers at this point. That happens when the finished tree is
    // bound, so Bind has to come last.
    PropertyExpression& computed = Of(phrase, Make<ItExpression>());
    ComputedPropertyExpression& node = Make<ComputedPropertyExpression>(computed, numbers, false);
    holder.Bind();
    return node;
  }
};

TEST_F(ComputedPropertyTest, ItDenotesEachObjectValueInTurn) {
  language.numbers.values = {1, 2, 3};
  language.multiples.values = {10, 20};
  ComputedPropertyExpression& node = OfEachNumber("multiples");
  EXPECT_TRUE(node.Plural());
  // The computed expression is the inner loop: object 1 gives 10 + 1 and 20 + 1, then object 2
  // gives 12 and 22, then object 3 gives 13 and 23.
  EXPECT_EQ(Drain(node).values, (Values{11, 21, 12, 22, 13, 23}));
  EXPECT_TRUE(node.StateIsValid());
}

TEST_F(ComputedPropertyTest, StoppingAsksNeitherOperandForMore) {
  language.numbers.values = {1, 2, 3};
  language.multiples.values = {10, 20};
  ComputedPropertyExpression& node = OfEachNumber("multiples");
  TentativeValue guard(node);
  ASSERT_EQ(guard.GetFirst(), E::NoError);
  EXPECT_EQ(guard.Stop(), E::NoError);
  // Both streams had more to give after the first value. The counters at 0 show that stopping
  // released them without moving either one on.
  EXPECT_EQ(language.multiples.nextMiddle, 0);
  EXPECT_EQ(language.numbers.nextMiddle, 0);
  EXPECT_FALSE(node.HasValue());
}

// A computed expression that is singular owes a value for each object. The one missing for 2 is an
// error that ends the stream; it is not skipped in favour of 3.
TEST_F(ComputedPropertyTest, ASingularComputedExpressionWithoutValueEndsTheStream) {
  language.numbers.values = {1, 2, 3};
  language.doubles.failFor = {2};
  Drained const drained = Drain(OfEachNumber("double"));
  EXPECT_EQ(drained.values, (Values{1}));
  EXPECT_EQ(drained.code, E::NoValue);
  // One step, from object 1 to object 2. Object 3 was never asked for.
  EXPECT_EQ(language.numbers.nextMiddle, 1);
}

TEST_F(ComputedPropertyTest, ADeclaredDependencyOnItIsFingerprintedWithoutEvaluatingTheComputedExpression) {
  language.numbers.values = {1, 2};
  ComputedPropertyExpression& node = OfEachNumber("double");
  ASSERT_TRUE(node.Fingerprintable());
  Fingerprinter made;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  TentativeValue guard(node);
  ASSERT_EQ(guard.GetFirst(made, writer), E::NoError);
  while (node.HasValue()) ASSERT_EQ(guard.GetNext(made, writer), E::NoError);
  // The computed property's function once, then the object's.
  EXPECT_EQ(g_accessorFingerprints, 2);
  // The sum has one contribution from each property and does not grow with the number of objects,
  // although two were read.
  EXPECT_EQ(made.Sum(), 7u * 17u + 7u);
  EXPECT_EQ(made.DependencyMask(), 0u);

  // Taken after the evaluation, so that an unchanged total at the end proves the replay started
  // neither property.
  int const calls = language.doubles.firstMiddle + language.numbers.firstMiddle;
  Fingerprinter again;
  std::uint32_t path = 1;
  EvaluationPathReader reader(path);
  EXPECT_EQ(node.Fingerprint(again, reader), E::NoError);
  EXPECT_EQ(again.Sum(), made.Sum());
  EXPECT_EQ(language.doubles.firstMiddle + language.numbers.firstMiddle, calls);
}

TEST_F(ComputedPropertyTest, AnUndeclaredDependencyOnItFingerprintsTheComputedValuesPerObjectValue) {
  // Has to exist before the tree is built, because the phrases must resolve to this language: the
  // expected values below come from its lists.
  Language plain(nullptr);
  plain.numbers.values = {1, 2};
  plain.multiples.values = {10, 20};
  ComputedPropertyExpression& node = OfEachNumber("multiples");
  ASSERT_TRUE(node.Fingerprintable());
  // This is what selects the other mode: the structure does not tell how the result depends on
  // `it`, so the values themselves are fingerprinted.
  EXPECT_FALSE(node.DependencyOnItKnown());
  Fingerprinter expected;
  // The values in the order of the nested loop, 1 + 10, 1 + 20, 2 + 10 and 2 + 20. Another order
  // would not have to give the same sum.
  for (Int value : {Int(11), Int(21), Int(12), Int(22)}) FingerprintInteger(expected, &value);

  Fingerprinter made;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  TentativeValue guard(node);
  ASSERT_EQ(guard.GetFirst(made, writer), E::NoError);
  while (node.HasValue()) ASSERT_EQ(guard.GetNext(made, writer), E::NoError);
  EXPECT_EQ(made.Sum(), expected.Sum());

  Fingerprinter again;
  std::uint32_t path = 1;
  EvaluationPathReader reader(path);
  // The sum is made of values and the path is new, so the replay has to produce the values again.
  // The declared case above gets by without that.
  EXPECT_EQ(node.Fingerprint(again, reader), E::NoError);
  EXPECT_EQ(again.Sum(), expected.Sum());
  // Fingerprinting values leaves this bit in the mask, whereas the structural fingerprint of the
  // declared case leaves the mask at 0.
  EXPECT_EQ(again.DependencyMask(), Fingerprinter::kByteDataBit);
}

}  // namespace

}  // namespace computed_property_expression_test
