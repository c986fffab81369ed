#pragma once
// The in-memory form of a JSON document: reference-counted nodes that are never changed once
// built, so a sub-tree can be handed out and kept alive on its own. Objects keep their pairs
// sorted by the bytes of the key, and every walk over an object (writing, equality, key
// iteration) visits them in that order, never in document order.

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/SharingPtr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

class JSONVisitor;
class JSONString;
class JSONInteger;
class JSONUnsignedInteger;
class JSONFloat;
class JSONBool;
class JSONNull;
class JSONObject;
class JSONArray;

// The text of a key or a string in the tree: fixed once made, and mostly short, so up to
// kInlineBytes bytes live inside the 32-byte object and only longer texts take a heap block.
// A tree holds one of these per key and per string, so their size is most of a tree's memory.
class JSONText {
 public:
  static constexpr std::uint64_t kInlineBytes = 24;

  JSONText() noexcept : m_size(0) {}
  explicit JSONText(UStringRef<UTF8> const& text) : m_size(text.size()) {
    unsigned char* const to = m_size <= kInlineBytes ? m_inline : (m_heap = new unsigned char[m_size]);
    if (m_size != 0) std::memcpy(to, text.begin(), m_size);
  }
  JSONText(JSONText const& other) : JSONText(other.Ref()) {}
  JSONText(JSONText&& other) noexcept : m_size(other.m_size) {
    std::memcpy(m_inline, other.m_inline, sizeof m_inline);
    other.m_size = 0;
  }
  JSONText& operator=(JSONText const& other) {
    if (this != &other) *this = JSONText(other);
    return *this;
  }
  JSONText& operator=(JSONText&& other) noexcept {
    if (this != &other) {
      Free();
      m_size = other.m_size;
      std::memcpy(m_inline, other.m_inline, sizeof m_inline);
      other.m_size = 0;
    }
    return *this;
  }
  ~JSONText() { Free(); }

  UStringRef<UTF8> Ref() const {
    unsigned char const* const begin = m_size <= kInlineBytes ? m_inline : m_heap;
    return UStringRef<UTF8>(begin, begin + m_size);
  }
  operator UStringRef<UTF8>() const { return Ref(); }  // NOLINT: every text is a view of itself
  std::uint64_t size() const { return m_size; }

 private:
  void Free() noexcept {
    if (m_size > kInlineBytes) delete[] m_heap;
  }

  std::uint64_t m_size;
  union {
    unsigned char m_inline[kInlineBytes];
    unsigned char* m_heap;
  };
};

class JSONValue {
 public:
  JSONValue() = default;
  JSONValue(JSONValue const&) = delete;
  JSONValue& operator=(JSONValue const&) = delete;
  virtual ~JSONValue() = default;

  virtual void Accept(JSONVisitor& visitor) const = 0;
  virtual bool IsNull() const { return false; }
  virtual bool IsObject() const { return false; }
  virtual bool IsArray() const { return false; }
  // Only an array takes values and only an object takes pairs; the others throw.
  virtual void AddValue(SharingPtr<JSONValue> value);
  virtual void AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value);
};

class JSONVisitor {
 public:
  virtual ~JSONVisitor() = default;
  virtual void Visit(JSONString const& value) = 0;
  virtual void Visit(JSONInteger const& value) = 0;
  virtual void Visit(JSONUnsignedInteger const& value) = 0;
  virtual void Visit(JSONFloat const& value) = 0;
  virtual void Visit(JSONBool const& value) = 0;
  virtual void Visit(JSONNull const& value) = 0;
  virtual void Visit(JSONArray const& value) = 0;
  virtual void Visit(JSONObject const& value) = 0;
};

class JSONString : public JSONValue {
 public:
  explicit JSONString(UStringRef<UTF8> const& text) : m_text(text) {}
  explicit JSONString(CopiedUString<UTF8> const& text) : m_text(text.Ref()) {}
  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  UStringRef<UTF8> Text() const { return m_text.Ref(); }

 private:
  JSONText m_text;
};

class JSONInteger : public JSONValue {
 public:
  explicit JSONInteger(long long value) : m_value(value) {}
  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  long long Value() const { return m_value; }

 private:
  long long m_value;
};

// Only whole numbers above the signed 64-bit range are parsed into this kind.
class JSONUnsignedInteger : public JSONValue {
 public:
  explicit JSONUnsignedInteger(unsigned long long value) : m_value(value) {}
  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  unsigned long long Value() const { return m_value; }

 private:
  unsigned long long m_value;
};

class JSONFloat : public JSONValue {
 public:
  explicit JSONFloat(long double value) : m_value(value) {}
  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  long double Value() const { return m_value; }

 private:
  long double m_value;
};

class JSONBool : public JSONValue {
 public:
  explicit JSONBool(bool value) : m_value(value) {}
  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  bool Value() const { return m_value; }

 private:
  bool m_value;
};

class JSONNull : public JSONValue {
 public:
  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  bool IsNull() const override { return true; }
};

// Unsigned byte-wise order, a proper prefix first; transparent so lookups need no copy.
struct JSONKeyLess {
  using is_transparent = void;
  bool operator()(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) const;
};

