#include "Inspectors/Portable/Engine/TypeRegistry.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "Core/Ascii/TokenTable.h"
#include "Core/MutexGuarded.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorBlacklist.h"
#include "Inspectors/Portable/Engine/RegistryErrors.h"
#include "Inspectors/Portable/Engine/TupleText.h"
#include "Inspectors/Portable/Engine/TupleType.h"

namespace {

struct TypeEntry {
  char const* name;
  GuardType* type;
  // NamePrefix of the name, for the sort.
  std::uint64_t prefix;
};

ConstData TypeRegistryNameBytes(char const* name) { return ConstData(name, std::strlen(name)); }

// strcmp compares as unsigned bytes, the order in which lookups search with byte ranges.
int CompareNames(char const* a, char const* b) { return std::strcmp(a, b); }

std::uint64_t HashName(ConstData name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (std::uint8_t const byte : name) hash = (hash ^ byte) * 0x100000001b3u;
  return hash ^ (hash >> 29);
}

// Registrations name their types with literals, and an optimised build keeps one copy of equal
// literals, so the same few hundred pointers come back throughout a walk: each is resolved once
// and then found by its address. A slot holds the last pointer that fell into it.
class NameCache {
 public:
  explicit NameCache(TypeRegistry& registry) : m_registry(registry) {}

  GuardType* Find(char const* name) {
    std::uintptr_t const address = reinterpret_cast<std::uintptr_t>(name);
    // Literals lie packed side by side, several in one cache line: every bit of the address
    // takes part in choosing the slot, so that neighbours do not share one.
    Slot& slot = m_slots[(std::uint64_t{address} * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits)];
    if (!slot.valid || slot.name != name) {
      slot.type = m_registry.MutableLookup(name);
      slot.name = name;
      slot.valid = true;
    }
    return slot.type;
  }

 private:
  static constexpr unsigned kSlotBits = 9;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  struct Slot {
    char const* name = nullptr;
    GuardType* type = nullptr;
    bool valid = false;
  };
  TypeRegistry& m_registry;
  Slot m_slots[kSlots];
};

// Structured names come from expression text as well as from registrations; nesting deeper
// than any real type is refused rather than followed down the stack.
constexpr unsigned kMaximumStructuredNameDepth = 64;

}  // namespace

// A registration is read again when the first search of its object type makes its definition.
// Unregistering invalidates the registry, and binding validates it again before it searches,
// so that the records read are those of the tables' own validation.
struct PropertyLinks {
  struct Link {
    PropertyRegistration const* record;
    GuardType const* resultType;
  };
  // One per registration whose types all exist, in registration order.
  std::vector<Link> links;
  // The definitions made so far, one vector per type searched, each made at its final size:
  // the associations point into them.
  std::deque<std::vector<PropertyDefinition>> definitions;
};

PropertyDefinition const* MakePropertyDefinitions(PropertyLinks& links, GuardType const& object,
                                                  PropertyAssociation* begin, PropertyAssociation* end) {
  std::size_t count = 0;
  for (PropertyAssociation const* association = begin; association != end; ++association)
    if (association == begin || association->link != association[-1].link) ++count;
  std::vector<PropertyDefinition>& made = links.definitions.emplace_back();
  made.reserve(count);
  std::uint32_t previous = 0;
  for (PropertyAssociation* association = begin; association != end; ++association) {
    // The link is read before this association's is replaced, the previous one's as it was.
    std::uint32_t const registration = association->link;
    if (association == begin || registration != previous) {
      PropertyLinks::Link const& link = links.links[registration];
      PropertyDefinition& definition = made.emplace_back(PropertyDefinition{link.record->accessor});
      definition.accessor.resultType = link.resultType;
      definition.accessor.indexType = association->indexType;
      definition.accessor.objectType = &object;
    }
    previous = registration;
    association->link = static_cast<std::uint32_t>(made.size() - 1);
  }
  return made.data();
}

