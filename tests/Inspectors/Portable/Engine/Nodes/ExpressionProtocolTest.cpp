// The evaluation protocol shared by every node: codes, guards, evaluation paths, value-mode
// fingerprints, the result loop, the tree owner's coercion and clean-up, and the registry check.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/RegistryErrors.h"
#include "tests/Inspectors/Portable/ExpressionTestSupport.h"

namespace expression_protocol_test {

namespace {

using namespace expression_test;
using E = Expression;

// Clean-up runs while exceptions unwind: none of it may throw.
static_assert(std::is_nothrow_destructible_v<TentativeValue>);
static_assert(std::is_nothrow_destructible_v<ExpressionResultLoopBase>);
static_assert(std::is_nothrow_destructible_v<ExpressionHolder>);
static_assert(std::is_nothrow_destructible_v<PropertyExpression>);
static_assert(std::is_nothrow_destructible_v<ConstObjectHolder>);
static_assert(std::is_nothrow_destructible_v<ObjectHolder>);
static_assert(noexcept(std::declval<ConstObjectHolder&>().Destroy()));
static_assert(noexcept(std::declval<ObjectHolder&>().Destroy()));
static_assert(noexcept(std::declval<ExpressionHolder&>().Clear()));

// --- Codes ------------------------------------------------------------------------------------

TEST(ExpressionThrowError, RaisesTheClassOfEachCodeAndIgnoresOthers) {
  EXPECT_NO_THROW(E::ThrowError(E::NoError));
  EXPECT_THROW(E::ThrowError(E::NoValue), ArgumentDoesNotExist);
  EXPECT_THROW(E::ThrowError(E::NotUnique), ArgumentNotUnique);
  EXPECT_THROW(E::ThrowError(E::NotConverted), ValueNotConverted);
  for (std::uint32_t code : {4u, 7u, 0xFFFFFFFFu}) EXPECT_NO_THROW(E::ThrowError(E::Error(code))) << code;
}

// --- Evaluation paths -------------------------------------------------------------------------

TEST(EvaluationPath, WriterCountsTheSignificantBitsItStartsWith) {
  struct Case {
    std::uint32_t word;
    std::uint32_t count;
  };
  for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{5, 3}, Case{0x80000000u, 32}}) {
    std::uint32_t word = c.word;
    EXPECT_EQ(EvaluationPathWriter(word).Count(), c.count) << c.word;
  }
}

TEST(EvaluationPath, WriterAppendsBelowAndTheReaderReadsFromTheMarker) {
  std::uint32_t word = 0;
  EvaluationPathWriter writer(word);
  writer << true << false << true << true;
  EXPECT_EQ(word, 0b1011u);
  EXPECT_EQ(writer.Count(), 4u);
  EvaluationPathReader reader(word);
  std::array<bool, 4> read{};
  for (bool& bit : read) reader >> bit;
  EXPECT_EQ(read, (std::array<bool, 4>{true, false, true, true}));
}

TEST(EvaluationPath, DecisionsBeyondThirtyTwoBitsFallOffButKeepCounting) {
  std::uint32_t word = 0;
  EvaluationPathWriter writer(word);
  writer << true;
  for (int i = 0; i < 33; ++i) writer << (i % 2 == 0);
  EXPECT_EQ(writer.Count(), 34u);
}

// A writer with a marker and n decisions, and a reader over the same decisions past its marker.
struct RecordedPath {
  explicit RecordedPath(int decisions, int differAt = -1) : writer(written) {
    writer << true;
    std::uint32_t expected = 1;
    for (int i = 0; i < decisions; ++i) {
      bool const bit = (i * 7) % 3 == 0;
      writer << bit;
      expected = expected * 2 + ((i == differAt) != bit ? 1 : 0);
    }
    recorded = expected;
  }
  std::uint32_t written = 0;
  EvaluationPathWriter writer;
  std::uint32_t recorded = 0;
};

TEST(EvaluationPath, ThirtyOneDecisionsMatchAndThirtyTwoThrow) {
  RecordedPath full(31);
  EXPECT_EQ(full.writer.Count(), 32u);
  EvaluationPathReader reader(full.recorded);
  bool marker = false;
  reader >> marker;
  EXPECT_TRUE(marker);
  EXPECT_NO_THROW(TentativeValue::MatchPath(full.writer, reader));

  RecordedPath over(32);
  EXPECT_EQ(over.writer.Count(), 33u);
  std::uint32_t anything = 1;
  EvaluationPathReader other(anything);
  EXPECT_THROW(TentativeValue::MatchPath(over.writer, other), EvaluationPathsDontMatch);
}

TEST(EvaluationPath, ADifferentDecisionThrows) {
  for (int at : {0, 5, 9}) {
    RecordedPath path(10, at);
    EvaluationPathReader reader(path.recorded);
    bool marker = false;
    reader >> marker;
    EXPECT_THROW(TentativeValue::MatchPath(path.writer, reader), EvaluationPathsDontMatch) << at;
  }
}

// --- Guards -----------------------------------------------------------------------------------

class GuardTest : public ExpressionTest {
 protected:
  ScriptedExpression& Scripted(std::vector<Int> values, bool isPlural) {
    ScriptedExpression& node = Make<ScriptedExpression>(std::move(values), isPlural);
    node.Bind(nullptr, holder.Arena());
    return node;
  }
};