class JSONObject : public JSONValue {
 public:
  using Pair = std::pair<JSONText, SharingPtr<JSONValue>>;
  // Sorted by key, each key once. One block for all the pairs of an object rather than a node
  // per pair: most objects are small, and their allocations were most of the cost of a tree.
  using Pairs = std::vector<Pair>;

  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  bool IsObject() const override { return true; }
  // A key already present has its value replaced: the last duplicate of a document wins. A key
  // that comes out of order moves the pairs after it, so text from outside, whose keys may come
  // in any order, is made into objects with TakePairs.
  void AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) override;
  void AddPair(JSONText key, SharingPtr<JSONValue> value);
  // All the pairs at once, in the order they came (moved from): the same object as adding them
  // one by one, in one allocation and one sort. Replaces the pairs held.
  void TakePairs(Pair* begin, Pair* end);

  Pairs const& GetPairs() const { return m_pairs; }
  std::uint64_t Count() const { return m_pairs.size(); }
  // The value under the key, or an empty pointer.
  SharingPtr<JSONValue> Find(UStringRef<UTF8> const& key) const;

 private:
  Pairs m_pairs;
};

class JSONArray : public JSONValue {
 public:
  void Accept(JSONVisitor& visitor) const override { visitor.Visit(*this); }
  bool IsArray() const override { return true; }
  // Room for a few elements at the first: short arrays are common, and growing one element at a
  // time would allocate at 1, 2 and 4.
  void AddValue(SharingPtr<JSONValue> value) override {
    if (m_elements.capacity() == 0) m_elements.reserve(4);
    m_elements.push_back(std::move(value));
  }

  std::vector<SharingPtr<JSONValue>> const& Elements() const { return m_elements; }
  std::uint64_t Count() const { return m_elements.size(); }
  SharingPtr<JSONValue> const& operator[](std::uint64_t index) const { return m_elements[index]; }

 private:
  std::vector<SharingPtr<JSONValue>> m_elements;
};

// ---------------------------------------------------------------------------------------------
// Failures.

// A node of another kind than the caller needs. The word names the kind expected ("object",
// "array", "string", "bool", "number") and may be empty.
class JSONTypeMismatch : public DebuggableException {
 public:
  explicit JSONTypeMismatch(UStringRef<UTF8> const& expected = UStringRef<UTF8>()) : m_expected(expected) {}
  UStringRef<UTF8> Expected() const { return m_expected.Ref(); }
  // The text callers report.
  virtual CopiedUString<UTF8> GetMessage() const;

 protected:
  CopiedUString<UTF8> m_expected;
};

// An array, or one of its elements, of the wrong kind.
class JSONArrayElementTypeMismatch : public JSONTypeMismatch {
 public:
  using JSONTypeMismatch::JSONTypeMismatch;
  CopiedUString<UTF8> GetMessage() const override;
};

// An object member of the wrong kind, named by its key.
class JSONValueFieldTypeMismatch : public JSONTypeMismatch {
 public:
  JSONValueFieldTypeMismatch(UStringRef<UTF8> const& expected, UStringRef<UTF8> const& key)
      : JSONTypeMismatch(expected), m_key(key) {}
  UStringRef<UTF8> Key() const { return m_key.Ref(); }
  CopiedUString<UTF8> GetMessage() const override;

 private:
  CopiedUString<UTF8> m_key;
};

// A required member is missing.
class NoSuchJSONValue : public DebuggableException {
 public:
  explicit NoSuchJSONValue(UStringRef<UTF8> const& key) : m_key(key) {}
  UStringRef<UTF8> Key() const { return m_key.Ref(); }

 private:
  CopiedUString<UTF8> m_key;
};

// ---------------------------------------------------------------------------------------------
// Access, copies and comparison.

struct JSONValueGet {
  // The node as class T, or JSONTypeMismatch naming the kind T stands for.
  template <typename T>
  static T const& Get(JSONValue const& value);
};

template <>
JSONObject const& JSONValueGet::Get<JSONObject>(JSONValue const& value);
template <>
JSONArray const& JSONValueGet::Get<JSONArray>(JSONValue const& value);
template <>
JSONString const& JSONValueGet::Get<JSONString>(JSONValue const& value);
template <>
JSONBool const& JSONValueGet::Get<JSONBool>(JSONValue const& value);
template <>
JSONInteger const& JSONValueGet::Get<JSONInteger>(JSONValue const& value);

// A deep copy sharing no node with the source; an empty pointer gives an empty pointer.
SharingPtr<JSONValue> CloneJSONValue(SharingPtr<JSONValue> const& value);

// For the writers of trees, which meet a node of a class they do not know.
[[noreturn]] void ThrowUnknownJSONType();

// Deep equality: kinds never mix (a signed 5 is not an unsigned 5, 1 is not 1.0), a NaN equals
// nothing, and two empty pointers are equal.
bool operator==(SharingPtr<JSONValue> const& a, SharingPtr<JSONValue> const& b);
bool operator==(JSONObject const& a, JSONObject const& b);
bool operator==(JSONArray const& a, JSONArray const& b);
bool operator==(JSONString const& a, JSONString const& b);
