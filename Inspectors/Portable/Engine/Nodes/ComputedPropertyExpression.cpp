/*
 * Runs a nested loop as a lazy stream: the object operand is the outer loop, the computed operand
 * the inner one, and each result is a pointer borrowed from the computed operand. Plain and
 * fingerprint calls share First, Next and Halt, and a Drive tells them which operands feed the
 * fingerprint. Bind settles on one of three fingerprint modes, and the first, next, stop and
 * Fingerprint calls must all follow the same one. Between calls both operands stay positioned, so
 * the loop's position lives in them alone.
 */
#include "Inspectors/Portable/Engine/Nodes/ComputedPropertyExpression.h"

#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"

// Which operands one call drives with the fingerprint forms; the others are driven plainly.
struct ComputedPropertyExpression::Drive {
  Error First(TentativeValue& guard, bool fingerprinted) const {
    // The pointers are dereferenced only when the flag is set, so a plain Drive{} can leave them
    // null.
    return fingerprinted ? guard.GetFirst(*fingerprinter, *writer) : guard.GetFirst();
  }
  Error Next(TentativeValue& guard, bool fingerprinted) const {
    return fingerprinted ? guard.GetNext(*fingerprinter, *writer) : guard.GetNext();
  }
  Error Stop(TentativeValue& guard, bool fingerprinted) const {
    return fingerprinted ? guard.Stop(*fingerprinter, *writer) : guard.Stop();
  }

  Fingerprinter* fingerprinter = nullptr;
  EvaluationPathWriter* writer = nullptr;
  bool object = false;
  bool computed = false;
};

ComputedPropertyExpression::ComputedPropertyExpression(Expression& computed, Expression& object,
                                                       bool indexWrapper)
    : m_object(object), m_computed(computed), m_indexWrapper(indexWrapper) {}

void ComputedPropertyExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_object.Bind(referent, arena);
  // The object must be bound first, as the computed expression resolves `it` against the object's
  // referent. The computed type, which becomes this node's type, is null until this call is done.
  m_computed.Bind(m_object.ReferentForIt(), arena);
  BindBorrowedResult(*m_computed.Type(), m_object.Plural() || m_computed.Plural());
  // With m_itKnown the declared dependencies cover the computed expression, and only the object is
  // fingerprinted. Otherwise the computed expression is fingerprinted, and for the index wrapper
  // the object as well. When neither is possible, value mode hashes the results.
  m_itKnown = m_computed.DependencyOnItKnown() && m_object.Fingerprintable();
  m_fingerprintable =
      m_itKnown || (m_computed.Fingerprintable() && (!m_indexWrapper || m_object.Fingerprintable()));
}

// --- Streams ----------------------------------------------------------------------------------

Expression::Error ComputedPropertyExpression::GetFirst() { return First(Drive{}); }

Expression::Error ComputedPropertyExpression::GetNext() { return Next(Drive{}); }

Expression::Error ComputedPropertyExpression::Stop() { return Halt(Drive{}); }

// Advances the object until the computed expression gives a value. If three object values yield 0,
// 2 and 1 computed values, this passes over the first object and returns the second one's first
// value. An object stream that runs out gives NoError without a value. The guards end in reverse
// order, so an early return stops the computed operand while its object value is still there.
Expression::Error ComputedPropertyExpression::First(Drive const& drive) {
  TentativeValue object(m_object);
  TentativeValue computed(m_computed);
  Error code = drive.First(object, drive.object);
  while (code == NoError) {
    if (!m_object.HasValue()) return NoError;
    code = drive.First(computed, drive.computed);
    if (code != NoError) return code;
    if (m_computed.HasValue()) {
      result.value = m_computed.Value();
      // Both operands must stay positioned for Next; attached guards would stop them and end the
      // life of the borrowed value.
      object.Detach();
      computed.Detach();
      return NoError;
    }
    code = drive.Next(object, drive.object);
  }
  return code;
}

Expression::Error ComputedPropertyExpression::Next(Drive const& drive) {
  TentativeValue object(m_object);
  TentativeValue computed(m_computed);
  // Cleared before the computed operand moves, because the borrowed pointer is stale after that
  // and an error return must leave this node without a value.
  result.value = nullptr;
  Error code = drive.Next(computed, drive.computed);
  if (code != NoError) return code;
  // With the counts 0, 2 and 1 from First, one call returns the second object's other value, the
  // following one restarts the computed stream for the third object, and the last runs out of
  // objects and returns NoError with no value.
  while (!m_computed.HasValue()) {
    code = drive.Next(object, drive.object);
    if (code != NoError) return code;
    if (!m_object.HasValue()) return NoError;
    code = drive.First(computed, drive.computed);
    if (code != NoError) return code;
  }
  result.value = m_computed.Value();
  object.Detach();
  computed.Detach();
  return NoError;
}

Expression::Error ComputedPropertyExpression::Halt(Drive const& drive) {
  TentativeValue object(m_object);
  TentativeValue computed(m_computed);
  result.value = nullptr;
  // The inner stream stops first, while the object value it may refer to is still current. If that
  // fails, its code is returned and the object's guard stops the object on the way out.
  Error const code = drive.Stop(computed, drive.computed);
  if (code != NoError) return code;
  return drive.Stop(object, drive.object);
}

