#include "Inspectors/Portable/Engine/Nodes/TupleExpression.h"

#include <algorithm>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

// TupleExpression

void TupleExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_head.Bind(referent, arena);
  m_tail.Bind(referent, arena);
  GuardType const* const tupleType =
      GetEngineContext().GetTypeRegistry().MutableTupleType(*m_head.Type(), *m_tail.Type());
  // The value is the node's own TupleNode, which points at the operands' values.
  BindBorrowedResult(*tupleType, m_head.Plural() || m_tail.Plural());
}

// Head outer, tail inner: a head value without any tail value gives no tuple, and the next
// head value is tried.
template <typename... Fingerprinting>
Expression::Error TupleExpression::First(Fingerprinting&... fingerprinting) {
  TentativeValue head(m_head);
  TentativeValue tail(m_tail);
  Error code = head.GetFirst(fingerprinting...);
  while (code == NoError) {
    if (!m_head.HasValue()) return NoError;
    code = tail.GetFirst(fingerprinting...);
    if (code != NoError) return code;
    if (m_tail.HasValue()) {
      m_node = TupleNode{m_head.Value(), m_tail.Value()};
      result.value = &m_node;
      head.Detach();
      tail.Detach();
      return NoError;
    }
    code = head.GetNext(fingerprinting...);
  }
  return code;
}

template <typename... Fingerprinting>
Expression::Error TupleExpression::Next(Fingerprinting&... fingerprinting) {
  TentativeValue head(m_head);
  TentativeValue tail(m_tail);
  DropValue();
  Error code = tail.GetNext(fingerprinting...);
  if (code != NoError) return code;
  while (!m_tail.HasValue()) {
    code = head.GetNext(fingerprinting...);
    if (code != NoError) return code;
    if (!m_head.HasValue()) return NoError;
    code = tail.GetFirst(fingerprinting...);
    if (code != NoError) return code;
  }
  // A cross product grows as the product of its members' counts and no consumer need check:
  // each value is a chance to stop. A stop releases both operands through their guards.
  Check_For_Inspector_Interruption();
  m_node = TupleNode{m_head.Value(), m_tail.Value()};
  result.value = &m_node;
  head.Detach();
  tail.Detach();
  return NoError;
}

template <typename... Fingerprinting>
Expression::Error TupleExpression::Finish(Fingerprinting&... fingerprinting) {
  TentativeValue head(m_head);
  TentativeValue tail(m_tail);
  DropValue();
  Error const code = tail.Stop(fingerprinting...);
  if (code != NoError) return code;
  return head.Stop(fingerprinting...);
}

Expression::Error TupleExpression::GetFirst() { return First(); }
Expression::Error TupleExpression::GetNext() { return Next(); }
Expression::Error TupleExpression::Stop() { return Finish(); }

// Tuple types have no value fingerprint function, so there is no value mode: the operands
// always fingerprint themselves.
Expression::Error TupleExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                           EvaluationPathWriter& writer) {
  return First(fingerprinter, writer);
}

Expression::Error TupleExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                          EvaluationPathWriter& writer) {
  return Next(fingerprinter, writer);
}

Expression::Error TupleExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                       EvaluationPathWriter& writer) {
  return Finish(fingerprinter, writer);
}

Expression::Error TupleExpression::Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  Error const code = m_head.Fingerprint(fingerprinter, reader);
  if (code != NoError) return code;
  return m_tail.Fingerprint(fingerprinter, reader);
}

bool TupleExpression::Fingerprintable() const { return m_head.Fingerprintable() && m_tail.Fingerprintable(); }

bool TupleExpression::DependencyOnItKnown() const {
  return m_head.DependencyOnItKnown() && m_tail.DependencyOnItKnown();
}

void TupleExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_head.AddDependencyOnIt(fingerprinter);
  m_tail.AddDependencyOnIt(fingerprinter);
}

bool TupleExpression::StateIsValid() const {
  return m_head.StateIsValid() && m_tail.StateIsValid() && HasValue() == m_head.HasValue() &&
         HasValue() == m_tail.HasValue();
}

void TupleExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_head);
  visitor.Visit(m_tail);
}

