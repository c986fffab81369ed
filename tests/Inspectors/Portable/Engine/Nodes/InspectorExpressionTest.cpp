// The expression object as its callers drive it: through the flat functions, on the process-wide
// engine context with the built-in types. Every text is fed whole, byte by byte and cut in two
// at every byte, and must give the same record each way.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Inspectors/Portable/Engine/RegistryErrors.h"
#include "Inspectors/Portable/Engine/TupleType.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "tests/CaseText.h"
#include "tests/Inspectors/Portable/RelevanceTestSupport.h"
#include "tests/Shared/Portable/Core/Parsing/Feeding.h"

namespace inspector_expression_test {

namespace {

struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};
using ExpressionPointer = std::unique_ptr<InspectorExpression, DeleteExpression>;

ExpressionPointer Create(InspectorContext const* context = nullptr) {
  return ExpressionPointer(Create_New_Inspector_Expression(context));
}

UStringRef<UTF8> Text(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

void Parse(InspectorExpression& expression, std::string_view text) {
  Add_Text_To_Inspector_Expression(expression, Text(ConstData(text)));
  End_Text_Of_Inspector_Expression(expression);
}

std::string ErrorWord(std::exception const& e) {
  std::string word = "!" + relevance_test::ClassName(typeid(e));
  if (auto const* user = dynamic_cast<UserDefinedInspectionError const*>(&e)) {
    word += "(" + MakeString(user->Text()) + ")";
  }
  return word;
}

std::string TypeName(InspectorExpression const& expression) {
  ConstData name;
  Type_Name_Of_Inspector_Expression(expression, &name);
  return MakeString(name);
}

// "type: value value ..." with each value through the type's "string" cast, then the failure
// that ended the evaluation, if any; a failure before the end of the text is alone.
std::string Record(zln_test::Pieces const& pieces) {
  ExpressionPointer const expression = Create();
  std::string record;
  try {
    for (ConstData const& piece : pieces) Add_Text_To_Inspector_Expression(*expression, Text(piece));
    End_Text_Of_Inspector_Expression(*expression);
    record = TypeName(*expression) + ":";
    if (!Does_Inspector_Expression_Inherit(*expression, "string")) {
      Coerce_Inspector_Expression(*expression, "string", "string");
    }
    for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
         value = Next_Value_Of_Inspector_Expression(*expression)) {
      record += ' ';
      record += MakeString(static_cast<inspector_string const*>(value)->Bytes());
    }
  } catch (std::exception const& e) {
    record += (record.empty() ? "" : " ") + ErrorWord(e);
  }
  return record;
}

std::string Evaluate(std::string_view text) { return zln_test::SameFedAnyWay(text, Record); }

struct Row {
  char const* text;
  char const* record;
};

void PrintTo(Row const& row, std::ostream* os) { zln_test::PrintCaseText(row.text, os); }

class InspectorExpressionRows : public testing::TestWithParam<Row> {};

TEST_P(InspectorExpressionRows, GivesTheRecord) { EXPECT_EQ(Evaluate(GetParam().text), GetParam().record); }

INSTANTIATE_TEST_SUITE_P(
    Acceptance, InspectorExpressionRows,
    testing::Values(Row{"1 /* note */ + 2", "integer: 3"}, Row{"-7 / 2", "integer: -4"},
                    Row{"greatest integer + 1", "integer: !ArgumentDoesNotExist"}, Row{"1 = 1 = 1", "!ParsingFailure"},
                    Row{"\"TRUE\" as boolean", "boolean: True"},
                    Row{"9223372036854775808", "large integer: 9223372036854775808"},
                    Row{"number of (1; 2; 3) whose (it > 1)", "integer: 2"}, Row{"number of nothing", "integer: 0"},
                    Row{"it", "!ItUsedWithoutWhose"},
                    Row{"error \"boom\"", "undefined: !UserDefinedInspectionError(boom)"},
                    Row{"item 2 of (1, \"a\")", "!TupleIndexOutOfRange"}, Row{"1.5", "!UnexpectedCharacter"},
                    // A branch that failed to bind raises its own error when it is taken.
                    Row{"if true then item 2 of (1, 2) else 3", "integer: !TupleIndexOutOfRange"},
                    Row{"if false then 3 else item (1 + 1) of (1, 2)", "integer: !TupleIndexNotAnIntegerLiteral"},
                    Row{"hexadecimal integer \"ff\"", "integer: 255"}, Row{"greatest uinteger + 1", "uinteger: 0"},
                    Row{"greatest uinteger + uinteger 1", "uinteger: !ArgumentDoesNotExist"},
                    Row{"binary_string \"414243\" as string", "string: ABC"},
                    Row{"binary_string \"abc\"", "binary_string: !NotValidHEX"},
                    // The text 100% (the string's %25 is "%"): a "%" without two digits is kept.
                    Row{"binary_string \"100%25\" as string", "string: 100%"},
                    Row{"binary_string \"A%2542C\" as string", "string: ABC"}));

// The content-file and local encodings are process-wide and chosen once at start-up, as the
// query tool chooses UTF-8: these rows run in a child process of their own. Bytes read as UTF-8
// text are validated like any other character set's: well-formed ones pass, a lone lead byte, a
// cut sequence or a surrogate is refused.
[[noreturn]] void ExpectRecordsInUTF8(std::vector<Row> const& rows) {
  InitializeICU();
  InitializeEncoding("UTF-8", false);
  int mismatches = 0;
  for (Row const& row : rows) {
    std::string const actual = Evaluate(row.text);
    if (actual != row.record) {
      std::fprintf(stderr, "%s: [%s], expected [%s]\n", row.text, actual.c_str(), row.record);
      ++mismatches;
    }
  }
  std::exit(mismatches == 0 ? 0 : 1);
}

TEST(InspectorExpressionUTF8DeathTest, BytesAsTextAreValidated) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<Row> const rows = {
      {"hexadecimal string \"c3a9\"", "string: \xC3\xA9"},
      {"hexadecimal string \"e9\"", "string: !NotValidHEXConversionError"},
      {"hexadecimal string \"41e282\"", "string: !NotValidHEXConversionError"},
      {"binary_string \"c3a9\" as vkf string", "string: \xC3\xA9"},
      {"binary_string \"e9\" as vkf string", "string: !UnrepresentableBinaryString"},
      {"binary_string \"41eda080\" as vkf string", "string: !UnrepresentableBinaryString"},
  };
  EXPECT_EXIT(ExpectRecordsInUTF8(rows), ::testing::ExitedWithCode(0), "");
}

