#include <gtest/gtest.h>

#include <new>
#include <set>

#include "Core/Interruption.h"
#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/WhoseExpression.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"

namespace whose_expression_test {

namespace {

using namespace fake_inspector_test;

struct ConditionCase {
  char const* name;
  // Iterated conditions are plural ("keeps of it"), plain ones singular ("kept of it").
  bool plural;
  Behaviour condition;
  char const* expected;
};

// CTest names each case after the printed value, so the row's name is the whole of it.
void PrintTo(ConditionCase const& c, std::ostream* os) { *os << c.name; }

class WhoseConditions : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(WhoseConditions, KeepAValueWhenTheConditionYieldsOnlyTrueValues) {
  ConditionCase const& c = GetParam();
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2, 3}));
  if (c.plural) {
    engine.Iterated("keep", "keeps", "integer", "boolean", c.condition);
  } else {
    engine.Property("kept", "kepts", "integer", "boolean", c.condition);
  }
  Expression& numbers = engine.Global("numbers");
  Expression& condition = engine.Of(c.plural ? "keeps" : "kept", engine.It());
  engine.Make<WhoseExpression>(numbers, condition);
  EXPECT_EQ(engine.Run(), c.expected);
}

// What the condition does for the value 2 (every other value passes).
Behaviour ForTwo(Behaviour two) {
  return [two](void* result, void const* object, std::size_t position) {
    if (*static_cast<std::int64_t const*>(object) == 2) return two(result, object, position);
    *static_cast<unsigned char*>(result) = 1;
    return true;
  };
}

// The plural condition's values for each object: for 2, the given ones; for others, one true.
Behaviour ValuesForTwo(std::vector<bool> values) {
  return [values](void* result, void const* object, std::size_t position) {
    bool const isTwo = *static_cast<std::int64_t const*>(object) == 2;
    std::size_t const count = isTwo ? values.size() : 1;
    if (position >= count) return false;
    *static_cast<unsigned char*>(result) = !isTwo || values[position] ? 1 : 0;
    return true;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhoseConditions,
    ::testing::Values(
        ConditionCase{"OddOnly", false,
                      OfInteger([](std::int64_t n, bool& a) { return a = n % 2 == 1, true; }), "1 3"},
        ConditionCase{"SingularWithoutValue", false, ForTwo(Nothing()), "1 3"},
        ConditionCase{"NoSuchObject", false, ForTwo(Throw(NoSuchObject())), "1 3"},
        ConditionCase{"InspectorError", false, ForTwo(Throw(InspectorInternalError("fake", 2))), "1 3"},
        ConditionCase{"PluralAndEmpty", true, ValuesForTwo({}), "1 2 3"},
        ConditionCase{"PluralAllTrue", true, ValuesForTwo({true, true}), "1 2 3"},
        ConditionCase{"PluralOneFalse", true, ValuesForTwo({true, false, true}), "1 3"},
        ConditionCase{"NeverTrue", false, Yield<bool>(false), ""}));

struct EscapeCase {
  char const* name;
  Behaviour condition;
  char const* expected;
};

void PrintTo(EscapeCase const& c, std::ostream* os) { *os << c.name; }

class WhoseEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(WhoseEscapes, OnlyMemoryExhaustionAndInterruptionsLeaveTheFilter) {
  FakeEngine engine;
  engine.Property("kept", "kepts", "integer", "boolean", GetParam().condition);
  ScriptedNode& numbers = engine.Scripted("integer", {1, 2});
  // The filtered operand's own failure to stop must not hide the failure that ends the filter.
  numbers.throwOnStop = true;
  engine.Make<WhoseExpression>(numbers, engine.Of("kept", engine.It()));
  EXPECT_EQ(engine.Run(), GetParam().expected);
  EXPECT_EQ(numbers.stops, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhoseEscapes,
    ::testing::Values(EscapeCase{"Interruption", Throw(InspectorInterruption()), "!InspectorInterruption"},
                      EscapeCase{"StopRequest", Throw(StopRequest()), "!StopRequest"},
                      EscapeCase{"OutOfMemory", Throw(std::bad_alloc()), "!std::bad_alloc"}));

// A condition is tested without a loop over its stream only when its binding shows it can give
// no second value: an operand that can must still make the test fail (NotUnique).
struct SettledCase {
  char const* name;
  Expression& (*condition)(FakeEngine& engine);
  bool settled;
  char const* expected;
};

void PrintTo(SettledCase const& c, std::ostream* os) { *os << c.name; }

class WhoseSettledConditions : public ::testing::TestWithParam<SettledCase> {};

TEST_P(WhoseSettledConditions, GiveTheSameAnswersAsTheirStreams) {
  SettledCase const& c = GetParam();
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2, 3}));
  engine.Property("kept", "kepts", "integer", "boolean",
                  OfInteger([](std::int64_t n, bool& a) { return a = n % 2 == 1, true; }));
  Expression& numbers = engine.Global("numbers");
  Expression& condition = c.condition(engine);
  engine.Make<WhoseExpression>(numbers, condition);
  EXPECT_EQ(engine.Run(), c.expected);
  EXPECT_EQ(condition.Settled(), c.settled);
  EXPECT_FALSE(numbers.Settled());
}