std::vector<Expression const*> TupleExpression::GetLeaf() const { return {&m_head, &m_tail}; }

char const* TupleExpression::GetExpressionName() const { return "TupleExpression"; }

// ItemOfExpression

void ItemOfExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_index.Bind(referent, arena);
  m_tuple.Bind(referent, arena);
  // The member's type must be known at bind time, so only a literal will do.
  auto const* const literal = dynamic_cast<IntegerExpression const*>(&m_index);
  if (!literal) throw TupleIndexNotAnIntegerLiteral();
  auto const index = static_cast<std::uint64_t>(literal->Literal());
  if (index > UINT32_MAX) throw TupleIndexOutOfRange(index);
  GuardType const* level = m_tuple.Type();
  for (std::uint64_t n = index; n > 0 && level; --n) level = level->TailType();
  GuardType const* const member = level ? level->HeadType() : nullptr;
  if (!member) throw TupleIndexOutOfRange(index);
  m_itemNumber = static_cast<std::uint32_t>(index);
  BindBorrowedResult(*member, m_itemsForm);
  m_fingerprintable = m_tuple.Fingerprintable();
}

Expression::Error ItemOfExpression::Take(TentativeValue& tuple, Error code) {
  if (code != NoError || !m_tuple.HasValue()) return code;
  result.value = TupleItem(m_itemNumber, *static_cast<TupleNode const*>(m_tuple.Value()));
  tuple.Detach();
  return NoError;
}

Expression::Error ItemOfExpression::GetFirst() {
  TentativeValue tuple(m_tuple);
  return Take(tuple, tuple.GetFirst());
}

Expression::Error ItemOfExpression::GetNext() {
  TentativeValue tuple(m_tuple);
  DropValue();
  return Take(tuple, tuple.GetNext());
}

Expression::Error ItemOfExpression::Stop() {
  TentativeValue tuple(m_tuple);
  DropValue();
  return tuple.Stop();
}

Expression::Error ItemOfExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                            EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  TentativeValue tuple(m_tuple);
  return Take(tuple, tuple.GetFirst(fingerprinter, writer));
}

Expression::Error ItemOfExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                           EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  TentativeValue tuple(m_tuple);
  DropValue();
  return Take(tuple, tuple.GetNext(fingerprinter, writer));
}

Expression::Error ItemOfExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                        EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  TentativeValue tuple(m_tuple);
  DropValue();
  return tuple.Stop(fingerprinter, writer);
}

Expression::Error ItemOfExpression::Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  return m_tuple.Fingerprint(fingerprinter, reader);
}

bool ItemOfExpression::Fingerprintable() const { return m_fingerprintable || Expression::Fingerprintable(); }

bool ItemOfExpression::DependencyOnItKnown() const { return m_tuple.DependencyOnItKnown(); }

void ItemOfExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_tuple.AddDependencyOnIt(fingerprinter);
}

bool ItemOfExpression::StateIsValid() const { return m_tuple.StateIsValid() && HasValue() == m_tuple.HasValue(); }

void ItemOfExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_index);
  visitor.Visit(m_tuple);
}

std::vector<Expression const*> ItemOfExpression::GetLeaf() const { return {&m_index, &m_tuple}; }

char const* ItemOfExpression::GetExpressionName() const { return "ItemOfExpression"; }

// ImplicitTupleConversion

ImplicitTupleConversion::ImplicitTupleConversion(Expression& operand,
                                                 std::span<GuardType const* const> memberTargets,
                                                 GuardType const& target, ConstData castName)
    : m_operand(operand),
      m_memberTargets(memberTargets.begin(), memberTargets.end()),
      m_target(target),
      m_castName(castName) {}

void ImplicitTupleConversion::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_operand.Bind(referent, arena);
  BindLate(arena);
}

void ImplicitTupleConversion::BindLate(StackAllocatorBase& arena) {
  ClearConverted();
  m_conversions.clear();
  m_nodes.clear();
  GuardType const* const converted = ConvertType(*m_operand.Type(), arena);
  // The value is a rebuilt node, a converted value in a conversion's holder, or the operand's.
  BindBorrowedResult(*converted, m_operand.Plural());
}