TEST(InspectorExpression, SingularWithoutValueFailsAndPluralGivesNothing) {
  ExpressionPointer const singular = Create();
  Parse(*singular, "null");
  EXPECT_TRUE(Is_Inspector_Expression_Singular(*singular));
  EXPECT_THROW(First_Value_Of_Inspector_Expression(*singular), ArgumentDoesNotExist);

  ExpressionPointer const plural = Create();
  Parse(*plural, "nothing");
  EXPECT_TRUE(Is_Inspector_Expression_Plural(*plural));
  EXPECT_EQ(First_Value_Of_Inspector_Expression(*plural), nullptr);
}

TEST(InspectorExpression, SecondValueOfSingularIsNotUnique) {
  ExpressionPointer const expression = Create();
  // The singular phrase of an iterated property: binding cannot know there are several types.
  Parse(*expression, "type");
  EXPECT_TRUE(Is_Inspector_Expression_Singular(*expression));
  EXPECT_NE(First_Value_Of_Inspector_Expression(*expression), nullptr);
  EXPECT_THROW(Next_Value_Of_Inspector_Expression(*expression), ArgumentNotUnique);
  // The failure left the tree intact: a new evaluation starts from the beginning.
  EXPECT_NE(First_Value_Of_Inspector_Expression(*expression), nullptr);
}

TEST(InspectorExpression, DeletingMidEvaluationStopsQuietly) {
  ExpressionPointer expression = Create();
  Parse(*expression, "type");
  EXPECT_NE(First_Value_Of_Inspector_Expression(*expression), nullptr);
  expression.reset();
  Delete_Inspector_Expression(nullptr);
}

TEST(InspectorExpression, AbandonedEvaluationRestarts) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "(1; 2; 3)");
  EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression(*expression))->Value(), 1);
  EXPECT_EQ(static_cast<integer const*>(Next_Value_Of_Inspector_Expression(*expression))->Value(), 2);
  EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression(*expression))->Value(), 1);
}

TEST(InspectorExpression, CoercionKeepsThePrecoercionTypeName) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "5");
  Coerce_Inspector_Expression(*expression, "string", "string");
  ConstData name;
  Precoercion_Type_Name_Of_Inspector_Expression(*expression, &name);
  EXPECT_EQ(MakeString(name), "integer");
  Precoercion_Root_Type_Name_Of_Inspector_Expression(*expression, &name);
  EXPECT_EQ(MakeString(name), "integer");
  EXPECT_EQ(TypeName(*expression), "string");
  EXPECT_EQ(MakeString(static_cast<inspector_string const*>(First_Value_Of_Inspector_Expression(*expression))->Bytes()),
            "5");
  EXPECT_FALSE(Does_Inspector_Expression_Inherit(*expression, "no such type"));
}

TEST(InspectorExpression, CoercingToItsOwnTypeAddsNothing) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "true");
  Coerce_Inspector_Expression(*expression, "boolean", "boolean");
  EXPECT_EQ(TypeName(*expression), "boolean");
  EXPECT_TRUE(static_cast<boolean const*>(First_Value_Of_Inspector_Expression(*expression))->Value());
}

TEST(InspectorExpression, CoercingToAnUnknownTypeThrows) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "5");
  EXPECT_THROW(Coerce_Inspector_Expression(*expression, "no such type", "no such type"), OperationNotDefined);
  EXPECT_THROW(Coerce_Inspector_Expression(*expression, nullptr, "string"), OperationNotDefined);
  // Nothing changed.
  EXPECT_EQ(TypeName(*expression), "integer");
  EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression(*expression))->Value(), 5);
}

