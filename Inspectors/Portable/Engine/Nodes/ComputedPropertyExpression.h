#pragma once
// "( EXPR ) of OBJECT", and the wrapper that evaluates a property's index once for each value of
// its object: a nested loop, object outside, computed expression inside, with `it` in the
// computed expression denoting the object's current value.

#include <vector>

#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class ComputedPropertyExpression final : public Expression {
 public:
  ComputedPropertyExpression(Expression& computed, Expression& object, bool indexWrapper);

  ZLN_EXPRESSION_PROTOCOL

  bool IndexWrapper() const { return m_indexWrapper; }

 private:
  // How each operand is driven during one call: plainly, or with the fingerprint forms.
  struct Drive;

  Error First(Drive const& drive);
  Error Next(Drive const& drive);
  Error Halt(Drive const& drive);
  Error ValueModeFirst(Fingerprinter& fingerprinter);
  Error ValueModeNext(Fingerprinter& fingerprinter);
  void FingerprintValue(Fingerprinter& fingerprinter) const;

  Expression& m_object;
  Expression& m_computed;
  bool m_fingerprintable = false;
  bool m_itKnown = false;
  bool m_indexWrapper;
};