TEST_F(GuardTest, SingularRulesGiveTheirCodesOnlyWhenTheStreamShowsThem) {
  struct Case {
    std::vector<Int> values;
    bool plural;
    E::Error first;
    E::Error next;
  };
  Case const cases[] = {
      {{}, false, E::NoValue, E::NoError},    {{}, true, E::NoError, E::NoError},
      {{1}, false, E::NoError, E::NoError},   {{1, 2}, false, E::NoError, E::NotUnique},
      {{1, 2}, true, E::NoError, E::NoError},
  };
  for (Case const& c : cases) {
    ScriptedExpression& node = Scripted(c.values, c.plural);
    TentativeValue guard(node);
    EXPECT_EQ(guard.GetFirst(), c.first);
    if (node.HasValue()) {
      EXPECT_EQ(IntegerOf(node.Value()), c.values[0]);
      EXPECT_EQ(guard.GetNext(), c.next);
    }
  }
}

TEST_F(GuardTest, StopOfASingularOperandAsksForItsNextValue) {
  ScriptedExpression& unique = Scripted({1}, false);
  ScriptedExpression& twice = Scripted({1, 2}, false);
  ScriptedExpression& plural = Scripted({1, 2}, true);
  for (auto [node, code, nexts, stops] :
       {std::tuple{&unique, E::NoError, 1, 0}, std::tuple{&twice, E::NotUnique, 1, 1},
        std::tuple{&plural, E::NoError, 0, 1}}) {
    {
      TentativeValue guard(*node);
      ASSERT_EQ(guard.GetFirst(), E::NoError);
      EXPECT_EQ(guard.Stop(), code);
    }
    // The second value of the singular one was stopped by the guard as it ended.
    EXPECT_FALSE(node->HasValue());
    EXPECT_EQ(node->nextCalls, nexts);
    EXPECT_EQ(node->stopCalls, stops);
  }
}

TEST_F(GuardTest, AnAttachedGuardStopsItsOperandAndSwallowsWhatThatThrows) {
  ScriptedExpression& node = Scripted({1, 2}, true);
  node.throwOnStop = true;
  {
    TentativeValue guard(node);
    ASSERT_EQ(guard.GetFirst(), E::NoError);
  }
  EXPECT_EQ(node.stopCalls, 1);
  EXPECT_FALSE(node.HasValue());

  {
    TentativeValue guard(node);
    ASSERT_EQ(guard.GetFirst(), E::NoError);
    guard.Detach();
  }
  EXPECT_EQ(node.stopCalls, 1);
  EXPECT_TRUE(node.HasValue());
}

TEST_F(GuardTest, ReaderFormsRequireTheRecordedDecisions) {
  ScriptedExpression& node = Scripted({1, 2}, true);
  // The operand records nothing, so only the marker is written, and nothing is read.
  std::uint32_t path = 0b1;
  EvaluationPathReader reader(path);
  bool marker = false;
  reader >> marker;
  Fingerprinter fingerprinter;
  TentativeValue guard(node);
  EXPECT_EQ(guard.GetFirst(fingerprinter, reader), E::NoError);
  EXPECT_EQ(guard.GetNext(fingerprinter, reader), E::NoError);
  EXPECT_EQ(guard.GetNext(fingerprinter, reader), E::NoError);
  EXPECT_FALSE(node.HasValue());
}

// --- Value-mode fingerprints ------------------------------------------------------------------

TEST_F(GuardTest, ValueModeHashesEveryValueAndMarksTheFingerprint) {
  ScriptedExpression& node = Scripted({3, 4}, true);
  Fingerprinter expected;
  for (Int value : {Int(3), Int(4)}) FingerprintInteger(expected, &value);

  Fingerprinter made;
  std::uint32_t word = 0;
  EvaluationPathWriter writer(word);
  writer << true;
  TentativeValue guard(node);
  ASSERT_EQ(guard.GetFirst(made, writer), E::NoError);
  while (node.HasValue()) ASSERT_EQ(guard.GetNext(made, writer), E::NoError);
  EXPECT_EQ(made.Sum(), expected.Sum());
  EXPECT_EQ(made.DependencyMask(), Fingerprinter::kByteDataBit);

  Fingerprinter again;
  std::uint32_t path = 1;
  EvaluationPathReader reader(path);
  EXPECT_EQ(node.Fingerprint(again, reader), E::NoError);
  EXPECT_EQ(again.Sum(), expected.Sum());
  EXPECT_EQ(again.DependencyMask(), Fingerprinter::kByteDataBit);
  EXPECT_FALSE(node.HasValue());
}

TEST_F(GuardTest, ValueModeWithoutValuesStillMarksAndLeavesTheSum) {
  ScriptedExpression& empty = Scripted({}, true);
  Fingerprinter fingerprinter;
  std::uint32_t path = 1;
  EvaluationPathReader reader(path);
  EXPECT_EQ(empty.Fingerprint(fingerprinter, reader), E::NoError);
  EXPECT_EQ(fingerprinter.Sum(), 0u);
  EXPECT_EQ(fingerprinter.DependencyMask(), Fingerprinter::kByteDataBit);

  ScriptedExpression& singular = Scripted({1, 2}, false);
  EXPECT_EQ(singular.Fingerprint(fingerprinter, reader), E::NotUnique);
  EXPECT_FALSE(singular.HasValue());
}

// --- Result loop ------------------------------------------------------------------------------

