#include "Inspectors/Portable/Engine/Nodes/WhoseExpression.h"

#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"
#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"

namespace {

// How many rejected values, or true condition values within one test, may pass between two
// chances for the host to interrupt a long filter.
constexpr unsigned kInterruptionPeriod = 256;

}  // namespace

// Inline in the search: the usual condition, one value over `it` and constants, is tested here
// without a loop over its stream, with nothing to stop but values to drop (the guard's stop of
// a settled operand drops them). What the condition took from the arena goes back, on every
// way out; the arena is released only when something was taken, since during evaluation its
// free pointer never rests at the beginning of a piece, where a release would remove one.
inline bool WhoseExpression::Test() {
  if (!m_settledCondition) return TestStream();
  StackAllocatorBase& arena = *m_arena;
  void* const mark = arena.FreePointer();
  bool passes = false;
  try {
    if (m_inPlaceCondition) {
      passes = m_inPlaceCondition->TestInPlace();
    } else if (m_inPlaceComparison) {
      passes = m_inPlaceComparison->TestInPlace();
    } else {
      bool truth = false;
      passes = TestSingularBoolean(m_condition, OperandDrive(), truth) == NoError && truth;
    }
  } catch (...) {
    arena.ReleaseTo(mark);
    RethrowUnlessRecoverable();
    return false;
  }
  if (arena.FreePointer() != mark) arena.ReleaseTo(mark);
  return passes;
}

bool WhoseExpression::TestStream() {
  try {
    ExpressionResultLoopBase loop(m_condition, *m_arena);
    unsigned trueValues = 0;
    while (loop.Status() == NoError) {
      if (!loop.HasValue()) return true;
      if (!BooleanValue(loop.Value())) {
        loop.Stop();
        return false;
      }
      if (++trueValues == kInterruptionPeriod) {
        trueValues = 0;
        Check_For_Inspector_Interruption();
      }
      ++loop;
    }
    return false;
  } catch (...) {
    RethrowUnlessRecoverable();
    return false;
  }
}

Expression::Error WhoseExpression::Search(TentativeValue& filtered, OperandDrive const& drive) {
  unsigned rejected = 0;
  if (m_propertyFiltered && drive.Plain()) {
    // The usual filter over a property: the candidates come one after the other without a call
    // each.
    bool accepted = false;
    // The test goes inline into the loop over the candidates at every level of optimisation.
    Error const code = m_propertyFiltered->TakeEach(
        [&]() __attribute__((always_inline)) {
          accepted = Test();
          return !accepted;
        },
        [&] {
          if (++rejected == kInterruptionPeriod) {
            rejected = 0;
            Check_For_Inspector_Interruption();
          }
        });
    if (code != NoError || !accepted) return code;
    Check_For_Inspector_Interruption();
    result.value = m_filtered.Value();
    filtered.Detach();
    return NoError;
  }
  while (m_filtered.HasValue()) {
    if (Test()) {
      // Filters that accept every candidate, nested, multiply their work without rejecting
      // anything: the check must not wait for a rejection.
      Check_For_Inspector_Interruption();
      result.value = m_filtered.Value();
      filtered.Detach();
      return NoError;
    }
    Error const code = drive.NextOfPlural(filtered, m_propertyFiltered);
    if (code != NoError) return code;
    if (++rejected == kInterruptionPeriod) {
      rejected = 0;
      Check_For_Inspector_Interruption();
    }
  }
  return NoError;
}

Expression::Error WhoseExpression::TakeEachAccepted(bool (*take)(void*), void* context) {
  // The node stands on the value it accepted last; every later candidate is tested first.
  bool standing = true;
  bool afterRejection = false;
  unsigned rejected = 0;
  Error code = NoError;
  try {
    code = m_propertyFiltered->TakeEach(
        [&]() __attribute__((always_inline)) {
          if (!standing) {
            if (!Test()) {
              afterRejection = true;
              return true;
            }
            Check_For_Inspector_Interruption();
            result.value = m_filtered.Value();
          }
          standing = false;
          if (!take(context)) return false;
          result.value = nullptr;
          afterRejection = false;
          rejected = 0;
          return true;
        },
        [&] {
          if (afterRejection && ++rejected == kInterruptionPeriod) {
            rejected = 0;
            Check_For_Inspector_Interruption();
          }
        });
  } catch (...) {
    // Between two accepted values the operand is this node's to release, as the guard of a next
    // call would; on an accepted value it is the parent's, through this node's stop.
    if (!result.value) {
      TentativeValue const release(m_filtered);
    }
    throw;
  }
  if (code != NoError) {
    TentativeValue const release(m_filtered);
  }
  return code;
}

