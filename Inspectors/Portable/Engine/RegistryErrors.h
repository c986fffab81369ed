#pragma once
// Errors of the type registry's own safety checks, derived like the other engine errors: they
// carry what identifies the failure and report their class's type name.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

class TypeRegistry;

// A bound expression is evaluated after the registry it was bound against was validated again:
// every type and accessor it points at was freed.
class RegistryChangedSinceBinding : public DebuggableException {
 public:
  RegistryChangedSinceBinding(std::uint64_t boundGeneration, std::uint64_t currentGeneration)
      : m_boundGeneration(boundGeneration), m_currentGeneration(currentGeneration) {}
  std::uint64_t BoundGeneration() const { return m_boundGeneration; }
  std::uint64_t CurrentGeneration() const { return m_currentGeneration; }

 private:
  std::uint64_t m_boundGeneration;
  std::uint64_t m_currentGeneration;
};

// A type's parent chain leads back to the type: validation refuses rather than loop forever.
// Carries the name of a type on the cycle.
class InheritanceCycle : public DebuggableException {
 public:
  explicit InheritanceCycle(ConstData typeName) : m_typeName(typeName.AsStringView()) {}
  ConstData TypeName() const { return ConstData(m_typeName); }

 private:
  std::string m_typeName;
};
