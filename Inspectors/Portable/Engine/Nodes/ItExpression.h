#pragma once
// "it": the current value of the node that a whose filter or a computed property binds its
// sub-expression against. For fingerprints it is a constant: the node that introduces `it`
// accounts for that value.

#include <vector>

#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"

class ItExpression final : public ConstantExpression {
 public:
  ItExpression() = default;

  // The referent's value, or none while the referent holds none.
  Error GetFirst() override;
  // ItUsedWithoutWhose when there is no referent.
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  // The referent's value holder: `it` is read there.
  void const* const* ValueSlot() const override;
  // The referent, which is an ancestor: visitors that recurse must not follow it.
  void Accept(InspectorExpressionVisitor& visitor) const override;
  std::vector<Expression const*> GetLeaf() const override;
  char const* GetExpressionName() const override;

  // Null before binding.
  Expression const* Referent() const { return m_referent; }

 private:
  Expression const* m_referent = nullptr;
};