struct TypeRegistry::Tables {
  // Every type made, those whose names were dropped as duplicates included.
  std::deque<GuardType> types;
  // The findable types, sorted by name.
  std::vector<TypeEntry> table;
  // Open addressing over the table by name: each slot holds an index into table plus one, or
  // zero when empty; twice as many slots as types, a power of two.
  std::vector<std::uint32_t> slots;
  // Reserved at their final size before the first element goes in: the tables point into them.
  std::vector<PropertyAssociation> associations;
  std::vector<UnaryAccessor> castAccessors;
  std::vector<CastEntry> casts;
  std::vector<UnaryAccessor> unaryAccessors;
  std::vector<BinaryAccessor> binaryAccessors;
  PropertyLinks propertyLinks;
  // The walks of the four lists name the same types with the same literals: they share one
  // cache, which lives on the validating thread's stack.
  NameCache* names = nullptr;
};

struct TupleTypeCache {
  std::map<std::pair<GuardType const*, GuardType const*>, GuardType*> types;
  // Deques never move what they hold.
  std::deque<TupleDefinition> definitions;
};

struct TaggedTypeCache {
  std::map<std::pair<GuardType const*, std::string>, GuardType*, std::less<>> types;
  std::deque<TaggedTypeDefinition> definitions;
};

// Tuple and tagged types are made while expressions are bound, on any thread.
struct TypeRegistry::StructuredTypes {
  MutexGuarded<TupleTypeCache> tuples;
  MutexGuarded<TaggedTypeCache> tagged;

  void Clear() noexcept {
    {
      auto cache = tuples.Acquire();
      cache->types.clear();
      cache->definitions.clear();
    }
    auto cache = tagged.Acquire();
    cache->types.clear();
    cache->definitions.clear();
  }
};

constinit std::atomic<std::uint64_t> zln_detail::registryResets{0};

TypeRegistry::TypeRegistry() : m_structured(std::make_unique<StructuredTypes>()) {}

TypeRegistry::~TypeRegistry() { Reset(); }

void TypeRegistry::Reset() {
  m_boolean = m_world = m_integer = m_largeInteger = m_string = m_undefined = nullptr;
  // The structured types point into the tables: they go first.
  m_structured->Clear();
  m_tables.reset();
  m_generation.fetch_add(1, std::memory_order_acq_rel);
  zln_detail::registryResets.fetch_add(1, std::memory_order_acq_rel);
}

void TypeRegistry::Validate(InspectorBlacklistLog* log) {
  AccessLocker const locker(m_validation);
  ValidateLocked(log);
}

void TypeRegistry::ValidateIfNeeded() {
  if (IsValidated()) return;
  AccessLocker const locker(m_validation);
  // Another thread may have validated while this one waited.
  if (!IsValidated()) ValidateLocked(nullptr);
}

void TypeRegistry::SetBlacklist(ConstData text, InspectorBlacklistLog* log) {
  AccessLocker const locker(m_validation);
  m_blacklist.assign(text.AsChars(), text.size());
  ValidateLocked(log);
}

void TypeRegistry::ValidateLocked(InspectorBlacklistLog* log) {
  Reset();
  m_validated.store(false, std::memory_order_release);
  try {
    m_tables = std::make_unique<Tables>();
    Tables& tables = *m_tables;
    NameCache names(*this);
    tables.names = &names;
    LinkTypes(tables);
    RefuseInheritanceCycles(tables);
    // Known before the properties are linked, since a structured type name met there makes a
    // tuple type, which needs them.
    m_boolean = FindType("boolean"_cd);
    m_world = FindType(ConstData());
    m_integer = FindType("integer"_cd);
    m_largeInteger = FindType("large integer"_cd);
    m_string = FindType("string"_cd);
    m_undefined = FindType("undefined"_cd);
    if (m_undefined) m_undefined->SetUndefined(true);
    // Parsed once for both walks.
    InspectorBlacklist const blacklist{ConstData(m_blacklist)};
    LinkProperties(tables, blacklist, log);
    LinkCasts(tables, blacklist, log);
    LinkUnaryOperators(tables);
    LinkBinaryOperators(tables);
    tables.names = nullptr;
    auto cache = m_structured->tuples.Acquire();
    for (TupleDefinition& definition : cache->definitions) definition.LinkToNewFunctions();
  } catch (...) {
    Reset();
    throw;
  }
  m_validated.store(true, std::memory_order_release);
}

