#include "Inspectors/Portable/Engine/ExpressionTreeBuilder.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"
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

namespace {

constexpr uint128 kLargestInteger{0x7fffffffffffffffULL};
constexpr uint128 kLargestLargeInteger{0x7fffffffffffffffULL, 0xffffffffffffffffULL};

bool PhraseIs(ConstData phrase, std::string_view word) { return phrase.AsStringView() == word; }

}  // namespace

GuardAutomaton::GuardAutomaton(ExpressionHolder& holder)
    : m_holder(holder),
      m_filterCounts(Data(m_filterCountsInline, sizeof m_filterCountsInline)),
      m_phrases(Data(m_phrasesInline, sizeof m_phrasesInline)),
      m_operators(Data(m_operatorsInline, sizeof m_operatorsInline)),
      m_operands(Data(m_operandsInline, sizeof m_operandsInline)) {}

GuardAutomaton::~GuardAutomaton() = default;

void GuardAutomaton::Reset() {
  m_filterCounts.PopAll();
  m_phrases.PopAll();
  m_operators.PopAll();
  m_operands.PopAll();
  m_holder.Clear();
}

Expression* GuardAutomaton::Root() const { return m_holder.Root(); }

void GuardAutomaton::PushInteger(uint128 value) {
  Expression* node;
  if (value <= kLargestInteger)
    node = &m_holder.Make<IntegerExpression>(static_cast<std::int64_t>(value.Low()));
  else if (value <= kLargestLargeInteger)
    node = &m_holder.Make<LargeIntegerExpression>(int128(value));
  else
    node = &m_holder.Make<NoIntegerExpression>();
  m_operands.Push(Operand{node, 1});
}

void GuardAutomaton::PushString(ConstData bytes) {
  m_operands.Push(Operand{&m_holder.Make<StringExpression>(bytes), 1});
}

void GuardAutomaton::PushPhrase(ConstData text) {
  // An ordinary phrase is never confused with the empty entry of a computed property, even if
  // the lexer ever delivered an empty one: its copy always has an address of its own.
  ConstData kept = m_holder.Keep(text);
  if (text.empty()) {
    auto const* const place = static_cast<unsigned char const*>(m_holder.Arena().Allocate(1));
    kept = ConstData(place, place);
  }
  m_phrases.Push(kept);
}

void GuardAutomaton::PushBinaryOperator(ExtendedBinaryOperator op) { m_operators.Push(op); }

void GuardAutomaton::PushIt() { m_operands.Push(Operand{&m_holder.Make<ItExpression>(), 1}); }

void GuardAutomaton::IndexedProperty() { m_filterCounts.Push(0u); }

void GuardAutomaton::ComputedProperty() {
  m_phrases.Push(ConstData());
  m_filterCounts.Push(0u);
}

void GuardAutomaton::PlainProperty() {
  m_operands.Push(Operand{nullptr, 0});
  m_filterCounts.Push(0u);
}

void GuardAutomaton::Filter() {
  // The condition waits under the property's argument until the property is complete.
  std::swap(m_operands.AtDepth(0), m_operands.AtDepth(1));
  ++m_filterCounts.Top();
}

void GuardAutomaton::GlobalProperty() {
  m_operands.Push(Operand{nullptr, 0});
  ScopedProperty();
}

void GuardAutomaton::ScopedProperty() {
  ConstData const phrase = m_phrases.Top();
  Operand const argument = m_operands.AtDepth(1);
  Operand const object = m_operands.AtDepth(0);
  std::uint32_t const filters = m_filterCounts.Top();

  // Every depth is checked before its node is made, so a refused tree stops growing at once.
  Operand result = argument;
  if (phrase.begin() != nullptr) {
    if (argument.node && !object.node) {
      result.depth = Over(argument.depth);
      result.node = &m_holder.Make<PropertyExpression>(phrase, argument.node, nullptr);
    } else if (argument.node && (PhraseIs(phrase, "item") || PhraseIs(phrase, "items")) &&
               dynamic_cast<StringExpression const*>(argument.node) == nullptr) {
      // A string is never a tuple index: "item "name" of folder" is the folder's property.
      result.depth = Over(argument.depth, object.depth);
      result.node = &m_holder.Make<ItemOfExpression>(*argument.node, *object.node, PhraseIs(phrase, "items"));
    } else if (argument.node) {
      // The index is evaluated once per value of the object, with `it` denoting that value.
      std::uint32_t const wrapperDepth = Over(argument.depth, object.depth);
      result.depth = Over(wrapperDepth);
      Expression& wrapper = m_holder.Make<ComputedPropertyExpression>(*argument.node, *object.node, true);
      result.node = &m_holder.Make<PropertyExpression>(phrase, &wrapper, object.node);
    } else if (object.node && PhraseIs(phrase, "number")) {
      result.depth = Over(object.depth);
      result.node = &m_holder.Make<NumberOfExpression>(*object.node);
    } else if (object.node) {
      result.depth = Over(object.depth);
      result.node = &m_holder.Make<PropertyExpression>(phrase, nullptr, object.node);
    } else {
      result.depth = Over(1);
      Expression& world = m_holder.Make<WorldExpression>();
      result.node = &m_holder.Make<PropertyExpression>(phrase, nullptr, &world);
    }
  } else if (object.node) {
    result.depth = Over(argument.depth, object.depth);
    result.node = &m_holder.Make<ComputedPropertyExpression>(*argument.node, *object.node, false);
  }

  m_operands.Pop();
  m_filterCounts.Pop();
  m_phrases.Pop();
  m_operands.Top() = result;

  // The conditions lie under the property in text order, so the last one written is innermost.
  for (std::uint32_t k = 0; k < filters; ++k) {
    Operand const subject = m_operands.AtDepth(0);
    Operand const condition = m_operands.AtDepth(1);
    std::uint32_t const depth = Over(subject.depth, condition.depth);
    Expression& whose = m_holder.Make<WhoseExpression>(*subject.node, *condition.node);
    m_operands.Pop();
    m_operands.Top() = Operand{&whose, depth};
  }
}