TEST(InspectorExpression, FailedCoercionLeavesTheTree) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "5");
  EXPECT_THROW(Coerce_Inspector_Expression(*expression, "boolean", "no such cast"), OperationNotDefined);
  EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression(*expression))->Value(), 5);
}

TEST(InspectorExpression, TupleCoercionConvertsOnlyTheMembersOfNoAcceptedType) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "(5, \"a\", true)");
  // The unknown name matches nothing and does not fail the coercion.
  ConstData const members[] = {ConstData(std::string_view("string")), ConstData(std::string_view("boolean")),
                               ConstData(std::string_view("no such type"))};
  Coerce_Inspector_Tuple_Expression(*expression, members, 3, "string", "string");
  EXPECT_EQ(TypeName(*expression), "( string, string, boolean )");
  ConstData name;
  Precoercion_Type_Name_Of_Inspector_Expression(*expression, &name);
  EXPECT_EQ(MakeString(name), "( integer, string, boolean )");
  auto const* tuple = static_cast<TupleNode const*>(First_Value_Of_Inspector_Expression(*expression));
  ASSERT_NE(tuple, nullptr);
  EXPECT_EQ(MakeString(static_cast<inspector_string const*>(TupleItem(0, *tuple))->Bytes()), "5");
  EXPECT_EQ(MakeString(static_cast<inspector_string const*>(TupleItem(1, *tuple))->Bytes()), "a");
  EXPECT_TRUE(static_cast<boolean const*>(TupleItem(2, *tuple))->Value());
  EXPECT_EQ(Next_Value_Of_Inspector_Expression(*expression), nullptr);
}

TEST(InspectorExpression, TupleCoercionOfAcceptedMembersAddsNothing) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "(5, true)");
  ConstData const members[] = {ConstData(std::string_view("integer")), ConstData(std::string_view("boolean"))};
  Coerce_Inspector_Tuple_Expression(*expression, members, 2, "string", "string");
  EXPECT_EQ(TypeName(*expression), "( integer, boolean )");
}

TEST(InspectorExpression, FailedTupleCoercionLeavesTheTree) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "(5, true)");
  ConstData const members[] = {ConstData(std::string_view("boolean"))};
  EXPECT_THROW(Coerce_Inspector_Tuple_Expression(*expression, members, 1, "no such type", "string"),
               OperationNotDefined);
  EXPECT_THROW(Coerce_Inspector_Tuple_Expression(*expression, members, 1, "string", "no such cast"),
               OperationNotDefined);
  // The cast exists but does not give the wanted type.
  EXPECT_THROW(Coerce_Inspector_Tuple_Expression(*expression, members, 1, "boolean", "string"),
               ConversionHasWrongType);
  EXPECT_EQ(TypeName(*expression), "( integer, boolean )");
  auto const* tuple = static_cast<TupleNode const*>(First_Value_Of_Inspector_Expression(*expression));
  ASSERT_NE(tuple, nullptr);
  EXPECT_EQ(static_cast<integer const*>(TupleItem(0, *tuple))->Value(), 5);
}

TEST(InspectorExpression, CallsBeforeTheEndOfTextAreRefused) {
  ExpressionPointer const expression = Create();
  ConstData name;
  auto const refusedEverything = [&] {
    EXPECT_THROW(Type_Name_Of_Inspector_Expression(*expression, &name), InspectorExpressionNotReady);
    EXPECT_THROW(Precoercion_Type_Name_Of_Inspector_Expression(*expression, &name), InspectorExpressionNotReady);
    EXPECT_THROW(Precoercion_Root_Type_Name_Of_Inspector_Expression(*expression, &name),
                 InspectorExpressionNotReady);
    EXPECT_THROW(Is_Inspector_Expression_Singular(*expression), InspectorExpressionNotReady);
    EXPECT_THROW(Is_Inspector_Expression_Plural(*expression), InspectorExpressionNotReady);
    EXPECT_THROW(Does_Inspector_Expression_Inherit(*expression, "integer"), InspectorExpressionNotReady);
    EXPECT_THROW(Coerce_Inspector_Expression(*expression, "string", "string"), InspectorExpressionNotReady);
    EXPECT_THROW(First_Value_Of_Inspector_Expression(*expression), InspectorExpressionNotReady);
    EXPECT_THROW(Next_Value_Of_Inspector_Expression(*expression), InspectorExpressionNotReady);
    InspectionFingerprint fingerprint;
    EXPECT_THROW(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint),
                 InspectorExpressionNotReady);
    EXPECT_THROW(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint), InspectorExpressionNotReady);
  };
  refusedEverything();
  Add_Text_To_Inspector_Expression(*expression, Text(ConstData(std::string_view("1 +"))));
  refusedEverything();
  // A failed end leaves the expression unusable until it is reset.
  EXPECT_THROW(End_Text_Of_Inspector_Expression(*expression), ParsingFailure);
  refusedEverything();
  EXPECT_THROW(Add_Text_To_Inspector_Expression(*expression, Text(ConstData(std::string_view("1")))),
               InspectorExpressionNotReady);
  Reset_Inspector_Expression(*expression);
  Parse(*expression, "1 + 1");
  EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression(*expression))->Value(), 2);
  // The text has ended: more is refused.
  EXPECT_THROW(Add_Text_To_Inspector_Expression(*expression, Text(ConstData(std::string_view("1")))),
               InspectorExpressionNotReady);
}

