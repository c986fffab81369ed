#pragma once
// Casts ("as") and the implicit conversions that coercion places over a root. Both map each
// operand value through the cast's getter; they differ only in a value that does not convert:
// a cast skips it, a conversion ends the stream with NotConverted.

#include <vector>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"

struct UnaryAccessor;

// What casts and implicit conversions share.
class CastExpressionBase : public Expression {
 public:
  ZLN_EXPRESSION_VALUES
  ZLN_EXPRESSION_FINGERPRINTS
  ZLN_EXPRESSION_STRUCTURE

  ConstData CastName() const { return m_castName; }
  Expression& Operand() const { return m_operand; }
  // Once bound: the registered cast, with its operand and result types. Null before.
  UnaryAccessor const* Accessor() const { return m_accessor; }

 protected:
  // The cast name's bytes must outlive the node.
  CastExpressionBase(Expression& operand, ConstData castName, bool skipUnconverted);

  // The cast lookup, result storage and fingerprint mode, on an operand that is bound.
  void BindToOperand(StackAllocatorBase& arena);

 private:
  template <typename... Fingerprinting>
  Error Convert(TentativeValue& operand, Error code, Fingerprinting&... fingerprinting);

  Expression& m_operand;
  ConstData m_castName;
  UnaryAccessor const* m_accessor = nullptr;
  bool m_fingerprintable = false;
  bool m_skipUnconverted;
};

class CastExpression final : public CastExpressionBase {
 public:
  CastExpression(Expression& operand, ConstData castName);
  char const* GetExpressionName() const override;
};

// Made only by ExpressionHolder::Coerce, over a root that is bound already.
class ImplicitConversion final : public CastExpressionBase {
 public:
  ImplicitConversion(Expression& operand, ConstData castName);
  // Binding without binding the operand again.
  void BindLate(StackAllocatorBase& arena);
  char const* GetExpressionName() const override;
};
