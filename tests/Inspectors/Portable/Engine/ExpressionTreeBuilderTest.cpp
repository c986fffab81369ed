/*
 * Sends relevance text through lexer and parser into the tree builder and checks the outcome in
 * two ways: as the shape of the tree, in a compact prefix notation, and as the values the bound
 * tree yields. Shapes are taken through an adapter that leaves out the finishing step, so phrases
 * that nothing has registered can be used. Lexer, parser and builder each hold the next stage by
 * reference and the builder works on a holder, so the helpers declare them from the holder
 * outwards. The last group calls the builder without any text, to find the exact depth at which
 * each production is refused.
 */
#include "Inspectors/Portable/Engine/ExpressionTreeBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <typeinfo>

#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/BarExpression.h"
#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"
#include "Inspectors/Portable/Engine/Nodes/CollectionExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ComputedPropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/IfExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ItExpression.h"
#include "Inspectors/Portable/Engine/Nodes/LogicalExpression.h"
#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/StringExpression.h"
#include "Inspectors/Portable/Engine/Nodes/TupleExpression.h"
#include "Inspectors/Portable/Engine/Nodes/WhoseExpression.h"
#include "Inspectors/Portable/Engine/RelevanceLexer.h"
#include "Inspectors/Portable/Engine/RelevanceParser.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"
#include "tests/Inspectors/Portable/RelevanceTestSupport.h"
#include "tests/Shared/Portable/Core/Parsing/Feeding.h"

namespace expression_tree_builder_test {

namespace {

using relevance_test::ClassName;

// Lets the tree be inspected as built, before binding resolves (or refuses) its phrases.
class UnboundAutomaton final : public GuardRPNSemantics {
 public:
  // The builder works on the caller's holder, so the tree can be read from there and the holder
  // must outlive this object.
  explicit UnboundAutomaton(ExpressionHolder& holder) : m_builder(holder) {}

  void Reset() override { m_builder.Reset(); }
  void PushInteger(uint128 value) override { m_builder.PushInteger(value); }
  void PushString(ConstData bytes) override { m_builder.PushString(bytes); }
  void PushPhrase(ConstData text) override { m_builder.PushPhrase(text); }
  void PushBinaryOperator(ExtendedBinaryOperator op) override { m_builder.PushBinaryOperator(op); }
  void PushIt() override { m_builder.PushIt(); }
  void IndexedProperty() override { m_builder.IndexedProperty(); }
  void ComputedProperty() override { m_builder.ComputedProperty(); }
  void PlainProperty() override { m_builder.PlainProperty(); }
  void Filter() override { m_builder.Filter(); }
  void ScopedProperty() override { m_builder.ScopedProperty(); }
  void GlobalProperty() override { m_builder.GlobalProperty(); }
  void CheckExistence() override { m_builder.CheckExistence(); }
  void CheckNonexistence() override { m_builder.CheckNonexistence(); }
  void Cast() override { m_builder.Cast(); }
  void ExecuteBinaryOperator() override { m_builder.ExecuteBinaryOperator(); }
  void UnaryNot() override { m_builder.UnaryNot(); }
  void UnaryMinus() override { m_builder.UnaryMinus(); }
  void BinaryBar() override { m_builder.BinaryBar(); }
  void BinaryMinus() override { m_builder.BinaryMinus(); }
  void BinaryAnd() override { m_builder.BinaryAnd(); }
  void BinaryOr() override { m_builder.BinaryOr(); }
  void MakePair() override { m_builder.MakePair(); }
  void ExtendTuple() override { m_builder.ExtendTuple(); }
  void Collect() override { m_builder.Collect(); }
  void Choose() override { m_builder.Choose(); }
  // Not passed on, and this alone keeps the tree unbound. If it were forwarded, a phrase such as
  // "x" would have to resolve before its tree could be described.
  void FinishExpression() override {}