TEST(InspectorExpression, ResetTakesNewText) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "(1; 2)");
  EXPECT_NE(First_Value_Of_Inspector_Expression(*expression), nullptr);
  Reset_Inspector_Expression(*expression);
  Parse(*expression, "\"x\"");
  EXPECT_EQ(TypeName(*expression), "string");
}

// --- Fingerprints -----------------------------------------------------------------------------

TEST(InspectorExpressionFingerprint, UnchangedAfterEvaluation) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "(1; 2; 3) whose (it > 1)");
  InspectionFingerprint fingerprint;
  EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint))
                ->Value(),
            2);
  EXPECT_EQ(static_cast<integer const*>(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint))
                ->Value(),
            3);
  EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint), nullptr);
  EXPECT_NE(fingerprint.path, 0u);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
}

// Evaluates the whole stream with a fingerprint, as the agent does, and asks at once whether the
// result seems unchanged: nothing changed in between, so anything but true means the check does
// not retrace what the evaluation accumulated.
bool UnchangedRightAfterEvaluation(std::string_view text) {
  ExpressionPointer const expression = Create();
  Parse(*expression, text);
  InspectionFingerprint fingerprint;
  for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint); value;
       value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
  }
  EXPECT_NE(fingerprint.path, 0u) << text;
  return Inspector_Expression_Seems_Unchanged(*expression, &fingerprint);
}

TEST(InspectorExpressionFingerprint, AggregateOverAFilterIsUnchangedAfterEvaluation) {
  EXPECT_TRUE(UnchangedRightAfterEvaluation("number of (1; 2; 3) whose (it > 1)"));
  EXPECT_TRUE(UnchangedRightAfterEvaluation("exists (1; 2) whose (it = 2)"));
  EXPECT_TRUE(UnchangedRightAfterEvaluation("number of (1; 2; 3)"));
}

// A text of its own type, so that the printer below names the case rather than gtest's pointer
// printer, whose address changes from build to build.
struct Relevance {
  Relevance(char const* relevance) : text(relevance) {}
  char const* text;
};

void PrintTo(Relevance const& relevance, std::ostream* os) { zln_test::PrintCaseText(relevance.text, os); }

class UnchangedAfterEvaluation : public testing::TestWithParam<Relevance> {};

TEST_P(UnchangedAfterEvaluation, SeemsUnchanged) {
  EXPECT_TRUE(UnchangedRightAfterEvaluation(GetParam().text));
}

// Streams that move on within one call of their consumer (aggregates, filters that reject, a
// collection that passes to its right side) mixed with the nodes that add separators.
INSTANTIATE_TEST_SUITE_P(
    Combinations, UnchangedAfterEvaluation,
    testing::Values("(1; 2; 3)", "(1; 2; 3) whose (it > 1)", "(1; 2; 3; 4) whose (it > 2)",
                    "number of (1; 2; 3; 4) whose (it > 2)", "exists (1; 2; 3) whose (it > 5)",
                    "(1; 2) whose (it = 1) ; 3", "((1; 2) whose (it > 5)) ; 3", "((1; 2); (3; 4)) whose (it != 2)",
                    "number of ((1; 2); (3; 4)) whose (it != 2)", "if true then (1; 2; 3) else 4",
                    "if false then 4 else (1; 2; 3) whose (it > 1)", "number of (if false then 1 else (2; 3))",
                    "number of (if true then (1; 2) whose (it > 1) else 3)",
                    "exists (1; 2; 3) whose (it > 1) and true", "false or exists (1; 2) whose (it = 2)", "exists (1; 2)", "exists (1; 2; 3)", "exists (1; 2; 3) whose (it > 1)", "(exists (1; 2)) ; (exists (3; 4) whose (it = 3))",
                    "number of (1; 2; 3) whose (it > 1) + number of (4; 5)",
                    "(number of (1; 2; 3) whose (it > 1)) = 2", "not exists (1; 2) whose (it > 2)",
                    "(1 | 2)", "number of (1; 2) whose (it > 1) | 7", "(item 0 of (1, 2)) ; 3",
                    "number of ((1; 2) whose (it > 1), 3)",
                    "if exists (1; 2; 3) whose (it = 3) then (4; 5) else 6",
                    "(1; 2; 3) whose (exists (it; 5) whose (it = 5))",
                    "number of (1; 2; 3) whose (exists (it; 5) whose (it = 2))"));

TEST(InspectorExpressionFingerprint, EmptyFingerprintSeemsUnchanged) {
  ExpressionPointer const expression = Create();
  Parse(*expression, "1");
  InspectionFingerprint const empty = InspectionFingerprint::Empty();
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &empty));
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&empty, nullptr));
  InspectionFingerprint const unfingerprintable = InspectionFingerprint::NotFingerprintable();
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(*expression, &unfingerprintable));
  EXPECT_FALSE(Fingerprint_Seems_Unchanged(&unfingerprintable, nullptr));
}

