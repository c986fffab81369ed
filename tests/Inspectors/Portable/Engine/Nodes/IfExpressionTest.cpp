/*
 * Tests an if/then/else expression node against a fake engine whose properties count their calls
 * and can change what they yield after binding. A fixture builds one conditional from named
 * phrases, and each test then binds it and evaluates the root. Evaluation goes through the
 * engine's text form, where errors appear as "!" plus a code or class name, or through direct
 * calls on the root when the exception or fingerprint itself matters. Together the tests fix which
 * branch runs, when a branch's binding error surfaces, and what the evaluation path records.
 */
#include <gtest/gtest.h>

#include <type_traits>

#include "Inspectors/Portable/Engine/Nodes/IfExpression.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"

namespace if_expression_test {

namespace {

using namespace fake_inspector_test;

// "if condition then a else b" over fake properties; the branch named "missing" is registered
// nowhere and so fails to bind.
struct Conditional {
  // Nothing is bound here: a phrase such as "missing" is accepted, and its failure appears only
  // when a test calls Bind or Run.
  explicit Conditional(Behaviour test, char const* thenPhrase = "a", char const* elsePhrase = "b") {
    conditionCalls = &engine.Property("condition", "conditions", "", "boolean", std::move(test));
    thenCalls = &engine.Property("a", "as", "", "integer", Yield<std::int64_t>(1));
    elseCalls = &engine.Property("b", "bs", "", "integer", Yield<std::int64_t>(2));
    engine.Iterated("c", "cs", "", "integer", YieldEach<std::int64_t>({3, 4}));
    engine.Property("flag", "flags", "", "boolean", Yield<bool>(true));
    Expression& condition = engine.Global("condition");
    Expression& thenBranch = engine.Global(thenPhrase);
    Expression& elseBranch = engine.Global(elsePhrase);
    node = &engine.Make<IfExpression>(condition, thenBranch, elseBranch);
  }