bool ImplicitTupleConversion::IsMemberTarget(GuardType const& type) const {
  return std::any_of(m_memberTargets.begin(), m_memberTargets.end(),
                     [&type](GuardType const* target) { return target && type.InheritsFrom(*target); });
}

// Nodes are appended after those of the head and the tail, so that converting a value walks
// both lists in the order they were filled.
GuardType const* ImplicitTupleConversion::ConvertType(GuardType const& type, StackAllocatorBase& arena) {
  if (type.IsTuple()) {
    GuardType const* const head = ConvertType(*type.HeadType(), arena);
    GuardType const* const tail = ConvertType(*type.TailType(), arena);
    if (head == type.HeadType() && tail == type.TailType()) return &type;
    m_nodes.push_back(TupleNode{nullptr, nullptr});
    return GetEngineContext().GetTypeRegistry().MutableTupleType(*head, *tail);
  }
  if (IsMemberTarget(type)) return &type;
  UnaryAccessor const& cast = type.Cast(m_castName);
  if (!cast.resultType->InheritsFrom(m_target)) throw ConversionHasWrongType(m_target, m_castName);
  Conversion& conversion = m_conversions.emplace_back();
  conversion.accessor = &cast;
  // A cast may yield a type derived from the target, which may be the larger of the two.
  conversion.holder.storage = arena.Allocate(std::max(m_target.ValueSize(), cast.resultType->ValueSize()));
  conversion.holder.destroy = m_target.DestroyFunction();
  return cast.resultType;
}

void const* ImplicitTupleConversion::ConvertValue(GuardType const& type, void const* value) {
  if (type.IsTuple()) {
    auto const& node = *static_cast<TupleNode const*>(value);
    void const* const head = ConvertValue(*type.HeadType(), node.head);
    void const* const tail = ConvertValue(*type.TailType(), node.tail);
    if (head == node.head && tail == node.tail) return value;
    TupleNode& rebuilt = m_nodes[m_nextNode++];
    rebuilt = TupleNode{head, tail};
    return &rebuilt;
  }
  if (IsMemberTarget(type)) return value;
  Conversion& conversion = m_conversions[m_nextConversion++];
  try {
    conversion.accessor->CallGetter(conversion.holder.storage, value);
  } catch (NoSuchObject const&) {
    throw ValueNotConverted();
  }
  conversion.holder.value = conversion.holder.storage;
  return conversion.holder.value;
}

Expression::Error ImplicitTupleConversion::Convert(TentativeValue& operand, Error code) {
  if (code != NoError || !m_operand.HasValue()) return code;
  m_nextNode = 0;
  m_nextConversion = 0;
  try {
    result.value = ConvertValue(*m_operand.Type(), m_operand.Value());
  } catch (...) {
    ClearConverted();
    throw;
  }
  operand.Detach();
  return NoError;
}

void ImplicitTupleConversion::ClearConverted() noexcept {
  result.value = nullptr;
  for (Conversion& conversion : m_conversions) conversion.holder.Destroy();
}

Expression::Error ImplicitTupleConversion::GetFirst() {
  TentativeValue operand(m_operand);
  return Convert(operand, operand.GetFirst());
}

Expression::Error ImplicitTupleConversion::GetNext() {
  TentativeValue operand(m_operand);
  ClearConverted();
  return Convert(operand, operand.GetNext());
}

Expression::Error ImplicitTupleConversion::Stop() {
  TentativeValue operand(m_operand);
  ClearConverted();
  return operand.Stop();
}

bool ImplicitTupleConversion::DependencyOnItKnown() const { return false; }

void ImplicitTupleConversion::AddDependencyOnIt(Fingerprinter&) const {}

bool ImplicitTupleConversion::StateIsValid() const {
  return m_operand.StateIsValid() && HasValue() == m_operand.HasValue();
}

void ImplicitTupleConversion::Accept(InspectorExpressionVisitor& visitor) const { visitor.Visit(m_operand); }

std::vector<Expression const*> ImplicitTupleConversion::GetLeaf() const { return {&m_operand}; }

char const* ImplicitTupleConversion::GetExpressionName() const { return "ImplicitTupleConversion"; }