void GuardAutomaton::CheckExistence() { Wrap<ExistsExpression>(); }

void GuardAutomaton::CheckNonexistence() {
  CheckExistence();
  UnaryNot();
}

void GuardAutomaton::Cast() {
  ConstData const name = m_phrases.Top();
  Operand& top = m_operands.Top();
  std::uint32_t const depth = Over(top.depth);
  top = Operand{&m_holder.Make<CastExpression>(*top.node, name), depth};
  m_phrases.Pop();
}

void GuardAutomaton::ExecuteBinaryOperator() {
  ExtendedBinaryOperator const op = m_operators.Top();
  Operand left = m_operands.AtDepth(1);
  Operand right = m_operands.AtDepth(0);
  if (op.reversed) std::swap(left, right);
  std::uint32_t const depth = Over(left.depth, right.depth);
  Expression& node = m_holder.Make<BinaryOperatorExpression>(*left.node, op.binaryOperator, *right.node);
  m_operators.Pop();
  m_operands.Pop();
  m_operands.Top() = Operand{&node, depth};
  if (op.negated) UnaryNot();
}

void GuardAutomaton::UnaryNot() { Wrap<LogicalNotExpression>(); }

void GuardAutomaton::UnaryMinus() {
  Operand& top = m_operands.Top();
  std::uint32_t const depth = Over(top.depth);
  top = Operand{&m_holder.Make<UnaryOperatorExpression>(UnaryOperatorID::Minus, *top.node), depth};
}

void GuardAutomaton::BinaryBar() { Combine<BarExpression>(); }

void GuardAutomaton::BinaryMinus() {
  Operand const left = m_operands.AtDepth(1);
  Operand const right = m_operands.AtDepth(0);
  std::uint32_t const depth = Over(left.depth, right.depth);
  Expression& node =
      m_holder.Make<BinaryOperatorExpression>(*left.node, BinaryOperatorID::Minus, *right.node);
  m_operands.Pop();
  m_operands.Top() = Operand{&node, depth};
}

void GuardAutomaton::BinaryAnd() { Combine<AndExpression>(); }

void GuardAutomaton::BinaryOr() { Combine<OrExpression>(); }

void GuardAutomaton::MakePair() {
  // A tuple is a chain of pairs ending in the world.
  m_operands.Push(Operand{&m_holder.Make<WorldExpression>(), 1});
  ExtendTuple();
  ExtendTuple();
}

void GuardAutomaton::ExtendTuple() { Combine<TupleExpression>(); }

void GuardAutomaton::Collect() { Combine<CollectionExpression>(); }

void GuardAutomaton::Choose() {
  Operand const condition = m_operands.AtDepth(2);
  Operand const thenPart = m_operands.AtDepth(1);
  Operand const elsePart = m_operands.AtDepth(0);
  std::uint32_t const depth = Over(std::max({condition.depth, thenPart.depth, elsePart.depth}));
  Expression& node = m_holder.Make<IfExpression>(*condition.node, *thenPart.node, *elsePart.node);
  m_operands.Pop(2);
  m_operands.Top() = Operand{&node, depth};
}

void GuardAutomaton::FinishExpression() {
  // Whatever binding takes from the inspector allocator must live exactly as long as the tree.
  InspectorAllocatorProvider const allocator(m_holder.Arena());
  // A bare parenthesised expression builds no node of its own, so the most recent node need
  // not be the whole expression.
  m_holder.SetRoot(m_operands.Top().node);
  m_holder.Bind();
}

std::uint32_t GuardAutomaton::Over(std::uint32_t childDepth) {
  if (childDepth >= kMaximumTreeDepth) throw ParsingTooDeep();
  return childDepth + 1;
}

template <typename Node>
void GuardAutomaton::Combine() {
  Operand const below = m_operands.AtDepth(1);
  Operand const top = m_operands.AtDepth(0);
  std::uint32_t const depth = Over(below.depth, top.depth);
  Expression& node = m_holder.Make<Node>(*below.node, *top.node);
  m_operands.Pop();
  m_operands.Top() = Operand{&node, depth};
}

template <typename Node>
void GuardAutomaton::Wrap() {
  Operand& top = m_operands.Top();
  std::uint32_t const depth = Over(top.depth);
  top = Operand{&m_holder.Make<Node>(*top.node), depth};
}