TEST_F(GuardTest, ResultLoopChecksSingularNodesAndLevelsTheArena) {
  ScriptedExpression& empty = Scripted({}, false);
  ScriptedExpression& twice = Scripted({1, 2}, false);
  ScriptedExpression& plural = Scripted({1, 2, 3}, true);
  StackAllocatorBase& arena = holder.Arena();
  void* const mark = arena.FreePointer();
  {
    ExpressionResultLoopBase loop(empty, arena);
    EXPECT_EQ(loop.Status(), E::NoValue);
  }
  {
    ExpressionResultLoopBase loop(twice, arena);
    ASSERT_TRUE(loop.HasValue());
    arena.Allocate(100);
    ++loop;
    EXPECT_EQ(loop.Status(), E::NotUnique);
    EXPECT_FALSE(twice.HasValue());
  }
  EXPECT_EQ(arena.FreePointer(), mark);
  {
    ExpressionResultLoopBase loop(plural, arena);
    std::vector<Int> seen;
    for (; loop.HasValue(); ++loop) seen.push_back(IntegerOf(loop.Value()));
    EXPECT_EQ(seen, (std::vector<Int>{1, 2, 3}));
    EXPECT_EQ(loop.Status(), E::NoError);
  }
  {
    // Ends early: the destructor stops the node and swallows what that throws.
    plural.throwOnStop = true;
    ExpressionResultLoopBase loop(plural, arena);
    EXPECT_TRUE(loop.HasValue());
  }
  EXPECT_FALSE(plural.HasValue());
}

// --- Binding helpers --------------------------------------------------------------------------

TEST_F(GuardTest, RequireSingularBooleanTestsTheTypeFirst) {
  ScriptedExpression& pluralInteger = Scripted({}, true);
  EXPECT_THROW(pluralInteger.RequireSingularBoolean(), BooleanExpressionRequired);

  IntegerExpression& literal = Make<IntegerExpression>(1);
  CastExpression& singularBoolean = Make<CastExpression>(literal, Phrase("nonzero"));
  singularBoolean.Bind(nullptr, holder.Arena());
  EXPECT_NO_THROW(singularBoolean.RequireSingularBoolean());

  PropertyExpression& numbers =
      Make<PropertyExpression>(Phrase("numbers"), nullptr, &Make<WorldExpression>());
  CastExpression& pluralBoolean = Make<CastExpression>(numbers, Phrase("nonzero"));
  pluralBoolean.Bind(nullptr, holder.Arena());
  EXPECT_THROW(pluralBoolean.RequireSingularBoolean(), SingularExpressionRequired);
}

// --- Tree owner -------------------------------------------------------------------------------

TEST_F(GuardTest, ClearDestroysEveryNodeNewestFirstAndFreesTheArena) {
  std::vector<ScriptedExpression const*> destroyed;
  void* const empty = holder.Arena().FreePointer();
  ScriptedExpression& a = Make<ScriptedExpression>(std::vector<Int>{1});
  ScriptedExpression& b = Make<ScriptedExpression>(std::vector<Int>{2});
  a.destroyed = b.destroyed = &destroyed;
  EXPECT_EQ(holder.Root(), &b);
  EXPECT_EQ(holder.NodeCount(), 2u);
  holder.Clear();
  EXPECT_EQ(destroyed, (std::vector<ScriptedExpression const*>{&b, &a}));
  EXPECT_EQ(holder.Root(), nullptr);
  EXPECT_EQ(holder.NodeCount(), 0u);
  EXPECT_EQ(holder.Arena().FreePointer(), empty);
}

TEST_F(GuardTest, ADestroyFunctionThatThrowsIsSwallowed) {
  IntegerExpression& literal = Make<IntegerExpression>(5);
  CastExpression& fragile = Make<CastExpression>(literal, Phrase("fragile"));
  holder.Bind();
  ASSERT_EQ(fragile.GetFirst(), E::NoError);
  ASSERT_TRUE(fragile.HasValue());
  EXPECT_NO_THROW(fragile.Stop());
  EXPECT_EQ(g_valuesDestroyed, 1);
  ASSERT_EQ(fragile.GetFirst(), E::NoError);
  EXPECT_NO_THROW(holder.Clear());
  EXPECT_EQ(g_valuesDestroyed, 2);
}

class CoerceTest : public ExpressionTest {
 protected:
  PropertyExpression& BoundNumbers() {
    PropertyExpression& numbers =
        Make<PropertyExpression>(Phrase("numbers"), nullptr, &Make<WorldExpression>());
    holder.Bind();
    return numbers;
  }
};

TEST_F(CoerceTest, ARootOfTheTargetTypeGetsNoNode) {
  PropertyExpression& numbers = BoundNumbers();
  std::uint32_t const nodes = holder.NodeCount();
  holder.Coerce(language.TypeNamed("integer"), Bytes("integer"));
  EXPECT_EQ(holder.Root(), &numbers);
  EXPECT_EQ(holder.NodeCount(), nodes);
}

