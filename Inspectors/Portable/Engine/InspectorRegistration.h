#pragma once
// How inspectors make themselves known to the engine. A registration builds a small record in
// storage the caller owns (the block, normally a static object) and links it into a list of the
// current engine context's type registry; nothing is resolved until the registry is next asked
// for, so a file may register a property before the file of its object type registers the type.
// Names are kept by pointer, never copied: callers pass string literals.
//
// Caches and global dependencies have registration functions of their own
// (InspectorCache.h, GlobalDependency.h).

#include <cstddef>
#include <cstdint>
#include <new>

#include "Core/List.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"

class TypeRegistry;

template <typename Record>
class RegistrationList;

// A record's place in its list.
template <typename Record>
class RegistrationLink : public ListLink<Record> {
 public:
  explicit RegistrationLink(Record* record) : ListLink<Record>(record) {}
};

namespace zln_detail {
// The registry whose list is going away, or from which a record leaves, is no longer valid.
void InvalidateRegistry(TypeRegistry& registry) noexcept;
}  // namespace zln_detail

// One of the five registration lists of a type registry, in registration order. A list that
// is destroyed unlinks the records still in it, so that their later unregistration (at exit,
// in whatever order the static objects go) finds them in no list and touches nothing.
template <typename Record>
class RegistrationList : public ListOf<Record> {
 public:
  explicit RegistrationList(TypeRegistry& owner) : m_owner(owner) {}
  ~RegistrationList() {
    zln_detail::InvalidateRegistry(m_owner);
    this->RemoveAll();
  }

  TypeRegistry& Owner() const { return m_owner; }

 private:
  TypeRegistry& m_owner;
};

// Walks a registration list; stays valid when the record under it is unlinked.
template <typename Record>
using RegistrationLoop = typename ListOf<Record>::Loop;

struct TypeRegistration {
  TypeRegistration(char const* typeName, std::uint32_t size, ValueDestroyFunction destroyFunction,
                   ValueFingerprintFunction fingerprintFunction, char const* parentTypeName)
      : name(typeName),
        valueSize(size),
        destroy(destroyFunction),
        fingerprint(fingerprintFunction),
        parentName(parentTypeName),
        link(this) {}

  char const* name;
  std::uint32_t valueSize;
  ValueDestroyFunction destroy;
  ValueFingerprintFunction fingerprint;
  // Null for a type without parent.
  char const* parentName;
  RegistrationLink<TypeRegistration> link;
};

struct PropertyRegistration {
  PropertyRegistration() : link(this) {}

  PropertyAccessor accessor;
  char const* singular = "";
  char const* plural = "";
  // Empty: the property takes no index.
  char const* indexTypeName = "";
  // Empty: a property of the world.
  char const* objectTypeName = "";
  char const* resultTypeName = "";
  RegistrationLink<PropertyRegistration> link;
};

struct CastRegistration {
  CastRegistration() : link(this) {}

  UnaryAccessor accessor;
  // The word or phrase written after "as".
  char const* phrase = "";
  char const* operandTypeName = "";
  char const* resultTypeName = "";
  RegistrationLink<CastRegistration> link;
};

struct UnaryOperatorRegistration {
  UnaryOperatorRegistration() : link(this) {}

  UnaryAccessor accessor;
  std::uint32_t operatorID = 0;
  char const* operandTypeName = "";
  char const* resultTypeName = "";
  RegistrationLink<UnaryOperatorRegistration> link;
};

struct BinaryOperatorRegistration {
  BinaryOperatorRegistration() : link(this) {}

  // Holds the operator identifier as well.
  BinaryAccessor accessor;
  char const* leftTypeName = "";
  char const* rightTypeName = "";
  char const* resultTypeName = "";
  RegistrationLink<BinaryOperatorRegistration> link;
};

// The blocks callers declare. Every caller declares them at these sizes and passes sizeof; the
// engine only needs a block to hold its record. Zero-initialised storage without constructor,
// so that a static block exists before any static initialiser runs.
template <std::size_t DeclaredSize>
struct RegistrationBlockStorage {
  static constexpr std::size_t kDeclaredSize = DeclaredSize;
  alignas(std::max_align_t) unsigned char storage[DeclaredSize];
};

