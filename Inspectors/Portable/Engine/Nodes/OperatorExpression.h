#pragma once
// Unary and binary operators over singular operands. The operators of the language never see
// plural operands: binding refuses them, so each node computes at most one value per stream.

#include <cstdint>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"

struct BinaryAccessor;
struct UnaryAccessor;

// The nodes of one singular operand and a unary accessor (unary minus, logical negation).
class UnaryExpression : public Expression {
 public:
  explicit UnaryExpression(Expression& operand) : m_operand(operand) {}

  // GetNext is the same as Stop: a singular node has no second value, but its operand might.
  ZLN_EXPRESSION_PROTOCOL
  void DropSettled() noexcept override;

  // The accessor for the bound operand's type; called by Bind once the operand is bound.
  virtual UnaryAccessor const& LookupAccessor() const = 0;

  Expression& Operand() const { return m_operand; }
  // Once bound: the registered operator, with its operand and result types. Null before.
  UnaryAccessor const* Accessor() const { return m_accessor; }

 private:
  Expression& m_operand;
  UnaryAccessor const* m_accessor = nullptr;
  // Where the operand's value is read without driving it (ValueSlot), or null.
  void const* const* m_operandSlot = nullptr;
  bool m_fingerprintable = false;
};

class UnaryOperatorExpression final : public UnaryExpression {
 public:
  // The tree builder makes unary minus with UnaryOperatorID::Minus.
  UnaryOperatorExpression(std::uint32_t operatorID, Expression& operand)
      : UnaryExpression(operand), m_operator(operatorID) {}

  UnaryAccessor const& LookupAccessor() const override;

  std::uint32_t OperatorID() const { return m_operator; }

 private:
  std::uint32_t m_operator;
};

class BinaryOperatorExpression final : public Expression {
 public:
  // The identifier is one of BinaryOperatorID's.
  BinaryOperatorExpression(Expression& left, std::uint32_t operatorID, Expression& right)
      : m_left(left), m_right(right), m_operator(operatorID) {}

  ZLN_EXPRESSION_PROTOCOL
  void DropSettled() noexcept override;

  std::uint32_t OperatorID() const { return m_operator; }
  // Once bound: both operands are read in place (`it > 5000`).
  bool ReadsOperandsInPlace() const { return m_leftSlot != nullptr; }
  // For a filter's test of such a node of boolean type: whether its first value is there and
  // true, leaving the node without value as its stop would. The same calls as GetFirst and
  // DropSettled, without the guard around them. Inline: a filter tests once per candidate.
  [[gnu::always_inline]] inline bool TestInPlace();
  Expression& Left() const { return m_left; }
  Expression& Right() const { return m_right; }
  // Once bound: the registered operator, with its operand and result types. Null before.
  BinaryAccessor const* Accessor() const { return m_accessor; }

 private:
  // The accessor's Get, here where the compiler can inline it into the per-value paths.
  static void GetInto(BinaryAccessor const& accessor, ConstObjectHolder& result, void const* left,
                      void const* right) {
    try {
      accessor.getter(result.storage, left, right, accessor.data);
      if (!GetterNoValue::Taken()) result.value = result.storage;
    } catch (NoSuchObject const&) {
      // No value.
    }
  }

  Expression& m_left;
  Expression& m_right;
  BinaryAccessor const* m_accessor = nullptr;
  // Where both operands' values are read without driving them (ValueSlot): the usual
  // comparison of `it` with a literal. Both null unless both operands have one.
  void const* const* m_leftSlot = nullptr;
  void const* const* m_rightSlot = nullptr;
  // With both slots, the relation between two integers that the accessor's getter computes,
  // which TestInPlace computes itself; else None.
  IntegerRelation m_integerRelation = IntegerRelation::None;
  std::uint32_t m_operator;
  bool m_fingerprintable = false;
};

// An operand without value, read in place or already released, has nothing to drop.
inline void BinaryOperatorExpression::DropSettled() noexcept {
  DropValue();
  if (m_right.HasValue()) m_right.DropSettled();
  if (m_left.HasValue()) m_left.DropSettled();
}

inline bool BinaryOperatorExpression::TestInPlace() {
  void const* const left = *m_leftSlot;
  void const* const right = *m_rightSlot;
  if (!left || !right) return false;
  // The relation never fails and leaves the node without value, as the getter and the drop
  // below would.
  if (m_integerRelation != IntegerRelation::None) {
    return Holds(m_integerRelation, *static_cast<integer const*>(left), *static_cast<integer const*>(right));
  }
  GetInto(*m_accessor, result, left, right);
  if (!HasValue()) return false;
  bool const truth = *static_cast<unsigned char const*>(Value()) != 0;
  // What DropSettled does: the operands, read in place, were not driven and hold no value.
  DropValue();
  return truth;
}