INSTANTIATE_TEST_SUITE_P(
    Table, WhoseSettledConditions,
    ::testing::Values(
        SettledCase{"PropertyOfIt", [](FakeEngine& e) -> Expression& { return e.Of("kept", e.It()); }, true,
                    "1 3"},
        SettledCase{"PropertyOfAConstant",
                    [](FakeEngine& e) -> Expression& { return e.Of("kept", e.Integer(1)); }, true, "1 2 3"},
        SettledCase{"PropertyOfAnOperandWithASecondValue",
                    [](FakeEngine& e) -> Expression& {
                      return e.Of("kept", e.Scripted("integer", {1, 1}, false));
                    },
                    false, ""},
        SettledCase{"OtherNode",
                    [](FakeEngine& e) -> Expression& { return e.Scripted("boolean", {1}, false); }, false,
                    "1 2 3"}));

// Released by a parent's guard instead of asked for a next value, a settled property still gives
// back what its inspector took from the arena, as the next call would have.
TEST(SettledNodes, GiveBackTheArenaMemoryOfTheirValueWhenReleased) {
  FakeEngine engine;
  engine.Property("kept", "kepts", "integer", "boolean", [](void* result, void const*, std::size_t) {
    Allocate_Inspector_Memory(1000);
    *static_cast<unsigned char*>(result) = 1;
    return true;
  });
  Expression& kept = engine.Of("kept", engine.Integer(1));
  engine.Bind();
  ASSERT_TRUE(kept.Settled());
  InspectorAllocatorProvider const allocator(engine.Holder().Arena());
  void* const before = engine.Holder().Arena().FreePointer();
  TentativeValue guard(kept);
  ASSERT_EQ(guard.GetFirst(), Expression::NoError);
  EXPECT_NE(engine.Holder().Arena().FreePointer(), before);
  EXPECT_EQ(guard.Stop(), Expression::NoError);
  EXPECT_FALSE(kept.HasValue());
  EXPECT_EQ(engine.Holder().Arena().FreePointer(), before);
}

TEST(WhoseExpression, OverASingularExpressionTakesItsPlurality) {
  FakeEngine engine;
  engine.Property("kept", "kepts", "integer", "boolean", OfInteger([](std::int64_t n, bool& a) {
                    a = n != 5;
                    return true;
                  }));
  engine.Property("five", "fives", "", "integer", Yield<std::int64_t>(5));
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2}));
  // The only value rejected: the singular consumer sees no value.
  engine.Make<WhoseExpression>(engine.Global("five"), engine.Of("kept", engine.It()));
  EXPECT_EQ(engine.Run(), "!1");
  // A singular phrase over two values that both pass: the second is the consumer's NotUnique.
  engine.Holder().Clear();
  engine.Make<WhoseExpression>(engine.Global("number"), engine.Of("kept", engine.It()));
  EXPECT_EQ(engine.Run(), "1 !2");
}

TEST(WhoseExpression, UnderAnExistenceTestStopsAtTheFirstValueThatPasses) {
  FakeEngine engine;
  FakeInspector& numbers =
      engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2, 3, 4}));
  FakeInspector& kept = engine.Property("kept", "kepts", "integer", "boolean",
                                        OfInteger([](std::int64_t n, bool& a) { return a = n >= 2, true; }));
  engine.Make<ExistsExpression>(
      engine.Make<WhoseExpression>(engine.Global("numbers"), engine.Of("kept", engine.It())));
  EXPECT_EQ(engine.Run(), "true");
  EXPECT_EQ(numbers.calls, 2);
  EXPECT_EQ(kept.calls, 2);
}