// Each block is just large enough for its record. A program holds thousands of them as statics,
// and its start-up writes every one: spare room would only spread them over more pages, each
// of which costs the start its first touch.
struct TypeRegistrationBlock : RegistrationBlockStorage<sizeof(TypeRegistration)> {};
struct PropertyRegistrationBlock : RegistrationBlockStorage<sizeof(PropertyRegistration)> {};
struct CastRegistrationBlock : RegistrationBlockStorage<sizeof(CastRegistration)> {};
struct UnaryOperatorRegistrationBlock : RegistrationBlockStorage<sizeof(UnaryOperatorRegistration)> {};
struct BinaryOperatorRegistrationBlock : RegistrationBlockStorage<sizeof(BinaryOperatorRegistration)> {};

// The record a registered block holds. Only meaningful between registration and
// unregistration.
template <typename Record, std::size_t N>
Record& RegistrationRecord(RegistrationBlockStorage<N>& block) {
  return *std::launder(reinterpret_cast<Record*>(block.storage));
}

// Each throws the kind's block-too-small error (TypeRegistrationBlockTooSmall, ...), linking
// nothing, when the block is null or blockSize is smaller than the record. Registering a block
// that is still registered is not allowed.
void Register_Type(TypeRegistrationBlock* block, std::size_t blockSize, char const* name,
                   std::uint32_t valueSize, ValueDestroyFunction destroy, char const* parentName,
                   ValueFingerprintFunction fingerprint);

// A property with an empty (or null) singular or plural phrase is looked up by its other phrase
// only, so that a plain property can answer the singular phrase of an iterated one.
void Register_Property(PropertyRegistrationBlock* block, std::size_t blockSize, char const* singular,
                       char const* plural, char const* indexTypeName, char const* objectTypeName,
                       char const* resultTypeName, PropertyPhaseFunction getter, void const* data,
                       InspectorFingerprintFunction fingerprint);

// A null constructor or destructor stands for the do-nothing one. The count function, when
// given, counts what `next` would still give (see PropertyCountFunction).
void Register_Iterated_Property(PropertyRegistrationBlock* block, std::size_t blockSize, char const* singular,
                                char const* plural, char const* indexTypeName, char const* objectTypeName,
                                char const* resultTypeName, std::uint32_t iteratorStateSize,
                                IteratorConstructFunction constructor, IteratorDestroyFunction destructor,
                                PropertyPhaseFunction first, PropertyPhaseFunction next, void const* data,
                                InspectorFingerprintFunction fingerprint,
                                PropertyCountFunction count = nullptr);

void Register_Aggregate_Property(PropertyRegistrationBlock* block, std::size_t blockSize,
                                 char const* singular, char const* plural, char const* indexTypeName,
                                 char const* objectTypeName, char const* resultTypeName,
                                 std::uint32_t iteratorStateSize, IteratorConstructFunction constructor,
                                 IteratorDestroyFunction destructor, PropertyPhaseFunction firstInitial,
                                 PropertyPhaseFunction nextInitial, PropertyPhaseFunction firstMiddle,
                                 PropertyPhaseFunction nextMiddle, PropertyPhaseFunction firstFinal,
                                 PropertyPhaseFunction nextFinal, void const* data,
                                 InspectorFingerprintFunction fingerprint);

void Register_Cast(CastRegistrationBlock* block, std::size_t blockSize, char const* phrase,
                   char const* operandTypeName, char const* resultTypeName, UnaryGetter getter,
                   void const* data, InspectorFingerprintFunction fingerprint);

void Register_Unary_Operator(UnaryOperatorRegistrationBlock* block, std::size_t blockSize,
                             std::uint32_t operatorID, char const* operandTypeName,
                             char const* resultTypeName, UnaryGetter getter, void const* data,
                             InspectorFingerprintFunction fingerprint);

void Register_Binary_Operator(BinaryOperatorRegistrationBlock* block, std::size_t blockSize,
                              std::uint32_t operatorID, char const* leftTypeName, char const* rightTypeName,
                              char const* resultTypeName, BinaryGetter getter, void const* data,
                              InspectorFingerprintFunction fingerprint);

// Each unlinks the record from the list that holds it and marks that list's registry as not
// validated; a block that is in no list (its registry is gone, or it was unregistered already)
// is left alone. The block may be reused or freed afterwards.
void Unregister_Type(TypeRegistrationBlock* block);
void Unregister_Property(PropertyRegistrationBlock* block);
void Unregister_Cast(CastRegistrationBlock* block);
void Unregister_Unary_Operator(UnaryOperatorRegistrationBlock* block);
void Unregister_Binary_Operator(BinaryOperatorRegistrationBlock* block);