// The walks below need no loop that survives unlinking: registrations do not change while
// the registry validates.
void TypeRegistry::LinkTypes(Tables& tables) {
  std::uint32_t const count = m_types.Count();
  tables.table.reserve(count);
  for (ListLink<TypeRegistration> const* link = m_types.First(); link; link = link->NextLink()) {
    TypeRegistration const* const record = link->Item();
    if (!record) continue;
    GuardType& type = tables.types.emplace_back(record->name, record->parentName, record->valueSize,
                                                record->destroy, record->fingerprint);
    tables.table.push_back(TypeEntry{type.Name(), &type, NamePrefix(type.Name())});
  }
  std::sort(tables.table.begin(), tables.table.end(), [](TypeEntry const& a, TypeEntry const& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    return CompareNames(a.name, b.name) < 0;
  });
  // A name registered twice names no type: nobody can tell which registration was meant.
  auto kept = tables.table.begin();
  for (auto run = tables.table.begin(); run != tables.table.end();) {
    auto next = run + 1;
    while (next != tables.table.end() && next->prefix == run->prefix &&
           CompareNames(next->name, run->name) == 0)
      ++next;
    if (next - run == 1) *kept++ = *run;
    run = next;
  }
  tables.table.erase(kept, tables.table.end());
  std::size_t slotCount = 16;
  while (slotCount < 2 * tables.table.size()) slotCount *= 2;
  tables.slots.assign(slotCount, 0);
  for (std::uint32_t i = 0; i < tables.table.size(); ++i) {
    std::size_t slot = HashName(TypeRegistryNameBytes(tables.table[i].name)) & (slotCount - 1);
    while (tables.slots[slot] != 0) slot = (slot + 1) & (slotCount - 1);
    tables.slots[slot] = i + 1;
  }
  for (TypeEntry const& entry : tables.table) {
    char const* const parentName = entry.type->ParentName();
    if (!parentName) continue;
    GuardType const* const parent = FindType(TypeRegistryNameBytes(parentName));
    // A child's values must be usable where the parent's are expected.
    if (parent && parent->ValueSize() <= entry.type->ValueSize()) entry.type->SetParent(parent);
  }
}

void TypeRegistry::RefuseInheritanceCycles(Tables& tables) {
  enum : std::uint8_t { Unvisited = 0, OnPath = 1, Done = 2 };
  for (TypeEntry const& entry : tables.table) entry.type->m_visit = Unvisited;
  for (TypeEntry const& entry : tables.table) {
    GuardType* type = entry.type;
    while (type && type->m_visit == Unvisited) {
      type->m_visit = OnPath;
      type = const_cast<GuardType*>(type->Parent());
    }
    if (type && type->m_visit == OnPath) throw InheritanceCycle(TypeRegistryNameBytes(type->Name()));
    for (type = entry.type; type && type->m_visit == OnPath; type = const_cast<GuardType*>(type->Parent()))
      type->m_visit = Done;
  }
}