TEST_F(CoerceTest, AConversionOfTheWrongTypeRestoresRootNodesAndArena) {
  PropertyExpression& numbers = BoundNumbers();
  std::uint32_t const nodes = holder.NodeCount();
  void* const mark = holder.Arena().FreePointer();
  try {
    // The "nonzero" cast gives booleans, not counted integers.
    holder.Coerce(language.TypeNamed("counted"), Bytes("nonzero"));
    FAIL() << "no exception";
  } catch (ConversionHasWrongType const& e) {
    EXPECT_EQ(&e.Type(), &language.TypeNamed("counted"));
    EXPECT_EQ(registry_test::Text(e.RequestedTypeName()), "nonzero");
  }
  EXPECT_EQ(holder.Root(), &numbers);
  EXPECT_EQ(holder.NodeCount(), nodes);
  EXPECT_EQ(holder.Arena().FreePointer(), mark);

  EXPECT_THROW(holder.Coerce(language.TypeNamed("counted"), Bytes("no such cast")), OperationNotDefined);
  EXPECT_EQ(holder.Root(), &numbers);
  EXPECT_EQ(holder.Arena().FreePointer(), mark);
}

TEST_F(CoerceTest, AConversionBecomesTheRootAndFailsOnAValueThatDoesNotConvert) {
  language.numbers.values = {2, 4, 5, 6};
  PropertyExpression& numbers = BoundNumbers();
  holder.Coerce(language.TypeNamed("counted"), Bytes("counted"));
  ASSERT_NE(holder.Root(), &numbers);
  EXPECT_STREQ(holder.Root()->GetExpressionName(), "ImplicitConversion");
  Drained const drained = Drain(*holder.Root());
  EXPECT_EQ(drained.values, (std::vector<Int>{2, 4}));
  EXPECT_EQ(drained.code, E::NotConverted);
  EXPECT_FALSE(numbers.HasValue());
  EXPECT_EQ(g_valuesDestroyed, 2);
}

TEST_F(CoerceTest, TupleCoercionIsNeededWhenSomeMemberInheritsFromNoTarget) {
  GuardType const& integer = language.TypeNamed("integer");
  GuardType const& boolean = language.TypeNamed("boolean");
  GuardType const& counted = language.TypeNamed("counted");
  GuardType const* const pair = language.Registry().MutableTupleType(integer, boolean);
  ASSERT_NE(pair, nullptr);
  struct Case {
    GuardType const* type;
    std::vector<GuardType const*> targets;
    bool required;
  };
  Case const cases[] = {
      {&integer, {&boolean, &integer}, false},
      {&counted, {&integer, &boolean}, true},
      {pair, {&integer, &boolean}, false},
      {pair, {&integer}, true},
      {pair, {&boolean}, true},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(ExpressionHolder::RequiresTupleCoercion(*c.type, c.targets), c.required) << c.type->Name();
  }
}

// --- Registry generation ----------------------------------------------------------------------

// Trees are evaluated through the flat interface, which checks once per call, before any node
// follows a pointer into the registry's tables, that the tree's registry is still current.
class RegistryGenerationTest : public ExpressionTest {
 protected:
  RegistryGenerationTest() : expression(Create_New_Inspector_Expression(nullptr)) {
    language.numbers.values = {2, 4, 5};
    ConstData const text = Bytes("numbers");
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(text.begin(), text.end()));
    End_Text_Of_Inspector_Expression(*expression);
  }
  ~RegistryGenerationTest() override { Delete_Inspector_Expression(expression); }

  InspectorExpression* const expression;
};

TEST_F(RegistryGenerationTest,
       EvaluationAfterTheRegistryWasValidatedAgainRaisesInsteadOfFollowingFreedTables) {
  std::uint64_t const bound = language.Registry().Generation();
  language.Registry().Validate();
  try {
    static_cast<void>(First_Value_Of_Inspector_Expression(*expression));
    FAIL() << "no exception";
  } catch (RegistryChangedSinceBinding const& e) {
    EXPECT_EQ(e.BoundGeneration(), bound);
    EXPECT_EQ(e.CurrentGeneration(), language.Registry().Generation());
  }
  InspectionFingerprint fingerprint;
  EXPECT_THROW(
      static_cast<void>(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)),
      RegistryChangedSinceBinding);
  EXPECT_EQ(language.numbers.firstMiddle, 0);
}

TEST_F(RegistryGenerationTest, AStreamStopsAtTheNextValueAfterTheRegistryChanged) {
  ASSERT_NE(First_Value_Of_Inspector_Expression(*expression), nullptr);
  language.Registry().Validate();
  int const calls = language.numbers.nextMiddle;
  EXPECT_THROW(static_cast<void>(Next_Value_Of_Inspector_Expression(*expression)),
               RegistryChangedSinceBinding);
  InspectionFingerprint fingerprint;
  EXPECT_THROW(
      static_cast<void>(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)),
      RegistryChangedSinceBinding);
  EXPECT_EQ(language.numbers.nextMiddle, calls);
}

TEST_F(RegistryGenerationTest, TheFingerprintCheckRaisesAfterTheRegistryChanged) {
  InspectionFingerprint fingerprint;
  for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
       value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
  }
  ASSERT_NE(fingerprint.path, 0u);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
  language.Registry().Validate();
  EXPECT_THROW(static_cast<void>(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint)),
               RegistryChangedSinceBinding);
}