Expression::Error WhoseExpression::First(OperandDrive const& drive) {
  TentativeValue filtered(m_filtered);
  Error const code = drive.First(filtered);
  if (code != NoError) return code;
  return Search(filtered, drive);
}

Expression::Error WhoseExpression::Next(OperandDrive const& drive) {
  result.value = nullptr;
  TentativeValue filtered(m_filtered);
  Error const code = drive.NextOfPlural(filtered, m_propertyFiltered);
  if (code != NoError) return code;
  return Search(filtered, drive);
}

Expression::Error WhoseExpression::GetFirst() { return First(OperandDrive()); }
Expression::Error WhoseExpression::GetNext() { return Next(OperandDrive()); }

Expression::Error WhoseExpression::Stop() {
  result.value = nullptr;
  TentativeValue filtered(m_filtered);
  return filtered.Stop();
}

Expression::Error WhoseExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                           EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  m_condition.AddDependencyOnIt(fingerprinter);
  return First(OperandDrive(fingerprinter, writer));
}

Expression::Error WhoseExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                          EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  return Next(OperandDrive(fingerprinter, writer));
}

Expression::Error WhoseExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                       EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  result.value = nullptr;
  TentativeValue filtered(m_filtered);
  return filtered.Stop(fingerprinter, writer);
}

bool WhoseExpression::DependencyOnItKnown() const {
  return m_filtered.DependencyOnItKnown() && m_condition.DependencyOnItKnown();
}

void WhoseExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_filtered.AddDependencyOnIt(fingerprinter);
  m_condition.AddDependencyOnIt(fingerprinter);
}

bool WhoseExpression::Fingerprintable() const { return m_fingerprintable || Expression::Fingerprintable(); }

Expression::Error WhoseExpression::Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  m_condition.AddDependencyOnIt(fingerprinter);
  return m_filtered.Fingerprint(fingerprinter, reader);
}

void WhoseExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_arena = &arena;
  m_filtered.Bind(referent, arena);
  m_condition.Bind(m_filtered.ReferentForIt(), arena);
  RequireBoolean(m_condition);
  BindBorrowedResult(*m_filtered.Type(), m_filtered.Plural());
  m_filtered.MarkPlural();
  m_propertyFiltered = dynamic_cast<PropertyExpression*>(&m_filtered);
  m_fingerprintable = m_condition.DependencyOnItKnown() && m_filtered.Fingerprintable();
  m_settledCondition = m_condition.Settled() && !m_condition.Plural();
  auto* const propertyCondition = dynamic_cast<PropertyExpression*>(&m_condition);
  if (m_settledCondition && propertyCondition && propertyCondition->ReadsDriverInPlace())
    m_inPlaceCondition = propertyCondition;
  auto* const comparison = dynamic_cast<BinaryOperatorExpression*>(&m_condition);
  if (m_settledCondition && comparison && comparison->ReadsOperandsInPlace()) m_inPlaceComparison = comparison;
}

bool WhoseExpression::StateIsValid() const {
  return m_filtered.StateIsValid() && m_condition.StateIsValid() && !m_condition.HasValue() &&
         HasValue() == m_filtered.HasValue();
}

void WhoseExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_filtered);
  visitor.Visit(m_condition);
}

std::vector<Expression const*> WhoseExpression::GetLeaf() const { return {&m_filtered, &m_condition}; }

char const* WhoseExpression::GetExpressionName() const { return "WhoseExpression"; }
