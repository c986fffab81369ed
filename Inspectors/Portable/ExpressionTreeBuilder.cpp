#include "Inspectors/Portable/ExpressionTreeBuilder.h"

#include <string_view>
#include <utility>

#include "Inspectors/Portable/AggregateExpression.h"
#include "Inspectors/Portable/BarExpression.h"
#include "Inspectors/Portable/CastExpression.h"
#include "Inspectors/Portable/CollectionExpression.h"
#include "Inspectors/Portable/ComputedPropertyExpression.h"
#include "Inspectors/Portable/ConstantExpression.h"
#include "Inspectors/Portable/Expression.h"
#include "Inspectors/Portable/IfExpression.h"
#include "Inspectors/Portable/InspectorCallbacks.h"
#include "Inspectors/Portable/InspectorContext.h"
#include "Inspectors/Portable/ItExpression.h"
#include "Inspectors/Portable/LogicalExpression.h"
#include "Inspectors/Portable/OperatorExpression.h"
#include "Inspectors/Portable/PropertyExpression.h"
#include "Inspectors/Portable/StringExpression.h"
#include "Inspectors/Portable/TupleExpression.h"
#include "Inspectors/Portable/WhoseExpression.h"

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
  m_operands.Push(node);
}

void GuardAutomaton::PushString(ConstData bytes) { m_operands.Push(&m_holder.Make<StringExpression>(bytes)); }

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

void GuardAutomaton::PushIt() { m_operands.Push(&m_holder.Make<ItExpression>()); }

void GuardAutomaton::IndexedProperty() { m_filterCounts.Push(0u); }

void GuardAutomaton::ComputedProperty() {
  m_phrases.Push(ConstData());
  m_filterCounts.Push(0u);
}

void GuardAutomaton::PlainProperty() {
  m_operands.Push(nullptr);
  m_filterCounts.Push(0u);
}

void GuardAutomaton::Filter() {
  // The condition waits under the property's argument until the property is complete.
  std::swap(m_operands.AtDepth(0), m_operands.AtDepth(1));
  ++m_filterCounts.Top();
}

void GuardAutomaton::GlobalProperty() {
  m_operands.Push(nullptr);
  ScopedProperty();
}

void GuardAutomaton::ScopedProperty() {
  ConstData const phrase = m_phrases.Top();
  Expression* const argument = m_operands.AtDepth(1);
  Expression* const object = m_operands.AtDepth(0);
  std::uint32_t const filters = m_filterCounts.Top();

  Expression* result = argument;
  if (phrase.begin() != nullptr) {
    if (argument && !object) {
      result = &m_holder.Make<PropertyExpression>(phrase, argument, nullptr);
    } else if (argument && (PhraseIs(phrase, "item") || PhraseIs(phrase, "items"))) {
      result = &m_holder.Make<ItemOfExpression>(*argument, *object, PhraseIs(phrase, "items"));
    } else if (argument) {
      // The index is evaluated once per value of the object, with `it` denoting that value.
      Expression& wrapper = m_holder.Make<ComputedPropertyExpression>(*argument, *object, true);
      result = &m_holder.Make<PropertyExpression>(phrase, &wrapper, object);
    } else if (object && PhraseIs(phrase, "number")) {
      result = &m_holder.Make<NumberOfExpression>(*object);
    } else if (object) {
      result = &m_holder.Make<PropertyExpression>(phrase, nullptr, object);
    } else {
      Expression& world = m_holder.Make<WorldExpression>();
      result = &m_holder.Make<PropertyExpression>(phrase, nullptr, &world);
    }
  } else if (object) {
    result = &m_holder.Make<ComputedPropertyExpression>(*argument, *object, false);
  }

  m_operands.Pop();
  m_filterCounts.Pop();
  m_phrases.Pop();
  m_operands.Top() = result;

  // The conditions lie under the property in text order, so the last one written is innermost.
  for (std::uint32_t k = 0; k < filters; ++k) {
    Expression& whose = m_holder.Make<WhoseExpression>(*m_operands.AtDepth(0), *m_operands.AtDepth(1));
    m_operands.Pop();
    m_operands.Top() = &whose;
  }
}

void GuardAutomaton::CheckExistence() { Wrap<ExistsExpression>(); }

void GuardAutomaton::CheckNonexistence() {
  CheckExistence();
  UnaryNot();
}

void GuardAutomaton::Cast() {
  ConstData const name = m_phrases.Top();
  m_operands.Top() = &m_holder.Make<CastExpression>(*m_operands.Top(), name);
  m_phrases.Pop();
}

void GuardAutomaton::ExecuteBinaryOperator() {
  ExtendedBinaryOperator const op = m_operators.Top();
  Expression* left = m_operands.AtDepth(1);
  Expression* right = m_operands.AtDepth(0);
  if (op.reversed) std::swap(left, right);
  Expression& node = m_holder.Make<BinaryOperatorExpression>(*left, op.binaryOperator, *right);
  m_operators.Pop();
  m_operands.Pop();
  m_operands.Top() = &node;
  if (op.negated) UnaryNot();
}

void GuardAutomaton::UnaryNot() { Wrap<LogicalNotExpression>(); }

void GuardAutomaton::UnaryMinus() {
  m_operands.Top() = &m_holder.Make<UnaryOperatorExpression>(UnaryOperatorID::Minus, *m_operands.Top());
}

void GuardAutomaton::BinaryBar() { Combine<BarExpression>(); }

void GuardAutomaton::BinaryMinus() {
  Expression& node =
      m_holder.Make<BinaryOperatorExpression>(*m_operands.AtDepth(1), BinaryOperatorID::Minus, *m_operands.AtDepth(0));
  m_operands.Pop();
  m_operands.Top() = &node;
}

void GuardAutomaton::BinaryAnd() { Combine<AndExpression>(); }

void GuardAutomaton::BinaryOr() { Combine<OrExpression>(); }

void GuardAutomaton::MakePair() {
  // A tuple is a chain of pairs ending in the world.
  m_operands.Push(&m_holder.Make<WorldExpression>());
  ExtendTuple();
  ExtendTuple();
}

void GuardAutomaton::ExtendTuple() { Combine<TupleExpression>(); }

void GuardAutomaton::Collect() { Combine<CollectionExpression>(); }

void GuardAutomaton::Choose() {
  Expression& node =
      m_holder.Make<IfExpression>(*m_operands.AtDepth(2), *m_operands.AtDepth(1), *m_operands.AtDepth(0));
  m_operands.Pop(2);
  m_operands.Top() = &node;
}

void GuardAutomaton::FinishExpression() {
  // Whatever binding takes from the inspector allocator must live exactly as long as the tree.
  InspectorAllocatorProvider const allocator(m_holder.Arena());
  // A bare parenthesised expression builds no node of its own, so the most recent node need
  // not be the whole expression.
  m_holder.SetRoot(m_operands.Top());
  m_holder.Bind();
}

template <typename Node>
void GuardAutomaton::Combine() {
  Expression& node = m_holder.Make<Node>(*m_operands.AtDepth(1), *m_operands.AtDepth(0));
  m_operands.Pop();
  m_operands.Top() = &node;
}

template <typename Node>
void GuardAutomaton::Wrap() {
  m_operands.Top() = &m_holder.Make<Node>(*m_operands.Top());
}