// A plural property at the root streams through a direct call on the property node, any other
// root through its node's GetNext. A cast that copies each value makes the second kind of
// root over the same values: the two must stream alike, value for value, to the end, and
// refuse alike when the registry changed between two calls.
TEST_F(ExpressionTest, ARootPropertyStreamsAsTheSameValuesUnderACopyingCast) {
  language.numbers.values = {2, 4, 5, 8};
  language.doubles.failFor = {4};
  struct Stream {
    std::vector<Int> values;
    // After the end, or the refusal.
    bool ended = false;
    bool refused = false;
  };
  auto const stream = [&](char const* text, std::size_t changeAfter) {
    InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
    ConstData const bytes = Bytes(text);
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(bytes.begin(), bytes.end()));
    End_Text_Of_Inspector_Expression(*expression);
    Stream result;
    void const* value = First_Value_Of_Inspector_Expression(*expression);
    for (; value; value = Next_Value_Of_Inspector_Expression(*expression)) {
      result.values.push_back(IntegerOf(value));
      if (result.values.size() == changeAfter) {
        language.Registry().Validate();
        try {
          static_cast<void>(Next_Value_Of_Inspector_Expression(*expression));
        } catch (RegistryChangedSinceBinding const&) {
          result.refused = true;
        }
        break;
      }
    }
    if (!value) result.ended = Next_Value_Of_Inspector_Expression(*expression) == nullptr;
    Delete_Inspector_Expression(expression);
    return result;
  };
  struct Case {
    char const* direct;
    char const* node;
    std::vector<Int> values;
  };
  Case const cases[] = {
      {"numbers", "numbers as copy", {2, 4, 5, 8}},
      // The middle phase is plain and its driver iterates; the object 4 gives no value.
      {"doubles of numbers", "doubles of numbers as copy", {2, 5, 8}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.direct);
    for (std::size_t changeAfter : {std::size_t(0), std::size_t(1), std::size_t(2)}) {
      SCOPED_TRACE(changeAfter);
      Stream const direct = stream(c.direct, changeAfter);
      Stream const node = stream(c.node, changeAfter);
      EXPECT_EQ(direct.values, node.values);
      EXPECT_EQ(direct.ended, node.ended);
      EXPECT_EQ(direct.refused, node.refused);
      if (changeAfter == 0) {
        EXPECT_EQ(direct.values, c.values);
        EXPECT_TRUE(direct.ended);
      } else {
        EXPECT_EQ(direct.values.size(), changeAfter);
        EXPECT_TRUE(direct.refused);
      }
    }
  }
}

TEST_F(RegistryGenerationTest, EvaluationUnderAnotherEngineContextRaises) {
  EngineContext other;
  EngineContextMaintainer installed(&other);
  EXPECT_THROW(static_cast<void>(First_Value_Of_Inspector_Expression(*expression)),
               RegistryChangedSinceBinding);
}

// What happens between two values of a stream.
enum class Between { Nothing, AnotherContextInstalled, AnotherRegistryValidated, OwnRegistryValidated };

// An expression over `text`, its text ended, whose values are all taken with a fingerprint or
// all without one.
class TakenStream {
 public:
  TakenStream(char const* text, bool fingerprinted, InspectorContext const* host = nullptr)
      : m_expression(Create_New_Inspector_Expression(host)),
        m_text(Bytes(text)),
        m_fingerprinted(fingerprinted) {
    Add_Text_To_Inspector_Expression(*m_expression, UStringRef<UTF8>(m_text.begin(), m_text.end()));
    End_Text_Of_Inspector_Expression(*m_expression);
  }
  // Also where a freed registry leaves the tree: only its own clean-up may still run.
  ~TakenStream() { Delete_Inspector_Expression(m_expression); }
  TakenStream(TakenStream const&) = delete;
  TakenStream& operator=(TakenStream const&) = delete;

  void const* First() {
    return m_fingerprinted
               ? First_Value_Of_Inspector_Expression_With_Fingerprint(*m_expression, &m_fingerprint)
               : First_Value_Of_Inspector_Expression(*m_expression);
  }
  void const* Next() {
    return m_fingerprinted
               ? Next_Value_Of_Inspector_Expression_With_Fingerprint(*m_expression, &m_fingerprint)
               : Next_Value_Of_Inspector_Expression(*m_expression);
  }

 private:
  InspectorExpression* const m_expression;
  ConstData const m_text;
  bool const m_fingerprinted;
  InspectionFingerprint m_fingerprint;
};

// Makes `between` happen before the stream's next value. A change that refuses the stream
// refuses every next value while it lasts: two are asked for, each refused.
void Disturb(Between between, Language& language, TakenStream& stream) {
  switch (between) {
    case Between::Nothing:
      break;
    case Between::AnotherContextInstalled: {
      EngineContext other;
      EngineContextMaintainer const installed(&other);
      EXPECT_THROW(static_cast<void>(stream.Next()), RegistryChangedSinceBinding);
      EXPECT_THROW(static_cast<void>(stream.Next()), RegistryChangedSinceBinding);
      break;
    }
    case Between::AnotherRegistryValidated: {
      EngineContext other;
      static_cast<void>(other.GetTypeRegistry());
      break;
    }
    case Between::OwnRegistryValidated:
      language.Registry().Validate();
      EXPECT_THROW(static_cast<void>(stream.Next()), RegistryChangedSinceBinding);
      EXPECT_THROW(static_cast<void>(stream.Next()), RegistryChangedSinceBinding);
      break;
  }
}

