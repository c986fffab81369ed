#include "Inspectors/Portable/Engine/GuardType.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

#include "Core/Ascii/TokenTable.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

CastDefinition const CastTable::noCast = {nullptr, false};

namespace {

ConstData NameBytes(char const* name) { return ConstData(name, std::strlen(name)); }

// Every table keyed by phrase is sorted with Compare of the NUL-terminated phrases; searching
// with a byte range agrees with that order as long as the range holds no NUL byte, which words
// of relevance text never do.
int ComparePhrase(char const* phrase, ConstData key) { return Compare(ConstCString(phrase), key); }

// Orders one type's associations, given in registration order, by phrase (as strcmp orders,
// which is the order Compare searches with), then index type; a pair registered twice keeps
// its registration order, so that the first registration is the one found. The keys carry
// each phrase's first bytes, so that most comparisons are of numbers; the associations move
// once, into their order.
void SortAssociations(PropertyAssociation* associations, std::uint32_t count) {
  struct Key {
    std::uint64_t prefix;
    std::uint32_t position;
  };
  std::vector<Key> keys;
  keys.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) keys.push_back(Key{NamePrefix(associations[i].phrase), i});
  std::sort(keys.begin(), keys.end(), [associations](Key const& a, Key const& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    PropertyAssociation const& x = associations[a.position];
    PropertyAssociation const& y = associations[b.position];
    if (int const order = std::strcmp(x.phrase, y.phrase)) return order < 0;
    if (x.indexType != y.indexType) return TypeBefore(x.indexType, y.indexType);
    return a.position < b.position;
  });
  // Key j names the association that belongs at j; each cycle of that permutation is walked
  // once, and a key that names its own place is done.
  for (std::uint32_t start = 0; start < count; ++start) {
    if (keys[start].position == start) continue;
    PropertyAssociation const held = associations[start];
    std::uint32_t place = start;
    while (keys[place].position != start) {
      std::uint32_t const from = keys[place].position;
      associations[place] = associations[from];
      keys[place].position = place;
      place = from;
    }
    associations[place] = held;
    keys[place].position = place;
  }
}

}  // namespace

CastDefinition const& CastTable::Find(ConstData phrase) const {
  CastEntry const* const found = std::lower_bound(
      begin, end, phrase,
      [](CastEntry const& entry, ConstData key) { return ComparePhrase(entry.phrase, key) < 0; });
  if (found != end && ComparePhrase(found->phrase, phrase) == 0) return found->definition;
  return noCast;
}

BinaryAccessor const* BinaryOperatorTable::Lookup(GuardType const* right) const {
  BinaryAccessor const* const found =
      std::lower_bound(begin, end, right, [](BinaryAccessor const& accessor, GuardType const* key) {
        return TypeBefore(accessor.rightType, key);
      });
  return found != end && found->rightType == right ? found : nullptr;
}

GuardType::GuardType(char const* name, char const* parentName, std::uint32_t valueSize,
                     ValueDestroyFunction destroy, ValueFingerprintFunction fingerprint)
    : m_name(name ? name : ""),
      m_parentName(parentName),
      m_valueSize(valueSize),
      m_destroy(destroy),
      m_fingerprint(fingerprint) {}

void GuardType::SortPropertiesOnce() const {
  // This takes a moment once per type and validation: one lock serves every type.
  static std::mutex sorting;
  std::lock_guard<std::mutex> const lock(sorting);
  if (m_propertiesSorted.load(std::memory_order_relaxed)) return;
  // Before sorting, while each registration's two phrases are still side by side.
  if (m_propertyLinks)
    m_propertyDefinitions = MakePropertyDefinitions(*m_propertyLinks, *this, m_propertiesBegin, m_propertiesEnd);
  SortAssociations(m_propertiesBegin, static_cast<std::uint32_t>(m_propertiesEnd - m_propertiesBegin));
  m_propertiesSorted.store(true, std::memory_order_release);
}