TEST(InspectorExpressionFingerprint, MoreThan32PathBitsIsNotFingerprintable) {
  std::string text = "true";
  for (int i = 0; i < 40; ++i) text += " and true";
  ExpressionPointer const expression = Create();
  Parse(*expression, text);
  InspectionFingerprint fingerprint;
  EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint), nullptr);
  EXPECT_EQ(fingerprint, InspectionFingerprint::NotFingerprintable());
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
}

std::uint32_t g_testState = 1;
GlobalDependencyRegistrationBlock g_testDependency;

void FingerprintTestState(Fingerprinter& fingerprinter) {
  fingerprinter.AccumulateConstant(static_cast<unsigned char>(g_testState));
}
void DependsOnTestState(Fingerprinter& fingerprinter) { Fingerprint_Global(fingerprinter, g_testDependency); }
integer TestState() { return integer(static_cast<std::int64_t>(g_testState)); }

class TestDependencyRegistration {
 public:
  TestDependencyRegistration() {
    Register_Global_Dependency(&g_testDependency, sizeof g_testDependency, "zln expression test state",
                               FingerprintTestState);
  }
  ~TestDependencyRegistration() { Unregister_Global_Dependency(&g_testDependency); }
  TestDependencyRegistration(TestDependencyRegistration const&) = delete;
  TestDependencyRegistration& operator=(TestDependencyRegistration const&) = delete;
};

TEST(InspectorExpressionFingerprint, ChangedGlobalDependencyIsNoticed) {
  TestDependencyRegistration const dependency;
  GlobalProperty<integer> const property("zln expression test state", "zln expression test states", TestState,
                                         DependsOnTestState);
  g_testState = 1;
  ExpressionPointer const expression = Create();
  Parse(*expression, "zln expression test state + 1");
  InspectionFingerprint fingerprint;
  EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint))
                ->Value(),
            2);
  EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint), nullptr);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
  EXPECT_TRUE(Fingerprint_Seems_Unchanged(&fingerprint, nullptr));
  g_testState = 2;
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
  EXPECT_FALSE(Fingerprint_Seems_Unchanged(&fingerprint, nullptr));
  g_testState = 1;
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
}

// Dependency states in use for a context: an evaluation in that context makes its check word,
// and compares one, on the states they read, read once until forgotten; an evaluation in another
// context reads for itself.
TEST(InspectorExpressionFingerprint, CheckWordsRestOnTheDependencyStatesInUseForTheirContext) {
  TestDependencyRegistration const dependency;
  GlobalProperty<integer> const property("zln expression test state", "zln expression test states", TestState,
                                         DependsOnTestState);
  InspectorContext context;
  auto const evaluated = [](InspectorExpression& expression) {
    InspectionFingerprint fingerprint;
    EXPECT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint), nullptr);
    EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(expression, &fingerprint), nullptr);
    return fingerprint;
  };
  g_testState = 1;
  ExpressionPointer const expression = Create(&context);
  Parse(*expression, "zln expression test state + 1");
  InspectionFingerprint const before = evaluated(*expression);

  DependencyStates states(&context);
  DependencyStates::InUse const inUse(&states);
  EXPECT_EQ(evaluated(*expression), before);
  g_testState = 2;
  // The state read before still holds for the context's evaluations and comparisons...
  InspectionFingerprint const stale = evaluated(*expression);
  EXPECT_EQ(stale, before);
  EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &before));
  // ...but not for another context's.
  ExpressionPointer const elsewhere = Create();
  Parse(*elsewhere, "zln expression test state + 1");
  InspectionFingerprint const fresh = evaluated(*elsewhere);
  EXPECT_NE(fresh.check, before.check);
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(*elsewhere, &before));
  // Forgotten, the states are read again.
  states.Forget();
  EXPECT_EQ(evaluated(*expression), fresh);
  EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(*expression, &before));
  g_testState = 1;
}

// A plural property of the numbers 10, 20 and 30, iterated; with a fingerprint function or
// without one, when only the values' hashes describe it.
bool FirstTen(void* result, void const*, void const*, void* iterator, void const*) {
  *static_cast<std::int64_t*>(iterator) = 1;
  ::new (result) integer(std::int64_t{10});
  return true;
}

bool NextTen(void* result, void const*, void const*, void* iterator, void const*) {
  std::int64_t& position = *static_cast<std::int64_t*>(iterator);
  if (++position > 3) return false;
  ::new (result) integer(position * 10);
  return true;
}

class TensRegistration {
 public:
  TensRegistration(char const* singular, char const* plural, InspectorFingerprintFunction fingerprint) {
    Register_Iterated_Property(&m_block, sizeof m_block, singular, plural, "", "", "integer",
                               sizeof(std::int64_t), nullptr, nullptr, &FirstTen, &NextTen, nullptr,
                               fingerprint);
  }
  ~TensRegistration() { Unregister_Property(&m_block); }
  TensRegistration(TensRegistration const&) = delete;
  TensRegistration& operator=(TensRegistration const&) = delete;

