#pragma once
// A two-way mapping between program records and JSON, written once per record type. A record
// writes one template body listing its members in order; JSONSerializeTraits gives, for a
// target and a record type, the reference the body takes (const for the writer), so the same
// body writes through a JSONWriter and reads from a value tree:
//
//   template <typename Target>
//   void SerializeEntry(Target& target, typename JSONSerializeTraits<Target, Entry>::Reference e) {
//     BeginObject(target);
//     JSONMember(target, UTF8Ref("name"), e.name, true);
//     JSONMember(target, UTF8Ref("size"), e.size, false);
//     EndObject(target);
//   }
//   void JSONSerialize(JSONWriter& w, Entry const& e) { SerializeEntry(w, e); }
//   void JSONSerialize(SharingPtr<JSONValue> const& v, Entry& e) { SerializeEntry(v, e); }
//
// Reading rewraps a wrongly typed member at any depth into one JSONValueFieldTypeMismatch that
// names the innermost member, which is what callers report.

#include <limits>
#include <set>
#include <type_traits>
#include <vector>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Calendar.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/LocalCodePage.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONValue.h"
#include "Formats/JSON/JSONWriter.h"
#include "Network/URL/URL.h"
#include "Strings/LocalEncoding.h"
#include "Strings/SharedUString.h"

template <typename Target, typename T>
struct JSONSerializeTraits;
template <typename T>
struct JSONSerializeTraits<JSONWriter, T> {
  using Reference = T const&;
};
template <typename T>
struct JSONSerializeTraits<SharingPtr<JSONValue> const, T> {
  using Reference = T&;
};

// ---------------------------------------------------------------------------------------------
// Structure.

inline void BeginObject(JSONWriter& writer) { writer.BeginObject(); }
inline void EndObject(JSONWriter& writer) { writer.EndObject(); }
void BeginObject(SharingPtr<JSONValue> const& node);
inline void EndObject(SharingPtr<JSONValue> const&) {}

// The node as class T, or JSONTypeMismatch with T's word; an empty pointer is no node of any
// kind.
template <typename T>
T const& JSONNodeAs(SharingPtr<JSONValue> const& node) {
  static JSONNull const nothing;
  return JSONValueGet::Get<T>(node ? *node : static_cast<JSONValue const&>(nothing));
}

// ---------------------------------------------------------------------------------------------
// Leaf types, writing direction.

inline void JSONSerialize(JSONWriter& writer, bool value) { writer.WriteBool(value); }
inline void JSONSerialize(JSONWriter& writer, long double value) { writer.WriteFloatingPoint(value, 0.001L); }
inline void JSONSerialize(JSONWriter& writer, UStringRef<UTF8> const& text) { writer.WriteString(text); }
inline void JSONSerialize(JSONWriter& writer, AutoUString<UTF8> const& text) {
  writer.WriteString(text.Ref());
}
inline void JSONSerialize(JSONWriter& writer, CopiedUString<UTF8> const& text) {
  writer.WriteString(text.Ref());
}
inline void JSONSerialize(JSONWriter& writer, SharedUString<UTF8> const& text) {
  writer.WriteString(text.Ref());
}
void JSONSerialize(JSONWriter& writer, AutoUString<Local8Bit> const& text);
void JSONSerialize(JSONWriter& writer, FileLocation const& location);
inline void JSONSerialize(JSONWriter& writer, URL const& url) { writer.WriteString(url.UText()); }
inline void JSONSerialize(JSONWriter& writer, unsigned int value) { writer.WriteInteger(value); }
inline void JSONSerialize(JSONWriter& writer, Instant instant) {
  writer.WriteInteger(instant.Microseconds());
}
void JSONSerialize(JSONWriter& writer, TimeObject const& time);
// Dates and intervals are written and read in the XML Schema forms ("2000-01-31",
// "-P1DT2H3M4.5S"), so what is written reads back as the same value.
void JSONSerialize(JSONWriter& writer, TimeOfDay const& time);
void JSONSerialize(JSONWriter& writer, DateRecord const& date);
void JSONSerialize(JSONWriter& writer, TimeInterval interval);
void JSONSerialize(JSONWriter& writer, NullOr<CopiedUString<UTF8>> const& text);

template <typename T>
void JSONSerializeElements(JSONWriter& writer, T const& container) {
  writer.BeginArray();
  for (auto const& element : container) JSONSerialize(writer, element);
  writer.EndArray();
}
template <typename T>
void JSONSerialize(JSONWriter& writer, std::vector<T> const& container) {
  JSONSerializeElements(writer, container);
}
template <typename T, typename L>
void JSONSerialize(JSONWriter& writer, std::set<T, L> const& container) {
  JSONSerializeElements(writer, container);
}

// ---------------------------------------------------------------------------------------------
// Leaf types, reading direction. A node of the wrong kind throws JSONTypeMismatch with the word
// of the kind required; the member and container readers below rewrap it.

