// Tuple nodes over hand-built trees: the comma operator's combinations and codes, "item n of"
// and its bind-time checks, and the implicit conversion of tuple members.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/TupleExpression.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"

namespace tuple_expression_test {

namespace {

using namespace expression_test;
using E = Expression;
using Pairs = std::vector<std::pair<Int, Int>>;

// Builds small expression trees in the holder inherited from ExpressionTest, binds them, and steps
// through their values to compare them and the final code with what is expected. Each test follows
// the same order: make the nodes, bind, then evaluate through a TentativeValue, with
// holder.Clear() before a second tree. Node references made before binding stay in use afterwards,
// except that a tuple conversion may put a new root in the holder. The conversion tests reuse
// these helpers through a derived fixture.
class TupleTest : public ExpressionTest {
 protected:
  // With isPlural false the node may still be given several values, or none, which is how the
  // tests provoke NotUnique and NoValue.
  ScriptedExpression& Script(std::vector<Int> values, bool isPlural = true) {
    return Make<ScriptedExpression>(std::move(values), isPlural);
  }
  // (a, b), ended with the world as the tree builder ends every comma list.
  TupleExpression& Pair(Expression& a, Expression& b) {
    // Nodes take their operands by reference, so the list is built from its end: the world, then
    // (b, world), then (a, (b, world)).
    Expression& end = Make<WorldExpression>();
    Expression& rest = Make<TupleExpression>(b, end);
    return Make<TupleExpression>(a, rest);
  }
  // The index is always an integer literal here; a test that needs another kind of index makes the
  // ItemOfExpression itself.
  ItemOfExpression& Item(Int n, Expression& tuple, bool itemsForm = false) {
    return Make<ItemOfExpression>(Make<IntegerExpression>(n), tuple, itemsForm);
  }
  Expression& Bound() {
    holder.Bind();
    return *holder.Root();
  }

