#pragma once
// HTTPHeaders: the header fields of one request or response, a multi-valued map from field name
// to that field's values in the order added. Names compare without regard to ASCII case; a name
// is kept in the letter case it was first added in. Values are bytes taken as UTF-8 text and
// are neither trimmed nor checked here.
//
// Distinct names are visited in the order they were first added (the table keeps its entries in
// that order); the values of one name are visited together and in the order added.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

// A text that is not a status line ("HTTP/" and a version, a code, a phrase).
class NoHTTPStatusCode : public DebuggableException {};

class HTTPHeaders {
 public:
  // The hash of a name over its bytes mapped to lower case, so that "Host" and "host" meet.
  struct HTTPFieldHasher {
    // One byte into the state: its lower-case form, the golden-ratio constant and two shifts.
    static constexpr std::uint64_t Step(std::uint64_t h, unsigned char byte) {
      return StepLower(h, (byte >= 'A' && byte <= 'Z') ? byte + 32u : byte);
    }
    // The same step for a byte already in lower case.
    static constexpr std::uint64_t StepLower(std::uint64_t h, std::uint64_t lower) {
      return h ^ (lower + 2654435769u + (h << 6) + (h >> 2));
    }
    static constexpr std::uint64_t Hash(unsigned char const* begin, unsigned char const* end) {
      std::uint64_t h = 0;
      for (unsigned char const* p = begin; p < end; ++p) h = Step(h, *p);
      return h;
    }
    static constexpr std::uint64_t Hash(std::string_view text) {
      std::uint64_t h = 0;
      for (char c : text) h = Step(h, static_cast<unsigned char>(c));
      return h;
    }
  };

  struct HTTPFieldEqual {
    bool operator()(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) const;
  };

  // A field name known when the program is built, hashed once.
  struct StaticHttpFieldName {
    constexpr explicit StaticHttpFieldName(std::string_view name) : text(name), hash(HTTPFieldHasher::Hash(name)) {}
    UStringRef<UTF8> Text() const { return UTF8Ref(text); }
    std::string_view text;
    std::uint64_t hash;
  };

  static StaticHttpFieldName const ContentLength;
  static StaticHttpFieldName const ContentType;
  static StaticHttpFieldName const CacheControl;
  static StaticHttpFieldName const Host;
  static StaticHttpFieldName const Connection;
  static StaticHttpFieldName const UserAgent;
  static StaticHttpFieldName const Range;
  static StaticHttpFieldName const TransferEncoding;
  static StaticHttpFieldName const XContentTypeOptions;
  static StaticHttpFieldName const XFrameOptions;
  static StaticHttpFieldName const Pragma;
  static StaticHttpFieldName const Expires;

  // The largest estimated size of one map, in bytes; nothing in the system changes it.
  static inline std::uint32_t m_headersTotalSizeLimit = 4294967295u;

  enum class ValueComparison { Exact = 0, IgnoreCase = 1 };

  using ValueList = boost::container::small_vector<CopiedUString<UTF8>, 1>;

  // A name as the table keeps it: in the letter case first added, with its hash.
  struct FieldName {
    FieldName() = default;
    FieldName(UStringRef<UTF8> const& name, std::uint64_t nameHash) : text(name), hash(nameHash) {}
    CopiedUString<UTF8> text;
    std::uint64_t hash = 0;
  };

 private:
  // A name together with its hash, so that no name is hashed twice.
  struct Key {
    UStringRef<UTF8> name;
    std::uint64_t hash;
  };

 public:
  // The table: a flat map. The entries stand in one array in the order their names were first
  // added; an index of open-addressed slots (a power of two of them, at least twice the
  // entries, each an entry's position plus one, 0 when free) finds them by the names' hashes,
  // mixed once more. Emptied, it keeps both arrays up to kKeptEntries entries, so that a map
  // refilled for every request of a connection allocates nothing once warmed.
  class Table {
   public:
    using value_type = std::pair<FieldName, ValueList>;
    using iterator = std::vector<value_type>::iterator;
    using const_iterator = std::vector<value_type>::const_iterator;
    static constexpr std::size_t kKeptEntries = 32;

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    // The entries the table has room for without growing.
    std::size_t bucket_count() const { return m_entries.capacity(); }
    const_iterator find(Key const& key) const;
    iterator find(Key const& key) {
      return m_entries.begin() + (static_cast<Table const&>(*this).find(key) - m_entries.cbegin());
    }
    // The entry of the name, or a new one with a copy of the name and no value (made true).
    std::pair<iterator, bool> FindOrAdd(Key const& key);
    // Takes back the entry the last FindOrAdd made.
    void PopNewest();
    void clear();

   private:
    std::size_t SlotOf(std::uint64_t hash) const;
    void Rebuild(std::size_t slots);

    std::vector<value_type> m_entries;
    std::vector<std::uint32_t> m_slots;
  };