// Two walks: the first goes down the list, resolves the types of each registration and counts
// each object type's associations; the second goes over the registrations it linked and writes
// every association straight into its type's run, in registration order. The first search of a type makes the definitions of its run
// and sorts it (GuardType::Property).
void TypeRegistry::LinkProperties(Tables& tables, InspectorBlacklist const& blacklist,
                                  InspectorBlacklistLog* log) {
  // A linked record's mark: the group of its object type, with the top bit when it is
  // blacklisted. Kept beside its index type, so that the second walk goes over the linked
  // records alone, in the order of links, and neither walks the list nor resolves a name again.
  constexpr std::uint32_t kBlacklisted = 0x80000000u;
  struct Mark {
    std::uint32_t group;
    GuardType const* index;
  };
  std::uint32_t const count = m_properties.Count();
  std::vector<PropertyLinks::Link>& links = tables.propertyLinks.links;
  links.reserve(count);
  std::vector<Mark> marks;
  marks.reserve(count);
  // Each group's object type, in the order of their first registrations, and the number of
  // its associations; that number becomes the group's next free place.
  std::vector<GuardType*> objects;
  std::vector<std::uint32_t> places;
  // An empty blacklist forbids nothing: its names need not be measured.
  bool const checkBlacklist = !blacklist.IsEmpty();
  NameCache& types = *tables.names;
  for (ListLink<PropertyRegistration> const* link = m_properties.First(); link; link = link->NextLink()) {
    PropertyRegistration const* const record = link->Item();
    if (!record) continue;
    GuardType const* const result = types.Find(record->resultTypeName);
    GuardType const* const index = types.Find(record->indexTypeName);
    GuardType* const object = types.Find(record->objectTypeName);
    if (!result || !index || !object) continue;
    links.push_back(PropertyLinks::Link{record, result});
    bool blacklisted = false;
    if (checkBlacklist) {
      ConstData const singular = TypeRegistryNameBytes(record->singular);
      ConstData const plural = TypeRegistryNameBytes(record->plural);
      ConstData const indexName = TypeRegistryNameBytes(index->Name());
      ConstData const objectName = TypeRegistryNameBytes(object->Name());
      blacklisted = blacklist.IsBlacklisted(singular, indexName, objectName) ||
                    blacklist.IsBlacklisted(plural, indexName, objectName);
      if (blacklisted && log) {
        log->LogBlacklistedInspector(ConstData(MakeInspectorBlacklistName(singular, indexName, objectName)));
        log->LogBlacklistedInspector(ConstData(MakeInspectorBlacklistName(plural, indexName, objectName)));
      }
    }
    if (object->m_propertyGroup == 0) {
      objects.push_back(object);
      places.push_back(0);
      object->m_propertyGroup = static_cast<std::uint32_t>(objects.size());
    }
    std::uint32_t const group = object->m_propertyGroup - 1;
    // An empty phrase leaves that form to another registration.
    places[group] += (record->singular[0] != '\0') + (record->plural[0] != '\0');
    marks.push_back(Mark{blacklisted ? group | kBlacklisted : group, index});
  }
  std::uint32_t total = 0;
  for (std::uint32_t& place : places) total += std::exchange(place, total);
  tables.associations.resize(total);
  PropertyAssociation* const associations = tables.associations.data();
  for (std::uint32_t linked = 0; linked < links.size(); ++linked) {
    PropertyRegistration const* const record = links[linked].record;
    Mark const mark = marks[linked];
    bool const blacklisted = (mark.group & kBlacklisted) != 0;
    std::uint32_t& place = places[mark.group & ~kBlacklisted];
    if (record->singular[0] != '\0')
      associations[place++] =
          PropertyAssociation{record->singular, mark.index, linked, false, blacklisted};
    if (record->plural[0] != '\0')
      associations[place++] = PropertyAssociation{record->plural, mark.index, linked, true, blacklisted};
  }
  // Each group's next free place is now its end, and the previous group's end its start.
  std::uint32_t start = 0;
  for (std::uint32_t group = 0; group < objects.size(); ++group) {
    std::uint32_t const end = places[group];
    objects[group]->m_propertyGroup = 0;
    if (end == start) continue;
    objects[group]->SetProperties(associations + start, associations + end, &tables.propertyLinks);
    start = end;
  }
}

