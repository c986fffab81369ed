#include "Formats/JSON/JSONValue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <typeinfo>
#include <vector>

namespace {

// Private to the tree: callers see them only through their DebuggableException base.
class CannotAddJSONValue : public DebuggableException {};
class CannotAddJSONPair : public DebuggableException {};
class UnknownJSONType : public DebuggableException {};

CopiedUString<UTF8> MismatchMessage(UStringRef<UTF8> const& expected, UStringRef<UTF8> const* key) {
  CopiedUString<UTF8> message(UTF8Ref("Invalid JSON: "));
  if (expected.empty()) {
    message += UTF8Ref("Malformed JSON - JSONTypeMismatch");
    return message;
  }
  message += UTF8Ref("Invalid required value type, expected type: \"");
  message += expected;
  message += UTF8Ref("\"");
  if (key != nullptr) {
    message += UTF8Ref(" for \"");
    message += *key;
    message += UTF8Ref("\" key.");
  }
  return message;
}

template <typename T>
T const& GetAs(JSONValue const& value, char const* word) {
  if (auto const* p = dynamic_cast<T const*>(&value)) return *p;
  throw JSONTypeMismatch(UTF8Ref(word));
}

bool EqualNodes(JSONValue const* a, JSONValue const* b);

template <typename T>
bool BothOrNeither(JSONValue const* a, JSONValue const* b, T const*& x, T const*& y) {
  x = dynamic_cast<T const*>(a);
  y = dynamic_cast<T const*>(b);
  return (x == nullptr) == (y == nullptr);
}

bool EqualArrays(JSONArray const& a, JSONArray const& b) {
  if (a.Count() != b.Count()) return false;
  for (std::uint64_t i = 0; i < a.Count(); ++i) {
    if (!EqualNodes(a[i].get(), b[i].get())) return false;
  }
  return true;
}

bool SameText(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.begin(), b.begin(), a.size()) == 0);
}

bool EqualObjects(JSONObject const& a, JSONObject const& b) {
  if (a.Count() != b.Count()) return false;
  auto j = b.GetPairs().begin();
  for (auto const& [key, value] : a.GetPairs()) {
    if (!SameText(key.Ref(), j->first.Ref()) || !EqualNodes(value.get(), j->second.get())) return false;
    ++j;
  }
  return true;
}

// Each kind in turn: one side of the kind and not the other is unequal, both compare and stop.
bool EqualNodes(JSONValue const* a, JSONValue const* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->IsNull() != b->IsNull()) return false;
  if (a->IsNull()) return true;
  JSONArray const *aa, *ba;
  if (!BothOrNeither(a, b, aa, ba)) return false;
  if (aa != nullptr) return EqualArrays(*aa, *ba);
  JSONString const *as, *bs;
  if (!BothOrNeither(a, b, as, bs)) return false;
  if (as != nullptr) return SameText(as->Text(), bs->Text());
  JSONInteger const *ai, *bi;
  if (!BothOrNeither(a, b, ai, bi)) return false;
  if (ai != nullptr) return ai->Value() == bi->Value();
  JSONUnsignedInteger const *au, *bu;
  if (!BothOrNeither(a, b, au, bu)) return false;
  if (au != nullptr) return au->Value() == bu->Value();
  JSONFloat const *af, *bf;
  if (!BothOrNeither(a, b, af, bf)) return false;
  if (af != nullptr) return af->Value() == bf->Value();  // a NaN is unequal to everything
  JSONBool const *ab, *bb;
  if (!BothOrNeither(a, b, ab, bb)) return false;
  if (ab != nullptr) return ab->Value() == bb->Value();
  JSONObject const *ao, *bo;
  if (!BothOrNeither(a, b, ao, bo)) return false;
  if (ao != nullptr) return EqualObjects(*ao, *bo);
  return true;
}

}  // namespace

void JSONValue::AddValue(SharingPtr<JSONValue>) { throw CannotAddJSONValue(); }
void JSONValue::AddPair(CopiedUString<UTF8>, SharingPtr<JSONValue>) { throw CannotAddJSONPair(); }

bool JSONKeyLess::operator()(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) const {
  std::uint64_t const n = std::min(a.size(), b.size());
  int const c = n == 0 ? 0 : std::memcmp(a.begin(), b.begin(), n);
  return c != 0 ? c < 0 : a.size() < b.size();
}

void JSONObject::AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) {
  AddPair(JSONText(key.Ref()), std::move(value));
}

void JSONObject::AddPair(JSONText key, SharingPtr<JSONValue> value) {
  // Keys mostly come in order (a copy of an object adds them so), and then the pair goes last.
  JSONKeyLess const less;
  if (m_pairs.empty() || less(m_pairs.back().first, key)) {
    if (m_pairs.capacity() == 0) m_pairs.reserve(4);
    m_pairs.emplace_back(std::move(key), std::move(value));
    return;
  }
  auto const position =
      std::lower_bound(m_pairs.begin(), m_pairs.end(), key.Ref(),
                       [&](Pair const& pair, UStringRef<UTF8> const& k) { return less(pair.first, k); });
  if (!less(key, position->first)) {
    position->second = std::move(value);
    return;
  }
  m_pairs.emplace(position, std::move(key), std::move(value));
}