 private:
  GuardAutomaton m_builder;
};

// Declared ahead because Children and Describe call each other.
std::string Describe(Expression const& node);

// Children appear in the order in which GetLeaf gives them, and the order carries meaning:
// Op7(2,1) and Op7(1,2) are different comparisons. A node without children gives "()".
std::string Children(Expression const& node) {
  std::string text;
  for (Expression const* child : node.GetLeaf()) {
    if (!text.empty()) text += ',';
    text += Describe(*child);
  }
  return "(" + text + ")";
}

// A compact prefix form of a tree, with the data each node was made with.
std::string Describe(Expression const& node) {
  // The classes are tried in turn and the first that fits decides. If one of them is ever derived
  // from another, the derived class has to be tested first, or it would be described as its base.
  if (auto const* p = dynamic_cast<PropertyExpression const*>(&node)) return "P:" + MakeString(p->Phrase()) + Children(node);
  if (auto const* c = dynamic_cast<ComputedPropertyExpression const*>(&node))
    return std::string(c->IndexWrapper() ? "Index" : "Computed") + Children(node);
  // The size of a numeral selects one of three classes. Up to 9223372036854775807 it is printed
  // bare, up to 170141183460469231731687303715884105727 it is printed with an L in front, and
  // beyond that it has no value and shows as NoInteger.
  if (auto const* i = dynamic_cast<IntegerExpression const*>(&node)) return std::to_string(i->Literal());
  if (auto const* l = dynamic_cast<LargeIntegerExpression const*>(&node)) return "L" + l->Literal().ToString();
  if (dynamic_cast<NoIntegerExpression const*>(&node)) return "NoInteger";
  if (auto const* s = dynamic_cast<StringExpression const*>(&node)) return "\"" + MakeString(s->Literal().Bytes()) + "\"";
  // The world is the object of a phrase that names none, and it also ends the chain of a tuple:
  // (2, 3) is Tuple(2,Tuple(3,W)).
  if (dynamic_cast<WorldExpression const*>(&node)) return "W";
  if (dynamic_cast<ItExpression const*>(&node)) return "it";
  if (auto const* c = dynamic_cast<CastExpression const*>(&node)) return "As:" + MakeString(c->CastName()) + Children(node);
  // The number printed is that of the operator executed, which need not be the one written: 1 > 2
  // shows as Op7(2,1), the operator of 1 < 2 with its operands swapped.
  if (auto const* b = dynamic_cast<BinaryOperatorExpression const*>(&node))
    return std::string("Op") + std::to_string(b->OperatorID()) + Children(node);
  if (dynamic_cast<UnaryOperatorExpression const*>(&node)) return "Neg" + Children(node);
  if (dynamic_cast<LogicalNotExpression const*>(&node)) return "Not" + Children(node);
  if (dynamic_cast<AndExpression const*>(&node)) return "And" + Children(node);
  if (dynamic_cast<OrExpression const*>(&node)) return "Or" + Children(node);
  if (dynamic_cast<ExistsExpression const*>(&node)) return "Exists" + Children(node);
  if (dynamic_cast<NumberOfExpression const*>(&node)) return "Number" + Children(node);
  if (dynamic_cast<BarExpression const*>(&node)) return "Bar" + Children(node);
  if (dynamic_cast<CollectionExpression const*>(&node)) return "Collect" + Children(node);
  if (dynamic_cast<IfExpression const*>(&node)) return "If" + Children(node);
  if (dynamic_cast<WhoseExpression const*>(&node)) return "Whose" + Children(node);
  if (dynamic_cast<TupleExpression const*>(&node)) return "Tuple" + Children(node);
  if (auto const* i = dynamic_cast<ItemOfExpression const*>(&node))
    return std::string(i->ItemsForm() ? "Items" : "Item") + Children(node);
  // A class not tested for above gives a question mark and its own name, so the failed comparison
  // tells which node turned up.
  return std::string("?") + node.GetExpressionName();
}

std::string Shape(zln_test::Pieces const& pieces) {
  ExpressionHolder holder;
  UnboundAutomaton semantics(holder);
  GuardParser parser(semantics);
  GuardLexer lexer(parser);
  try {
    zln_test::Feed(lexer, pieces);
  } catch (std::exception const& e) {
    // A failure is returned as text like any shape, so it can stand in the same table and be
    // compared between ways of feeding.
    return "!" + ClassName(typeid(e));
  }
  return holder.Root() ? Describe(*holder.Root()) : "none";
}

// Shape makes a new holder, parser and lexer at each call, so SameFedAnyWay can run it again on
// the same text cut differently, with nothing left over from the run before.
std::string ShapeAnyWay(std::string_view text) {
  return zln_test::SameFedAnyWay(text, [](zln_test::Pieces const& p) { return Shape(p); });
}

// Each value as "type:value" (the value only for the types a test can print), space-separated;
// a failure as "!" and its class, after the values before it.
std::string Values(Expression& root, StackAllocatorBase& arena) {
  std::string text;
  // Must be in place before the loop is made: an inspector that allocates its result without a
  // provider fails with NoInspectorAllocator.
  InspectorAllocatorProvider const allocator(arena);
  ExpressionResultLoopBase loop(root, arena);
  for (; loop.HasValue(); ++loop) {
    std::string const typeName = root.Type()->Name();
    std::string value = typeName;
    void const* const v = loop.Value();
    // The raw pointer is cast on the strength of the type's name alone, so each name tested here
    // has to go with the C++ type the engine stores under it, such as std::int64_t for integer and
    // one byte for boolean.
    if (typeName == "integer") value += ":" + std::to_string(*static_cast<std::int64_t const*>(v));
    if (typeName == "boolean") value += *static_cast<unsigned char const*>(v) ? ":true" : ":false";
    if (typeName == "string") value += ":" + MakeString(static_cast<inspector_string const*>(v)->Bytes());
    if (typeName == "large integer") value += ":" + static_cast<int128 const*>(v)->ToString();
    text += (text.empty() ? "" : " ") + value;
  }
  // The loop stops in the same way after the last value and after an error, so only the status
  // tells them apart. The throw hands the error to Evaluate, whose answer is then the error alone.
  if (loop.Status() != Expression::NoError) {
    Expression::ThrowError(loop.Status());
  }
  return text.empty() ? "nothing" : text;
}

std::string Evaluate(zln_test::Pieces const& pieces) {
  ExpressionHolder holder;
  GuardAutomaton builder(holder);
  GuardParser parser(builder);
  GuardLexer lexer(parser);
  // Parsing, binding and evaluation all happen inside the try, so their failures come out in one
  // form: "1 + " gives !ParsingFailure, a lone "it" gives !ItUsedWithoutWhose, and (1; 2) + 1
  // gives !SingularExpressionRequired.
  try {
    zln_test::Feed(lexer, pieces);
    EXPECT_TRUE(parser.Finished());
    EXPECT_EQ(builder.Root(), holder.Root());
    return Values(*holder.Root(), holder.Arena());
  } catch (UserDefinedInspectionError const& e) {
    // An error raised by the relevance itself is known by its text, so error "boom" gives
    // !error:boom. This handler has to stand before the general one, since handlers are tried in
    // order.
    return "!error:" + MakeString(e.Text());
  } catch (std::exception const& e) {
    return "!" + ClassName(typeid(e));
  }
}

std::string EvaluateAnyWay(std::string_view text) {
  return zln_test::SameFedAnyWay(text, [](zln_test::Pieces const& p) { return Evaluate(p); });
}

// The expected text is in the notation of Describe or of Values, depending on which helper the
// table is run through.
struct Case {
  char const* text;
  char const* expected;
};

TEST(ExpressionTreeBuilderTest, BuildsTheShapeOfEachConstruct) {
  Case const cases[] = {
      {"name", "P:name(W)"},
      {"file \"a\"", "P:file(\"a\")"},
      {"name of file \"a\"", "P:name(P:file(\"a\"))"},
      {"line 3 of file \"a\"", "P:line(Index(3,P:file(\"a\")),P:file(\"a\"))"},
      {"(length of it) of files", "Computed(P:length(it),P:files(W))"},
      {"number of files of folder \"d\"", "Number(P:files(P:folder(\"d\")))"},
      {"number of files", "Number(P:files(W))"},
      {"number", "P:number(W)"},
      {"item 1 of (2, 3)", "Item(1,Tuple(2,Tuple(3,W)))"},
      {"items 0 of x", "Items(0,P:x(W))"},
      // A computed index is still a tuple index (refused when bound); a string never is one.
      {"item (0 + 1) of x", "Item(Op0(0,1),P:x(W))"},
      {"item \"a\" of x", "P:item(Index(\"a\",P:x(W)),P:x(W))"},
      {"files whose (it) of folder \"d\"", "Whose(P:files(P:folder(\"d\")),it)"},
      {"files of folder \"d\" whose (it)", "P:files(Whose(P:folder(\"d\"),it))"},
      {"x whose (1) whose (2)", "Whose(Whose(P:x(W),2),1)"},
      {"1, 2, 3", "Tuple(1,Tuple(2,Tuple(3,W)))"},
      {"1 > 2", "Op7(2,1)"},
      {"1 < 2", "Op7(1,2)"},
      {"\"ab\" does not contain \"c\"", "Not(Op11(\"ab\",\"c\"))"},
      {"not exists x", "Not(Exists(P:x(W)))"},
      {"exists no x", "Not(Exists(P:x(W)))"},
      {"1 - 2", "Op1(1,2)"},
      {"- 2", "Neg(2)"},
      {"2 as string", "As:string(2)"},
      {"x | 1", "Bar(P:x(W),1)"},
      {"1 and 2 or 3", "Or(And(1,2),3)"},
      {"1; 2", "Collect(1,2)"},
      {"if 1 then 2 else 3", "If(1,2,3)"},
      {"(1)", "1"},
      {"(1; 2) whose (it)", "Whose(Collect(1,2),it)"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "L9223372036854775808"},
      {"170141183460469231731687303715884105727", "L170141183460469231731687303715884105727"},
      {"170141183460469231731687303715884105728", "NoInteger"},
  };
  for (Case const& c : cases) EXPECT_EQ(ShapeAnyWay(c.text), c.expected) << c.text;
}

TEST(ExpressionTreeBuilderTest, EvaluatesOverTheBuiltInTypes) {
  // The rows also fix the rules of evaluation. 7 - 2 - 1 is 4 because subtraction groups from the
  // left; grouping from the right would give 6. A numeral too large for any integer fails when its
  // value is needed but makes exists answer false. The bar falls back to its right side when the
  // left one raises an error, so (error "boom") | 4 is 4.
  Case const cases[] = {
      {"1 + 2", "integer:3"},
      {"number of (1; 2; 3) whose (it > 1)", "integer:2"},
      {"(1; 2; 3) whose (it > 1 and it < 3)", "integer:2"},
      {"(1; 2; 3) whose (it > 1) whose (it < 3)", "integer:2"},
      {"exists (1; 2) whose (it > 5)", "boolean:false"},
      {"not exists (1; 2) whose (it > 5)", "boolean:true"},
      {"exists no (1; 2) whose (it > 5)", "boolean:true"},
      {"(it + 1) of (1; 2)", "integer:2 integer:3"},
      {"7 - 2 - 1", "integer:4"},
      {"- 5 * 2", "integer:-10"},
      {"3 >= 3", "boolean:true"},
      {"\"abc\" does not start with \"b\"", "boolean:true"},
      {"\"abc\" & \"d\"", "string:abcd"},
      {"if 1 = 2 then \"yes\" else \"no\"", "string:no"},
      {"9223372036854775807", "integer:9223372036854775807"},
      {"9223372036854775808", "large integer:9223372036854775808"},
      // Singular and without a value, like any constant that has none.
      {"170141183460469231731687303715884105728", "!ArgumentDoesNotExist"},
      {"exists 170141183460469231731687303715884105728", "boolean:false"},
      {"item 1 of (2, \"x\")", "string:x"},
      {"it", "!ItUsedWithoutWhose"},
      {"error \"boom\"", "!error:boom"},
      {"(error \"boom\") | 4", "integer:4"},
      {"(1; 2) + 1", "!SingularExpressionRequired"},
      {"1 + ", "!ParsingFailure"},
  };
  for (Case const& c : cases) EXPECT_EQ(EvaluateAnyWay(c.text), c.expected) << c.text;
}

// A filter compares integers itself rather than through the relations' getters: every relation,
// either way round, at its boundary; other types' relations keep their getters.
TEST(ExpressionTreeBuilderTest, FiltersByEveryRelationOfIntegers) {
  // The lowest number used is -9223372036854775807 because a minus sign is an operator applied to
  // a numeral already read: 9223372036854775808 by itself is a large integer, so the lowest 64-bit
  // value can't be written as an integer this way.
  Case const cases[] = {
      {"(1; 2; 3) whose (it < 2)", "integer:1"},
      {"(1; 2; 3) whose (it <= 2)", "integer:1 integer:2"},
      {"(1; 2; 3) whose (it > 2)", "integer:3"},
      {"(1; 2; 3) whose (it >= 2)", "integer:2 integer:3"},
      {"(1; 2; 3) whose (it = 2)", "integer:2"},
      {"(1; 2; 3) whose (it != 2)", "integer:1 integer:3"},
      {"(1; 2; 3) whose (2 < it)", "integer:3"},
      {"(1; 2; 3) whose (2 = it)", "integer:2"},
      {"(-9223372036854775807; 9223372036854775807) whose (it < 0)", "integer:-9223372036854775807"},
      {"(-9223372036854775807; 9223372036854775807) whose (it > 0)", "integer:9223372036854775807"},
      {"(\"a\"; \"b\"; \"c\") whose (it < \"b\")", "string:a"},
      {"(\"a\"; \"b\"; \"c\") whose (it >= \"b\")", "string:b string:c"},
  };
  for (Case const& c : cases) EXPECT_EQ(EvaluateAnyWay(c.text), c.expected) << c.text;
}

std::string Repeated(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// Every stack spills beyond its inline entries: nested operators, long tuples, many filters.
TEST(ExpressionTreeBuilderTest, NestingBeyondTheInlineStacks) {
  // Seventy additions of 1 around an innermost 1 give 71. No operator can be executed until the
  // parentheses close, so all seventy are pending at once.
  EXPECT_EQ(EvaluateAnyWay(Repeated("1 + (", 70) + "1" + Repeated(")", 70)), "integer:71");
  // Items are counted from 0, so the 99 ones take places 0 to 98 and item 99 is the final 2.
  EXPECT_EQ(EvaluateAnyWay("item 99 of (" + Repeated("1, ", 99) + "2)"), "integer:2");
  // The same condition repeated changes nothing: 2 and 3 pass each of the thirty filters, and 1
  // fails.
  EXPECT_EQ(EvaluateAnyWay("number of (1; 2; 3)" + Repeated(" whose (it > 1)", 30)), "integer:2");
  // Each of the seventy nested expressions adds 1 to what the next one inside it yields, starting
  // from 0.
  EXPECT_EQ(EvaluateAnyWay("(" + Repeated("(it + 1) of ", 70) + "0)"), "integer:70");
}

TEST(ExpressionTreeBuilderTest, ARestartAfterAFailureBuildsAFreshTree) {
  ExpressionHolder holder;
  GuardAutomaton builder(holder);
  GuardParser parser(builder);
  GuardLexer lexer(parser);
  // No operator compares an integer with a string, so this feed ends by an exception, with part of
  // a tree already built and each stage stopped midway.
  EXPECT_THROW(zln_test::Feed(lexer, {ConstData(std::string_view("(1; 2) whose (it = \"a\")"))}), OperationNotDefined);
  // The same lexer, parser and builder go on without being reset by the caller, so a new text has
  // to clear whatever the failed one left.
  zln_test::Feed(lexer, {ConstData(std::string_view("4 * 5"))});
  ASSERT_TRUE(parser.Finished());
  EXPECT_EQ(Values(*builder.Root(), holder.Arena()), "integer:20");
  // Two numerals and one operator: the nodes of the failed tree are no longer counted.
  EXPECT_EQ(holder.NodeCount(), 3u);
}

// A property registered for the test only: "test numbers" of the world, iterating 5, 6, 7, and
// "double" of an integer; both count their calls.
class ExpressionTreeBuilderFakeTest : public ::testing::Test {
 protected:
  fake_inspector_test::FakeInspector numbers{fake_inspector_test::YieldEach<std::int64_t>({5, 6, 7})};
  // result and object are untyped, so this function and the type name "integer" given at
  // registration must agree on std::int64_t. Returning true reports that there is a value.
  fake_inspector_test::FakeInspector doubled{[](void* result, void const* object, std::size_t) {
    std::int64_t const twice = *static_cast<std::int64_t const*>(object) * 2;
    std::memcpy(result, &twice, sizeof twice);
    return true;
  }};
  // The registry works with these blocks themselves, so they have to stay in place from
  // registration until TearDown; as members of the fixture they do.
  PropertyRegistrationBlock numbersBlock{};
  PropertyRegistrationBlock doubledBlock{};

  void SetUp() override {
    Register_Iterated_Property(&numbersBlock, sizeof numbersBlock, "test number", "test numbers", "", "",
                               "integer", sizeof(std::size_t), nullptr, nullptr, &fake_inspector_test::FirstThunk,
                               &fake_inspector_test::NextThunk, &numbers, &fake_inspector_test::MixSeven);
    Register_Property(&doubledBlock, sizeof doubledBlock, "double", "doubles", "", "integer", "integer",
                      &fake_inspector_test::PlainThunk, &doubled, &fake_inspector_test::MixSeven);
  }
  // No engine of the test's own is installed, so the entries went into the registry that other
  // tests use too. Left there, they would point at blocks and fake inspectors that are destroyed
  // with the fixture.
  void TearDown() override {
    Unregister_Property(&doubledBlock);
    Unregister_Property(&numbersBlock);
  }
};

TEST_F(ExpressionTreeBuilderFakeTest, CallsPropertiesThroughTheTree) {
  // With 5, 6 and 7 as the numbers, the filter it > 5 leaves 6 and 7, whose doubles are 12 and 14.
  // The singular "test number" reaches the same property but allows one value only, so it ends in
  // ArgumentNotUnique. "tests numbers" matches neither registered form.
  Case const cases[] = {
      {"test numbers", "integer:5 integer:6 integer:7"},
      {"number of test numbers", "integer:3"},
      {"doubles of test numbers whose (it > 5)", "integer:12 integer:14"},
      {"(double of it) of test numbers whose (it != 6)", "integer:10 integer:14"},
      {"test number", "!ArgumentNotUnique"},
      {"tests numbers", "!OperationNotDefined"},
  };
  for (Case const& c : cases) EXPECT_EQ(EvaluateAnyWay(c.text), c.expected) << c.text;
  // How many calls there are depends on how many ways each text is fed, so the test asks only that
  // both getters were reached through the tree.
  EXPECT_GT(numbers.calls, 0);
  EXPECT_GT(doubled.calls, 0);
}

// --- Depth bound ------------------------------------------------------------------------------

void Phrase(GuardAutomaton& builder, std::string_view text) { builder.PushPhrase(ConstData(text)); }

// An operand of the given number of levels: a numeral under negations.
void Deep(GuardAutomaton& builder, std::uint32_t levels) {
  // The numeral is level 1 and each negation adds one, so 3 levels are Neg(Neg(1)). The lowest
  // depth is 1: asking for 0 gives the bare numeral as well.
  builder.PushInteger(uint128(1));
  for (std::uint32_t k = 1; k < levels; ++k) builder.UnaryMinus();
}

// One production over a deep operand: the calls before the operand is built, the calls after
// it (the last makes the node at stake), the nodes the calls after it still make before a
// refusal, and the levels the production puts over the operand.
struct DepthRow {
  char const* name;
  void (*before)(GuardAutomaton&);
  void (*after)(GuardAutomaton&);
  // Counts nodes such as the shallow second operand that a production pushes after the deep one.
  // The refused node itself is not included.
  std::uint32_t madeBeforeRefusal;
  // The default fits a node that stands directly on the deep operand; a production that puts two
  // nodes over it has to say 2.
  std::uint32_t levels = 1;
};

// GoogleTest finds this function by argument-dependent lookup. Without it, a row would be printed
// as raw bytes in messages.
void PrintTo(DepthRow const& row, std::ostream* out) { *out << row.name; }

void Nothing(GuardAutomaton&) {}

// Each row is run by two tests that approach the limit from either side, so an error of one level
// in either direction makes one of them fail.
class DepthBound : public testing::TestWithParam<DepthRow> {};

TEST_P(DepthBound, RefusesTheNodeOneLevelTooDeepWithoutMakingIt) {
  DepthRow const& row = GetParam();
  ExpressionHolder holder;
  GuardAutomaton builder(holder);
  row.before(builder);
  // The operand's depth plus the row's levels comes to one more than the maximum. With one level
  // the operand is exactly at the maximum, so building it also shows that this depth is still
  // allowed.
  Deep(builder, GuardAutomaton::kMaximumTreeDepth - row.levels + 1);
  // Taken once the operand stands, so that only nodes made by the calls in after count below.
  std::uint32_t const made = holder.NodeCount();
  EXPECT_THROW(row.after(builder), ParsingTooDeep);
  // An exact count: a builder that made the node first and checked its depth afterwards would be
  // one higher.
  EXPECT_EQ(holder.NodeCount(), made + row.madeBeforeRefusal);
}

TEST_P(DepthBound, AcceptsTheNodeAtTheDeepestLevel) {
  DepthRow const& row = GetParam();
  ExpressionHolder holder;
  GuardAutomaton builder(holder);
  row.before(builder);
  // One level less than in the test above, so the topmost node lies exactly at the maximum.
  Deep(builder, GuardAutomaton::kMaximumTreeDepth - row.levels);
  EXPECT_NO_THROW(row.after(builder));
}

// The rows differ in where the deep operand sits, because a node has to take the depth of its
// deepest child, whichever that is. Operands pushed in before lie to the left of the deep one, and
// operands pushed in after lie to its right.
INSTANTIATE_TEST_SUITE_P(
    Productions, DepthBound,
    testing::Values(DepthRow{"Not", Nothing, [](GuardAutomaton& b) { b.UnaryNot(); }, 0},
                    DepthRow{"Minus", Nothing, [](GuardAutomaton& b) { b.UnaryMinus(); }, 0},
                    DepthRow{"Exists", Nothing, [](GuardAutomaton& b) { b.CheckExistence(); }, 0},
                    DepthRow{"Cast", [](GuardAutomaton& b) { Phrase(b, "string"); },
                             [](GuardAutomaton& b) { b.Cast(); }, 0},
                    DepthRow{"Operator", Nothing,
                             [](GuardAutomaton& b) {
                               b.PushBinaryOperator(ExtendedBinaryOperator{});
                               // The right operand is one level deep, so the refusal comes from
                               // the left one. It is also the one node counted as made before it.
                               b.PushInteger(uint128(1));
                               b.ExecuteBinaryOperator();
                             },
                             1},
                    DepthRow{"ReversedOperatorOnTheRight",
                             [](GuardAutomaton& b) {
                               // The deep operand follows the operator here and becomes the right
                               // side, so a check that looked at the left operand alone would miss
                               // it.
                               b.PushInteger(uint128(1));
                               b.PushBinaryOperator(ExtendedBinaryOperator{7, 1, 0});
                             },
                             [](GuardAutomaton& b) { b.ExecuteBinaryOperator(); }, 0},
                    DepthRow{"BinaryMinus", Nothing,
                             [](GuardAutomaton& b) {
                               b.PushInteger(uint128(1));
                               b.BinaryMinus();
                             },
                             1},
                    DepthRow{"And", Nothing,
                             [](GuardAutomaton& b) {
                               b.PushInteger(uint128(1));
                               b.BinaryAnd();
                             },
                             1},
                    DepthRow{"OrOnTheRight", [](GuardAutomaton& b) { b.PushInteger(uint128(1)); },
                             [](GuardAutomaton& b) { b.BinaryOr(); }, 0},
                    DepthRow{"Bar", Nothing,
                             [](GuardAutomaton& b) {
                               b.PushInteger(uint128(1));
                               b.BinaryBar();
                             },
                             1},
                    DepthRow{"Collection", Nothing,
                             [](GuardAutomaton& b) {
                               b.PushInteger(uint128(1));
                               b.Collect();
                             },
                             1},
                    // The world that ends the tuple and the pair of the last member come first.
                    DepthRow{"Pair", Nothing,
                             [](GuardAutomaton& b) {
                               // This numeral, the world and the pair around the numeral are the
                               // three nodes made; the refused one is the pair that would put the
                               // deep operand in front of them.
                               b.PushInteger(uint128(1));
                               b.MakePair();
                             },
                             3},
                    DepthRow{"ElseOfIf",
                             [](GuardAutomaton& b) {
                               // The condition and the then branch are shallow, which leaves the
                               // deep operand as the else branch, the last of the three children.
                               b.PushInteger(uint128(1));
                               b.PushInteger(uint128(1));
                             },
                             [](GuardAutomaton& b) { b.Choose(); }, 0},
                    DepthRow{"PropertyOfAnObject",
                             [](GuardAutomaton& b) {
                               Phrase(b, "x");
                               b.PlainProperty();
                             },
                             [](GuardAutomaton& b) { b.ScopedProperty(); }, 0},
                    DepthRow{"NumberOfAnObject",
                             [](GuardAutomaton& b) {
                               // "number" is a phrase like any other until its scope is known:
                               // alone it is a property of the world, with an object it becomes
                               // the node that counts. ScopedProperty therefore takes another path
                               // here than for "x".
                               Phrase(b, "number");
                               b.PlainProperty();
                             },
                             [](GuardAutomaton& b) { b.ScopedProperty(); }, 0},
                    DepthRow{"PropertyWithAnArgument", [](GuardAutomaton& b) { Phrase(b, "x"); },
                             [](GuardAutomaton& b) {
                               // The deep operand is the argument this time, and the phrase has no
                               // object of its own.
                               b.IndexedProperty();
                               b.GlobalProperty();
                             },
                             0},
                    DepthRow{"ItemOfATuple",
                             [](GuardAutomaton& b) {
                               // "item" with a numeral becomes a tuple access that stands directly
                               // on the object, without an index wrapper. That is why this row has
                               // one level where the indexed "x" below has two.
                               Phrase(b, "item");
                               b.PushInteger(uint128(0));
                               b.IndexedProperty();
                             },
                             [](GuardAutomaton& b) { b.ScopedProperty(); }, 0},
                    // The property lies over the index wrapper, which lies over the object.
                    DepthRow{"IndexedPropertyOfAnObject",
                             [](GuardAutomaton& b) {
                               // With the operand one below the maximum, the wrapper alone would
                               // still fit and only the property over it is too deep. No node may
                               // be made even so, which means that the depth of both is settled
                               // before the wrapper is built.
                               Phrase(b, "x");
                               b.PushInteger(uint128(3));
                               b.IndexedProperty();
                             },
                             [](GuardAutomaton& b) { b.ScopedProperty(); }, 0, 2},
                    DepthRow{"ComputedPropertyOfAnObject", Nothing,
                             [](GuardAutomaton& b) {
                               // The deep operand is the computed expression, and the numeral
                               // pushed next is the object it is applied to, which accounts for
                               // the one node made.
                               b.ComputedProperty();
                               b.PushInteger(uint128(1));
                               b.ScopedProperty();
                             },
                             1},
                    // The filtered property (over the world) is made; the filter is refused.
                    DepthRow{"WhoseCondition",
                             [](GuardAutomaton& b) {
                               Phrase(b, "x");
                               b.PlainProperty();
                             },
                             [](GuardAutomaton& b) {
                               // Filter takes the deep operand as its condition, so the depth
                               // comes from the condition and not from the filtered property,
                               // which stays shallow.
                               b.Filter();
                               b.GlobalProperty();
                             },
                             2}),
    [](testing::TestParamInfo<DepthRow> const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace expression_tree_builder_test