void TypeRegistry::LinkCasts(Tables& tables, InspectorBlacklist const& blacklist,
                             InspectorBlacklistLog* log) {
  std::uint32_t const count = m_casts.Count();
  tables.castAccessors.reserve(count);
  tables.casts.reserve(count);
  NameCache& types = *tables.names;
  for (ListLink<CastRegistration> const* link = m_casts.First(); link; link = link->NextLink()) {
    CastRegistration const* const record = link->Item();
    if (!record) continue;
    GuardType const* const result = types.Find(record->resultTypeName);
    GuardType const* const operand = types.Find(record->operandTypeName);
    if (!result || !operand) continue;
    UnaryAccessor& accessor = tables.castAccessors.emplace_back(record->accessor);
    accessor.resultType = result;
    accessor.operandType = operand;
    ConstData const phrase = TypeRegistryNameBytes(record->phrase);
    ConstData const operandName = TypeRegistryNameBytes(operand->Name());
    bool const blacklisted = blacklist.IsBlacklisted(operandName, phrase);
    if (blacklisted && log)
      log->LogBlacklistedInspector(ConstData(MakeInspectorBlacklistName(operandName, phrase)));
    tables.casts.push_back(CastEntry{record->phrase, CastDefinition{&accessor, blacklisted}});
  }
  std::sort(tables.casts.begin(), tables.casts.end(), [](CastEntry const& a, CastEntry const& b) {
    GuardType const* const x = a.definition.accessor->operandType;
    GuardType const* const y = b.definition.accessor->operandType;
    if (x != y) return TypeBefore(x, y);
    return CompareNames(a.phrase, b.phrase) < 0;
  });
  CastEntry const* const end = tables.casts.data() + tables.casts.size();
  for (CastEntry const* run = tables.casts.data(); run != end;) {
    GuardType const* const operand = run->definition.accessor->operandType;
    CastEntry const* next = run + 1;
    while (next != end && next->definition.accessor->operandType == operand) ++next;
    const_cast<GuardType*>(operand)->SetCasts(CastTable{run, next});
    run = next;
  }
}

void TypeRegistry::LinkUnaryOperators(Tables& tables) {
  tables.unaryAccessors.reserve(m_unaryOperators.Count());
  NameCache& types = *tables.names;
  for (ListLink<UnaryOperatorRegistration> const* link = m_unaryOperators.First(); link;
       link = link->NextLink()) {
    UnaryOperatorRegistration const* const record = link->Item();
    if (!record || record->operatorID >= UnaryOperatorID::Count) continue;
    GuardType* const operand = types.Find(record->operandTypeName);
    GuardType const* const result = types.Find(record->resultTypeName);
    if (!operand || !result) continue;
    UnaryAccessor& accessor = tables.unaryAccessors.emplace_back(record->accessor);
    accessor.resultType = result;
    accessor.operandType = operand;
    // A later registration for the same operand type replaces an earlier one.
    operand->SetUnaryOperator(record->operatorID, &accessor);
  }
}

void TypeRegistry::LinkBinaryOperators(Tables& tables) {
  tables.binaryAccessors.reserve(m_binaryOperators.Count());
  NameCache& types = *tables.names;
  for (ListLink<BinaryOperatorRegistration> const* link = m_binaryOperators.First(); link;
       link = link->NextLink()) {
    BinaryOperatorRegistration const* const record = link->Item();
    if (!record || record->accessor.operatorID >= BinaryOperatorID::Count) continue;
    GuardType const* const result = types.Find(record->resultTypeName);
    GuardType const* const left = types.Find(record->leftTypeName);
    GuardType const* const right = types.Find(record->rightTypeName);
    if (!result || !left || !right) continue;
    BinaryAccessor& accessor = tables.binaryAccessors.emplace_back(record->accessor);
    accessor.resultType = result;
    accessor.leftType = left;
    accessor.rightType = right;
  }
  std::sort(tables.binaryAccessors.begin(), tables.binaryAccessors.end(),
            [](BinaryAccessor const& a, BinaryAccessor const& b) {
              if (a.leftType != b.leftType) return TypeBefore(a.leftType, b.leftType);
              if (a.operatorID != b.operatorID) return a.operatorID < b.operatorID;
              return TypeBefore(a.rightType, b.rightType);
            });
  BinaryAccessor const* const end = tables.binaryAccessors.data() + tables.binaryAccessors.size();
  for (BinaryAccessor const* run = tables.binaryAccessors.data(); run != end;) {
    BinaryAccessor const* next = run + 1;
    while (next != end && next->leftType == run->leftType && next->operatorID == run->operatorID) ++next;
    const_cast<GuardType*>(run->leftType)
        ->SetBinaryOperators(run->operatorID, BinaryOperatorTable{run, next});
    run = next;
  }
}

GuardType* TypeRegistry::FindType(ConstData name) const {
  if (!m_tables || m_tables->slots.empty()) return nullptr;
  std::vector<std::uint32_t> const& slots = m_tables->slots;
  std::size_t const mask = slots.size() - 1;
  for (std::size_t slot = HashName(name) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
    TypeEntry const& entry = m_tables->table[slots[slot] - 1];
    if (Compare(ConstCString(entry.name), name) == 0) return entry.type;
  }
  return nullptr;
}