void JSONSerialize(SharingPtr<JSONValue> const& node, bool& value);
void JSONSerialize(SharingPtr<JSONValue> const& node, AutoUString<UTF8>& text);
void JSONSerialize(SharingPtr<JSONValue> const& node, CopiedUString<UTF8>& text);
void JSONSerialize(SharingPtr<JSONValue> const& node, SharedUString<UTF8>& text);
void JSONSerialize(SharingPtr<JSONValue> const& node, AutoUString<Local8Bit>& text);
void JSONSerialize(SharingPtr<JSONValue> const& node, FileLocation& location);
void JSONSerialize(SharingPtr<JSONValue> const& node, URL& url);
void JSONSerialize(SharingPtr<JSONValue> const& node, Instant& instant);
void JSONSerialize(SharingPtr<JSONValue> const& node, TimeObject& time);
void JSONSerialize(SharingPtr<JSONValue> const& node, TimeOfDay& time);
void JSONSerialize(SharingPtr<JSONValue> const& node, DateRecord& date);
void JSONSerialize(SharingPtr<JSONValue> const& node, TimeInterval& interval);
void JSONSerialize(SharingPtr<JSONValue> const& node, NullOr<CopiedUString<UTF8>>& text);

// A JSONInteger whose value fits T; NumeralTooLarge otherwise.
template <typename T>
void JSONLoadInteger(SharingPtr<JSONValue> const& node, T& value) {
  static_assert(std::is_integral_v<T>);
  long long const v = JSONNodeAs<JSONInteger>(node).Value();
  if constexpr (std::is_unsigned_v<T>) {
    if (v < 0 || static_cast<unsigned long long>(v) > std::numeric_limits<T>::max()) throw NumeralTooLarge();
  } else {
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) throw NumeralTooLarge();
  }
  value = static_cast<T>(v);
}
inline void JSONSerialize(SharingPtr<JSONValue> const& node, unsigned int& value) {
  JSONLoadInteger(node, value);
}

template <typename C>
void JSONAddElement(std::vector<C>& container, C&& element) {
  container.push_back(std::move(element));
}
template <typename C, typename L>
void JSONAddElement(std::set<C, L>& container, C&& element) {
  container.insert(std::move(element));  // an equal element already present wins
}

// Adds every element of the array to the container, after what it already holds.
template <typename Container>
void JSONLoadContainer(SharingPtr<JSONValue> const& node, Container& container) {
  auto const* array = dynamic_cast<JSONArray const*>(node.get());
  if (array == nullptr) throw JSONArrayElementTypeMismatch(UTF8Ref("array"));
  for (auto const& elementNode : array->Elements()) {
    typename Container::value_type element{};
    try {
      JSONSerialize(elementNode, element);
    } catch (JSONValueFieldTypeMismatch const&) {
      throw;
    } catch (JSONArrayElementTypeMismatch const&) {
      throw;
    } catch (JSONTypeMismatch const& e) {
      throw JSONArrayElementTypeMismatch(e.Expected());
    }
    JSONAddElement(container, std::move(element));
  }
}
template <typename T>
void JSONSerialize(SharingPtr<JSONValue> const& node, std::vector<T>& container) {
  JSONLoadContainer(node, container);
}
template <typename T, typename L>
void JSONSerialize(SharingPtr<JSONValue> const& node, std::set<T, L>& container) {
  JSONLoadContainer(node, container);
}

// ---------------------------------------------------------------------------------------------
// Members.

// Reads the member `name` of the object node; absent, it is NoSuchJSONValue when required and
// leaves the member as it was otherwise.
template <typename T>
void JSONSerializeInternal(SharingPtr<JSONValue> const& node, UStringRef<UTF8> const& name, T& member,
                           bool required) {
  JSONObject const& object = JSONNodeAs<JSONObject>(node);
  SharingPtr<JSONValue> const value = object.Find(name);
  if (!value) {
    if (required) throw NoSuchJSONValue(name);
    return;
  }
  try {
    JSONSerialize(value, member);
  } catch (JSONArrayElementTypeMismatch const& e) {
    throw JSONValueFieldTypeMismatch(e.Expected(), name);
  } catch (JSONValueFieldTypeMismatch const&) {
    throw;
  } catch (JSONTypeMismatch const& e) {
    throw JSONValueFieldTypeMismatch(e.Expected(), name);
  }
}

template <typename T>
void JSONMember(JSONWriter& writer, UStringRef<UTF8> const& name, T const& member, bool = true) {
  writer.AddKey(name);
  JSONSerialize(writer, member);
}
template <typename T>
void JSONMember(SharingPtr<JSONValue> const& node, UStringRef<UTF8> const& name, T& member,
                bool required = true) {
  JSONSerializeInternal(node, name, member, required);
}

// ---------------------------------------------------------------------------------------------
// Whole documents.

// The value as a JSON document, members in the order the record's body writes them.
template <typename T>
AutoUString<UTF8> JSONSerialize(T const& value) {
  UStringBuilder<UTF8> builder;
  JSONWriter writer(builder);
  writer.BeginDocument();
  JSONSerialize(writer, value);
  writer.EndDocument();
  return builder.Release();
}

// A T read from a JSON document; failures of the parser and of the reading pass through.
template <typename T>
T JSONDeserialize(UStringRef<UTF8> const& text) {
  T value{};
  SharingPtr<JSONValue> const root = ParseJSONToTree(text);
  JSONSerialize(root, value);
  return value;
}