PropertyMatch GuardType::Property(ConstData phrase, GuardType const& indexType) const {
  for (GuardType const* object = this; object; object = object->m_parent) {
    // The type's entries are sorted by phrase, then by index type.
    object->SortProperties();
    auto const [first, last] = std::equal_range(
        object->m_propertiesBegin, object->m_propertiesEnd, phrase, [](auto const& a, auto const& b) {
          if constexpr (std::is_same_v<std::decay_t<decltype(a)>, PropertyAssociation>)
            return ComparePhrase(a.phrase, b) < 0;
          else
            return ComparePhrase(b.phrase, a) > 0;
        });
    if (first == last) continue;
    for (GuardType const* index = &indexType; index; index = index->m_parent) {
      PropertyAssociation const* const found =
          std::lower_bound(first, last, index, [](PropertyAssociation const& entry, GuardType const* key) {
            return TypeBefore(entry.indexType, key);
          });
      if (found == last || found->indexType != index) continue;
      if (found->blacklisted)
        throw InspectorBlacklisted(phrase, NameBytes(indexType.Name()), NameBytes(Name()));
      return PropertyMatch{object->m_propertyDefinitions + found->link, found->plural};
    }
  }
  throw OperationNotDefined(phrase);
}

UnaryAccessor const& GuardType::Cast(ConstData phrase) const {
  for (GuardType const* type = this; type; type = type->m_parent) {
    CastDefinition const& definition = type->m_casts.Find(phrase);
    if (!definition.accessor) continue;
    if (definition.blacklisted) throw InspectorBlacklisted(NameBytes(Name()), phrase);
    return *definition.accessor;
  }
  throw OperationNotDefined(phrase);
}

UnaryAccessor const* GuardType::FindCast(ConstData phrase) const {
  for (GuardType const* type = this; type; type = type->m_parent) {
    CastDefinition const& definition = type->m_casts.Find(phrase);
    if (!definition.accessor) continue;
    return definition.blacklisted ? nullptr : definition.accessor;
  }
  return nullptr;
}

UnaryAccessor const& GuardType::UnaryOperator(std::uint32_t id) const {
  for (GuardType const* type = this; type; type = type->m_parent)
    if (UnaryAccessor const* const accessor = type->UnaryOperatorSlot(id)) return *accessor;
  throw OperationNotDefined(NameBytes(UnaryOperatorID::Name(id)));
}

BinaryAccessor const& GuardType::BinaryOperator(std::uint32_t id, GuardType const& right) const {
  if (BinaryAccessor const* const accessor = FindBinaryOperator(id, right)) return *accessor;
  throw OperationNotDefined(NameBytes(BinaryOperatorID::Name(id)));
}

BinaryAccessor const* GuardType::FindBinaryOperator(std::uint32_t id, GuardType const& right) const {
  if (id >= BinaryOperatorID::Count) return nullptr;
  GuardType const* chosenLeft = nullptr;
  for (GuardType const* left = this; left && !chosenLeft; left = left->m_parent)
    for (GuardType const* r = &right; r; r = r->m_parent)
      if (left->m_binaryOperators[id].Lookup(r)) {
        chosenLeft = left;
        break;
      }
  if (!chosenLeft) return nullptr;
  GuardType const* chosenRight = nullptr;
  for (GuardType const* r = &right; r && !chosenRight; r = r->m_parent)
    for (GuardType const* left = chosenLeft; left; left = left->m_parent)
      if (left->m_binaryOperators[id].Lookup(r)) {
        chosenRight = r;
        break;
      }
  // The most specific left and right types may come from two different registrations: then
  // neither is more fitting than the other.
  return chosenLeft->m_binaryOperators[id].Lookup(chosenRight);
}

bool GuardType::InheritsFrom(GuardType const& other) const {
  for (GuardType const* type = this; type; type = type->m_parent)
    if (type == &other) return true;
  return false;
}

void GuardType::SetUnaryOperator(std::uint32_t id, UnaryAccessor const* accessor) {
  if (id < UnaryOperatorID::Count) m_unaryOperators[id] = accessor;
}

void GuardType::SetBinaryOperators(std::uint32_t id, BinaryOperatorTable const& table) {
  if (id < BinaryOperatorID::Count) m_binaryOperators[id] = table;
}

UnaryAccessor const* GuardType::UnaryOperatorSlot(std::uint32_t id) const {
  return id < UnaryOperatorID::Count ? m_unaryOperators[id] : nullptr;
}

BinaryOperatorTable const& GuardType::BinaryOperators(std::uint32_t id) const {
  static BinaryOperatorTable const none;
  return id < BinaryOperatorID::Count ? m_binaryOperators[id] : none;
}

GuardType const* CommonAncestor(GuardType const* a, GuardType const* b) {
  if (!a || !b) return nullptr;
  if (a->IsUndefined()) return b;
  if (b->IsUndefined()) return a;
  for (GuardType const* x = a; x; x = x->Parent())
    for (GuardType const* y = b; y; y = y->Parent())
      if (x == y) return x;
  return nullptr;
}
