#pragma once
// The tuple nodes: the comma operator, "item n of" and the implicit conversion of a tuple's
// members. Tuple values are chains of TupleNodes that point at the members' values where they
// already live, so making or taking apart a tuple copies no member.

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/TupleType.h"

struct UnaryAccessor;

// The comma operator: one tuple per combination of a head value and a tail value, head-major.
// The tree builder ends every comma list with a world node, which becomes the last tail.
class TupleExpression final : public Expression {
 public:
  TupleExpression(Expression& head, Expression& tail) : m_head(head), m_tail(tail) {}

  ZLN_EXPRESSION_PROTOCOL

  Expression& Head() const { return m_head; }
  Expression& Tail() const { return m_tail; }

 private:
  template <typename... Fingerprinting>
  Error First(Fingerprinting&... fingerprinting);
  template <typename... Fingerprinting>
  Error Next(Fingerprinting&... fingerprinting);
  template <typename... Fingerprinting>
  Error Finish(Fingerprinting&... fingerprinting);

  Expression& m_head;
  Expression& m_tail;
  TupleNode m_node{nullptr, nullptr};
};

// "item N of" or "items N of" a tuple, N an integer literal counted from 0. The "items" form
// is plural and yields the member of every tuple; the "item" form is singular.
class ItemOfExpression final : public Expression {
 public:
  ItemOfExpression(Expression& index, Expression& tuple, bool itemsForm)
      : m_index(index), m_tuple(tuple), m_itemsForm(itemsForm) {}

  // Bind throws TupleIndexNotAnIntegerLiteral unless the index is a literal, TupleIndexOutOfRange
  // (the literal) when the tuple type has no such member.
  ZLN_EXPRESSION_PROTOCOL

  Expression& Index() const { return m_index; }
  Expression& Tuple() const { return m_tuple; }
  std::uint32_t ItemNumber() const { return m_itemNumber; }
  bool ItemsForm() const { return m_itemsForm; }

 private:
  Error Take(TentativeValue& tuple, Error code);

  Expression& m_index;
  Expression& m_tuple;
  std::uint32_t m_itemNumber = 0;
  bool m_itemsForm;
  bool m_fingerprintable = false;
};

// Made only by ExpressionHolder::CoerceTuple: casts every member whose type inherits from none
// of the member targets with the named cast, and rebuilds the tuple around the converted
// values. The storage for converted values and rebuilt nodes is taken at bind time.
class ImplicitTupleConversion final : public Expression {
 public:
  // The cast name must outlive the node; the member targets are copied. They should include
  // the world type, which ends every tuple chain. Null targets are skipped.
  ImplicitTupleConversion(Expression& operand, std::span<GuardType const* const> memberTargets,
                          GuardType const& target, ConstData castName);

  // No fingerprint protocol of its own. Bind throws ConversionHasWrongType (target, cast name)
  // when a cast's result does not inherit from the target, OperationNotDefined or
  // InspectorBlacklisted when a member type lacks the cast.
  ZLN_EXPRESSION_VALUES
  ZLN_EXPRESSION_STRUCTURE
  char const* GetExpressionName() const override;
  // Binding without binding the operand again.
  void BindLate(StackAllocatorBase& arena);

  Expression& Operand() const { return m_operand; }
  ConstData CastName() const { return m_castName; }

 private:
  struct Conversion {
    UnaryAccessor const* accessor;
    ConstObjectHolder holder;
  };

  GuardType const* ConvertType(GuardType const& type, StackAllocatorBase& arena);
  bool IsMemberTarget(GuardType const& type) const;
  void const* ConvertValue(GuardType const& type, void const* value);
  Error Convert(TentativeValue& operand, Error code);
  void ClearConverted() noexcept;

  Expression& m_operand;
  std::vector<GuardType const*> m_memberTargets;
  GuardType const& m_target;
  ConstData m_castName;
  // A deque: holders stay where they are while it grows.
  std::deque<Conversion> m_conversions;
  std::vector<TupleNode> m_nodes;
  std::size_t m_nextConversion = 0;
  std::size_t m_nextNode = 0;
};