 private:
  PropertyRegistrationBlock m_block;
};

// A stream of a plural property at the root takes its next values by a direct call: with the
// values' hashes alone (no fingerprint function) and through the property's own fingerprint
// form. Every value keeps the path, a hashed value adds its hash and nothing else, and the
// check that retraces the evaluation finds the same fingerprint.
TEST(InspectorExpressionFingerprint, RootPropertyStreamsAddEachValue) {
  TensRegistration const hashed("zln hashed ten", "zln hashed tens", nullptr);
  TensRegistration const declared("zln declared ten", "zln declared tens", DependsOnlyOnParameters);
  for (char const* text : {"zln hashed tens", "zln declared tens"}) {
    SCOPED_TRACE(text);
    ExpressionPointer const expression = Create();
    Parse(*expression, text);
    InspectionFingerprint fingerprint;
    std::vector<InspectionFingerprint> after;
    std::vector<std::int64_t> values;
    for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
         value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
      values.push_back(static_cast<integer const*>(value)->Value());
      after.push_back(fingerprint);
    }
    EXPECT_EQ(values, (std::vector<std::int64_t>{10, 20, 30}));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(fingerprint.path, 0u);
    for (InspectionFingerprint const& each : after) {
      EXPECT_EQ(each.path, fingerprint.path);
      EXPECT_EQ(each.check, FingerprintGlobalBits(each.dependencyMask, each.sum));
    }
    if (text == std::string_view("zln hashed tens")) {
      // Each value adds its integer hash and nothing else.
      for (std::size_t i = 1; i < after.size(); ++i) {
        Fingerprinter hash;
        hash << integer(values[i]);
        EXPECT_EQ(after[i].sum - after[i - 1].sum, hash.Sum()) << i;
        EXPECT_EQ(after[i].dependencyMask, after[0].dependencyMask | Fingerprinter::kByteDataBit) << i;
      }
      // The retrace hashes every value, so a stream stopped after the first looks changed.
      EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(*expression, &after[0]));
    }
    EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
  }
}

// Integers of a type of their own, hashed by their bytes as the built-in ones are.
void FingerprintOwnInteger(Fingerprinter& fingerprinter, void const* value) {
  std::int64_t const number = static_cast<integer const*>(value)->Value();
  Fingerprint_Byte_Range(fingerprinter, &number, &number + 1);
}

// A caller that found the expression not fingerprintable passes that mark on: the values still
// come, and the mark stays, whether the caller or the expression installs the host context, for
// built-in integers (which a stream hashes on a path of its own) and for values of another type.
TEST(InspectorExpressionFingerprint, AFingerprintMarkedNotFingerprintableStaysSo) {
  TensRegistration const hashed("zln hashed ten", "zln hashed tens", nullptr);
  TypeRegistrationBlock type{};
  Register_Type(&type, sizeof type, "zln own integer", sizeof(integer), nullptr, nullptr,
                &FingerprintOwnInteger);
  PropertyRegistrationBlock own{};
  Register_Iterated_Property(&own, sizeof own, "zln own ten", "zln own tens", "", "", "zln own integer",
                             sizeof(std::int64_t), nullptr, nullptr, &FirstTen, &NextTen, nullptr, nullptr);
  InspectorContext host;
  InspectorContext const* const contexts[] = {nullptr, &host};
  for (char const* text : {"zln hashed tens", "zln own tens"}) {
    for (InspectorContext const* context : contexts) {
      SCOPED_TRACE(text);
      SCOPED_TRACE(context != nullptr);
      ExpressionPointer const expression = Create(context);
      Parse(*expression, text);
      InspectionFingerprint fingerprint = InspectionFingerprint::NotFingerprintable();
      std::vector<std::int64_t> values;
      for (void const* value =
               First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
           value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
        values.push_back(static_cast<integer const*>(value)->Value());
        EXPECT_EQ(fingerprint, InspectionFingerprint::NotFingerprintable()) << values.back();
      }
      EXPECT_EQ(values, (std::vector<std::int64_t>{10, 20, 30}));
      EXPECT_EQ(fingerprint, InspectionFingerprint::NotFingerprintable());
    }
  }
  Unregister_Property(&own);
  Unregister_Type(&type);
}

// Built-in integers 1, 2, 3, ... whose next call throws at a chosen position; counts its calls.
struct FailingIntegers {
  std::int64_t count = 3;
  std::int64_t throwAt = -1;
  int calls = 0;
};
FailingIntegers g_failing;

bool EmitFailing(void* result, std::int64_t position) {
  ++g_failing.calls;
  if (position == g_failing.throwAt) throw std::runtime_error("next");
  if (position >= g_failing.count) return false;
  ::new (result) integer(position + 1);
  return true;
}
bool FirstFailing(void* result, void const*, void const*, void* iterator, void const*) {
  *static_cast<std::int64_t*>(iterator) = 0;
  return EmitFailing(result, 0);
}
bool NextFailing(void* result, void const*, void const*, void* iterator, void const*) {
  return EmitFailing(result, ++*static_cast<std::int64_t*>(iterator));
}

