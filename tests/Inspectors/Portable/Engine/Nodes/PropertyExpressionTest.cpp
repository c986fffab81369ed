// Property nodes: when and with what the phase functions are called, laziness, singular
// phrases over plural objects, "no value" from a phase, aggregates, interruption, arena reuse,
// iterator lifetime and both fingerprint modes.

#include <gtest/gtest.h>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/ComputedPropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"

namespace property_expression_test {

namespace {

using namespace expression_test;
using E = Expression;
using Values = std::vector<Int>;

// Adds binding helpers to the shared fixture, whose scripted properties record how often and with
// which arguments their phase functions run.
class PropertyTest : public ExpressionTest {
 protected:
  // Binds the tree whose root was made last.
  Expression& Bound() {
    holder.Bind();
    return *holder.Root();
  }
  // The argument has to be the node made last, because the holder binds its own root and not the
  // node passed in. The check catches a tree built in the wrong order.
  Expression& Bound(Expression& root) {
    EXPECT_EQ(holder.Root(), &root);
    return Bound();
  }
};

TEST_F(PropertyTest, AnExistenceTestCallsTheGetterOnceForTheFirstValue) {
  language.numbers.values = {1, 2, 3, 4, 5};
  Expression& numbers = Bound(Global("numbers"));
  TentativeValue guard(numbers);
  ASSERT_EQ(guard.GetFirst(), E::NoError);
  ASSERT_TRUE(numbers.HasValue());
  // Four values are left unread, yet Stop succeeds: a plural node owes its caller no uniqueness
  // check, and nextMiddle stays at 0.
  EXPECT_EQ(guard.Stop(), E::NoError);
  EXPECT_EQ(language.numbers.firstMiddle, 1);
  EXPECT_EQ(language.numbers.nextMiddle, 0);
  EXPECT_FALSE(numbers.HasValue());
}

TEST_F(PropertyTest, APropertyOfTheWorldGetsTheWorldAsIndexAndObject) {
  language.numbers.values = {1, 2, 3};
  EXPECT_EQ(Drain(Bound(Global("numbers"))).values, (Values{1, 2, 3}));
  EXPECT_EQ(language.numbers.firstMiddle, 1);
  // Three values take three next calls: two that deliver 2 and 3, and one that finds the end.
  EXPECT_EQ(language.numbers.nextMiddle, 3);
  // Without an index or a real object, the getter receives the address of the one world value for
  // both, on first and next calls alike.
  for (auto [index, object] : language.numbers.arguments) {
    EXPECT_EQ(index, &WorldExpression::theWorld);
    EXPECT_EQ(object, &WorldExpression::theWorld);
  }
}

TEST_F(PropertyTest, AnIndexedPropertyWithoutObjectGetsItsIndexAsBoth) {
  IntegerExpression& seven = Make<IntegerExpression>(7);
  language.echoes.values = {5};
  // The index is given and the object is null. The getter then sees the same pointer twice, and it
  // points to the 7.
  Make<PropertyExpression>(Phrase("echo"), &seven, nullptr);
  EXPECT_EQ(Drain(Bound()).values, (Values{5}));
  ASSERT_EQ(language.echoes.arguments.size(), 1u);
  EXPECT_EQ(IntegerOf(language.echoes.arguments[0].first), 7);
  EXPECT_EQ(language.echoes.arguments[0].first, language.echoes.arguments[0].second);
}

TEST_F(PropertyTest, ASingularPhraseOverAPluralObjectFailsOnlyAtNextOrStop) {
  language.numbers.values = {1, 2};
  Expression& doubled = Bound(Of("double", Global("numbers")));
  EXPECT_FALSE(doubled.Plural());
  // The error has to show on both ways out, so the same bound tree is evaluated twice, ended once
  // by GetNext and once by Stop.
  for (bool stop : {false, true}) {
    // The counter runs on across both passes, so it is compared with its value at the start of the
    // pass and not with zero.
    int const nexts = language.numbers.nextMiddle;
    TentativeValue guard(doubled);
    ASSERT_EQ(guard.GetFirst(), E::NoError);
    EXPECT_EQ(IntegerOf(doubled.Value()), 1);
    // Nothing beyond the first value has been asked for.
    EXPECT_EQ(language.numbers.nextMiddle, nexts);
    E::Error const code = stop ? guard.Stop() : guard.GetNext();
    EXPECT_EQ(code, E::NotUnique);
    EXPECT_THROW(E::ThrowError(code), ArgumentNotUnique);
  }
  EXPECT_FALSE(doubled.HasValue());
  EXPECT_TRUE(doubled.StateIsValid());
}

TEST_F(PropertyTest, APluralPhraseYieldsForEveryObjectValueAndSkipsThoseWithout) {
  struct Case {
    Values numbers;
    Values multiples;
    Values failFor;
    Values expected;
  };
  // The getter adds the object to each scripted value: objects 1, 2, 3 with 10 and 20 give 11, 21,
  // then 12, 22, then 13, 23. An object listed in failFor drops out without an error, and even
  // when all of them fail the result is just empty.
  Case const cases[] = {
      {{1, 2, 3}, {10, 20}, {}, {11, 21, 12, 22, 13, 23}},
      {{1, 2, 3}, {10, 20}, {2}, {11, 21, 13, 23}},
      {{1, 2}, {10}, {1, 2}, {}},
      {{}, {10}, {}, {}},
  };
  for (Case const& c : cases) {
    holder.Clear();
    language.numbers.values = c.numbers;
    language.multiples.values = c.multiples;
    language.multiples.failFor = c.failFor;
    Drained const drained = Drain(Bound(Of("multiples", Global("numbers"))));
    EXPECT_EQ(drained.values, c.expected);
    EXPECT_EQ(drained.code, E::NoError);
  }
}

TEST_F(PropertyTest, AnAggregateRunsItsInitialAndFinalPhasesAroundTheObjectValues) {
  language.sums.initial = {100};
  language.sums.values = {0};
  // With a scripted value of 0 plus the object, the middle phase repeats the object values, so 1
  // and 2 appear between 100 and 200, 201.
  language.sums.addObject = true;
  language.sums.final = {200, 201};
  struct Case {
    Values numbers;
    Values expected;
  };
  // Without objects the middle phase yields nothing, but the initial and final phases still run:
  // 100, 200, 201.
  for (Case const& c : {Case{{1, 2}, {100, 1, 2, 200, 201}}, Case{{}, {100, 200, 201}}}) {
    holder.Clear();
    language.numbers.values = c.numbers;
    Drained const drained = Drain(Bound(Of("sums", Global("numbers"))));
    EXPECT_EQ(drained.values, c.expected);
    EXPECT_EQ(drained.code, E::NoError);
  }
  // Two evaluations, one call each: the phase runs once for an evaluation, however many objects
  // there are. Clear does not reset these counters.
  EXPECT_EQ(language.sums.firstInitial, 2);
  EXPECT_EQ(language.sums.firstFinal, 2);
}

TEST_F(PropertyTest, AnAggregateOverASingularObjectWithoutValueGivesNoValueCode) {
  language.sums.initial = {100};
  language.sums.final = {200};
  // A singular object must have a value. The initial 100 is already out when its absence is
  // noticed; the evaluation then ends with NoValue before the final phase is reached.
  Drained const drained = Drain(Bound(Of("sums", Make<NoIntegerExpression>())));
  EXPECT_EQ(drained.values, (Values{100}));
  EXPECT_EQ(drained.code, E::NoValue);
  EXPECT_EQ(language.sums.firstFinal, 0);
}

TEST_F(PropertyTest, TheIndexWrapperEvaluatesTheIndexOnceForEachObjectValue) {
  language.numbers.values = {1, 2};
  PropertyExpression& numbers = Global("numbers");
  ScriptedExpression& index = Make<ScriptedExpression>(Values{3}, false);
  // The wrapper serves as the index of the property below and is driven by the same numbers node
  // that serves as its object.
  ComputedPropertyExpression& wrapper = Make<ComputedPropertyExpression>(index, numbers, true);
  PropertyExpression& pick = Make<PropertyExpression>(Phrase("picks"), &wrapper, &numbers);
  // The result combines both arguments as index * 1000 + object, so 3 with 1 and 2 gives 3001 and
  // 3002.
  EXPECT_EQ(Drain(Bound()).values, (Values{3001, 3002}));
  EXPECT_EQ(index.firstCalls, 2);
  EXPECT_EQ(pick.GetLeaf(), (std::vector<Expression const*>{&wrapper, &numbers}));
}

TEST_F(PropertyTest, InterruptionIsCheckedAfterNextValuesOnlyAndStopsTheNode) {
  language.numbers.values = {1, 2, 3, 4};
  Expression& numbers = Bound(Global("numbers"));
  CountingInterrupter interrupter;
  // One check may pass; the second one throws.
  interrupter.allowed = 1;
  // Declared after the interrupter, so it is destroyed first and does not outlive the object it
  // points to.
  InspectorContextMaintainer installed(&interrupter);
  TentativeValue guard(numbers);
  ASSERT_EQ(guard.GetFirst(), E::NoError);
  EXPECT_EQ(interrupter.checks, 0);
  ASSERT_EQ(guard.GetNext(), E::NoError);
  EXPECT_EQ(interrupter.checks, 1);
  EXPECT_THROW(static_cast<void>(guard.GetNext()), InspectorInterruption);
  EXPECT_EQ(interrupter.checks, 2);
  // The throw must leave the node released and reusable, as no caller can stop it after the
  // exception.
  EXPECT_FALSE(numbers.HasValue());
  EXPECT_TRUE(numbers.StateIsValid());
}

// The next values of an iterated middle phase come without a guard on the driver; a throw must
// still release the driver value the node stands on.
TEST_F(PropertyTest, AThrowAtANextMiddleValueReleasesTheDriverValue) {
  language.numbers.values = {1, 2};
  language.multiples.values = {10, 20, 30};
  Expression& numbers = Global("numbers");
  Expression& multiples = Bound(Of("multiples", numbers));
  CountingInterrupter interrupter;
  interrupter.allowed = 1;
  InspectorContextMaintainer installed(&interrupter);
  TentativeValue guard(multiples);
  ASSERT_EQ(guard.GetFirst(), E::NoError);
  // Values 11 and 21 both belong to object 1, so numbers still stands on 1 when the request for 31
  // throws. That held value is the one that has to be released.
  ASSERT_EQ(guard.GetNext(), E::NoError);
  ASSERT_TRUE(numbers.HasValue());
  EXPECT_THROW(static_cast<void>(guard.GetNext()), InspectorInterruption);
  EXPECT_FALSE(multiples.HasValue());
  EXPECT_FALSE(numbers.HasValue());
  EXPECT_TRUE(multiples.StateIsValid());
}

TEST_F(PropertyTest, ArenaMemoryTakenForAValueIsGivenBackBeforeTheNext) {
  language.numbers.values = {1, 2, 3};
  language.multiples.values = {10, 20, 30};
  language.multiples.allocate = 48;
  Expression& multiples = Bound(Of("multiples", Global("numbers")));
  EXPECT_EQ(Drain(multiples).values.size(), 9u);
  ASSERT_EQ(language.multiples.marks.size(), 9u);
  // Each mark is where the arena stood when a value was made. Equal marks for all nine show that
  // the 48 taken for one value were given back before the next, also when the object changes.
  for (void* mark : language.multiples.marks) EXPECT_EQ(mark, language.multiples.marks[0]);
}

TEST_F(PropertyTest, IteratorStateIsMadeAtBindingAndLivesAsLongAsTheNode) {
  language.numbers.values = {1, 2};
  Expression& numbers = Bound(Global("numbers"));
  // Binding alone has made the iterator; nothing has been evaluated yet.
  EXPECT_EQ(g_iteratorsConstructed, 1);
  Drain(numbers);
  Drain(numbers);
  EXPECT_EQ(g_iteratorsConstructed, 1);
  EXPECT_EQ(g_iteratorsDestroyed, 0);
  // Destroys the nodes and with them the iterator state they own; the numbers reference must not
  // be used after this.
  holder.Clear();
  EXPECT_EQ(g_iteratorsDestroyed, 1);
}

TEST_F(PropertyTest, UnknownPhrasesFailAtBinding) {
  // Making the node does not look the phrase up, so this line succeeds and the exception comes
  // from Bind, carrying the phrase.
  Global("no such phrase");
  try {
    holder.Bind();
    FAIL() << "no exception";
  } catch (OperationNotDefined const& e) {
    EXPECT_EQ(registry_test::Text(e.Name()), "no such phrase");
  }
}

TEST_F(PropertyTest, StructuralFingerprintsDeclareDependenciesWithoutHashingValues) {
  language.numbers.values = {1, 2};
  language.multiples.values = {10};
  Expression& multiples = Bound(Of("multiples", Global("numbers")));
  ASSERT_TRUE(multiples.Fingerprintable());
  EXPECT_TRUE(multiples.DependencyOnItKnown());

  Fingerprinter made;
  std::uint32_t word = 0;
  EvaluationPathWriter writer(word);
  // The test writes this bit itself. Count is still 1 at the end, so the two property nodes add no
  // decisions of their own to the path.
  writer << true;
  TentativeValue guard(multiples);
  Values seen;
  ASSERT_EQ(guard.GetFirst(made, writer), E::NoError);
  while (multiples.HasValue()) {
    seen.push_back(IntegerOf(multiples.Value()));
    ASSERT_EQ(guard.GetNext(made, writer), E::NoError);
  }
  EXPECT_EQ(seen, (Values{11, 12}));
  // Two values were produced, 11 and 12, but each accessor contributes once for the evaluation and
  // not once for each value.
  EXPECT_EQ(g_accessorFingerprints, 2);
  // Both accessors' functions, outer first; no byte data.
  EXPECT_EQ(made.Sum(), 7u * 17u + 7u);
  EXPECT_EQ(made.DependencyMask(), 0u);
  EXPECT_EQ(writer.Count(), 1u);

  int const calls = language.multiples.firstMiddle + language.numbers.firstMiddle;
  Fingerprinter again;
  EvaluationPathReader reader(word);
  bool marker = false;
  // Takes back the bit written by the test, so that the reader stands where the nodes' part of the
  // path begins.
  reader >> marker;
  EXPECT_EQ(multiples.Fingerprint(again, reader), E::NoError);
  EXPECT_EQ(again.Sum(), made.Sum());
  EXPECT_EQ(language.multiples.firstMiddle + language.numbers.firstMiddle, calls);
}

TEST_F(PropertyTest, WithoutFingerprintFunctionsValuesAreHashed) {
  // A second language without fingerprint functions. It has to exist before Bound is called, since
  // phrases are resolved at binding, and its own counters show that its properties are the ones
  // used.
  Language plain(nullptr);
  plain.numbers.values = {1, 2};
  plain.multiples.values = {10};
  Expression& multiples = Bound(Of("multiples", Global("numbers")));
  Fingerprinter expected;
  // The expected sum is the hash of 11 and then 12, the values in the order they are yielded.
  for (Int value : {Int(11), Int(12)}) FingerprintInteger(expected, &value);

  Fingerprinter made;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  TentativeValue guard(multiples);
  ASSERT_EQ(guard.GetFirst(made, writer), E::NoError);
  while (multiples.HasValue()) ASSERT_EQ(guard.GetNext(made, writer), E::NoError);
  EXPECT_EQ(made.Sum(), expected.Sum());
  EXPECT_EQ(made.DependencyMask(), Fingerprinter::kByteDataBit);

  // Recomputing evaluates again.
  Fingerprinter again;
  std::uint32_t path = 1;
  EvaluationPathReader reader(path);
  EXPECT_EQ(multiples.Fingerprint(again, reader), E::NoError);
  EXPECT_EQ(again.Sum(), expected.Sum());
  // Two objects for each evaluation and two evaluations make four first calls: with values in the
  // hash, Fingerprint cannot do without running the getters again.
  EXPECT_EQ(plain.multiples.firstMiddle, 4);
}

}  // namespace

}  // namespace property_expression_test
