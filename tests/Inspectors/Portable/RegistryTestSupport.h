#pragma once
// Synthetic registrations for the registry tests. Each test installs an engine context of its
// own, so nothing it registers reaches the process-wide registry or another test.

#include <cstring>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/InspectorBlacklist.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace registry_test {

inline void DestroyNothing(void*) {}

// A getter that yields nothing: lookups compare the data pointers, never call it.
inline bool NoValue(void*, void const*, void const*, void*, void const*) { return false; }
inline void NoUnaryValue(void*, void const*, void const*) {}
inline void NoBinaryValue(void*, void const*, void const*, void const*) {}

inline ConstData Bytes(char const* text) { return ConstData(text, std::strlen(text)); }
inline std::string Text(ConstData bytes) { return std::string(bytes.AsStringView()); }

// Registers into the current engine context and unregisters, newest first, when it ends. The
// data pointer of every inspector is its label, so a test sees which registration was found.
class Registrar {
 public:
  Registrar() = default;
  Registrar(Registrar const&) = delete;
  Registrar& operator=(Registrar const&) = delete;
  ~Registrar() {
    for (auto& block : m_binaries) Unregister_Binary_Operator(&block);
    for (auto& block : m_unaries) Unregister_Unary_Operator(&block);
    for (auto& block : m_casts) Unregister_Cast(&block);
    for (auto& block : m_properties) Unregister_Property(&block);
    for (auto& block : m_types) Unregister_Type(&block);
  }

  TypeRegistrationBlock& Type(char const* name, std::uint32_t size = 8, char const* parent = nullptr) {
    TypeRegistrationBlock& block = m_types.emplace_back();
    Register_Type(&block, sizeof block, name, size, &DestroyNothing, parent, nullptr);
    return block;
  }

  PropertyRegistrationBlock& Property(char const* label, char const* singular, char const* plural,
                                      char const* index, char const* object, char const* result = "integer") {
    PropertyRegistrationBlock& block = m_properties.emplace_back();
    Register_Property(&block, sizeof block, singular, plural, index, object, result, &NoValue, label,
                      nullptr);
    return block;
  }

  CastRegistrationBlock& Cast(char const* label, char const* phrase, char const* operand,
                              char const* result) {
    CastRegistrationBlock& block = m_casts.emplace_back();
    Register_Cast(&block, sizeof block, phrase, operand, result, &NoUnaryValue, label, nullptr);
    return block;
  }

  UnaryOperatorRegistrationBlock& Unary(char const* label, char const* operand, char const* result) {
    UnaryOperatorRegistrationBlock& block = m_unaries.emplace_back();
    Register_Unary_Operator(&block, sizeof block, UnaryOperatorID::Minus, operand, result, &NoUnaryValue,
                            label, nullptr);
    return block;
  }

  BinaryOperatorRegistrationBlock& Binary(char const* label, std::uint32_t id, char const* left,
                                          char const* right, char const* result = "boolean") {
    BinaryOperatorRegistrationBlock& block = m_binaries.emplace_back();
    Register_Binary_Operator(&block, sizeof block, id, left, right, result, &NoBinaryValue, label, nullptr);
    return block;
  }

  // The built-in names the registry looks for, with the world type's value size.
  void BuiltIns() {
    Type("", 1);
    Type("boolean", 1);
    Type("integer", 8);
    Type("string", 16);
    Type("undefined", 1);
  }

 private:
  // Deques: registered blocks must never move.
  std::deque<TypeRegistrationBlock> m_types;
  std::deque<PropertyRegistrationBlock> m_properties;
  std::deque<CastRegistrationBlock> m_casts;
  std::deque<UnaryOperatorRegistrationBlock> m_unaries;
  std::deque<BinaryOperatorRegistrationBlock> m_binaries;
};

// An engine context of the test's own, current on the test's thread while it lives.
class ScopedEngine {
 public:
  ScopedEngine() : m_maintainer(&m_context) {}

  EngineContext& Context() { return m_context; }
  TypeRegistry& Registry() { return m_context.GetTypeRegistry(); }
  TypeRegistry& Unvalidated() { return m_context.GetUnvalidatedTypeRegistry(); }
  GuardType& Type(char const* name) {
    GuardType* const type = Registry().MutableLookup(name);
    if (!type) throw std::runtime_error(std::string("no type ") + name);
    return *type;
  }

 private:
  EngineContext m_context;
  EngineContextMaintainer m_maintainer;
};

class RecordingLog : public InspectorBlacklistLog {
 public:
  void LogBlacklistedInspector(ConstData name) override { names.push_back(Text(name)); }
  std::vector<std::string> names;
};

// The label of the registration an accessor was copied from.
inline std::string Label(void const* data) { return data ? static_cast<char const*>(data) : "(none)"; }

}  // namespace registry_test
