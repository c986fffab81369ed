#pragma once
// Literals and the world. A constant's value lives in the node itself and never changes, so it
// is always fingerprintable, depends on nothing, and its fingerprint forms are its plain ones.

#include <cstdint>
#include <vector>

#include "Core/Int128.h"
#include "Inspectors/Portable/Engine/BuiltIn/WorldInspector.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class ConstantExpression : public Expression {
 public:
  // A constant's next and stop only clear its value.
  ConstantExpression() { settled = true; }

  // Clear the value; a constant has one value at most.
  Error GetNext() override;
  Error Stop() override;
  Error GetFirstWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;
  Error GetNextWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;
  Error StopWithFingerprint(Fingerprinter& fingerprinter, EvaluationPathWriter& writer) override;
  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fingerprinter) const override;
  bool Fingerprintable() const override;
  Error Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  std::vector<Expression const*> GetLeaf() const override;
  void const* const* ValueSlot() const override;

 protected:
  // For the constants whose value is fixed when they are made (null: never a value).
  explicit ConstantExpression(void const* fixedValue) : m_fixedValue(fixedValue), m_valueFixed(true) {
    settled = true;
  }

  // Binds to the registry's type found by the getter, singular; OperationNotDefined with the
  // type name when that type is not registered.
  void BindConstant(GuardType* (TypeRegistry::*wellKnown)() const, char const* typeName);

 private:
  void const* m_fixedValue = nullptr;
  bool m_valueFixed = false;
};

class IntegerExpression final : public ConstantExpression {
 public:
  explicit IntegerExpression(std::int64_t literal) : ConstantExpression(&m_literal), m_literal(literal) {}

  Error GetFirst() override;
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  char const* GetExpressionName() const override;

  std::int64_t const& Literal() const { return m_literal; }

 private:
  std::int64_t m_literal;
};

// A literal beyond the signed 64-bit range; its value is the large integer's (one int128).
class LargeIntegerExpression final : public ConstantExpression {
 public:
  explicit LargeIntegerExpression(int128 literal) : ConstantExpression(&m_literal), m_literal(literal) {}

  Error GetFirst() override;
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  char const* GetExpressionName() const override;

  int128 const& Literal() const { return m_literal; }

 private:
  int128 m_literal;
};

// A literal beyond the large integer range: an integer that never has a value.
class NoIntegerExpression final : public ConstantExpression {
 public:
  NoIntegerExpression() : ConstantExpression(nullptr) {}
  Error GetFirst() override;
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  char const* GetExpressionName() const override;
};

class WorldExpression final : public ConstantExpression {
 public:
  // The one world object that every property of the world receives.
  static world const theWorld;

  WorldExpression() : ConstantExpression(&theWorld) {}

  Error GetFirst() override;
  // Keeps the referent: `it` inside a property of the world still denotes the enclosing object.
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  Expression const* ReferentForIt() const override;
  char const* GetExpressionName() const override;

 private:
  Expression const* m_referent = nullptr;
};