  struct DrainedPairs {
    Pairs values;
    E::Error code = E::NoError;
  };
  // The node's values must be tuples of at least two integers, because the cast below is
  // unchecked. An error code ends the loop but keeps the pairs read before it, so a test can check
  // both; running out of values leaves NoError.
  static DrainedPairs DrainPairs(Expression& node) {
    DrainedPairs drained;
    TentativeValue guard(node);
    drained.code = guard.GetFirst();
    while (drained.code == E::NoError && node.HasValue()) {
      auto const& tuple = *static_cast<TupleNode const*>(node.Value());
      // The members are copied out as integers before GetNext moves the tuple on.
      drained.values.emplace_back(IntegerOf(TupleItem(0, tuple)), IntegerOf(TupleItem(1, tuple)));
      drained.code = guard.GetNext();
    }
    return drained;
  }
};

TEST_F(TupleTest, TwoHeadValuesAndThreeTailValuesGiveSixTuplesHeadMajor) {
  Expression& tuple = Pair(Script({1, 2}), Script({10, 20, 30}));
  Bound();
  // The world that ends the list does not appear in the type's name.
  EXPECT_STREQ(tuple.Type()->Name(), "( integer, integer )");
  EXPECT_TRUE(tuple.Plural());
  DrainedPairs const drained = DrainPairs(tuple);
  EXPECT_EQ(drained.code, E::NoError);
  EXPECT_EQ(drained.values, (Pairs{{1, 10}, {1, 20}, {1, 30}, {2, 10}, {2, 20}, {2, 30}}));
  EXPECT_TRUE(tuple.StateIsValid());
}

TEST_F(TupleTest, CombinationsAndCodes) {
  struct Case {
    char const* name;
    std::vector<Int> head;
    bool headPlural;
    std::vector<Int> tail;
    bool tailPlural;
    Pairs values;
    E::Error code;
  };
  // An empty plural operand just gives no tuples, while a singular one without a value is NoValue.
  // A surplus value shows only on the step after a good tuple: with head {1} and singular tail {2,
  // 3}, (1, 2) comes out first, then reaching 3 gives NotUnique.
  Case const cases[] = {
      {"empty head", {}, true, {1, 2}, true, {}, E::NoError},
      {"empty tail", {1, 2}, true, {}, true, {}, E::NoError},
      {"both singular", {1}, false, {2}, false, {{1, 2}}, E::NoError},
      {"singular head without value", {}, false, {2}, true, {}, E::NoValue},
      {"singular tail without value", {1}, true, {}, false, {}, E::NoValue},
      {"second value of a singular tail", {1}, true, {2, 3}, false, {{1, 2}}, E::NotUnique},
      {"second value of a singular head", {1, 2}, false, {3}, true, {{1, 3}}, E::NotUnique},
  };
  for (Case const& c : cases) {
    holder.Clear();
    Expression& tuple = Pair(Script(c.head, c.headPlural), Script(c.tail, c.tailPlural));
    Bound();
    // One plural operand is enough to make the tuple plural.
    EXPECT_EQ(tuple.Plural(), c.headPlural || c.tailPlural) << c.name;
    DrainedPairs const drained = DrainPairs(tuple);
    EXPECT_EQ(drained.values, c.values) << c.name;
    EXPECT_EQ(drained.code, c.code) << c.name;
  }
}

TEST_F(TupleTest, StoppingReleasesBothOperands) {
  ScriptedExpression& head = Script({1, 2});
  ScriptedExpression& tail = Script({10, 20});
  Expression& tuple = Pair(head, tail);
  Bound();
  TentativeValue guard(tuple);
  ASSERT_EQ(guard.GetFirst(), E::NoError);
  ASSERT_TRUE(tuple.HasValue());
  // Stopped at (1, 10), with values left in both operands, the tuple must pass the stop on to each
  // of them exactly once.
  EXPECT_EQ(guard.Stop(), E::NoError);
  EXPECT_FALSE(tuple.HasValue());
  EXPECT_EQ(head.stopCalls, 1);
  EXPECT_EQ(tail.stopCalls, 1);
  EXPECT_TRUE(tuple.StateIsValid());
}

TEST_F(TupleTest, TheFingerprintFormsDriveBothOperands) {
  language.numbers.values = {5, 6};
  Expression& number = Make<PropertyExpression>(Phrase("numbers"), nullptr, &Make<WorldExpression>());
  Expression& tuple = Pair(Make<IntegerExpression>(1), number);
  Bound();
  EXPECT_TRUE(tuple.Fingerprintable());
  Fingerprinter fingerprinter;
  std::uint32_t word = 0;
  EvaluationPathWriter writer(word);
  TentativeValue guard(tuple);
  ASSERT_EQ(guard.GetFirst(fingerprinter, writer), E::NoError);
  Pairs values;
  while (tuple.HasValue()) {
    auto const& node = *static_cast<TupleNode const*>(tuple.Value());
    values.emplace_back(IntegerOf(node.head), IntegerOf(TupleItem(1, node)));
    // The fatal assertion leaves the test on an error code, so the loop cannot go on after a
    // failed step.
    ASSERT_EQ(guard.GetNext(fingerprinter, writer), E::NoError);
  }
  EXPECT_EQ(values, (Pairs{{1, 5}, {1, 6}}));
  // The pairs would be the same without fingerprinting, so this counter is what checks that the
  // property was fingerprinted.
  EXPECT_GT(g_accessorFingerprints, 0);
}

TEST_F(TupleTest, ItemNumbersCountFromZero) {
  for (Int n : {0, 1}) {
    holder.Clear();
    Expression& item = Item(n, Pair(Make<IntegerExpression>(7), Make<IntegerExpression>(8)));
    Bound();
    EXPECT_FALSE(item.Plural());
    EXPECT_STREQ(item.Type()->Name(), "integer");
    // The members are 7 and 8, so item n is 7 + n.
    EXPECT_EQ(Drain(item).values, (std::vector<Int>{7 + n}));
  }
}

TEST_F(TupleTest, ItemBeyondTheLastMemberFailsAtBindTimeWithTheIndex) {
  // 2 is the first number past the members, where the closing world sits. 4294967296 is 2 to the
  // 32nd: cut to 32 bits it would become 0, a valid index, so the full number must be compared and
  // reported.
  for (Int n : {Int{2}, Int{3}, Int{4294967296}}) {
    holder.Clear();
    Item(n, Pair(Make<IntegerExpression>(1), Make<IntegerExpression>(2)));
    try {
      holder.Bind();
      ADD_FAILURE() << n;
    } catch (TupleIndexOutOfRange const& error) {
      EXPECT_EQ(error.Index(), std::uint64_t(n));
    }
  }
  holder.Clear();
  // A plain integer is not a tuple, so even item 0 is out of range.
  Item(0, Make<IntegerExpression>(1));
  EXPECT_THROW(holder.Bind(), TupleIndexOutOfRange);
}

TEST_F(TupleTest, AComputedIndexIsRefused) {
  // The sum is 1, which would be a valid index; it is refused because it is not a literal.
  Expression& sum =
      Make<BinaryOperatorExpression>(Make<IntegerExpression>(0), BinaryOperatorID::Plus, Make<IntegerExpression>(1));
  Make<ItemOfExpression>(sum, Pair(Make<IntegerExpression>(1), Make<IntegerExpression>(2)), false);
  EXPECT_THROW(holder.Bind(), TupleIndexNotAnIntegerLiteral);
}

TEST_F(TupleTest, TheItemFormOverPluralTuplesIsSingularTheItemsFormIsNot) {
  Expression& item = Item(1, Pair(Script({1, 2}), Script({10, 20})));
  Bound();
  EXPECT_FALSE(item.Plural());
  Drained const one = Drain(item);
  // The tuples run (1, 10), (1, 20), (2, 10), (2, 20), so item 1 gives 10 and the next tuple makes
  // the singular form NotUnique.
  EXPECT_EQ(one.values, (std::vector<Int>{10}));
  EXPECT_EQ(one.code, E::NotUnique);

  holder.Clear();
  Expression& items = Item(0, Pair(Script({1, 2}), Script({10, 20})), true);
  Bound();
  EXPECT_TRUE(items.Plural());
  Drained const all = Drain(items);
  // Each head value appears once per tail value; duplicates are kept.
  EXPECT_EQ(all.values, (std::vector<Int>{1, 1, 2, 2}));
  EXPECT_EQ(all.code, E::NoError);
}

class TupleConversionTest : public TupleTest {
 protected:
  // Coerces the bound root's members to "counted" unless they are (the world always is).
  void CoerceToCounted(char const* cast = "counted") {
    GuardType const* const targets[] = {&language.TypeNamed("counted"), &language.TypeNamed("")};
    // Only the cast's name varies between callers; the wanted type stays "counted", so a cast that
    // gives another type can be tried.
    holder.CoerceTuple(targets, language.TypeNamed("counted"), Bytes(cast));
  }
};

TEST_F(TupleConversionTest, MembersAreCastAndTheTupleRebuilt) {
  Expression& tuple = Pair(Script({2, 4}), Make<IntegerExpression>(6));
  Bound();
  CoerceToCounted();
  // The root has to be read again after the coercion, since the conversion node takes the old
  // tuple's place.
  Expression& root = *holder.Root();
  ASSERT_NE(&root, &tuple);
  EXPECT_STREQ(root.GetExpressionName(), "ImplicitTupleConversion");
  EXPECT_STREQ(root.Type()->Name(), "( counted, counted )");
  EXPECT_TRUE(root.Plural());
  DrainedPairs const drained = DrainPairs(root);
  EXPECT_EQ(drained.values, (Pairs{{2, 6}, {4, 6}}));
  EXPECT_EQ(drained.code, E::NoError);
  // Two tuples of two members make four casts: the tail's 6 is cast again for the second tuple.
  // Each converted value is also destroyed once.
  EXPECT_EQ(language.countedCast.calls, 4);
  EXPECT_EQ(g_valuesDestroyed, 4);
}

TEST_F(TupleConversionTest, AMemberThatDoesNotConvertEndsTheStream) {
  Pair(Script({2, 3}), Make<IntegerExpression>(6));
  Bound();
  CoerceToCounted();
  Expression& root = *holder.Root();
  TentativeValue guard(root);
  ASSERT_EQ(guard.GetFirst(), E::NoError);
  EXPECT_THROW(guard.GetNext(), ValueNotConverted);
  EXPECT_FALSE(root.HasValue());
  // These are the converted 2 and 6 of the first tuple; the failed step on 3 adds none.
  EXPECT_EQ(g_valuesDestroyed, 2);
}

TEST_F(TupleConversionTest, NothingIsPlacedWhenEveryMemberIsATarget) {
  Expression& tuple = Pair(Make<IntegerExpression>(1), Make<IntegerExpression>(2));
  Bound();
  GuardType const* const targets[] = {&language.TypeNamed("integer"), &language.TypeNamed("")};
  // Counted after binding, so that only nodes placed by the coercion could change it.
  std::uint32_t const nodes = holder.NodeCount();
  holder.CoerceTuple(targets, language.TypeNamed("counted"), Bytes("counted"));
  EXPECT_EQ(holder.Root(), &tuple);
  EXPECT_EQ(holder.NodeCount(), nodes);
}

TEST_F(TupleConversionTest, ACastOfTheWrongTypeLeavesTheRootAsItWas) {
  Expression& tuple = Pair(Make<IntegerExpression>(1), Make<IntegerExpression>(2));
  Bound();
  std::uint32_t const nodes = holder.NodeCount();
  // "copy" is found but yields another type, whereas the next name is not found at all. The checks
  // below cover both failures: neither may leave a node behind or replace the root.
  EXPECT_THROW(CoerceToCounted("copy"), ConversionHasWrongType);
  EXPECT_THROW(CoerceToCounted("no such cast"), OperationNotDefined);
  EXPECT_EQ(holder.Root(), &tuple);
  EXPECT_EQ(holder.NodeCount(), nodes);
}

}  // namespace

}  // namespace tuple_expression_test
