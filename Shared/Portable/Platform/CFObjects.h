#pragma once
// The property-list value layer: reference-counted, immutable values (strings, numbers,
// booleans, dates, data, arrays, dictionaries) and the few other counted objects the platform
// layer hands around (URLs, bundles, error descriptions, directory-service objects).
//
// A reference is a pointer to a const object; whoever made or retained it releases it once.
// Callers normally hold references in the owners of Platform/CFOwners.h. Values never change
// after they are made, so they may be shared between threads once made; the count is atomic.

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

enum class CFKind : std::uint8_t {
  String,
  Number,
  Boolean,
  Date,
  Data,
  Array,
  Dictionary,
  URL,
  Bundle,
  Error,
  ODSession,
  ODNode,
  ODQuery,
  ODRecord,
};

// The kind as a person reads it in a message: "a string", "a dictionary", ...
char const* DescribeCFKind(CFKind kind);

class CFObject {
 public:
  CFObject(CFObject const&) = delete;
  CFObject& operator=(CFObject const&) = delete;

  CFKind Kind() const { return m_kind; }

 protected:
  explicit CFObject(CFKind kind) : m_kind(kind) {}
  virtual ~CFObject() = default;

 private:
  friend void CFRelease(CFObject const* object) noexcept;
  friend CFObject const* CFRetain(CFObject const* object) noexcept;

  CFKind const m_kind;
  mutable std::atomic<std::uint64_t> m_references{1};
};

using CFTypeRef = CFObject const*;

// Adds one reference and returns the object; null stays null.
CFTypeRef CFRetain(CFTypeRef object) noexcept;
// Drops one reference; the last one frees the object. Null is ignored.
void CFRelease(CFTypeRef object) noexcept;
// Deep equality of two values: same kind and same content (null equals only null).
bool CFEqual(CFTypeRef a, CFTypeRef b);

// Text, always held as well-formed UTF-8.
class CFStringObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::String;
  explicit CFStringObject(std::string utf8) : CFObject(kKind), m_text(std::move(utf8)) {}
  std::string const& Text() const { return m_text; }

 private:
  std::string const m_text;
};

// A signed 64-bit integer or a double, as property lists distinguish them. Property lists also
// hold unsigned 64-bit integers, so an integer above the signed range, up to 2^64 - 1, is a
// number too; it is the only one that IsUnsigned tells.
class CFNumberObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Number;
  // Picks the unsigned constructor by name, so that no literal reaches it by chance.
  struct FromUnsigned {};

  explicit CFNumberObject(std::int64_t value) : CFObject(kKind), m_form(Form::Integer), m_integer(value) {}
  explicit CFNumberObject(double value) : CFObject(kKind), m_form(Form::Real), m_real(value) {}
  // A value the signed range holds is an ordinary integer.
  CFNumberObject(FromUnsigned, std::uint64_t value)
      : CFObject(kKind),
        m_form(value > std::uint64_t(INT64_MAX) ? Form::Unsigned : Form::Integer),
        m_integer(std::bit_cast<std::int64_t>(value)) {}
  bool IsReal() const { return m_form == Form::Real; }
  // An integer above the signed 64-bit range, which only Unsigned gives exactly.
  bool IsUnsigned() const { return m_form == Form::Unsigned; }
  std::uint64_t Unsigned() const { return std::bit_cast<std::uint64_t>(m_integer); }
  // A real is cut toward zero and held to the range, as is an integer above it; NaN gives 0.
  std::int64_t Integer() const;
  // The nearest double for an integer that no double holds.
  double Real() const;

 private:
  enum class Form : std::uint8_t { Integer, Unsigned, Real };
  Form const m_form;
  // One of the two, as m_form tells (an unsigned value keeps its bits in m_integer): a number
  // is a block of its own, and many are made.
  union {
    std::int64_t const m_integer;
    double const m_real;
  };
};

class CFBooleanObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Boolean;
  explicit CFBooleanObject(bool value) : CFObject(kKind), m_value(value) {}
  bool Value() const { return m_value; }

 private:
  bool const m_value;
};

// Seconds since 2001-01-01 00:00:00 UTC.
class CFDateObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Date;
  explicit CFDateObject(double absoluteTime) : CFObject(kKind), m_time(absoluteTime) {}
  double AbsoluteTime() const { return m_time; }

 private:
  double const m_time;
};

class CFDataObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Data;
  explicit CFDataObject(std::vector<unsigned char> bytes) : CFObject(kKind), m_bytes(std::move(bytes)) {}
  std::vector<unsigned char> const& Bytes() const { return m_bytes; }

 private:
  std::vector<unsigned char> const m_bytes;
};

// Holds one reference to each element.
class CFArrayObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Array;
  // Takes over one reference to each element.
  explicit CFArrayObject(std::vector<CFTypeRef> elements)
      : CFObject(kKind), m_elements(std::move(elements)) {}
  ~CFArrayObject() override;
  std::vector<CFTypeRef> const& Elements() const { return m_elements; }

 private:
  std::vector<CFTypeRef> const m_elements;
};

class CFDictionaryObject;
class CFURLObject;
class CFBundleObject;
class CFErrorObject;

using CFStringRef = CFStringObject const*;
using CFNumberRef = CFNumberObject const*;
using CFBooleanRef = CFBooleanObject const*;
using CFDateRef = CFDateObject const*;
using CFDataRef = CFDataObject const*;
using CFArrayRef = CFArrayObject const*;
using CFDictionaryRef = CFDictionaryObject const*;
using CFURLRef = CFURLObject const*;
using CFBundleRef = CFBundleObject const*;
using CFErrorRef = CFErrorObject const*;