  FakeEngine engine;
  // These pointers reach the fakes inside the engine, so a test can read call counts or swap a
  // behaviour without binding again.
  FakeInspector* conditionCalls;
  FakeInspector* thenCalls;
  FakeInspector* elseCalls;
  IfExpression* node;
};

TEST(IfExpression, EvaluatesOnlyTheChosenBranch) {
  struct Case {
    bool condition;
    char const* expected;
    int thenCalls;
    int elseCalls;
  };
  // A new fixture per case starts the counts at zero; for true the result is "1", with one call to
  // the then property and none to the else property.
  for (Case const c : {Case{true, "1", 1, 0}, Case{false, "2", 0, 1}}) {
    Conditional conditional(Yield<bool>(c.condition));
    EXPECT_EQ(conditional.engine.Run(), c.expected);
    EXPECT_EQ(conditional.thenCalls->calls, c.thenCalls);
    EXPECT_EQ(conditional.elseCalls->calls, c.elseCalls);
  }
}

TEST(IfExpression, ReportsTheConditionsCodesAndFailures) {
  EXPECT_EQ(Conditional(Nothing()).engine.Run(), "!1");
  EXPECT_EQ(Conditional(Throw(InspectorInternalError("fake", 1))).engine.Run(), "!InspectorInternalError");
}

TEST(IfExpression, RaisesAFailedBranchsBindingErrorOnlyWhenThatBranchIsTaken) {
  Conditional conditional(Yield<bool>(true), "a", "missing");
  FakeEngine& engine = conditional.engine;
  Expression& root = engine.Bind();
  // Branch 0 is then and branch 1 is else. Binding succeeds with one usable branch, and the node
  // takes its type from that one.
  EXPECT_EQ(conditional.node->FailedBranch(), &conditional.node->Branch(1));
  EXPECT_EQ(root.Type(), &engine.Type("integer"));
  EXPECT_EQ(engine.Evaluate(root), "1");

  // The condition now false: the stored error, with its data.
  conditional.conditionCalls->behaviour = Yield<bool>(false);
  try {
    InspectorAllocatorProvider const allocator(engine.Holder().Arena());
    // Called directly because Evaluate turns an exception into text, which would hide the name the
    // error carries.
    static_cast<void>(root.GetFirst());
    FAIL() << "no error";
  } catch (OperationNotDefined const& e) {
    EXPECT_EQ(std::string(e.Name().AsStringView()), "missing");
  }
  // After the throw the node holds no value but can still be evaluated, which the next evaluation
  // relies on.
  EXPECT_FALSE(root.HasValue());
  EXPECT_TRUE(root.StateIsValid());
  // Raised again on every evaluation that takes the branch.
  EXPECT_EQ(engine.Evaluate(root), "!OperationNotDefined");
  // The failed branch is no operand.
  std::vector<Expression const*> const leaf = root.GetLeaf();
  ASSERT_EQ(leaf.size(), 2u);
  EXPECT_EQ(leaf[1], &conditional.node->Branch(0));
}

TEST(IfExpression, RaisesAFailedBranchsBindingErrorDuringAFingerprintCheck) {
  Conditional conditional(Yield<bool>(false), "missing", "b");
  Expression& root = conditional.engine.Bind();
  // A recorded path that took the failed branch (1 = then), as a changed registry may leave.
  std::uint32_t word = 0b11;
  EvaluationPathReader reader(word);
  bool marker = false;
  // The leading 1 of the word is only a marker. Once it is read off, the next bit, 1, sends the
  // check into the then branch.
  reader >> marker;
  Fingerprinter fingerprinter;
  EXPECT_THROW(root.Fingerprint(fingerprinter, reader), OperationNotDefined);
}

TEST(IfExpression, FailsToBindWithTheElseBranchsErrorWhenBothFail) {
  Conditional conditional(Yield<bool>(true), "missing", "absent");
  try {
    conditional.engine.Bind();
    FAIL() << "bound";
  } catch (OperationNotDefined const& e) {
    EXPECT_EQ(std::string(e.Name().AsStringView()), "absent");
  }
}

TEST(IfExpression, RefusesBranchesWithoutCommonType) {
  Conditional conditional(Yield<bool>(true), "a", "flag");
  try {
    conditional.engine.Bind();
    FAIL() << "bound";
  } catch (IncompatibleTypes const& e) {
    // First is the then branch's type and Second the else branch's, so the order follows the
    // expression.
    EXPECT_EQ(&e.First(), &conditional.engine.Type("integer"));
    EXPECT_EQ(&e.Second(), &conditional.engine.Type("boolean"));
  }
}

TEST(IfExpression, RefusesANonBooleanOrPluralCondition) {
  // Each phrase breaks one rule: "a" is singular but an integer, "conditions" is boolean but
  // plural.
  for (char const* phrase : {"a", "conditions"}) {
    FakeEngine engine;
    engine.Property("a", "as", "", "integer", Yield<std::int64_t>(1));
    engine.Property("condition", "conditions", "", "boolean", Yield<bool>(true));
    Expression& condition = engine.Global(phrase);
    engine.Make<IfExpression>(condition, engine.Global("a"), engine.Global("a"));
    if (std::string(phrase) == "a") {
      EXPECT_THROW(engine.Bind(), BooleanExpressionRequired);
    } else {
      EXPECT_THROW(engine.Bind(), SingularExpressionRequired);
    }
  }
}

TEST(IfExpression, IsPluralWhenEitherBranchIsAndStreamsTheChosenOne) {
  Conditional conditional(Yield<bool>(false), "a", "cs");
  Expression& root = conditional.engine.Bind();
  // The else branch alone makes the node plural, whichever branch the condition later picks.
  EXPECT_TRUE(root.Plural());
  EXPECT_EQ(conditional.engine.Evaluate(root), "3 4");
  // A singular branch keeps its own check.
  conditional.conditionCalls->behaviour = Yield<bool>(true);
  EXPECT_EQ(conditional.engine.Evaluate(root), "1");
}

TEST(IfExpression, RecordsTheBranchTakenAndReplaysIt) {
  for (bool const truth : {true, false}) {
    Conditional conditional(Yield<bool>(truth));
    Expression& root = conditional.engine.Bind();
    Fingerprinter evaluated;
    std::uint32_t word = 1;
    EvaluationPathWriter writer(word);
    ASSERT_EQ(root.GetFirstWithFingerprint(evaluated, writer), Expression::NoError);
    ASSERT_EQ(root.GetNextWithFingerprint(evaluated, writer), Expression::NoError);
    // The word starts as the marker 1 and gains one bit for both calls together: 1 gives 0b11 for
    // then, 0 gives 0b10 for else.
    EXPECT_EQ(word, truth ? 0b11u : 0b10u);
    Fingerprinter expected;
    // The same sum is expected for both truths, so the path bit, not the sum, tells the branches
    // apart.
    expected.AccumulateConstant(7);
    expected.AccumulateConstant(63);
    expected.AccumulateConstant(7);
    EXPECT_EQ(evaluated.Sum(), expected.Sum());

    Fingerprinter replayed;
    EvaluationPathReader reader(word);
    bool marker = false;
    reader >> marker;
    // Taken after evaluation, so an equal count later proves that the replay follows the recorded
    // bit without asking the condition again.
    int const calls = conditional.conditionCalls->calls;
    EXPECT_EQ(root.Fingerprint(replayed, reader), Expression::NoError);
    EXPECT_EQ(replayed.Sum(), evaluated.Sum());
    EXPECT_EQ(conditional.conditionCalls->calls, calls);
  }
}

TEST(IfExpression, DropsItsStoredErrorWithoutThrowing) {
  static_assert(std::is_nothrow_destructible_v<IfExpression>);
  Conditional conditional(Yield<bool>(true), "a", "missing");
  conditional.engine.Bind();
  // The else branch's binding error is still stored at this point, so clearing destroys the node
  // together with it.
  conditional.engine.Holder().Clear();
  EXPECT_EQ(conditional.engine.Holder().Root(), nullptr);
  EXPECT_EQ(conditional.engine.Holder().NodeCount(), 0u);
}

}  // namespace

}  // namespace if_expression_test