// A next value looks the registry up again only when the installed engine context or the count
// of registry resets changed since the last look. Each such change between two values is seen
// by the next one: only the tree's own registry validated again, or another context current,
// refuses it, and a stream back under its own context goes on.
TEST_F(ExpressionTest, ANextValueRefusesOnlyAChangeOfTheTreesRegistry) {
  language.numbers.values = {2, 4, 5};
  struct Case {
    char const* name;
    Between between;
  };
  Case const cases[] = {
      {"nothing", Between::Nothing},
      {"another context", Between::AnotherContextInstalled},
      {"another registry", Between::AnotherRegistryValidated},
      {"own registry", Between::OwnRegistryValidated},
  };
  for (bool const fingerprinted : {false, true}) {
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(fingerprinted);
      TakenStream stream("numbers", fingerprinted);
      void const* const first = stream.First();
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(IntegerOf(first), 2);
      Disturb(c.between, language, stream);
      if (c.between == Between::OwnRegistryValidated) continue;
      void const* second = stream.Next();
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(IntegerOf(second), 4);
      void const* third = stream.Next();
      ASSERT_NE(third, nullptr);
      EXPECT_EQ(IntegerOf(third), 5);
      EXPECT_EQ(stream.Next(), nullptr);
    }
  }
}

// --- Values without a destroy function ------------------------------------------------------

// An iterated property of a type whose values have nothing to destroy: such a value stays in
// place for the next one to overwrite, so every way a stream can end must still leave the node
// without value.
struct PlainListing {
  std::vector<Int> values;
  // The position whose next call throws, and whether with NoSuchObject (no more values for this
  // object) or a failure.
  std::size_t throwAt = ~std::size_t(0);
  bool noSuchObject = false;
  // Each value takes this many bytes from the inspector allocator; its free pointer before.
  std::size_t allocate = 0;
  std::vector<void*> marks;
  int calls = 0;
};

inline bool EmitPlain(PlainListing& listing, std::size_t position, void* result) {
  ++listing.calls;
  if (position == listing.throwAt) {
    if (listing.noSuchObject) throw NoSuchObject();
    throw std::runtime_error("next");
  }
  if (position >= listing.values.size()) return false;
  if (listing.allocate) {
    listing.marks.push_back(InspectorAllocatorProvider::Current().FreePointer());
    Allocate_Inspector_Memory(listing.allocate);
  }
  ::new (result) Int(listing.values[position]);
  return true;
}

inline bool PlainFirst(void* result, void const*, void const*, void* iterator, void const* data) {
  static_cast<Cursor*>(iterator)->position = 0;
  return EmitPlain(*static_cast<PlainListing*>(const_cast<void*>(data)), 0, result);
}

inline bool PlainNext(void* result, void const*, void const*, void* iterator, void const* data) {
  return EmitPlain(*static_cast<PlainListing*>(const_cast<void*>(data)),
                   ++static_cast<Cursor*>(iterator)->position, result);
}

TEST_F(ExpressionTest, AStreamOfValuesWithNothingToDestroyEndsWithoutValueWhereverItEnds) {
  struct Case {
    char const* name;
    std::size_t throwAt;
    bool noSuchObject;
    std::size_t allocate;
    std::vector<Int> expected;
    bool fails;
  };
  Case const cases[] = {
      {"to the end", ~std::size_t(0), false, 0, {1, 2, 3}, false},
      {"no such object", 2, true, 0, {1, 2}, false},
      {"failure", 2, false, 0, {1, 2}, true},
      {"failure at once", 1, false, 0, {1}, true},
      {"allocating", ~std::size_t(0), false, 24, {1, 2, 3}, false},
  };
  PlainListing listing;
  TypeRegistrationBlock type{};
  PropertyRegistrationBlock property{};
  Register_Type(&type, sizeof type, "plain integer", sizeof(Int), nullptr, nullptr, &FingerprintInteger);
  // Without a fingerprint function: a fingerprinted stream hashes the values (value mode).
  Register_Iterated_Property(&property, sizeof property, "plain number", "plain numbers", "", "",
                             "plain integer", sizeof(Cursor), nullptr, nullptr, &PlainFirst, &PlainNext,
                             &listing, nullptr);
  for (bool const fingerprinted : {false, true}) {
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(fingerprinted);
      listing = PlainListing{{1, 2, 3}, c.throwAt, c.noSuchObject, c.allocate, {}, 0};
      InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
      ConstData const text = Bytes("plain numbers");
      Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(text.begin(), text.end()));
      End_Text_Of_Inspector_Expression(*expression);
      InspectionFingerprint fingerprint;
      auto const next = [&] {
        return fingerprinted ? Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)
                             : Next_Value_Of_Inspector_Expression(*expression);
      };
      std::vector<Int> values;
      bool failed = false;
      try {
        for (void const* value = fingerprinted ? First_Value_Of_Inspector_Expression_With_Fingerprint(
                                                     *expression, &fingerprint)
                                               : First_Value_Of_Inspector_Expression(*expression);
             value; value = next()) {
          values.push_back(IntegerOf(value));
        }
      } catch (std::runtime_error const&) {
        failed = true;
      }
      EXPECT_EQ(values, c.expected);
      EXPECT_EQ(failed, c.fails);
      // Ended either way: nothing more, and no value left behind that a next call would
      // continue from.
      int const calls = listing.calls;
      EXPECT_EQ(next(), nullptr);
      EXPECT_EQ(next(), nullptr);
      EXPECT_EQ(listing.calls, calls);
      // What each value took went back before the next was made.
      for (void* mark : listing.marks) EXPECT_EQ(mark, listing.marks.front());
      EXPECT_EQ(listing.marks.size(), c.allocate ? c.expected.size() : 0u);
      Delete_Inspector_Expression(expression);
    }
  }
  Unregister_Property(&property);
  Unregister_Type(&type);
}

