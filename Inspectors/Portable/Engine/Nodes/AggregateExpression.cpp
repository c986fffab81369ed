#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"

#include <limits>

#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/CollectionExpression.h"
#include "Inspectors/Portable/Engine/Nodes/ItExpression.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"
#include "Inspectors/Portable/Engine/Nodes/PropertyExpression.h"
#include "Inspectors/Portable/Engine/Nodes/WhoseExpression.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace {

// Whether the structural fingerprint of a stream depends on how far the stream was read: a
// collection adds its right side's part only once the stream reaches it, while the check adds
// it always. The walk stays inside the operand: `it` denotes a node outside it.
bool ReadingPositionShows(Expression const& node) {
  if (dynamic_cast<ItExpression const*>(&node)) return false;
  if (dynamic_cast<CollectionExpression const*>(&node)) return true;
  for (Expression const* operand : node.GetLeaf()) {
    if (operand && ReadingPositionShows(*operand)) return true;
  }
  return false;
}

}  // namespace

// The loop of every aggregate; Self names the final class, whose qualified calls are then
// direct, so that counting a long stream makes no virtual call of its own per value.
template <typename Self>
Expression::Error AggregateExpression::AggregateAs(OperandDrive const& drive) {
  Self& self = static_cast<Self&>(*this);
  void const* const aggregate = self.Self::StartAggregating();
  TentativeValue operand(m_operand);
  Error code = drive.First(operand);
  if (code != NoError) return code;
  if ((m_propertyOperand || m_whoseOperand) && drive.Plain()) {
    // The usual count: the values of a property, or of a filter over one, come one after the
    // other without a call each.
    auto const take = [&self] {
      Check_For_Inspector_Interruption();
      return self.Self::AggregateArgument();
    };
    bool counted = false;
    if constexpr (Self::kTallies) {
      // Only the number of values: the property may pass over them without making them.
      counted = m_propertyOperand && m_propertyOperand->CountsRest();
      if (counted) code = m_propertyOperand->CountEach(self.m_tally);
    }
    if constexpr (Self::kTallies) {
      if (!counted && m_propertyOperand) {
        // The tally stays in a register while the values come, rather than going to memory
        // after each one; it is written back however the loop ends.
        std::int64_t tally = self.m_tally;
        try {
          code = m_propertyOperand->TakeEach(
              [&tally] {
                Check_For_Inspector_Interruption();
                return Self::TallyInLoop(tally);
              },
              [] {});
        } catch (...) {
          self.m_tally = tally;
          throw;
        }
        self.m_tally = tally;
        counted = true;
      }
    }
    if (!counted && m_propertyOperand) {
      code = m_propertyOperand->TakeEach(take, [] {});
    } else if (!counted) {
      code = m_whoseOperand->TakeEachAccepted(
          [](void* context) {
            Self& aggregating = *static_cast<Self*>(context);
            Check_For_Inspector_Interruption();
            return aggregating.Self::AggregateArgument();
          },
          &self);
    }
    if (code != NoError) return code;
    if (m_operand.HasValue()) {
      code = drive.Stop(operand);
      if (code != NoError) return code;
    }
    result.value = aggregate;
    return NoError;
  }
  while (m_operand.HasValue()) {
    // The operand's values may be produced without a check (a constant list), and there may be
    // any number of them.
    Check_For_Inspector_Interruption();
    if (self.Self::AggregateArgument()) {
      code = drive.NextOfPlural(operand, m_propertyOperand);
      if (code != NoError) return code;
    } else {
      code = drive.Stop(operand);
      if (code != NoError) return code;
      break;
    }
  }
  result.value = aggregate;
  return NoError;
}

Expression::Error AggregateExpression::GetFirst() { return Aggregate(OperandDrive()); }

Expression::Error AggregateExpression::GetNext() {
  result.value = nullptr;
  return NoError;
}

Expression::Error AggregateExpression::Stop() {
  result.value = nullptr;
  return NoError;
}

Expression::Error AggregateExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                               EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  return Aggregate(OperandDrive(fingerprinter, writer));
}

Expression::Error AggregateExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                              EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  return GetNext();
}

Expression::Error AggregateExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                           EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  return Stop();
}

bool AggregateExpression::DependencyOnItKnown() const { return m_operand.DependencyOnItKnown(); }

void AggregateExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_operand.AddDependencyOnIt(fingerprinter);
}

bool AggregateExpression::Fingerprintable() const {
  return m_fingerprintable || Expression::Fingerprintable();
}

Expression::Error AggregateExpression::Fingerprint(Fingerprinter& fingerprinter,
                                                   EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  return m_operand.Fingerprint(fingerprinter, reader);
}

void AggregateExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_operand.Bind(referent, arena);
  m_operand.MarkPlural();
  m_propertyOperand = dynamic_cast<PropertyExpression*>(&m_operand);
  auto* const whose = dynamic_cast<WhoseExpression*>(&m_operand);
  if (whose && whose->TakesEachAccepted()) m_whoseOperand = whose;
  BindBorrowedResult(AggregateType(), false);
  // An aggregate that leaves the stream early could not be checked against a structural
  // fingerprint that depends on where it left; it then hashes its answer instead (value mode),
  // which the check recomputes just as lazily.
  m_fingerprintable = m_operand.Fingerprintable() && !(StopsEarly() && ReadingPositionShows(m_operand));
}

bool AggregateExpression::StateIsValid() const { return m_operand.StateIsValid() && !m_operand.HasValue(); }

void AggregateExpression::Accept(InspectorExpressionVisitor& visitor) const { visitor.Visit(m_operand); }

std::vector<Expression const*> AggregateExpression::GetLeaf() const { return {&m_operand}; }

char const* AggregateExpression::GetExpressionName() const { return "AggregateExpression"; }

GuardType const& ExistsExpression::AggregateType() const {
  return WellKnownType(&TypeRegistry::BooleanType, "boolean");
}

void* ExistsExpression::StartAggregating() {
  m_found = false;
  return &m_found;
}

bool ExistsExpression::AggregateArgument() {
  m_found = true;
  return false;
}

GuardType const& NumberOfExpression::AggregateType() const {
  return WellKnownType(&TypeRegistry::IntegerType, "integer");
}

void* NumberOfExpression::StartAggregating() {
  m_tally = 0;
  return &m_tally;
}

bool NumberOfExpression::AggregateArgument() { return Tally(m_tally); }

Expression::Error ExistsExpression::Aggregate(OperandDrive const& drive) {
  return AggregateAs<ExistsExpression>(drive);
}

Expression::Error NumberOfExpression::Aggregate(OperandDrive const& drive) {
  return AggregateAs<NumberOfExpression>(drive);
}
