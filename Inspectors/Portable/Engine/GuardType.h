#pragma once
// GuardType: the bound type of an expression node, with the tables that binding searches. The
// registry makes one per registered type at each validation (and tuple and tagged types on
// demand); they are read-only afterwards, so lookups from any thread need no lock, save the
// one that first searches a type's properties and sorts them. Every lookup walks the
// inheritance chain outwards with binary searches and allocates nothing once the tables it
// meets are sorted.

#include <atomic>
#include <cstdint>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"

class GuardType;

// The registration's accessor, copied, with its types filled in.
struct PropertyDefinition {
  PropertyAccessor accessor;
};

// One phrase form of a linked property. Each property yields two, sharing one definition. The
// object type is the one whose table holds the association.
// Validation writes thousands of these at once: they hold no definition pointer, which would
// make each a third larger, but the place of their definition.
struct PropertyAssociation {
  char const* phrase;
  GuardType const* indexType;
  // The registration's place among the linked ones (PropertyLinks); once the first search of
  // the object type has made its definitions, the place of this one's definition among them.
  std::uint32_t link;
  bool plural;
  bool blacklisted;
};

// What the first search of a type needs to make the definitions of its properties; the
// registry keeps it with the tables of the validation (TypeRegistry.cpp).
struct PropertyLinks;
// Makes one definition per registration of the run, which is in registration order, where a
// registration's two phrases lie side by side; each association's link becomes the place of its
// definition among those made, whose first is returned.
PropertyDefinition const* MakePropertyDefinitions(PropertyLinks& links, GuardType const& object,
                                                  PropertyAssociation* begin, PropertyAssociation* end);

// What a property lookup found.
struct PropertyMatch {
  PropertyDefinition const* definition;
  bool plural;
};

struct CastDefinition {
  // Null in noCast.
  UnaryAccessor const* accessor;
  bool blacklisted;
};

struct CastEntry {
  char const* phrase;
  CastDefinition definition;
};

// A type's casts, sorted by phrase.
struct CastTable {
  static CastDefinition const noCast;

  // The entry of the phrase, or noCast.
  CastDefinition const& Find(ConstData phrase) const;

  CastEntry const* begin = nullptr;
  CastEntry const* end = nullptr;
};

// The operators of one (left type, identifier), sorted by right operand type.
struct BinaryOperatorTable {
  // The entry for exactly this right type, or null.
  BinaryAccessor const* Lookup(GuardType const* right) const;

  BinaryAccessor const* begin = nullptr;
  BinaryAccessor const* end = nullptr;
};

// The first eight bytes of a NUL-terminated name as one number that orders as strcmp orders
// the names; names that share those bytes are told apart by strcmp. Sorts of names compare
// these first, most often as numbers only.
inline std::uint64_t NamePrefix(char const* name) {
  std::uint64_t prefix = 0;
  for (unsigned i = 0; i < 8; ++i) {
    std::uint8_t const byte = static_cast<std::uint8_t>(name[i]);
    if (byte == 0) return i == 0 ? 0 : prefix << (8 * (8 - i));
    prefix = (prefix << 8) | byte;
  }
  return prefix;
}

// The order of types in every table sorted by type. Any fixed total order serves, as long as
// sorting and searching agree; this is the order of the records' addresses.
inline bool TypeBefore(GuardType const* a, GuardType const* b) {
  return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
}

class GuardType {
 public:
  // A null name is the empty name (the world type's).
  GuardType(char const* name, char const* parentName, std::uint32_t valueSize, ValueDestroyFunction destroy,
            ValueFingerprintFunction fingerprint);
  GuardType(GuardType const&) = delete;
  GuardType& operator=(GuardType const&) = delete;

  char const* Name() const { return m_name; }
  // Null for a type registered without parent.
  char const* ParentName() const { return m_parentName; }
  std::uint32_t ValueSize() const { return m_valueSize; }
  ValueDestroyFunction DestroyFunction() const { return m_destroy; }
  // Null: values of the type cannot be fingerprinted.
  ValueFingerprintFunction FingerprintFunction() const { return m_fingerprint; }
  GuardType const* Parent() const { return m_parent; }
  // Set for tuple types only: the first member's type and the type of the rest.
  GuardType const* HeadType() const { return m_head; }
  GuardType const* TailType() const { return m_tail; }
  bool IsTuple() const { return m_head != nullptr; }
  // Only the type named "undefined": it unifies with every type in CommonAncestor.
  bool IsUndefined() const { return m_undefined; }

  // The type's own associations, sorted by phrase, then index type; a pair registered twice
  // keeps its registration order.
  PropertyAssociation const* PropertiesBegin() const {
    SortProperties();
    return m_propertiesBegin;
  }
  PropertyAssociation const* PropertiesEnd() const {
    SortProperties();
    return m_propertiesEnd;
  }
  CastTable const& Casts() const { return m_casts; }

