#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/ExceptionPL.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"

HTTPHeaders::StaticHttpFieldName const HTTPHeaders::ContentLength{"Content-Length"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::ContentType{"Content-Type"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::CacheControl{"Cache-Control"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::Host{"Host"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::Connection{"Connection"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::UserAgent{"User-Agent"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::Range{"Range"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::TransferEncoding{"Transfer-Encoding"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::XContentTypeOptions{"X-Content-Type-Options"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::XFrameOptions{"X-Frame-Options"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::Pragma{"Pragma"};
HTTPHeaders::StaticHttpFieldName const HTTPHeaders::Expires{"Expires"};

namespace {

UStringRef<UTF8> AsText(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

}  // namespace

bool HTTPHeaders::HTTPFieldEqual::operator()(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) const {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

HTTPHeaders::HTTPHeaders(UStringRef<UTF8> const& text) {
  zn::ForEachHeaderLine(text.begin(), text.end(), [this](zn::HeaderField const& field) { Add(field.name, field.value); });
}

void HTTPHeaders::Add(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  CheckHeadersSizeLimit(name, value);
  AddUnchecked(KeyOf(name), value);
}

void HTTPHeaders::Add(ConstData name, ConstData value) { Add(AsText(name), AsText(value)); }

void HTTPHeaders::Add(StaticHttpFieldName const& name, UStringRef<UTF8> const& value) {
  CheckHeadersSizeLimit(name.Text(), value);
  AddUnchecked(KeyOf(name), value);
}

void HTTPHeaders::AddUnchecked(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  AddUnchecked(KeyOf(name), value);
}

void HTTPHeaders::AddUnchecked(ConstData name, ConstData value) { AddUnchecked(AsText(name), AsText(value)); }

void HTTPHeaders::AddUnchecked(ConstData name, std::uint64_t nameHash, ConstData value) {
  AddUnchecked(Key{AsText(name), nameHash}, AsText(value));
}

void HTTPHeaders::AddUnchecked(StaticHttpFieldName const& name, UStringRef<UTF8> const& value) {
  AddUnchecked(KeyOf(name), value);
}

void HTTPHeaders::AddUnchecked(Key const& key, UStringRef<UTF8> const& value) {
  // Most names are new: one hash and one look-up make the entry, or find the one that exists.
  auto const [entry, made] = m_table.FindOrAdd(key);
  try {
    entry->second.emplace_back(value);
  } catch (...) {
    // No entry stays without a value.
    if (made) m_table.PopNewest();
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// The table.

std::size_t HTTPHeaders::Table::SlotOf(std::uint64_t hash) const {
  // The names' hash mixes its bytes weakly into the low bits: a multiplication spreads it, and
  // the slot is taken from the high bits.
  std::uint64_t const mixed = hash * 0x9E3779B97F4A7C15u;
  return static_cast<std::size_t>(mixed >> 32) & (m_slots.size() - 1);
}

HTTPHeaders::Table::const_iterator HTTPHeaders::Table::find(Key const& key) const {
  if (m_entries.empty()) return m_entries.end();
  std::size_t const mask = m_slots.size() - 1;
  for (std::size_t slot = SlotOf(key.hash);; slot = (slot + 1) & mask) {
    std::uint32_t const held = m_slots[slot];
    if (held == 0) return m_entries.end();
    value_type const& entry = m_entries[held - 1];
    if (entry.first.hash == key.hash && HTTPFieldEqual()(key.name, entry.first.text)) {
      return m_entries.begin() + (held - 1);
    }
  }
}

std::pair<HTTPHeaders::Table::iterator, bool> HTTPHeaders::Table::FindOrAdd(Key const& key) {
  if (m_slots.size() < 2 * (m_entries.size() + 1)) Rebuild(m_slots.empty() ? 16 : 2 * m_slots.size());
  std::size_t const mask = m_slots.size() - 1;
  std::size_t slot = SlotOf(key.hash);
  for (;; slot = (slot + 1) & mask) {
    std::uint32_t const held = m_slots[slot];
    if (held == 0) break;
    value_type& entry = m_entries[held - 1];
    if (entry.first.hash == key.hash && HTTPFieldEqual()(key.name, entry.first.text)) {
      return {m_entries.begin() + (held - 1), false};
    }
  }
  if (m_entries.size() >= 0xFFFFFFFEu) throw std::length_error("Too many header fields");
  if (m_entries.capacity() == 0) m_entries.reserve(8);
  // Made where it stands: the name's bytes are copied once, into the entry's own room.
  m_entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key.name, key.hash), std::forward_as_tuple());
  m_slots[slot] = static_cast<std::uint32_t>(m_entries.size());
  return {m_entries.end() - 1, true};
}

void HTTPHeaders::Table::PopNewest() {
  std::uint32_t const newest = static_cast<std::uint32_t>(m_entries.size());
  for (std::uint32_t& slot : m_slots) {
    if (slot == newest) slot = 0;
  }
  m_entries.pop_back();
  // Later entries of the same probe run may stand behind the freed slot: the index is made anew.
  Rebuild(m_slots.size());
}

void HTTPHeaders::Table::Rebuild(std::size_t slots) {
  std::vector<std::uint32_t> index(slots, 0);
  m_slots.swap(index);
  std::size_t const mask = m_slots.size() - 1;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    std::size_t slot = SlotOf(m_entries[i].first.hash);
    while (m_slots[slot] != 0) slot = (slot + 1) & mask;
    m_slots[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

void HTTPHeaders::Table::clear() {
  if (m_entries.capacity() > kKeptEntries) {
    // A map that held many names gives that storage back.
    std::vector<value_type>().swap(m_entries);
    std::vector<std::uint32_t>().swap(m_slots);
    return;
  }
  m_entries.clear();
  std::fill(m_slots.begin(), m_slots.end(), 0u);
}

void HTTPHeaders::CheckHeadersSizeLimit(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) const {
  std::uint64_t const size = EstimateHeapSize(*this) + name.SizeInBytes() + value.SizeInBytes();
  if (size > m_headersTotalSizeLimit) {
    throw ExceptionPL("The maximun allowed size for HTTP headers has been reached.");
  }
}

void HTTPHeaders::CheckHeadersSizeLimit(ConstData name, ConstData value) const {
  CheckHeadersSizeLimit(AsText(name), AsText(value));
}

void HTTPHeaders::CheckHeadersSizeLimit(std::string const& text) {
  if (EstimateHeapSize(text) > m_headersTotalSizeLimit) {
    throw ExceptionPL("The maximun allowed size for HTTP headers has been reached.");
  }
}

void HTTPHeaders::OverrideWith(HTTPHeaders const& other) {
  for (auto const& [name, values] : other.m_table) {
    auto const entry = m_table.FindOrAdd(Key{name.text.Ref(), name.hash}).first;
    entry->second = values;
  }
}

HTTPHeaders::ValueList const* HTTPHeaders::Values(UStringRef<UTF8> const& name) const {
  auto const entry = Find(KeyOf(name));
  return entry == m_table.end() ? nullptr : &entry->second;
}

UStringRef<UTF8> HTTPHeaders::ValueOrEmpty(UStringRef<UTF8> const& name) const {
  auto const entry = Find(KeyOf(name));
  return entry == m_table.end() ? UStringRef<UTF8>() : entry->second.front().Ref();
}

UStringRef<UTF8> HTTPHeaders::ValueOrEmpty(StaticHttpFieldName const& name) const {
  auto const entry = Find(KeyOf(name));
  return entry == m_table.end() ? UStringRef<UTF8>() : entry->second.front().Ref();
}

bool HTTPHeaders::contains(UStringRef<UTF8> const& name) const { return Find(KeyOf(name)) != m_table.end(); }

bool HTTPHeaders::contains(StaticHttpFieldName const& name) const { return Find(KeyOf(name)) != m_table.end(); }

bool HTTPHeaders::contains(StaticHttpFieldName const& name, UStringRef<UTF8> const& value,
                           ValueComparison comparison) const {
  auto const entry = Find(KeyOf(name));
  if (entry == m_table.end()) return false;
  UStringRef<UTF8> const first = entry->second.front().Ref();
  if (comparison == ValueComparison::IgnoreCase) return Ascii::EqualIgnoringCase(ConstData(first), ConstData(value));
  return ConstData(first) == ConstData(value);
}

HTTPHeaders::const_iterator HTTPHeaders::find(UStringRef<UTF8> const& name) const {
  return const_iterator(Find(KeyOf(name)), m_table.end());
}

HTTPHeaders::const_iterator HTTPHeaders::find(StaticHttpFieldName const& name) const {
  return const_iterator(Find(KeyOf(name)), m_table.end());
}

HTTPHeaders::const_iterator::const_iterator(Table::const_iterator entry, Table::const_iterator end)
    : m_entry(entry), m_end(end) {
  SetCurrentValue();
}

void HTTPHeaders::const_iterator::SetCurrentValue() {
  m_atEnd = m_entry == m_end;
  m_values = m_atEnd ? nullptr : &m_entry->second;
  m_value = 0;
}

void HTTPHeaders::const_iterator::IncrementHeaderIfNoMoreValues() {
  if (m_value < m_values->size()) return;
  ++m_entry;
  SetCurrentValue();
}

HTTPHeaders::const_iterator& HTTPHeaders::const_iterator::operator++() {
  ++m_value;
  IncrementHeaderIfNoMoreValues();
  return *this;
}

std::uint64_t EstimateHeapSize(HTTPHeaders::Table::value_type const& entry) {
  std::uint64_t size = entry.first.text.SizeInBytes() + entry.second.capacity() * sizeof(CopiedUString<UTF8>);
  for (auto const& value : entry.second) size += value.SizeInBytes();
  return size;
}

std::uint64_t EstimateHeapSize(HTTPHeaders const& headers) {
  auto const& table = headers.Fields();
  std::uint64_t size = 0;
  // An empty table holds no storage of its own.
  if (!table.empty()) {
    size += table.bucket_count() * sizeof(HTTPHeaders::Table::value_type);
  }
  for (auto const& entry : table) size += EstimateHeapSize(entry);
  return size;
}

std::uint64_t EstimateHeapSize(std::string const& text) { return text.capacity(); }

// ---------------------------------------------------------------------------------------------
// Response heads.

namespace {

bool IsLineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

// After "HTTP/" (any case), or null when the text is no status line.
unsigned char const* AfterProtocol(UStringRef<UTF8> const& text) {
  if (text.size() < 5 || !Ascii::EqualIgnoringCase(ConstData(text.begin(), 5), "HTTP/"_cd)) return nullptr;
  return text.begin() + 5;
}

unsigned char const* Skip(unsigned char const* p, unsigned char const* end, ByteSet const& set, bool member) {
  while (p < end && set.Contains(*p) == member) ++p;
  return p;
}

}  // namespace

UStringRef<UTF8> StatusHeader(UStringRef<UTF8> const& text) {
  unsigned char const* p = text.begin();
  while (p < text.end() && !IsLineBreak(*p)) ++p;
  return UStringRef<UTF8>(text.begin(), p);
}

UStringRef<UTF8> NonStatusHeaders(UStringRef<UTF8> const& text) {
  unsigned char const* p = StatusHeader(text).end();
  unsigned char const* const end = text.end();
  if (p >= end) return UStringRef<UTF8>(end, end);
  unsigned char const first = *p++;
  if (p < end && IsLineBreak(*p) && *p != first) ++p;
  return UStringRef<UTF8>(p, end);
}

std::uint32_t ParseStatusCode(UStringRef<UTF8> const& text) {
  unsigned char const* p = AfterProtocol(text);
  if (p == nullptr) throw NoHTTPStatusCode();
  unsigned char const* const end = text.end();
  p = Skip(p, end, Ascii::LinearWhiteSpace(), false);
  p = Skip(p, end, Ascii::LinearWhiteSpace(), true);
  unsigned char const* const digits = p;
  p = Skip(p, end, Ascii::Numeric(), true);
  return ReadAsciiDecimalNumeral(ConstData(digits, p));
}

UStringRef<UTF8> ParseReasonPhrase(UStringRef<UTF8> const& text) {
  unsigned char const* p = AfterProtocol(text);
  if (p == nullptr) return UStringRef<UTF8>();
  unsigned char const* const end = text.end();
  p = Skip(p, end, Ascii::LinearWhiteSpace(), false);
  p = Skip(p, end, Ascii::LinearWhiteSpace(), true);
  p = Skip(p, end, Ascii::Numeric(), true);
  p = Skip(p, end, Ascii::LinearWhiteSpace(), true);
  if (p >= end) return UStringRef<UTF8>();
  unsigned char const* phraseEnd = p;
  while (phraseEnd < end && !IsLineBreak(*phraseEnd)) ++phraseEnd;
  return UStringRef<UTF8>(p, phraseEnd);
}