// One pair of a dictionary: its key and its value.
struct CFDictionaryEntry {
  CFStringRef key;
  CFTypeRef value;
};

// A dictionary's pairs in the order of their keys' UTF-8 bytes, no two keys equal. Read as a
// map's pairs are: each item's `first` is the key's text and its `second` the pair. The pairs
// lie in one array, and the text is the key's own, so a dictionary costs one block whatever
// its keys.
class CFDictionaryItems {
 public:
  using Entry = CFDictionaryEntry;
  struct Item {
    std::string const& first;
    Entry const& second;
  };

  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = Item;
    using reference = Item;
    using difference_type = std::ptrdiff_t;
    // `->first` reaches the item, which is made on the spot.
    struct pointer {
      Item item;
      Item const* operator->() const { return &item; }
    };

    const_iterator() = default;
    explicit const_iterator(Entry const* at) : m_at(at) {}
    Item operator*() const { return Item{m_at->key->Text(), *m_at}; }
    pointer operator->() const { return pointer{**this}; }
    const_iterator& operator++() {
      ++m_at;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator const before = *this;
      ++m_at;
      return before;
    }
    bool operator==(const_iterator const&) const = default;

   private:
    Entry const* m_at = nullptr;
  };
  using iterator = const_iterator;

  CFDictionaryItems() = default;
  // The pairs must already be in order, no two keys equal (CFDictionaryObject::Arrange).
  explicit CFDictionaryItems(std::vector<Entry> pairs) : m_pairs(std::move(pairs)) {}

  std::size_t size() const { return m_pairs.size(); }
  bool empty() const { return m_pairs.empty(); }
  const_iterator begin() const { return const_iterator(m_pairs.data()); }
  const_iterator end() const { return const_iterator(m_pairs.data() + m_pairs.size()); }
  // The item of the key, or end().
  const_iterator find(std::string_view key) const;
  // The pairs themselves, for walks that need no key text.
  std::vector<Entry> const& Pairs() const { return m_pairs; }

 private:
  std::vector<Entry> m_pairs;
};

// String keys to values, ordered by the keys' UTF-8 bytes. Holds one reference to each key
// and each value.
class CFDictionaryObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Dictionary;
  using Entry = CFDictionaryEntry;
  // Pairs gathered by key text, for makers that look keys up while they gather.
  using Entries = std::map<std::string, Entry, std::less<>>;

  // Puts pairs gathered in any order in key order. Of equal keys the later pair stays; the
  // earlier ones are moved to the end of `displaced`, and their references pass with them. On
  // failure (memory for `displaced`) every pair is still in `pairs`.
  static void Arrange(std::vector<Entry>& pairs, std::vector<Entry>& displaced);

  // Takes over one reference to each key and value.
  explicit CFDictionaryObject(Entries entries);
  // Takes over one reference to each key and value of pairs put in order by Arrange.
  explicit CFDictionaryObject(std::vector<Entry> arranged) : CFObject(kKind), m_items(std::move(arranged)) {}
  ~CFDictionaryObject() override;
  CFDictionaryItems const& Items() const { return m_items; }
  // The value of the key, not retained; null when the key is absent.
  CFTypeRef Find(std::string_view key) const;

 private:
  CFDictionaryItems const m_items;
};

// A URL's text; a "file" URL also keeps its file-system path.
class CFURLObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::URL;
  // Takes over the reference to the text.
  CFURLObject(CFStringRef text, std::string path, bool isFile)
      : CFObject(kKind), m_text(text), m_path(std::move(path)), m_isFile(isFile) {}
  ~CFURLObject() override;
  CFStringRef Text() const { return m_text; }
  bool IsFile() const { return m_isFile; }
  // The decoded path of a file URL, with a trailing "/" for a folder.
  std::string const& Path() const { return m_path; }

 private:
  CFStringRef const m_text;
  std::string const m_path;
  bool const m_isFile;
};

// A folder read as a bundle: its information comes from "Contents/Info.plist" when asked for.
class CFBundleObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Bundle;
  // Takes over the reference to the URL.
  explicit CFBundleObject(CFURLRef url) : CFObject(kKind), m_url(url) {}
  ~CFBundleObject() override;
  CFURLRef URL() const { return m_url; }

 private:
  CFURLRef const m_url;
};

// An error reported by a parser: its description.
class CFErrorObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::Error;
  // Takes over the reference to the description.
  explicit CFErrorObject(CFStringRef description) : CFObject(kKind), m_description(description) {}
  ~CFErrorObject() override;
  CFStringRef Description() const { return m_description; }

 private:
  CFStringRef const m_description;
};

// The directory-service objects are made by the directory layer, which derives its objects
// from these.
class ODSessionObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::ODSession;

 protected:
  ODSessionObject() : CFObject(kKind) {}
};
class ODNodeObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::ODNode;

 protected:
  ODNodeObject() : CFObject(kKind) {}
};
class ODQueryObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::ODQuery;

 protected:
  ODQueryObject() : CFObject(kKind) {}
};
class ODRecordObject : public CFObject {
 public:
  static constexpr CFKind kKind = CFKind::ODRecord;

 protected:
  ODRecordObject() : CFObject(kKind) {}
};

using ODSessionRef = ODSessionObject const*;
using ODNodeRef = ODNodeObject const*;
using ODQueryRef = ODQueryObject const*;
using ODRecordRef = ODRecordObject const*;