// --- Contexts between the values of a stream -----------------------------------------------

// A listing of values with nothing to destroy that notes what each call saw: the calling
// thread's host context and the integer of the object it was given (0 for the world).
struct SeenListing {
  std::vector<Int> values;
  // Each value adds the object's integer.
  bool addObject = false;
  std::size_t allocate = 0;
  std::vector<InspectorContext const*> contexts;
  std::vector<Int> objects;
};

inline bool EmitSeen(void* result, void const* object, void* iterator, void const* data, bool first) {
  SeenListing& listing = *static_cast<SeenListing*>(const_cast<void*>(data));
  listing.contexts.push_back(Get_Generic_Inspector_Context());
  listing.objects.push_back(listing.addObject ? IntegerOf(object) : 0);
  std::size_t& position = static_cast<Cursor*>(iterator)->position;
  position = first ? 0 : position + 1;
  if (position >= listing.values.size()) return false;
  if (listing.allocate) Allocate_Inspector_Memory(listing.allocate);
  ::new (result) Int(listing.values[position] + (listing.addObject ? IntegerOf(object) : 0));
  return true;
}

inline bool SeenFirst(void* result, void const*, void const* object, void* iterator, void const* data) {
  return EmitSeen(result, object, iterator, data, true);
}

inline bool SeenNext(void* result, void const*, void const* object, void* iterator, void const* data) {
  return EmitSeen(result, object, iterator, data, false);
}

// Plain integers with the listings above: "seen numbers" of the world, and "seen multiples" of
// a seen integer, which add their object.
class SeenLanguage {
 public:
  SeenLanguage() {
    Register_Type(&m_type, sizeof m_type, "seen integer", sizeof(Int), nullptr, nullptr, &FingerprintInteger);
    Register_Iterated_Property(&m_numbers, sizeof m_numbers, "seen number", "seen numbers", "", "",
                               "seen integer", sizeof(Cursor), nullptr, nullptr, &SeenFirst, &SeenNext,
                               &numbers, nullptr);
    Register_Iterated_Property(&m_multiples, sizeof m_multiples, "seen multiple", "seen multiples", "",
                               "seen integer", "seen integer", sizeof(Cursor), nullptr, nullptr, &SeenFirst,
                               &SeenNext, &multiples, nullptr);
  }
  ~SeenLanguage() {
    Unregister_Property(&m_multiples);
    Unregister_Property(&m_numbers);
    Unregister_Type(&m_type);
  }
  SeenLanguage(SeenLanguage const&) = delete;
  SeenLanguage& operator=(SeenLanguage const&) = delete;

  SeenListing numbers{{1, 2, 3}, false, 0, {}, {}};
  SeenListing multiples{{10, 20}, true, 0, {}, {}};

 private:
  TypeRegistrationBlock m_type{};
  PropertyRegistrationBlock m_numbers{};
  PropertyRegistrationBlock m_multiples{};
};

// A stream's next value skips what the one before found in place, and looks again after
// anything between two values that could change it. However the caller installs host contexts
// around its calls, every inspector call sees the expression's own, and the values, the objects
// passed and the fingerprints are those of a stream whose every value looked again; an
// iterated phase per driver value, so that the stream also goes on past the end of one.
TEST_F(ExpressionTest, AStreamSeesItsHostContextHoweverContextsChangeBetweenValues) {
  enum class Around { EveryCall, Never, Throughout, FirstOnly, AnotherAfterTheFirst };
  SeenLanguage seen;
  SeenListing& numbers = seen.numbers;
  SeenListing& multiples = seen.multiples;
  InspectorContext host;
  InspectorContext another;
  struct Taken {
    std::vector<Int> values;
    // The words that do not depend on the clock, after each value.
    std::vector<std::array<std::uint32_t, 3>> prints;
    std::vector<Int> objects;
    bool operator==(Taken const&) const = default;
  };
  auto const take = [&](char const* text, bool fingerprinted, Around around) {
    numbers.contexts.clear();
    multiples.contexts.clear();
    multiples.objects.clear();
    InspectorExpression* const expression = Create_New_Inspector_Expression(&host);
    ConstData const bytes = Bytes(text);
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(bytes.begin(), bytes.end()));
    End_Text_Of_Inspector_Expression(*expression);
    std::optional<InspectorContextMaintainer> throughout;
    if (around == Around::Throughout) throughout.emplace(&host);
    InspectionFingerprint fingerprint;
    auto const call = [&](bool first) {
      std::optional<InspectorContextMaintainer> installed;
      if (around == Around::EveryCall || (around == Around::FirstOnly && first)) installed.emplace(&host);
      if (around == Around::AnotherAfterTheFirst) installed.emplace(first ? &host : &another);
      if (fingerprinted) {
        return first ? First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)
                     : Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
      }
      return first ? First_Value_Of_Inspector_Expression(*expression)
                   : Next_Value_Of_Inspector_Expression(*expression);
    };
    Taken taken;
    for (void const* value = call(true); value; value = call(false)) {
      taken.values.push_back(IntegerOf(value));
      taken.prints.push_back({fingerprint.path, fingerprint.sum, fingerprint.dependencyMask});
    }
    EXPECT_EQ(call(false), nullptr);
    taken.objects = multiples.objects;
    for (InspectorContext const* seen : numbers.contexts) EXPECT_EQ(seen, &host);
    for (InspectorContext const* seen : multiples.contexts) EXPECT_EQ(seen, &host);
    Delete_Inspector_Expression(expression);
    return taken;
  };
  struct Case {
    char const* text;
    std::size_t allocate;
    std::vector<Int> values;
  };
  Case const cases[] = {
      {"seen numbers", 0, {1, 2, 3}},
      {"seen numbers", 24, {1, 2, 3}},
      {"seen multiples of seen numbers", 0, {11, 21, 12, 22, 13, 23}},
  };
  for (Case const& c : cases) {
    numbers.allocate = multiples.allocate = c.allocate;
    for (bool const fingerprinted : {false, true}) {
      SCOPED_TRACE(c.text);
      SCOPED_TRACE(fingerprinted);
      Taken const reference = take(c.text, fingerprinted, Around::EveryCall);
      EXPECT_EQ(reference.values, c.values);
      if (fingerprinted) {
        EXPECT_NE(reference.prints.back()[0], 0u);
        EXPECT_NE(reference.prints.back()[1], 0u);
      }
      for (Around const around :
           {Around::Never, Around::Throughout, Around::FirstOnly, Around::AnotherAfterTheFirst}) {
        SCOPED_TRACE(static_cast<int>(around));
        EXPECT_EQ(take(c.text, fingerprinted, around), reference);
      }
    }
  }
}