TEST(WhoseExpression, GivesTheHostAChanceToInterruptEvery256RejectedValues) {
  FakeEngine engine;
  PacedContext context;
  InspectorContextMaintainer const installed(&context);
  std::vector<std::int64_t> values(600);
  ScriptedNode& filtered = engine.Scripted("integer", values);
  engine.Make<WhoseExpression>(filtered, engine.Scripted("boolean", {0}));
  EXPECT_EQ(engine.Run(), "");
  EXPECT_EQ(context.asked, 2);

  context.interrupt = true;
  EXPECT_EQ(engine.Evaluate(*engine.Holder().Root()), "!InspectorInterruption");
  EXPECT_EQ(filtered.nexts, 600 + 256);
  EXPECT_EQ(filtered.stops, 1);
}

TEST(WhoseExpression, GivesTheHostAChanceToInterruptEvery256TrueConditionValues) {
  FakeEngine engine;
  PacedContext context;
  InspectorContextMaintainer const installed(&context);
  std::vector<std::int64_t> trues(600, 1);
  engine.Make<WhoseExpression>(engine.Scripted("integer", {9}), engine.Scripted("boolean", trues));
  EXPECT_EQ(engine.Run(), "9");
  // Twice within the test, and once more for the candidate it accepted.
  EXPECT_EQ(context.asked, 3);
}

TEST(WhoseExpression, GivesBackTheArenaMemoryOfEachTest) {
  FakeEngine engine;
  std::set<void*> places;
  engine.Iterated("number", "numbers", "", "integer",
                  YieldEach<std::int64_t>(std::vector<std::int64_t>(100, 1)));
  engine.Property("kept", "kepts", "integer", "boolean", [&places](void* result, void const*, std::size_t) {
    places.insert(Allocate_Inspector_Memory(1000));
    *static_cast<unsigned char*>(result) = 1;
    return true;
  });
  engine.Make<NumberOfExpression>(
      engine.Make<WhoseExpression>(engine.Global("numbers"), engine.Of("kept", engine.It())));
  EXPECT_EQ(engine.Run(), "100");
  EXPECT_EQ(places.size(), 1u);
}

// The same when the test fails after taking memory: a failed test rejects its value and gives
// the memory back as well, over candidates that give back nothing of their own between values.
TEST(WhoseExpression, GivesBackTheArenaMemoryOfEachFailedTest) {
  FakeEngine engine;
  std::set<void*> places;
  engine.Property("kept", "kepts", "integer", "boolean", [&places](void*, void const*, std::size_t) -> bool {
    places.insert(Allocate_Inspector_Memory(1000));
    throw InspectorInternalError("fake", 2);
  });
  ScriptedNode& numbers = engine.Scripted("integer", {1, 2, 3, 4, 5});
  engine.Make<NumberOfExpression>(engine.Make<WhoseExpression>(numbers, engine.Of("kept", engine.It())));
  EXPECT_EQ(engine.Run(), "0");
  EXPECT_EQ(places.size(), 1u);
}

TEST(WhoseExpression, RefusesANonBooleanCondition) {
  FakeEngine engine;
  engine.Make<WhoseExpression>(engine.Scripted("integer", {1}), engine.It());
  EXPECT_THROW(engine.Bind(), BooleanExpressionRequired);
}

TEST(ItExpression, OutsideAFilterFailsToBind) {
  FakeEngine engine;
  engine.Property("kept", "kepts", "integer", "boolean", Yield<bool>(true));
  engine.Of("kept", engine.It());
  EXPECT_THROW(engine.Bind(), ItUsedWithoutWhose);
}

TEST(ItExpression, DenotesItsReferentsCurrentValueAndHasItAsItsOnlyLeaf) {
  FakeEngine engine;
  ScriptedNode& numbers = engine.Scripted("integer", {4});
  ItExpression& it = engine.Make<ItExpression>();
  StackAllocator<64> arena;
  numbers.Bind(nullptr, arena);
  it.Bind(&numbers, arena);
  EXPECT_EQ(it.Type(), numbers.Type());
  EXPECT_EQ(it.GetLeaf(), std::vector<Expression const*>{&numbers});
  ASSERT_EQ(it.GetFirst(), Expression::NoError);
  EXPECT_FALSE(it.HasValue());
  ASSERT_EQ(numbers.GetFirst(), Expression::NoError);
  ASSERT_EQ(it.GetFirst(), Expression::NoError);
  EXPECT_EQ(it.Value(), numbers.Value());
  EXPECT_TRUE(it.StateIsValid());
}