namespace {

// The type of a structured name, built from its last member backwards around the world type.
// Every member is resolved before any tuple type is made, so a member that names no type
// makes nothing.
template <typename Lookup, typename MakeTuple, typename MakeTagged>
GuardType* LookupStructured(ConstData name, unsigned depth, GuardType* world, Lookup const& lookup,
                            MakeTuple const& makeTuple, MakeTagged const& makeTagged) {
  if (depth > kMaximumStructuredNameDepth) throw BadStructuredTypeName();
  StructuredTypeNameInfo const info(name);
  // Last member first.
  std::vector<GuardType*> members;
  MemberTypeIterator member = TypeListEnd(info.members);
  for (--member; !member.BeforeFirst(); --member) {
    ConstData const memberName = *member;
    GuardType* const type = IsStructuredTypeName(memberName) ? LookupStructured(memberName, depth + 1, world,
                                                                                lookup, makeTuple, makeTagged)
                                                             : lookup(memberName);
    if (!type) return nullptr;
    members.push_back(type);
  }
  // There is no tuple without members.
  if (!world || members.empty()) return nullptr;
  GuardType* tuple = world;
  for (GuardType* type : members) tuple = makeTuple(*type, *tuple);
  return info.tag.empty() ? tuple : makeTagged(*tuple, info.tag);
}

}  // namespace

GuardType* TypeRegistry::MutableLookup(ConstData name) {
  if (!IsStructuredTypeName(name)) return FindType(name);
  return LookupStructured(
      name, 0, m_world, [this](ConstData member) { return FindType(member); },
      [this](GuardType const& head, GuardType const& tail) { return MutableTupleType(head, tail); },
      [this](GuardType const& type, ConstData tag) { return MutableTaggedType(type, tag); });
}

GuardType* TypeRegistry::MutableLookup(char const* name) {
  return MutableLookup(TypeRegistryNameBytes(name ? name : ""));
}

GuardType* TypeRegistry::MutableTupleType(GuardType const& head, GuardType const& tail) {
  auto cache = m_structured->tuples.Acquire();
  auto const key = std::make_pair(&head, &tail);
  auto const found = cache->types.find(key);
  if (found != cache->types.end()) return found->second;
  TupleDefinition& definition = cache->definitions.emplace_back(head, tail, m_string, m_boolean);
  try {
    cache->types.emplace(key, &definition.Type());
  } catch (...) {
    cache->definitions.pop_back();
    throw;
  }
  return &definition.Type();
}

GuardType* TypeRegistry::MutableTaggedType(GuardType const& type, ConstData tag) {
  auto cache = m_structured->tagged.Acquire();
  // The registry keeps its own copy of the tag: the caller's text is gone after binding.
  auto key = std::make_pair(&type, std::string(tag.AsStringView()));
  auto const found = cache->types.find(key);
  if (found != cache->types.end()) return found->second;
  TaggedTypeDefinition& definition = cache->definitions.emplace_back(type, tag);
  try {
    cache->types.emplace(std::move(key), &definition.Type());
  } catch (...) {
    cache->definitions.pop_back();
    throw;
  }
  return &definition.Type();
}

std::size_t TypeRegistry::TupleTypeCount() const { return m_structured->tuples.Acquire()->types.size(); }

void TypeRegistry::Add(TypeRegistration& record) {
  m_types.Add(&record.link, AfterEnd);
  Invalidate();
}

void TypeRegistry::Add(PropertyRegistration& record) {
  m_properties.Add(&record.link, AfterEnd);
  Invalidate();
}

void TypeRegistry::Add(CastRegistration& record) {
  m_casts.Add(&record.link, AfterEnd);
  Invalidate();
}

void TypeRegistry::Add(UnaryOperatorRegistration& record) {
  m_unaryOperators.Add(&record.link, AfterEnd);
  Invalidate();
}

void TypeRegistry::Add(BinaryOperatorRegistration& record) {
  m_binaryOperators.Add(&record.link, AfterEnd);
  Invalidate();
}
