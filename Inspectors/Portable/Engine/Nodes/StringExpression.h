#pragma once
// A string literal. Kept apart from the other constants so that only the nodes that need the
// string value class see its header.

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"

class StringExpression final : public ConstantExpression {
 public:
  // The literal's bytes, made into a string value once, when the node is made.
  explicit StringExpression(ConstData literal);

  Error GetFirst() override;
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  char const* GetExpressionName() const override;

  inspector_string const& Literal() const { return m_literal; }

 private:
  inspector_string m_literal;
};
