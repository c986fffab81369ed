#pragma once
// The type registry: the registration lists, and the tables that each validation builds from
// them and against which expressions are bound. Validation starts from nothing every time, so
// every GuardType, accessor and table handed out by an earlier validation stops existing; the
// generation number tells bound expressions that this happened (RegistryErrors.h).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Core/AccessLock.h"
#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"

class InspectorBlacklist;
class InspectorBlacklistLog;

namespace zln_detail {
// Advanced by every Reset of any registry, after its generation. A stream that found its tree's
// registry current, under the engine context then installed, knows that it still is, at the
// same generation, for as long as neither this count nor the installed context has changed: the
// check of every next value is then two comparisons.
extern constinit std::atomic<std::uint64_t> registryResets;
}  // namespace zln_detail

class TypeRegistry {
 public:
  TypeRegistry();
  // Resets, then lets the lists unlink whatever is still registered.
  ~TypeRegistry();
  TypeRegistry(TypeRegistry const&) = delete;
  TypeRegistry& operator=(TypeRegistry const&) = delete;

  // Rebuilds every table from the lists as they stand and sets the validated flag. A malformed
  // structured type name in a registration (BadStructuredTypeName) or a parent chain that leads
  // back to its own type (InheritanceCycle) escapes and leaves the registry reset and not
  // validated. Serialised with ValidateIfNeeded.
  void Validate(InspectorBlacklistLog* log = nullptr);
  // Validates, without log, unless validated already; safe when threads ask at once.
  void ValidateIfNeeded();
  bool IsValidated() const { return m_validated.load(std::memory_order_acquire); }
  // Called by every registration and unregistration.
  void Invalidate() noexcept { m_validated.store(false, std::memory_order_release); }
  // Frees everything validation made and forgets the well-known types; the lists, the blacklist
  // text and the validated flag stay. Advances the generation.
  void Reset();

  // Increases with every Reset (every validation starts with one). Binding records it; a bound
  // expression evaluated under another generation points at freed tables.
  std::uint64_t Generation() const { return m_generation.load(std::memory_order_acquire); }

  // Keeps a copy of the text and validates with the log, even when the text is unchanged.
  void SetBlacklist(ConstData text, InspectorBlacklistLog* log);
  ConstData BlacklistText() const { return ConstData(m_blacklist); }

  // The type of the name, or null. A name ending in ")" is a structured type name, built from
  // its members (BadStructuredTypeName when malformed); a member naming no type gives null and
  // makes nothing.
  GuardType* MutableLookup(ConstData name);
  GuardType* MutableLookup(char const* name);
  // The one tuple type of (head, tail), made on first use; any thread may ask.
  GuardType* MutableTupleType(GuardType const& head, GuardType const& tail);
  // The type named tag followed by the type's name, inheriting from it; made on first use.
  GuardType* MutableTaggedType(GuardType const& type, ConstData tag);
  // The tuple types made since the last Reset.
  std::size_t TupleTypeCount() const;

  // The six types the expression layer needs by name; null before validation or when not
  // registered.
  GuardType* BooleanType() const { return m_boolean; }
  GuardType* WorldType() const { return m_world; }
  GuardType* IntegerType() const { return m_integer; }
  GuardType* LargeIntegerType() const { return m_largeInteger; }
  GuardType* StringType() const { return m_string; }
  GuardType* UndefinedType() const { return m_undefined; }

  // Appends a record to the list of its kind and clears the validated flag.
  void Add(TypeRegistration& record);
  void Add(PropertyRegistration& record);
  void Add(CastRegistration& record);
  void Add(UnaryOperatorRegistration& record);
  void Add(BinaryOperatorRegistration& record);

  RegistrationList<TypeRegistration>& Types() { return m_types; }
  RegistrationList<CastRegistration>& Casts() { return m_casts; }
  RegistrationList<UnaryOperatorRegistration>& UnaryOperators() { return m_unaryOperators; }
  RegistrationList<BinaryOperatorRegistration>& BinaryOperators() { return m_binaryOperators; }
  RegistrationList<PropertyRegistration>& Properties() { return m_properties; }

 private:
  struct Tables;
  struct StructuredTypes;

  void ValidateLocked(InspectorBlacklistLog* log);
  void LinkTypes(Tables& tables);
  void RefuseInheritanceCycles(Tables& tables);
  void LinkProperties(Tables& tables, InspectorBlacklist const& blacklist, InspectorBlacklistLog* log);
  void LinkCasts(Tables& tables, InspectorBlacklist const& blacklist, InspectorBlacklistLog* log);
  void LinkUnaryOperators(Tables& tables);
  void LinkBinaryOperators(Tables& tables);
  GuardType* FindType(ConstData name) const;

  // Declared before the lists, so that it is still there when the lists go.
  std::atomic<bool> m_validated{false};
  std::atomic<std::uint64_t> m_generation{0};
  // Recursive: SetBlacklist validates while holding it.
  AccessLock m_validation;
  std::string m_blacklist;
  std::unique_ptr<Tables> m_tables;
  std::unique_ptr<StructuredTypes> m_structured;
  GuardType* m_boolean = nullptr;
  GuardType* m_world = nullptr;
  GuardType* m_integer = nullptr;
  GuardType* m_largeInteger = nullptr;
  GuardType* m_string = nullptr;
  GuardType* m_undefined = nullptr;
  RegistrationList<TypeRegistration> m_types{*this};
  RegistrationList<CastRegistration> m_casts{*this};
  RegistrationList<UnaryOperatorRegistration> m_unaryOperators{*this};
  RegistrationList<BinaryOperatorRegistration> m_binaryOperators{*this};
  RegistrationList<PropertyRegistration> m_properties{*this};
};

// The raw list of one kind, as registered: it includes what validation dropped or flagged.
template <typename Record>
RegistrationList<Record>& GetRegistrations(TypeRegistry& registry);
template <>
inline RegistrationList<TypeRegistration>& GetRegistrations(TypeRegistry& registry) {
  return registry.Types();
}
template <>
inline RegistrationList<PropertyRegistration>& GetRegistrations(TypeRegistry& registry) {
  return registry.Properties();
}
template <>
inline RegistrationList<CastRegistration>& GetRegistrations(TypeRegistry& registry) {
  return registry.Casts();
}
template <>
inline RegistrationList<UnaryOperatorRegistration>& GetRegistrations(TypeRegistry& registry) {
  return registry.UnaryOperators();
}
template <>
inline RegistrationList<BinaryOperatorRegistration>& GetRegistrations(TypeRegistry& registry) {
  return registry.BinaryOperators();
}
