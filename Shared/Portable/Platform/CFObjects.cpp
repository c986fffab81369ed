#include "Platform/CFObjects.h"

#include <algorithm>
#include <cmath>
#include <limits>

char const* DescribeCFKind(CFKind kind) {
  switch (kind) {
    case CFKind::String:
      return "a string";
    case CFKind::Number:
      return "a number";
    case CFKind::Boolean:
      return "a boolean";
    case CFKind::Date:
      return "a date";
    case CFKind::Data:
      return "data";
    case CFKind::Array:
      return "an array";
    case CFKind::Dictionary:
      return "a dictionary";
    case CFKind::URL:
      return "a URL";
    case CFKind::Bundle:
      return "a bundle";
    case CFKind::Error:
      return "an error";
    case CFKind::ODSession:
      return "a directory session";
    case CFKind::ODNode:
      return "a directory node";
    case CFKind::ODQuery:
      return "a directory query";
    case CFKind::ODRecord:
      return "a directory record";
  }
  return "an unknown value";
}

CFTypeRef CFRetain(CFTypeRef object) noexcept {
  if (object != nullptr) object->m_references.fetch_add(1, std::memory_order_relaxed);
  return object;
}

void CFRelease(CFTypeRef object) noexcept {
  if (object == nullptr) return;
  // The last release must see every write made through the other references.
  if (object->m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

namespace {

// Property lists from outside input may nest as deep as the reader allows; comparing them
// recurses once per level, which the reader's depth bound keeps small.
// Reals and dates read from a binary list can be any bit pattern, not-a-number too; a value is
// always equal to itself and to its copy, so every not-a-number equals every other.
bool SameReal(double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); }

bool Equal(CFTypeRef a, CFTypeRef b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr || a->Kind() != b->Kind()) return false;
  switch (a->Kind()) {
    case CFKind::String:
      return static_cast<CFStringRef>(a)->Text() == static_cast<CFStringRef>(b)->Text();
    case CFKind::Number: {
      auto const* x = static_cast<CFNumberRef>(a);
      auto const* y = static_cast<CFNumberRef>(b);
      if (x->IsReal() != y->IsReal() || x->IsUnsigned() != y->IsUnsigned()) return false;
      if (x->IsUnsigned()) return x->Unsigned() == y->Unsigned();
      if (!x->IsReal()) return x->Integer() == y->Integer();
      return SameReal(x->Real(), y->Real());
    }
    case CFKind::Boolean:
      return static_cast<CFBooleanRef>(a)->Value() == static_cast<CFBooleanRef>(b)->Value();
    case CFKind::Date:
      return SameReal(static_cast<CFDateRef>(a)->AbsoluteTime(), static_cast<CFDateRef>(b)->AbsoluteTime());
    case CFKind::Data:
      return static_cast<CFDataRef>(a)->Bytes() == static_cast<CFDataRef>(b)->Bytes();
    case CFKind::Array: {
      auto const& x = static_cast<CFArrayRef>(a)->Elements();
      auto const& y = static_cast<CFArrayRef>(b)->Elements();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!Equal(x[i], y[i])) return false;
      }
      return true;
    }
    case CFKind::Dictionary: {
      auto const& x = static_cast<CFDictionaryRef>(a)->Items().Pairs();
      auto const& y = static_cast<CFDictionaryRef>(b)->Items().Pairs();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].key->Text() != y[i].key->Text() || !Equal(x[i].value, y[i].value)) return false;
      }
      return true;
    }
    case CFKind::URL:
      return static_cast<CFURLRef>(a)->Text()->Text() == static_cast<CFURLRef>(b)->Text()->Text();
    default:
      return false;
  }
}

}  // namespace

bool CFEqual(CFTypeRef a, CFTypeRef b) { return Equal(a, b); }

std::int64_t CFNumberObject::Integer() const {
  if (m_form == Form::Unsigned) return std::numeric_limits<std::int64_t>::max();
  if (m_form == Form::Integer) return m_integer;
  if (std::isnan(m_real)) return 0;
  // 2^63 is exact as a double; every double below it and at or above -2^63 converts.
  constexpr double kLimit = 9223372036854775808.0;
  if (m_real >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (m_real < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(m_real);
}

double CFNumberObject::Real() const {
  switch (m_form) {
    case Form::Real:
      return m_real;
    case Form::Unsigned:
      return static_cast<double>(Unsigned());
    case Form::Integer:
      break;
  }
  return static_cast<double>(m_integer);
}

CFArrayObject::~CFArrayObject() {
  for (CFTypeRef element : m_elements) CFRelease(element);
}

namespace {

// The order of keys: their UTF-8 bytes, as a map of strings orders them.
std::string_view KeyText(CFDictionaryEntry const& pair) { return pair.key->Text(); }

}  // namespace

void CFDictionaryObject::Arrange(std::vector<Entry>& pairs, std::vector<Entry>& displaced) {
  // Makers mostly give the keys in order already, which one look at each neighbour tells.
  std::size_t const count = pairs.size();
  std::size_t i = 1;
  while (i < count && KeyText(pairs[i - 1]) < KeyText(pairs[i])) ++i;
  if (i >= count) return;
  // A stable order keeps equal keys as they came, so the last of a run is the later pair.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](Entry const& x, Entry const& y) { return KeyText(x) < KeyText(y); });
  std::size_t pushedOut = 0;
  for (i = 1; i < count; ++i) pushedOut += KeyText(pairs[i - 1]) == KeyText(pairs[i]) ? 1 : 0;
  if (pushedOut == 0) return;
  displaced.reserve(displaced.size() + pushedOut);
  std::size_t kept = 0;
  for (i = 0; i < count; ++i) {
    if (i + 1 < count && KeyText(pairs[i]) == KeyText(pairs[i + 1])) {
      displaced.push_back(pairs[i]);
    } else {
      pairs[kept++] = pairs[i];
    }
  }
  pairs.resize(kept);
}

// The map's names are its keys' text, so the pairs come in order; Arrange only checks that.
CFDictionaryObject::CFDictionaryObject(Entries entries) : CFObject(kKind), m_items([&entries] {
  std::vector<Entry> pairs;
  pairs.reserve(entries.size());
  for (auto const& [text, entry] : entries) pairs.push_back(entry);
  std::vector<Entry> displaced;
  Arrange(pairs, displaced);
  for (Entry const& pair : displaced) {
    CFRelease(pair.key);
    CFRelease(pair.value);
  }
  return pairs;
}()) {}

CFDictionaryObject::~CFDictionaryObject() {
  for (Entry const& pair : m_items.Pairs()) {
    CFRelease(pair.key);
    CFRelease(pair.value);
  }
}

CFDictionaryItems::const_iterator CFDictionaryItems::find(std::string_view key) const {
  auto const place = std::lower_bound(m_pairs.begin(), m_pairs.end(), key,
                                      [](Entry const& pair, std::string_view text) { return KeyText(pair) < text; });
  if (place == m_pairs.end() || KeyText(*place) != key) return end();
  return const_iterator(m_pairs.data() + (place - m_pairs.begin()));
}

CFTypeRef CFDictionaryObject::Find(std::string_view key) const {
  auto const found = m_items.find(key);
  return found == m_items.end() ? nullptr : (*found).second.value;
}

CFURLObject::~CFURLObject() { CFRelease(m_text); }
CFBundleObject::~CFBundleObject() { CFRelease(m_url); }
CFErrorObject::~CFErrorObject() { CFRelease(m_description); }