TEST(WhoseExpression, FingerprintsTheConditionByItsDeclaredDependencies) {
  FakeEngine engine;
  FakeInspector& numbers =
      engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2}), &MixSeven);
  FakeInspector& kept = engine.Property("kept", "kepts", "integer", "boolean", Yield<bool>(true), &MixEleven);
  engine.Make<WhoseExpression>(engine.Global("numbers"), engine.Of("kept", engine.It()));
  Expression& root = engine.Bind();
  Fingerprinter evaluated;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  ASSERT_EQ(root.GetFirstWithFingerprint(evaluated, writer), Expression::NoError);
  ASSERT_EQ(root.GetNextWithFingerprint(evaluated, writer), Expression::NoError);
  ASSERT_EQ(root.GetNextWithFingerprint(evaluated, writer), Expression::NoError);
  EXPECT_FALSE(root.HasValue());
  Fingerprinter expected;
  expected.AccumulateConstant(11);
  expected.AccumulateConstant(7);
  EXPECT_EQ(evaluated.Sum(), expected.Sum());
  EXPECT_EQ(evaluated.DependencyMask(), 0u);

  int const calls = numbers.calls + kept.calls;
  Fingerprinter replayed;
  EXPECT_EQ(FingerprintFromPath(root, replayed, word), Expression::NoError);
  EXPECT_EQ(replayed.Sum(), evaluated.Sum());
  EXPECT_EQ(numbers.calls + kept.calls, calls);
}

TEST(WhoseExpression, HashesItsValuesWhenTheConditionDeclaresNoDependencies) {
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1}));
  engine.Property("kept", "kepts", "integer", "boolean", Yield<bool>(true), nullptr);
  engine.Make<WhoseExpression>(engine.Global("numbers"), engine.Of("kept", engine.It()));
  Expression& root = engine.Bind();
  Fingerprinter fingerprinter;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  ASSERT_EQ(root.GetFirstWithFingerprint(fingerprinter, writer), Expression::NoError);
  EXPECT_NE(fingerprinter.DependencyMask() & Fingerprinter::kByteDataBit, 0u);
  EXPECT_EQ(root.Stop(), Expression::NoError);
}

}  // namespace

// Counting the values of a property that pass a property of `it`, which runs in one loop: the
// host has the same chances to interrupt as value by value (once for each value the property's
// next function gives, once for each accepted value in the filter and in the count, once after
// 256 rejections in a row), and an interruption at any of them leaves nothing positioned.
TEST(WhoseExpression, CountingAPropertyKeepsEveryChanceToInterrupt) {
  class InterruptsAt : public InspectorContext, public InspectorInterrupter {
   public:
    explicit InterruptsAt(int ask) : m_ask(ask) {}
    bool TooSoon() const override { return ++asked != m_ask; }
    void ThrowInterruptingEvent() const override { throw InspectorInterruption(); }
    mutable int asked = 0;

   private:
    int m_ask;
  };
  std::vector<std::int64_t> values(600);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::int64_t>(i);
  // 0 and 300 pass; 299 values are rejected in a row twice.
  auto const build = [&values](FakeEngine& engine) {
    engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>(values));
    engine.Property("kept", "kepts", "integer", "boolean",
                    OfInteger([](std::int64_t n, bool& a) { return a = n % 300 == 0, true; }));
    engine.Make<NumberOfExpression>(
        engine.Make<WhoseExpression>(engine.Global("numbers"), engine.Of("kept", engine.It())));
  };
  {
    FakeEngine engine;
    InterruptsAt const never(0);
    InspectorContextMaintainer const installed(&never);
    build(engine);
    EXPECT_EQ(engine.Run(), "2");
    EXPECT_EQ(never.asked, 599 + 2 + 2 + 2);
  }
  // The first accepted value in the filter, then in the count, the next value, the check after
  // 256 rejections, the second accepted value in the filter and in the count, the last value.
  for (int const ask : {1, 2, 3, 260, 304, 305, 605}) {
    SCOPED_TRACE(ask);
    FakeEngine engine;
    InterruptsAt const at(ask);
    InspectorContextMaintainer const installed(&at);
    build(engine);
    EXPECT_EQ(engine.Run(), "!InspectorInterruption");
    EXPECT_EQ(at.asked, ask);
  }
}
}  // namespace whose_expression_test