// --- Fingerprints -----------------------------------------------------------------------------

Expression::Error ComputedPropertyExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                                      EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return ValueModeFirst(fingerprinter);
  if (m_itKnown) {
    // Added once, ahead of the first object value; Fingerprint adds it at the same point, so both
    // contribute in the same order.
    m_computed.AddDependencyOnIt(fingerprinter);
    return First(Drive{&fingerprinter, &writer, true, false});
  }
  return First(Drive{&fingerprinter, &writer, m_indexWrapper, true});
}

Expression::Error ComputedPropertyExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                                     EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return ValueModeNext(fingerprinter);
  if (m_itKnown) return Next(Drive{&fingerprinter, &writer, true, false});
  return Next(Drive{&fingerprinter, &writer, m_indexWrapper, true});
}

Expression::Error ComputedPropertyExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                                  EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Stop();
  // The two flags repeat the pairs used by the first and next forms: true and false with
  // m_itKnown, otherwise m_indexWrapper and true.
  return Halt(Drive{&fingerprinter, &writer, m_itKnown || m_indexWrapper, !m_itKnown});
}

Expression::Error ComputedPropertyExpression::Fingerprint(Fingerprinter& fingerprinter,
                                                          EvaluationPathReader& reader) {
  if (!m_fingerprintable) {
    MarkHashedValues(fingerprinter);
    // The guard applies the singular rules to this node itself and stops it if hashing throws
    // while it holds a value.
    TentativeValue self(*this);
    Error code = self.GetFirst();
    while (code == NoError && HasValue()) {
      FingerprintValue(fingerprinter);
      code = self.GetNext();
    }
    return code;
  }
  if (m_itKnown) {
    m_computed.AddDependencyOnIt(fingerprinter);
    // The computed expression was driven plainly and wrote no decisions, so the object can consume
    // the reader alone.
    return m_object.Fingerprint(fingerprinter, reader);
  }
  // The computed expression depends on `it` in ways it does not declare: it is fingerprinted
  // once for each object value, which must therefore be produced, and for the wrapper along the
  // same path as when the fingerprint was made.
  TentativeValue object(m_object);
  Error code = m_indexWrapper ? object.GetFirst(fingerprinter, reader) : object.GetFirst();
  while (code == NoError && m_object.HasValue()) {
    // Handling all computed values of one object before the next object repeats the order in which
    // the nested loop wrote its decisions.
    code = m_computed.Fingerprint(fingerprinter, reader);
    if (code != NoError) return code;
    code = m_indexWrapper ? object.GetNext(fingerprinter, reader) : object.GetNext();
  }
  return code;
}

Expression::Error ComputedPropertyExpression::ValueModeFirst(Fingerprinter& fingerprinter) {
  // The mark is set once per stream; ValueModeNext adds values only, and the end of the stream
  // adds nothing.
  MarkHashedValues(fingerprinter);
  Error const code = GetFirst();
  if (code == NoError) FingerprintValue(fingerprinter);
  return code;
}

Expression::Error ComputedPropertyExpression::ValueModeNext(Fingerprinter& fingerprinter) {
  Error const code = GetNext();
  if (code == NoError) FingerprintValue(fingerprinter);
  return code;
}

void ComputedPropertyExpression::FingerprintValue(Fingerprinter& fingerprinter) const {
  if (!HasValue()) return;
  // The index's value alone does not tell which object it belongs to.
  if (m_indexWrapper) Expression::FingerprintValue(fingerprinter, m_object.Type(), m_object.Value());
  Expression::FingerprintValue(fingerprinter, type, result.value);
}

bool ComputedPropertyExpression::Fingerprintable() const {
  if (m_fingerprintable) return true;
  if (!Expression::Fingerprintable()) return false;
  // FingerprintValue also hashes the object for the wrapper, so the object's type needs a function
  // too; the null test covers an unbound object.
  return !m_indexWrapper || (m_object.Type() && m_object.Type()->FingerprintFunction());
}

bool ComputedPropertyExpression::DependencyOnItKnown() const {
  return m_object.DependencyOnItKnown() && m_computed.DependencyOnItKnown();
}

void ComputedPropertyExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_object.AddDependencyOnIt(fingerprinter);
  m_computed.AddDependencyOnIt(fingerprinter);
}

// --- Structure --------------------------------------------------------------------------------

bool ComputedPropertyExpression::StateIsValid() const {
  if (!m_object.StateIsValid() || !m_computed.StateIsValid()) return false;
  // Between calls all three hold a value or none does.
  return m_object.HasValue() == m_computed.HasValue() && HasValue() == m_object.HasValue();
}

void ComputedPropertyExpression::Accept(InspectorExpressionVisitor& visitor) const {
  // The order is that of the text, computed expression first, and the reverse of evaluation;
  // GetLeaf lists the operands the same way.
  visitor.Visit(m_computed);
  visitor.Visit(m_object);
}

std::vector<Expression const*> ComputedPropertyExpression::GetLeaf() const {
  return {&m_computed, &m_object};
}

char const* ComputedPropertyExpression::GetExpressionName() const { return "ComputedPropertyExpression"; }