void JSONObject::TakePairs(Pair* begin, Pair* end) {
  // The pairs are sorted by reference, each key's bytes looked up once, and then moved once into
  // their place. The sort is stable, so of equal keys the last to come is the last in a run.
  struct Entry {
    UStringRef<UTF8> key;
    Pair* pair;
  };
  std::size_t const count = std::size_t(end - begin);
  Entry few[16];
  std::vector<Entry> many;
  Entry* entries = few;
  if (count > std::size(few)) {
    many.resize(count);
    entries = many.data();
  }
  for (std::size_t i = 0; i < count; ++i) entries[i] = Entry{begin[i].first.Ref(), begin + i};
  JSONKeyLess const less;
  auto const byKey = [&](Entry const& a, Entry const& b) { return less(a.key, b.key); };
  // Objects are mostly small and often nearly in order, where inserting is quickest; a large one
  // is merged, so that an object of many keys costs no more than n log n.
  if (count <= std::size(few)) {
    for (std::size_t i = 1; i < count; ++i) {
      Entry const moving = entries[i];
      std::size_t j = i;
      while (j > 0 && byKey(moving, entries[j - 1])) {
        entries[j] = entries[j - 1];
        --j;
      }
      entries[j] = moving;
    }
  } else {
    std::stable_sort(entries, entries + count, byKey);
  }
  // Of a run of equal keys the first keeps its place and takes the value of the last.
  Pairs pairs;
  pairs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (!pairs.empty() && !less(pairs.back().first, entries[i].key)) {
      pairs.back().second = std::move(entries[i].pair->second);
    } else {
      pairs.push_back(std::move(*entries[i].pair));
    }
  }
  m_pairs = std::move(pairs);
}

SharingPtr<JSONValue> JSONObject::Find(UStringRef<UTF8> const& key) const {
  JSONKeyLess const less;
  auto const found =
      std::lower_bound(m_pairs.begin(), m_pairs.end(), key,
                       [&](Pair const& pair, UStringRef<UTF8> const& k) { return less(pair.first, k); });
  return found == m_pairs.end() || less(key, found->first) ? SharingPtr<JSONValue>() : found->second;
}

CopiedUString<UTF8> JSONTypeMismatch::GetMessage() const { return MismatchMessage(Expected(), nullptr); }
CopiedUString<UTF8> JSONArrayElementTypeMismatch::GetMessage() const {
  return MismatchMessage(Expected(), nullptr);
}
CopiedUString<UTF8> JSONValueFieldTypeMismatch::GetMessage() const {
  UStringRef<UTF8> const key = Key();
  return MismatchMessage(Expected(), &key);
}

template <>
JSONObject const& JSONValueGet::Get<JSONObject>(JSONValue const& value) {
  return GetAs<JSONObject>(value, "object");
}
template <>
JSONArray const& JSONValueGet::Get<JSONArray>(JSONValue const& value) {
  return GetAs<JSONArray>(value, "array");
}
template <>
JSONString const& JSONValueGet::Get<JSONString>(JSONValue const& value) {
  return GetAs<JSONString>(value, "string");
}
template <>
JSONBool const& JSONValueGet::Get<JSONBool>(JSONValue const& value) {
  return GetAs<JSONBool>(value, "bool");
}
template <>
JSONInteger const& JSONValueGet::Get<JSONInteger>(JSONValue const& value) {
  return GetAs<JSONInteger>(value, "number");
}

SharingPtr<JSONValue> CloneJSONValue(SharingPtr<JSONValue> const& value) {
  JSONValue const* v = value.get();
  if (v == nullptr) return SharingPtr<JSONValue>();
  if (auto const* p = dynamic_cast<JSONString const*>(v))
    return MakeSharing<JSONString>(p->Text());
  if (auto const* p = dynamic_cast<JSONInteger const*>(v))
    return MakeSharing<JSONInteger>(p->Value());
  if (auto const* p = dynamic_cast<JSONUnsignedInteger const*>(v)) {
    return MakeSharing<JSONUnsignedInteger>(p->Value());
  }
  if (auto const* p = dynamic_cast<JSONFloat const*>(v))
    return MakeSharing<JSONFloat>(p->Value());
  if (auto const* p = dynamic_cast<JSONBool const*>(v))
    return MakeSharing<JSONBool>(p->Value());
  if (v->IsNull()) return MakeSharing<JSONNull>();
  if (auto const* p = dynamic_cast<JSONObject const*>(v)) {
    SharingPtr<JSONValue> copy = MakeSharing<JSONObject>();
    for (auto const& [key, member] : p->GetPairs()) copy->AddPair(CopiedUString<UTF8>(key.Ref()), CloneJSONValue(member));
    return copy;
  }
  if (auto const* p = dynamic_cast<JSONArray const*>(v)) {
    SharingPtr<JSONValue> copy = MakeSharing<JSONArray>();
    for (auto const& element : p->Elements()) copy->AddValue(CloneJSONValue(element));
    return copy;
  }
  throw UnknownJSONType();
}

void ThrowUnknownJSONType() { throw UnknownJSONType(); }

bool operator==(SharingPtr<JSONValue> const& a, SharingPtr<JSONValue> const& b) {
  return EqualNodes(a.get(), b.get());
}
bool operator==(JSONObject const& a, JSONObject const& b) { return EqualObjects(a, b); }
bool operator==(JSONArray const& a, JSONArray const& b) { return EqualArrays(a, b); }
bool operator==(JSONString const& a, JSONString const& b) { return SameText(a.Text(), b.Text()); }
