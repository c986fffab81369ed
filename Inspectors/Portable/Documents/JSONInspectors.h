#pragma once
// The "json value" and "json key" types of the language. A value shares a node of a parsed
// document's tree, so element, key and path steps copy nothing; the tree is never changed once
// parsed. Neither type is fingerprintable: a document is read afresh on every evaluation.

#include <cstdint>
#include <string>

#include "Core/ExceptionPL.h"
#include "Core/SharingPtr.h"
#include "Formats/JSON/JSONValue.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

class FileLocation;
class boolean;
class floating_point;
class integer;
struct Of;

class json_value {
 public:
  json_value() = default;
  explicit json_value(SharingPtr<JSONValue> node) : m_node(std::move(node)) {}

  SharingPtr<JSONValue> const& Node() const { return m_node; }

  // "json value".
  static char const* TypeName();

 private:
  SharingPtr<JSONValue> m_node;
};

// One member of an object: its name and its value.
class json_key {
 public:
  json_key() = default;
  json_key(inspector_string name, SharingPtr<JSONValue> value)
      : m_name(std::move(name)), m_value(std::move(value)) {}

  inspector_string const& Name() const { return m_name; }
  SharingPtr<JSONValue> const& Value() const { return m_value; }

  // "json key".
  static char const* TypeName();

 private:
  inspector_string m_name;
  SharingPtr<JSONValue> m_value;
};

// Documents read into trees are outside input, whether they come in a file or in a text the
// evaluation made, and their trees take many times the room of their text (tens of times for
// JSON members, over a hundred for nested YAML): a longer document is refused before it is
// parsed, and a longer file before it is read, with DocumentTooLarge, whose text names the bound.
inline constexpr std::uint64_t kMaximumDocumentFileLength = 64u << 20;
inline constexpr std::uint64_t kMaximumYAMLDocumentLength = 16u << 20;

class DocumentTooLarge : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// `kind` names the document in the error ("JSON text", "YAML file").
void CheckDocumentLength(char const* kind, std::uint64_t length, std::uint64_t maximum);
// The bytes of a regular file; anything else at the location throws NotAFileError unopened.
std::string ReadDocumentFile(char const* kind, FileLocation const& location, std::uint64_t maximum);

// The text parsed as one JSON document (InvalidJSON when it is not one); the JSON null is a
// value too.
json_value JSONValueFromString(inspector_string const& text);

// The file's document; no value when it is the JSON null. The "file" phrase of the file-system
// inspectors hands its location here.
json_value JSONValueFromFile(FileLocation const& location);

// "json bool", "json string", "json integer", "json object", "json array", "json float" or
// "json null"; no value for an integer above the signed range.
inspector_string TypeOfJSONValue(json_value const& value);
// RequiredValueWouldOverflow for a negative index, JSONTypeMismatch for a node that is not an
// array, InvalidJSONPath for an index beyond it.
json_value JSONArrayValue(integer const& index, Of, json_value const& value);
// JSONTypeMismatch for a node that is not an object, InvalidJSONPath for a missing member.
json_key JSONKeyFromString(inspector_string const& name, Of, json_value const& value);
json_value JSONFromPath(inspector_string const& path, Of, json_value const& value);

inspector_string Name(json_key const& key);
json_value Value(json_key const& key);

// A string node's own text; any other node as compact JSON.
inspector_string AsString(json_value const& value);
// "name : value".
inspector_string AsString(json_key const& key);
integer JSONToInteger(json_value const& value);
floating_point JSONToFloat(json_value const& value);
boolean JSONToBoolean(json_value const& value);

bool operator==(json_value const& a, json_value const& b);
bool operator==(json_key const& a, json_key const& b);