  // The property of the phrase for an index of the given type (the world type when there is
  // none), searched from this type outwards, and for each object type from the index type
  // outwards: a nearer object type wins, then a nearer index type. Throws InspectorBlacklisted
  // (with the names asked for) when the match is blacklisted, OperationNotDefined (the
  // phrase) when nothing matches.
  PropertyMatch Property(ConstData phrase, GuardType const& indexType) const;
  // The first cast of the phrase up the chain. A blacklisted one throws InspectorBlacklisted
  // with this type's name and does not fall through to an ancestor's; none throws
  // OperationNotDefined.
  UnaryAccessor const& Cast(ConstData phrase) const;
  // The same without exceptions, for validation, which asks many times and expects many
  // misses: null where Cast throws.
  UnaryAccessor const* FindCast(ConstData phrase) const;
  // OperationNotDefined with the operator's name when no type of the chain has it.
  UnaryAccessor const& UnaryOperator(std::uint32_t id) const;
  // The most specific left type that has the operator for the right type or one of its
  // ancestors, then the most specific right type for that; OperationNotDefined with the
  // operator's name when there is none or when those two belong to different registrations.
  BinaryAccessor const& BinaryOperator(std::uint32_t id, GuardType const& right) const;
  // The same without exceptions: null where BinaryOperator throws.
  BinaryAccessor const* FindBinaryOperator(std::uint32_t id, GuardType const& right) const;
  // True when the other type is this one or one of its ancestors.
  bool InheritsFrom(GuardType const& other) const;

  // Linking stores what it is given.
  void SetParent(GuardType const* parent) { m_parent = parent; }
  void SetComponents(GuardType const* head, GuardType const* tail) {
    m_head = head;
    m_tail = tail;
  }
  void SetUndefined(bool undefined) { m_undefined = undefined; }
  // The associations in registration order, without definitions: the first search makes
  // those and sorts the associations, once. A start that asks about a few types then neither
  // copies the accessors nor sorts the phrases of all the others.
  void SetProperties(PropertyAssociation* begin, PropertyAssociation* end, PropertyLinks* links) {
    m_propertiesBegin = begin;
    m_propertiesEnd = end;
    m_propertyLinks = links;
    m_propertyDefinitions = nullptr;
    m_propertiesSorted.store(begin == end, std::memory_order_release);
  }
  void SetCasts(CastTable const& casts) { m_casts = casts; }
  // Identifiers out of range are ignored.
  void SetUnaryOperator(std::uint32_t id, UnaryAccessor const* accessor);
  void SetBinaryOperators(std::uint32_t id, BinaryOperatorTable const& table);
  UnaryAccessor const* UnaryOperatorSlot(std::uint32_t id) const;
  BinaryOperatorTable const& BinaryOperators(std::uint32_t id) const;

 private:
  friend class TypeRegistry;

  void SortProperties() const {
    if (!m_propertiesSorted.load(std::memory_order_acquire)) SortPropertiesOnce();
  }
  // Makes the definitions and sorts under a lock shared by all types; another thread's search
  // may have come first.
  void SortPropertiesOnce() const;

  char const* m_name;
  char const* m_parentName;
  std::uint32_t m_valueSize;
  ValueDestroyFunction m_destroy;
  ValueFingerprintFunction m_fingerprint;
  GuardType const* m_parent = nullptr;
  GuardType const* m_head = nullptr;
  GuardType const* m_tail = nullptr;
  bool m_undefined = false;
  // Scratch mark of the validation pass that looks for inheritance cycles.
  std::uint8_t m_visit = 0;
  // Scratch of the validation pass that links properties: the type's group of associations
  // plus one, zero outside that pass.
  std::uint32_t m_propertyGroup = 0;
  PropertyAssociation* m_propertiesBegin = nullptr;
  PropertyAssociation* m_propertiesEnd = nullptr;
  PropertyLinks* m_propertyLinks = nullptr;
  // Made with the sort: the definitions the associations' links count from.
  mutable PropertyDefinition const* m_propertyDefinitions = nullptr;
  // Set once the associations have their definitions and are in their order; cleared only by
  // SetProperties.
  mutable std::atomic<bool> m_propertiesSorted{true};
  CastTable m_casts;
  UnaryAccessor const* m_unaryOperators[UnaryOperatorID::Count] = {};
  BinaryOperatorTable m_binaryOperators[BinaryOperatorID::Count];
};

// The nearest type in both chains; the undefined type gives the other type; null when the
// chains share nothing.
GuardType const* CommonAncestor(GuardType const* a, GuardType const* b);