// On a stream that takes its next values by the short way, each change of registry or engine
// context between two values is seen by the next: only the tree's own registry validated again,
// or another engine context current, refuses it, without calling the inspector. The same with
// a host context that the caller leaves to the expression to install.
TEST_F(ExpressionTest, AShortStreamRefusesOnlyAChangeOfTheTreesRegistry) {
  SeenLanguage seen;
  InspectorContext host;
  for (auto const& [fingerprinted, hosted] :
       {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    for (Between const between : {Between::Nothing, Between::AnotherContextInstalled,
                                  Between::AnotherRegistryValidated, Between::OwnRegistryValidated}) {
      SCOPED_TRACE(static_cast<int>(between));
      SCOPED_TRACE(fingerprinted);
      SCOPED_TRACE(hosted);
      TakenStream stream("seen numbers", fingerprinted, hosted ? &host : nullptr);
      ASSERT_NE(stream.First(), nullptr);
      // The second value comes the short way.
      void const* const second = stream.Next();
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(IntegerOf(second), 2);
      std::size_t const calls = seen.numbers.contexts.size();
      Disturb(between, language, stream);
      // A refused value never reached the inspector.
      EXPECT_EQ(seen.numbers.contexts.size(), calls);
      if (between == Between::OwnRegistryValidated) continue;
      void const* const third = stream.Next();
      ASSERT_NE(third, nullptr);
      EXPECT_EQ(IntegerOf(third), 3);
      EXPECT_EQ(stream.Next(), nullptr);
    }
  }
}

// A stream whose next value comes on another thread looks again there: another engine context
// installed on that thread refuses it even when that thread has made as many installations as
// the first had when the stream noted them, and the same context lets the stream go on.
TEST_F(ExpressionTest, AStreamContinuedOnAnotherThreadLooksAgain) {
  SeenLanguage seen;
  for (bool const another : {false, true}) {
    SCOPED_TRACE(another);
    InspectorExpression* const expression = Create_New_Inspector_Expression(nullptr);
    ConstData const text = Bytes("seen numbers");
    Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(text.begin(), text.end()));
    End_Text_Of_Inspector_Expression(*expression);
    ASSERT_NE(First_Value_Of_Inspector_Expression(*expression), nullptr);
    ASSERT_NE(Next_Value_Of_Inspector_Expression(*expression), nullptr);
    std::uint64_t const noted = zln_detail::contextInstallations;
    // The tree's own engine context, which the other thread installs as well.
    EngineContext const* const own = &EngineContextMaintainer::Current();
    bool refused = false;
    std::vector<Int> rest;
    std::thread([&] {
      EngineContextMaintainer const same(own);
      if (another) {
        // Up to a bound: a count that the first thread's own start keeps far above is left.
        for (int i = 0; i < (1 << 22) && zln_detail::contextInstallations + 2 < noted; ++i) {
          EngineContextMaintainer const round(nullptr);
        }
        EngineContext other;
        EngineContextMaintainer const installed(&other);
        std::optional<InspectorContextMaintainer> evenUp;
        if (zln_detail::contextInstallations + 1 == noted) evenUp.emplace(nullptr);
        try {
          static_cast<void>(Next_Value_Of_Inspector_Expression(*expression));
        } catch (RegistryChangedSinceBinding const&) {
          refused = true;
        }
        return;
      }
      for (void const* value = Next_Value_Of_Inspector_Expression(*expression); value;
           value = Next_Value_Of_Inspector_Expression(*expression)) {
        rest.push_back(IntegerOf(value));
      }
    }).join();
    EXPECT_EQ(refused, another);
    EXPECT_EQ(rest, another ? std::vector<Int>{} : std::vector<Int>{3});
    Delete_Inspector_Expression(expression);
  }
}

}  // namespace

}  // namespace expression_protocol_test
