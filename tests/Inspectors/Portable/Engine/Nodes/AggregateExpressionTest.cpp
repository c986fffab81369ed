/*
 * Checks the existence and counting nodes by building small expression trees in a fake engine,
 * running them and comparing the printed result. In that text a leading exclamation mark shows a
 * failure: an error code such as !1 or !2, or the name of what was thrown. Other tests skip the
 * printed form and drive a node by hand, to reach its tally or to compare the fingerprint of an
 * evaluation with that of a later replay. The countable property in the second half keeps call
 * counters, which tell whether a number came from a counting function or from making value after
 * value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/LogicalExpression.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"

namespace aggregate_expression_test {

namespace {

using namespace fake_inspector_test;

// One value settles existence, so the getter's counter stays at 1 although five values are on
// offer.
TEST(ExistsExpression, CallsTheGetterOnce) {
  FakeEngine engine;
  FakeInspector& numbers =
      engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2, 3, 4, 5}));
  engine.Make<ExistsExpression>(engine.Global("numbers"));
  EXPECT_EQ(engine.Run(), "true");
  EXPECT_EQ(numbers.calls, 1);
}

struct AggregateCase {
  char const* phrase;
  char const* exists;
  char const* count;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of AggregateCase. Without it a failing row would be shown as raw bytes.
void PrintTo(AggregateCase const& c, std::ostream* os) { *os << c.phrase; }

class AggregateCases : public ::testing::TestWithParam<AggregateCase> {};

TEST_P(AggregateCases, AcceptAnyNumberOfValues) {
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2, 3}));
  engine.Iterated("empty", "empties", "", "integer", YieldEach<std::int64_t>({}));
  // Throws as soon as it is asked. Neither node may turn that into "false" or "0".
  engine.Property("broken", "brokens", "", "integer", Throw(CannotEvaluateNow()));
  engine.Make<ExistsExpression>(engine.Global(GetParam().phrase));
  EXPECT_EQ(engine.Run(), GetParam().exists);
  // Drops the first tree but leaves the registered properties, so the same phrase resolves again
  // for the count.
  engine.Holder().Clear();
  engine.Make<NumberOfExpression>(engine.Global(GetParam().phrase));
  EXPECT_EQ(engine.Run(), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AggregateCases,
    ::testing::Values(AggregateCase{"numbers", "true", "3"}, AggregateCase{"empties", "false", "0"},
                      // Singular operands are counted, not checked.
                      AggregateCase{"empty", "false", "0"}, AggregateCase{"number", "true", "3"},
                      // Failures are no answer.
                      AggregateCase{"brokens", "!CannotEvaluateNow", "!CannotEvaluateNow"}));

// Here the singular phrase is the object of another property, which does check it. With two values
// behind "number" even existence gives !2, although its first value would have been enough. With
// none behind "empty" both nodes give !1 instead of "false" and "0".
TEST(AggregateExpression, PropagatesTheOperandsCodes) {
  struct Case {
    char const* object;
    char const* exists;
    char const* count;
  };
  // The singular phrases of iterated properties as objects: the property of them checks them.
  for (Case const c : {Case{"numbers", "true", "2"}, Case{"number", "!2", "!2"}, Case{"empty", "!1", "!1"}}) {
    FakeEngine engine;
    engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2}));
    engine.Iterated("empty", "empties", "", "integer", YieldEach<std::int64_t>({}));
    engine.Property("double", "doubles", "integer", "integer", Yield<std::int64_t>(2));
    engine.Make<ExistsExpression>(engine.Of("double", engine.Global(c.object)));
    EXPECT_EQ(engine.Run(), c.exists) << c.object;
    engine.Holder().Clear();
    engine.Make<NumberOfExpression>(engine.Of("double", engine.Global(c.object)));
    EXPECT_EQ(engine.Run(), c.count) << c.object;
  }
}

TEST(NumberOfExpression, StopsCountingAtTheLargestInteger) {
  FakeEngine engine;
  NumberOfExpression& count = engine.Make<NumberOfExpression>(engine.Integer(1));
  // The running count is handed out as an untyped pointer to a 64-bit integer. Writing through it
  // puts the node next to its limit without feeding it that many values.
  auto* const tally = static_cast<std::int64_t*>(count.StartAggregating());
  EXPECT_EQ(*tally, 0);
  *tally = std::numeric_limits<std::int64_t>::max() - 1;
  // AggregateArgument returns whether it still took the value. The step from the maximum less one
  // to the maximum is taken; the following call returns false and leaves the tally alone, so the
  // count saturates and never overflows.
  EXPECT_TRUE(count.AggregateArgument());
  EXPECT_EQ(*tally, std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(count.AggregateArgument());
  EXPECT_EQ(*tally, std::numeric_limits<std::int64_t>::max());
}

TEST(AggregateExpression, ReplaysItsOperandsFingerprintWithoutCounting) {
  FakeEngine engine;
  // The reference is kept for its call counter, which later proves that the replay did not ask the
  // property again.
  FakeInspector& numbers =
      engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2}), &MixSeven);
  Expression& root = engine.Make<NumberOfExpression>(engine.Global("numbers"));
  engine.Bind();
  Fingerprinter evaluated;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  ASSERT_EQ(root.GetFirstWithFingerprint(evaluated, writer), Expression::NoError);
  EXPECT_EQ(*static_cast<std::int64_t const*>(root.Value()), 2);
  // The evaluation's sum is compared only after the stop, so whatever the stop contributes is part
  // of it.
  ASSERT_EQ(root.StopWithFingerprint(evaluated, writer), Expression::NoError);
  int const calls = numbers.calls;
  Fingerprinter replayed;
  // Reads the word the evaluation has written. One flag is taken off it before the node's own
  // Fingerprint continues from there.
  EvaluationPathReader reader(word);
  bool marker = false;
  reader >> marker;
  EXPECT_EQ(root.Fingerprint(replayed, reader), Expression::NoError);
  EXPECT_EQ(replayed.Sum(), evaluated.Sum());
  EXPECT_EQ(replayed.DependencyMask(), 0u);
  EXPECT_EQ(numbers.calls, calls);
}

// An iterated property whose rest can be counted: each object (the world, or an integer) has
// `size` values (the integer's own value when it has one), 1 to size.
struct Countable {
  std::int64_t size = 0;
  // Makes the counting function throw before it touches the position.
  bool failCount = false;
  // Makes the counting function claim the whole limit it was given, without moving the position.
  bool fullCount = false;
  // The three counters record how often each phase function was entered, including calls that
  // report the end or throw.
  int firsts = 0;
  int nexts = 0;
  int counts = 0;
};

// The object pointer may be read as an integer only for the properties of integers. For those of
// the world the size comes from the shared data and the pointer is left alone.
std::int64_t SizeFor(Countable const& c, void const* object, bool ofIntegers) {
  return ofIntegers ? *static_cast<std::int64_t const*>(object) : c.size;
}

// The state holds the last value produced. For a size of 3, First makes 1, two Next calls make 2
// and 3, and the third Next finds position 3 and reports the end. When false is returned, nothing
// has been constructed in result. Casting const away is allowed because the registered Countable
// is not itself const.
template <bool OfIntegers>
bool CountableFirst(void* result, void const*, void const* object, void* state, void const* data) {
  auto& c = *static_cast<Countable*>(const_cast<void*>(data));
  ++c.firsts;
  auto& position = *static_cast<std::int64_t*>(state);
  position = 0;
  if (SizeFor(c, object, OfIntegers) == 0) return false;
  ::new (result) std::int64_t(++position);
  return true;
}

template <bool OfIntegers>
bool CountableNext(void* result, void const*, void const* object, void* state, void const* data) {
  auto& c = *static_cast<Countable*>(const_cast<void*>(data));
  ++c.nexts;
  auto& position = *static_cast<std::int64_t*>(state);
  if (position >= SizeFor(c, object, OfIntegers)) return false;
  ::new (result) std::int64_t(++position);
  return true;
}

// Counts what is left after the values already made, and moves the position to the end as if they
// had been read. With size 5 after First, the position is 1 and the rest is 4, which gives 5 with
// the first value. The result is capped at limit.
template <bool OfIntegers>
std::uint64_t CountableRest(std::uint64_t limit, void const*, void const* object, void* state,
                            void const* data) {
  auto& c = *static_cast<Countable*>(const_cast<void*>(data));
  ++c.counts;
  if (c.failCount) throw CannotEvaluateNow();
  if (c.fullCount) return limit;
  auto& position = *static_cast<std::int64_t*>(state);
  // Has to be computed before the position moves, or the rest would be 0. The position does not
  // pass the size, so the difference is not negative when it becomes unsigned.
  std::uint64_t const rest = std::uint64_t(SizeFor(c, object, OfIntegers) - position);
  position = SizeFor(c, object, OfIntegers);
  return rest < limit ? rest : limit;
}

// Registers "tally"/"tallies" of the world and "part"/"parts" of integers, with the count, and
// "plain tally"/"plain tallies" without, in the engine, for as long as it lives.
class Countables {
 public:
  // The engine must outlive this object, because the destructor still uses it. Declaring the
  // engine first in a test ensures that.
  explicit Countables(FakeEngine& engine) : m_engine(engine) {
    Add("tally", "tallies", "", &CountableFirst<false>, &CountableNext<false>, &CountableRest<false>);
    Add("part", "parts", "integer", &CountableFirst<true>, &CountableNext<true>, &CountableRest<true>);
    Add("plain tally", "plain tallies", "", &CountableFirst<false>, &CountableNext<false>, nullptr);
  }
  ~Countables() {
    // The engine's nodes hold the accessors in the blocks.
    m_engine.Holder().Clear();
    for (auto& block : m_blocks) Unregister_Property(&block);
  }
  // The registrations were given the addresses of data and of the blocks. A copy would have blocks
  // that were never registered, and its destructor would unregister them all the same.
  Countables(Countables const&) = delete;
  Countables& operator=(Countables const&) = delete;

  Countable data;

 private:
  // Each call takes the next block. There are three blocks for the three calls in the constructor,
  // so another property needs a larger array.
  void Add(char const* singular, char const* plural, char const* object, PropertyPhaseFunction first,
           PropertyPhaseFunction next, PropertyCountFunction count) {
    Register_Iterated_Property(&m_blocks[m_used], sizeof m_blocks[m_used], singular, plural, "", object,
                               "integer", sizeof(std::int64_t), nullptr, nullptr, first, next, &data,
                               &MixSeven, count);
    ++m_used;
  }

  FakeEngine& m_engine;
  // Storage for the registrations themselves, so it has to stay in place until they are undone.
  PropertyRegistrationBlock m_blocks[3]{};
  int m_used = 0;
};

// "number of <phrase>", or "number of <phrase> of <object>", in a tree of its own.
std::string CountOf(FakeEngine& engine, char const* phrase, char const* object = nullptr) {
  engine.Holder().Clear();
  Expression& operand = object ? engine.Of(phrase, engine.Global(object)) : engine.Global(phrase);
  engine.Make<NumberOfExpression>(operand);
  return engine.Run();
}

TEST(NumberOfExpression, CountsTheRestOfAPropertyThatCanWithoutItsValues) {
  for (std::int64_t const size : {0, 1, 2, 5}) {
    FakeEngine engine;
    Countables countables(engine);
    countables.data.size = size;
    std::string const counted = CountOf(engine, "tallies");
    EXPECT_EQ(counted, std::to_string(size));
    // The first value is made as ever; the rest are only counted, once there is a rest.
    EXPECT_EQ(countables.data.firsts, 1);
    EXPECT_EQ(countables.data.nexts, 0);
    // With size 0 First already ends the stream, and the counting function is not asked.
    EXPECT_EQ(countables.data.counts, size > 0 ? 1 : 0);
    // The property without a count gives the same number value by value.
    EXPECT_EQ(CountOf(engine, "plain tallies"), counted);
    // For size 5 four Next calls make 2 to 5 and a fifth reports the end. For size 0 Next is not
    // reached.
    EXPECT_EQ(countables.data.nexts, size);
    // Every other use asks for the values.
    countables.data.counts = 0;
    engine.Holder().Clear();
    engine.Make<ExistsExpression>(engine.Global("tallies"));
    EXPECT_EQ(engine.Run(), size > 0 ? "true" : "false");
    engine.Holder().Clear();
    engine.Global("tallies");
    std::string listed;
    for (std::int64_t n = 1; n <= size; ++n) listed += (n == 1 ? "" : " ") + std::to_string(n);
    EXPECT_EQ(engine.Run(), listed);
    EXPECT_EQ(countables.data.counts, 0);
  }
}

TEST(NumberOfExpression, CountsTheRestForEachValueOfTheObject) {
  FakeEngine engine;
  Countables countables(engine);
  // Each integer is its own size, so the parts add up to 3 + 0 + 1 + 4 = 8.
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({3, 0, 1, 4}));
  EXPECT_EQ(CountOf(engine, "parts", "numbers"), "8");
  EXPECT_EQ(countables.data.firsts, 4);
  EXPECT_EQ(countables.data.nexts, 0);
  // The object with no values has no rest to count.
  EXPECT_EQ(countables.data.counts, 3);
}

TEST(NumberOfExpression, ACountedRestFailsOrFillsTheCountAsItsValuesWould) {
  FakeEngine engine;
  Countables countables(engine);
  countables.data.size = 3;
  countables.data.failCount = true;
  // The first value has been made by then, but the exception discards it; no partial count of 1
  // comes out.
  EXPECT_EQ(CountOf(engine, "tallies"), "!CannotEvaluateNow");
  countables.data.failCount = false;
  countables.data.fullCount = true;
  EXPECT_EQ(CountOf(engine, "tallies"), std::to_string(std::numeric_limits<std::int64_t>::max()));
  // A full count stops there, whatever the object's next values would give.
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({2, 2}));
  countables.data.counts = 0;
  EXPECT_EQ(CountOf(engine, "parts", "numbers"), std::to_string(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(countables.data.counts, 1);
}

// Existence over an empty stream is the value false, not a missing value, so the negation has
// something to turn round.
TEST(AggregateExpression, NegatedExistenceOfAnEmptyStreamIsTrue) {
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({}));
  engine.Make<LogicalNotExpression>(engine.Make<ExistsExpression>(engine.Global("numbers")));
  EXPECT_EQ(engine.Run(), "true");
}

}  // namespace

}  // namespace aggregate_expression_test
