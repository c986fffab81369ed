#pragma once
// What the combining nodes (logic, conditionals, filters, collections, aggregates) share. Chiefly
// how a node drives its operands during one call: with the plain stream operations, or with
// their fingerprint forms on the caller's fingerprinter and path. Nodes whose plain and
// fingerprinting runs differ only in the calls they make on their guards write the run once over
// a drive, so that the two can never drift apart.

#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class TypeRegistry;

class OperandDrive {
 public:
  // Plain evaluation.
  OperandDrive() noexcept = default;
  // Fingerprinting evaluation.
  OperandDrive(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) noexcept
      : m_fingerprinter(&fingerprinter), m_writer(&writer) {}

  Expression::Error First(TentativeValue& operand) const {
    return m_fingerprinter ? operand.GetFirst(*m_fingerprinter, *m_writer) : operand.GetFirst();
  }
  Expression::Error Next(TentativeValue& operand) const {
    return m_fingerprinter ? operand.GetNext(*m_fingerprinter, *m_writer) : operand.GetNext();
  }
  Expression::Error Stop(TentativeValue& operand) const {
    return m_fingerprinter ? operand.Stop(*m_fingerprinter, *m_writer) : operand.Stop();
  }
  // The next value of an operand that its parent made plural at binding (MarkPlural), so that
  // the guard has no singular check to make. The parent passes the operand again as its final
  // class when binding found it to be one (the usual property), and a plain run then asks it
  // by a direct call instead of a virtual one.
  template <typename Node>
  Expression::Error NextOfPlural(TentativeValue& operand, Node* direct) const {
    if (direct && !m_fingerprinter) return direct->Node::GetNext();
    return Next(operand);
  }

  // True for a plain run, which records nothing.
  bool Plain() const { return !m_fingerprinter; }

  // The same drive over another fingerprinter and the same path, for contributions that must be
  // built apart and added in (Combine) rather than multiplied by what came before them.
  OperandDrive Apart(Fingerprinter& apart) const {
    return m_fingerprinter ? OperandDrive(apart, *m_writer) : OperandDrive();
  }
  void Combine(Fingerprinter const& apart) const;

  // Both do nothing in a plain run.
  void Separate(unsigned char constant) const;
  void Record(bool decision) const {
    if (m_writer) *m_writer << decision;
  }

 private:
  Fingerprinter* m_fingerprinter = nullptr;
  EvaluationPathWriter* m_writer = nullptr;
};

// The value of a node of the boolean type (one byte, 0 or 1).
inline bool BooleanValue(void const* value) { return *static_cast<unsigned char const*>(value) != 0; }

// One of the registry's well-known types (TypeRegistry::BooleanType, ...); OperationNotDefined
// with the type's name when the registry has none, as for the constants.
GuardType const& WellKnownType(GuardType* (TypeRegistry::*wellKnown)() const, char const* name);
// BooleanExpressionRequired unless the node is bound to the registry's boolean type or a type
// derived from it; plurality is the caller's concern.
void RequireBoolean(Expression const& node);

// Takes the first value of a singular boolean operand and checks, by asking for the next, that
// there is no second: NoValue and NotUnique as the guard reports them. Inline: a whose filter
// tests one value with it for every value it filters.
inline Expression::Error TestSingularBoolean(Expression& operand, OperandDrive const& drive, bool& truth) {
  TentativeValue guard(operand);
  Expression::Error const code = drive.First(guard);
  if (code != Expression::NoError) return code;
  truth = BooleanValue(operand.Value());
  return drive.Stop(guard);
}

// Inside a handler, for the nodes that turn a failure into a fallback (the bar operator, the
// whose filter): rethrows the exception being handled when no fallback may absorb it, that is
// memory exhaustion or an interruption (the host's InspectorInterruption, the agent's
// StopRequest); returns for every other exception.
void RethrowUnlessRecoverable();