// A fingerprinted stream of built-in integers, which hashes them on a path of its own, ends
// wherever it ends: each value adds its hash, and afterwards, or once the expression was reset
// to new text, a next value continues nothing.
TEST(InspectorExpressionFingerprint, AStreamOfIntegersEndsWhereverItEnds) {
  PropertyRegistrationBlock property{};
  Register_Iterated_Property(&property, sizeof property, "zln failing number", "zln failing numbers", "", "",
                             "integer", sizeof(std::int64_t), nullptr, nullptr, &FirstFailing, &NextFailing,
                             nullptr, nullptr);
  struct Case {
    char const* name;
    std::int64_t throwAt;
    std::vector<std::int64_t> expected;
    bool fails;
  };
  Case const cases[] = {
      {"to the end", -1, {1, 2, 3}, false},
      {"failure", 2, {1, 2}, true},
      {"failure at once", 1, {1}, true},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    g_failing = FailingIntegers{3, c.throwAt, 0};
    ExpressionPointer const expression = Create();
    Parse(*expression, "zln failing numbers");
    InspectionFingerprint fingerprint;
    std::vector<std::int64_t> values;
    // The sum after the first value, and the hashes of the later ones.
    std::uint32_t firstSum = 0;
    std::uint32_t laterHashes = 0;
    bool failed = false;
    try {
      for (void const* value =
               First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
           value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
        values.push_back(static_cast<integer const*>(value)->Value());
        if (values.size() == 1) {
          firstSum = fingerprint.sum;
        } else {
          Fingerprinter hash;
          hash << integer(values.back());
          laterHashes += hash.Sum();
        }
        EXPECT_EQ(fingerprint.sum - firstSum, laterHashes);
        EXPECT_EQ(fingerprint.check, FingerprintGlobalBits(fingerprint.dependencyMask, fingerprint.sum));
      }
    } catch (std::runtime_error const&) {
      failed = true;
    }
    EXPECT_EQ(values, c.expected);
    EXPECT_EQ(failed, c.fails);
    if (!c.fails) {
      EXPECT_EQ(fingerprint.sum - firstSum, laterHashes);
      EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
    }
    int const calls = g_failing.calls;
    EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint), nullptr);
    EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint), nullptr);
    EXPECT_EQ(g_failing.calls, calls);
    // A stream left part-way, then reset: not ready until the text ends again, and then
    // nothing begun, nothing to continue.
    g_failing = FailingIntegers{3, -1, 0};
    InspectionFingerprint again;
    ASSERT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &again), nullptr);
    ASSERT_NE(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &again), nullptr);
    Reset_Inspector_Expression(*expression);
    EXPECT_THROW(static_cast<void>(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &again)),
                 InspectorExpressionNotReady);
    Parse(*expression, "zln failing numbers");
    EXPECT_EQ(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &again), nullptr);
    EXPECT_EQ(g_failing.calls, 2);
  }
  Unregister_Property(&property);
}

// A stream of built-in integers handed a fingerprint of another mask part-way (one with a path,
// and one without) treats it as the general path does: the value's hash joins the first, the
// second takes none.
TEST(InspectorExpressionFingerprint, AStreamOfIntegersHashesIntoAFingerprintOfAnotherMask) {
  TensRegistration const hashed("zln hashed ten", "zln hashed tens", nullptr);
  ExpressionPointer const expression = Create();
  Parse(*expression, "zln hashed tens");
  InspectionFingerprint fingerprint;
  ASSERT_NE(First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint), nullptr);
  InspectionFingerprint other{fingerprint.path, 77, fingerprint.dependencyMask | 1, 0};
  void const* value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &other);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(static_cast<integer const*>(value)->Value(), 20);
  Fingerprinter hash;
  hash << integer(20);
  EXPECT_EQ(other.sum, 77 + hash.Sum());
  EXPECT_EQ(other.dependencyMask, fingerprint.dependencyMask | 1);
  EXPECT_EQ(other.check, FingerprintGlobalBits(other.dependencyMask, other.sum));
  InspectionFingerprint pathless = InspectionFingerprint::NotFingerprintable();
  ASSERT_NE(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &pathless), nullptr);
  EXPECT_EQ(pathless, InspectionFingerprint::NotFingerprintable());
}

// The integer stream's own path looks again when another engine context is current between
// two values: the tree's types and accessors belong to its own registry. Back under its own
// context, the stream goes on.
TEST(InspectorExpressionFingerprint, AStreamOfIntegersRefusesAnotherEngineContext) {
  TensRegistration const hashed("zln hashed ten", "zln hashed tens", nullptr);
  ExpressionPointer const expression = Create();
  Parse(*expression, "zln hashed tens");
  InspectionFingerprint fingerprint;
  void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(static_cast<integer const*>(value)->Value(), 10);
  {
    EngineContext other;
    EngineContextMaintainer const installed(&other);
    EXPECT_THROW(
        static_cast<void>(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)),
        RegistryChangedSinceBinding);
    EXPECT_THROW(
        static_cast<void>(Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)),
        RegistryChangedSinceBinding);
  }
  value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(static_cast<integer const*>(value)->Value(), 20);
}