  // Every (name, value) pair: all values of one name, then the next name's.
  class const_iterator {
   public:
    const_iterator() = default;
    UStringRef<UTF8> Name() const { return m_entry->first.text.Ref(); }
    UStringRef<UTF8> Value() const { return (*m_values)[m_value].Ref(); }
    const_iterator& operator++();
    // Iterators compare by the entry they stand on.
    friend bool operator==(const_iterator const& a, const_iterator const& b) {
      return a.m_atEnd == b.m_atEnd && (a.m_atEnd || a.m_entry == b.m_entry);
    }

   private:
    friend class HTTPHeaders;
    const_iterator(Table::const_iterator entry, Table::const_iterator end);
    void SetCurrentValue();
    void IncrementHeaderIfNoMoreValues();

    Table::const_iterator m_entry{};
    Table::const_iterator m_end{};
    ValueList const* m_values = nullptr;
    std::size_t m_value = 0;
    bool m_atEnd = true;
  };

  HTTPHeaders() = default;
  // Header lines up to the first empty line, each added with Add; a malformed line throws a
  // boost::system::system_error of the request-parse category.
  explicit HTTPHeaders(UStringRef<UTF8> const& text);
  // Alternating names and values.
  template <typename... Rest>
  HTTPHeaders(StaticHttpFieldName const& name, UStringRef<UTF8> const& value, Rest const&... rest) {
    AddPairs(name, value, rest...);
  }

  // Checked against the size limit, then added.
  void Add(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
  void Add(ConstData name, ConstData value);
  void Add(StaticHttpFieldName const& name, UStringRef<UTF8> const& value);
  void AddUnchecked(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);
  void AddUnchecked(ConstData name, ConstData value);
  void AddUnchecked(StaticHttpFieldName const& name, UStringRef<UTF8> const& value);
  // For a parser that hashed the name as it read it; the hash must be HTTPFieldHasher's.
  void AddUnchecked(ConstData name, std::uint64_t nameHash, ConstData value);
  // Throws ExceptionPL when the pair would take the map's estimated size past the limit.
  void CheckHeadersSizeLimit(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) const;
  void CheckHeadersSizeLimit(ConstData name, ConstData value) const;
  static void CheckHeadersSizeLimit(std::string const& text);

  // Each field of the other map replaces this map's values of the same name (or is added in the
  // other map's letter case); fields only this map holds keep their values.
  void OverrideWith(HTTPHeaders const& other);

  // The first value, or the empty text; valid while the map is unchanged.
  UStringRef<UTF8> ValueOrEmpty(UStringRef<UTF8> const& name) const;
  UStringRef<UTF8> ValueOrEmpty(StaticHttpFieldName const& name) const;
  bool contains(UStringRef<UTF8> const& name) const;
  bool contains(StaticHttpFieldName const& name) const;
  // Whether the field's FIRST value equals the text; later values are not looked at.
  bool contains(StaticHttpFieldName const& name, UStringRef<UTF8> const& value, ValueComparison comparison) const;
  // The values of a field, or null.
  ValueList const* Values(UStringRef<UTF8> const& name) const;

  const_iterator find(UStringRef<UTF8> const& name) const;
  const_iterator find(StaticHttpFieldName const& name) const;
  const_iterator begin() const { return const_iterator(m_table.begin(), m_table.end()); }
  const_iterator end() const { return const_iterator(m_table.end(), m_table.end()); }

  bool empty() const { return m_table.empty(); }
  // The number of distinct names.
  std::size_t size() const { return m_table.size(); }
  // Empties the map; its storage is kept for the next fields (Table).
  void clear() { m_table.clear(); }
  Table const& Fields() const { return m_table; }

 private:
  template <typename... Rest>
  void AddPairs(StaticHttpFieldName const& name, UStringRef<UTF8> const& value, Rest const&... rest) {
    Add(name, value);
    if constexpr (sizeof...(rest) > 0) AddPairs(rest...);
  }
  void AddUnchecked(Key const& key, UStringRef<UTF8> const& value);
  Table::const_iterator Find(Key const& key) const { return m_table.find(key); }
  static Key KeyOf(UStringRef<UTF8> const& name) {
    return Key{name, HTTPFieldHasher::Hash(name.begin(), name.end())};
  }
  static Key KeyOf(StaticHttpFieldName const& name) { return Key{name.Text(), name.hash}; }

  Table m_table;
};

// Estimated heap bytes: of a map (its table and every entry), of one entry (name, value list
// and values) and of a byte string.
std::uint64_t EstimateHeapSize(HTTPHeaders const& headers);
std::uint64_t EstimateHeapSize(HTTPHeaders::Table::value_type const& entry);
std::uint64_t EstimateHeapSize(std::string const& text);

// Over the text of a response head: the status line; what follows it; the status code (throws
// NoHTTPStatusCode, or the numeral reader's error); the reason phrase (empty when the text is
// no status line).
UStringRef<UTF8> StatusHeader(UStringRef<UTF8> const& text);
UStringRef<UTF8> NonStatusHeaders(UStringRef<UTF8> const& text);
std::uint32_t ParseStatusCode(UStringRef<UTF8> const& text);
UStringRef<UTF8> ParseReasonPhrase(UStringRef<UTF8> const& text);
