#pragma once
// The aggregates over a stream: the existence test ("exists X") and the count ("number of X").
// Both are singular whatever the operand; the existence test stops the operand at its first
// value, so "exists" never computes more than one value. An error code or exception of the
// operand is not an answer: it propagates.

#include <cstdint>
#include <vector>

#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class OperandDrive;
class PropertyExpression;
class WhoseExpression;

class AggregateExpression : public Expression {
 public:
  // Binding lets the operand give any number of values, whether or not it was written as plural.
  ZLN_EXPRESSION_PROTOCOL

  // The registry's type of the result.
  virtual GuardType const& AggregateType() const = 0;
  // Resets the result and answers where it is.
  virtual void* StartAggregating() = 0;
  // Takes one more value of the operand; false when no further value is wanted.
  virtual bool AggregateArgument() = 0;
  // Whether the aggregate may leave the operand's stream before its end.
  virtual bool StopsEarly() const { return false; }

  Expression& Operand() const { return m_operand; }

 protected:
  explicit AggregateExpression(Expression& operand) : m_operand(operand) {}

  // Runs the operand's stream through the aggregate: AggregateAs of the final class.
  virtual Error Aggregate(OperandDrive const& drive) = 0;
  template <typename Self>
  Error AggregateAs(OperandDrive const& drive);

 private:
  Expression& m_operand;
  bool m_fingerprintable = false;
  // The operand when it is the usual property, whose next values are asked for by a direct
  // call; else null.
  PropertyExpression* m_propertyOperand = nullptr;
  // The operand when it is a filter that hands its accepted values over by TakeEachAccepted;
  // else null.
  WhoseExpression* m_whoseOperand = nullptr;
};

class ExistsExpression final : public AggregateExpression {
 public:
  explicit ExistsExpression(Expression& operand) : AggregateExpression(operand) {}

  Error Aggregate(OperandDrive const& drive) override;

  GuardType const& AggregateType() const override;
  void* StartAggregating() override;
  bool AggregateArgument() override;
  bool StopsEarly() const override { return true; }
  // Whether the aggregate is the bare tally of the values (see AggregateAs).
  static constexpr bool kTallies = false;

 private:
  bool m_found = false;
};

class NumberOfExpression final : public AggregateExpression {
 public:
  explicit NumberOfExpression(Expression& operand) : AggregateExpression(operand) {}

  Error Aggregate(OperandDrive const& drive) override;

  GuardType const& AggregateType() const override;
  void* StartAggregating() override;
  // The count stops at the largest integer, which is then the result.
  bool AggregateArgument() override;
  static constexpr bool kTallies = true;
  // AggregateArgument on a tally held elsewhere, for a loop that keeps it in a register.
  static bool Tally(std::int64_t& tally) {
    if (tally == INT64_MAX) return false;
    ++tally;
    return true;
  }
  // The same for a loop that ends when the tally is full, the tally in a register: one
  // addition that notes the overflow, and a branch out of the loop.
  static bool TallyInLoop(std::int64_t& tally) {
    if (__builtin_add_overflow(tally, 1, &tally)) [[unlikely]] {
      tally = INT64_MAX;
      return false;
    }
    return true;
  }

 private:
  friend class AggregateExpression;
  std::int64_t m_tally = 0;
};