// Built-in integers of a built-in integer n: n * 10 + 1 and n * 10 + 2.
bool FirstMultiple(void* result, void const*, void const* object, void* iterator, void const*) {
  *static_cast<std::int64_t*>(iterator) = 1;
  ::new (result) integer(static_cast<integer const*>(object)->Value() * 10 + 1);
  return true;
}
bool NextMultiple(void* result, void const*, void const* object, void* iterator, void const*) {
  std::int64_t& position = *static_cast<std::int64_t*>(iterator);
  if (++position > 2) return false;
  ::new (result) integer(static_cast<integer const*>(object)->Value() * 10 + position);
  return true;
}

// A stream of built-in integers over several objects: where one object's values end, the next
// object's first value is hashed as every other value is.
TEST(InspectorExpressionFingerprint, AStreamOfIntegersHashesTheFirstValueOfEachObject) {
  PropertyRegistrationBlock property{};
  Register_Iterated_Property(&property, sizeof property, "zln hashed multiple", "zln hashed multiples", "",
                             "integer", "integer", sizeof(std::int64_t), nullptr, nullptr, &FirstMultiple,
                             &NextMultiple, nullptr, nullptr);
  {
    ExpressionPointer const expression = Create();
    Parse(*expression, "zln hashed multiples of (1; 2)");
    InspectionFingerprint fingerprint;
    std::vector<std::int64_t> values;
    std::uint32_t previous = 0;
    for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
         value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
      values.push_back(static_cast<integer const*>(value)->Value());
      if (values.size() > 1) {
        Fingerprinter hash;
        hash << integer(values.back());
        EXPECT_EQ(fingerprint.sum - previous, hash.Sum()) << values.back();
      }
      EXPECT_EQ(fingerprint.check, FingerprintGlobalBits(fingerprint.dependencyMask, fingerprint.sum));
      previous = fingerprint.sum;
    }
    EXPECT_EQ(values, (std::vector<std::int64_t>{11, 12, 21, 22}));
    EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
  }
  Unregister_Property(&property);
}

// Integers whose hashes depend on the test state from 20 on.
void FingerprintStateInteger(Fingerprinter& fingerprinter, void const* value) {
  std::int64_t const number = static_cast<integer const*>(value)->Value();
  Fingerprint_Byte_Range(fingerprinter, &number, &number + 1);
  if (number >= 20) Fingerprint_Global(fingerprinter, g_testDependency);
}

// A hashed stream whose values come to depend on global state part-way: from then on each check
// word takes that state in, so the stream's fingerprint holds exactly while the state does.
TEST(InspectorExpressionFingerprint, AStreamsCheckWordsTakeInDependenciesAddedPartWay) {
  TestDependencyRegistration const dependency;
  TypeRegistrationBlock type{};
  Register_Type(&type, sizeof type, "zln state integer", sizeof(integer), nullptr, nullptr,
                &FingerprintStateInteger);
  PropertyRegistrationBlock property{};
  Register_Iterated_Property(&property, sizeof property, "zln state ten", "zln state tens", "", "",
                             "zln state integer", sizeof(std::int64_t), nullptr, nullptr, &FirstTen, &NextTen,
                             nullptr, nullptr);
  g_testState = 1;
  {
    ExpressionPointer const expression = Create();
    Parse(*expression, "zln state tens");
    InspectionFingerprint fingerprint;
    std::vector<InspectionFingerprint> after;
    for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
         value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
      after.push_back(fingerprint);
    }
    ASSERT_EQ(after.size(), 3u);
    EXPECT_NE(after[1].dependencyMask & ~after[0].dependencyMask, 0u);
    EXPECT_EQ(after[2].dependencyMask, after[1].dependencyMask);
    for (InspectionFingerprint const& each : after) {
      EXPECT_EQ(each.check, FingerprintGlobalBits(each.dependencyMask, each.sum));
    }
    EXPECT_TRUE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
    g_testState = 2;
    EXPECT_FALSE(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint));
  }
  g_testState = 1;
  Unregister_Property(&property);
  Unregister_Type(&type);
}

}  // namespace

namespace {

// Counts the nodes of the bound tree, walking down through each node's operands.
class NodeCounter : public InspectorExpressionVisitor {
 public:
  using InspectorExpressionVisitor::Visit;
  void Visit(Expression const& node) override {
    ++count;
    node.Accept(*this);
  }
  int count = 0;
};

TEST(InspectorExpression, VisitorWalksTheBoundTreeOnlyAfterTheText) {
  ExpressionPointer const expression = Create();
  Add_Text_To_Inspector_Expression(*expression, Text(ConstData(std::string_view("1 + 2"))));
  NodeCounter before;
  before.Visit(*expression);
  EXPECT_EQ(before.count, 0);

  End_Text_Of_Inspector_Expression(*expression);
  NodeCounter after;
  after.Visit(*expression);
  EXPECT_EQ(after.count, 3);  // the sum and its two literals
}

}  // namespace

}  // namespace inspector_expression_test
