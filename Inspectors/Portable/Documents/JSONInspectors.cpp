#include "Inspectors/Portable/Documents/JSONInspectors.h"

#include <cerrno>
#include <utility>

#include "Core/Overflow.h"
#include "Files/FileErrors.h"
#include "Files/FileStrings.h"
#include "Formats/JSON/JSONParser.h"
#include "Formats/JSON/JSONPath.h"
#include "Formats/JSON/JSONSerialize.h"
#include "Formats/JSON/JSONWriter.h"
#include "Inspectors/Portable/Documents/DocumentPhrases.h"
#include "Inspectors/Portable/Documents/NameAndValueText.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"
#include "Strings/TextReceivers.h"

char const* json_value::TypeName() { return "json value"; }
char const* json_key::TypeName() { return "json key"; }

namespace {

template <typename T>
T const* As(json_value const& value) {
  return dynamic_cast<T const*>(value.Node().get());
}

}  // namespace

void CheckDocumentLength(char const* kind, std::uint64_t length, std::uint64_t maximum) {
  if (length <= maximum) return;
  throw DocumentTooLarge("the " + std::string(kind) + " is " + std::to_string(length) + " bytes long, more than the " +
                         std::to_string(maximum) + " bytes a document may have");
}

std::string ReadDocumentFile(char const* kind, FileLocation const& location, std::uint64_t maximum) {
  try {
    // The file is the user's to name: a FIFO there would block the evaluation, a device be opened.
    return ReadRegularFileIntoRawString(location, maximum);
  } catch (NotAFileError const& refused) {
    // Told in words that name the item, as the text readers and digests of the same item tell it.
    throw NotARegularFile(location, refused.IsFolder() ? EISDIR : 0);
  } catch (FileTooLargeToRead const&) {
    throw DocumentTooLarge("the " + std::string(kind) + " is longer than the " + std::to_string(maximum) +
                           " bytes a document may have");
  }
}

json_value JSONValueFromString(inspector_string const& text) {
  CheckDocumentLength("JSON text", text.Ref().size(), kMaximumDocumentFileLength);
  return json_value(ParseJSONToTree(text.Ref()));
}

json_value JSONValueFromFile(FileLocation const& location) {
  std::string const bytes = ReadDocumentFile("JSON file", location, kMaximumDocumentFileLength);
  SharingPtr<JSONValue> root = ParseJSONToTree(UTF8Ref(bytes));
  if (!root || root->IsNull()) throw NoSuchObject();
  return json_value(std::move(root));
}

inspector_string TypeOfJSONValue(json_value const& value) {
  char const* name = nullptr;
  if (As<JSONBool>(value)) {
    name = "json bool";
  } else if (As<JSONString>(value)) {
    name = "json string";
  } else if (As<JSONInteger>(value)) {
    name = "json integer";
  } else if (As<JSONObject>(value)) {
    name = "json object";
  } else if (As<JSONArray>(value)) {
    name = "json array";
  } else if (As<JSONFloat>(value)) {
    name = "json float";
  } else if (As<JSONNull>(value)) {
    name = "json null";
  } else {
    throw NoSuchObject();
  }
  return inspector_string(UTF8Ref(name));
}

json_value JSONArrayValue(integer const& index, Of, json_value const& value) {
  if (index.Value() < 0) throw RequiredValueWouldOverflow();
  return json_value(FindJSONFromArrayIndex(static_cast<std::uint64_t>(index.Value()), value.Node()));
}

json_key JSONKeyFromString(inspector_string const& name, Of, json_value const& value) {
  return json_key(name, FindJSONFromKey(JSONString(name.Ref()), value.Node()));
}

json_value JSONFromPath(inspector_string const& path, Of, json_value const& value) {
  return json_value(ParseJSONPath(path.Ref(), value.Node()));
}

inspector_string Name(json_key const& key) { return key.Name(); }
json_value Value(json_key const& key) { return json_value(key.Value()); }

inspector_string AsString(json_value const& value) {
  if (auto const* text = As<JSONString>(value)) return inspector_string(text->Text());
  // The writer escapes some characters in six bytes: a document within the bound of a value can
  // write out to several times it.
  AutoUString<UTF8> written = JSONSerialize(value.Node());
  CheckValueSize(written.Ref().size());
  return inspector_string(std::move(written));
}

inspector_string AsString(json_key const& key) {
  inspector_string const value = AsString(json_value(key.Value()));
  CheckValueSize(CheckedJoinedSize({key.Name().Ref().size(), 3, value.Ref().size()}));
  return inspector_string(NameAndValueText(key.Name(), " : ", value));
}

integer JSONToInteger(json_value const& value) {
  auto const* number = As<JSONInteger>(value);
  if (!number) throw NoSuchObject();
  return integer(static_cast<std::int64_t>(number->Value()));
}

floating_point JSONToFloat(json_value const& value) {
  auto const* number = As<JSONFloat>(value);
  if (!number) throw NoSuchObject();
  return floating_point(static_cast<double>(number->Value()), floating_point::kExactThreshold, 0);
}

boolean JSONToBoolean(json_value const& value) {
  auto const* truth = As<JSONBool>(value);
  if (!truth) throw NoSuchObject();
  return boolean(truth->Value());
}

bool operator==(json_value const& a, json_value const& b) { return a.Node() == b.Node(); }

bool operator==(json_key const& a, json_key const& b) {
  return a.Name() == b.Name() && a.Value() == b.Value();
}

namespace {

class json_array_iterator {
 public:
  json_value First(Of, json_value const& value) {
    m_node = value.Node();
    m_next = 0;
    return Next(Of{}, value);
  }
  json_value Next(Of, json_value const&) {
    if (!m_node) throw NoSuchObject();
    JSONArray const& array = JSONValueGet::Get<JSONArray>(*m_node);
    if (m_next >= array.Count()) throw NoSuchObject();
    return json_value(array[m_next++]);
  }

 private:
  SharingPtr<JSONValue> m_node;
  std::uint64_t m_next = 0;
};

class json_key_iterator {
 public:
  json_key First(Of, json_value const& value) {
    m_node = value.Node();
    if (!m_node) throw NoSuchObject();
    m_position = JSONValueGet::Get<JSONObject>(*m_node).GetPairs().begin();
    return Next(Of{}, value);
  }
  json_key Next(Of, json_value const&) {
    if (!m_node) throw NoSuchObject();
    JSONObject const& object = JSONValueGet::Get<JSONObject>(*m_node);
    if (m_position == object.GetPairs().end()) throw NoSuchObject();
    auto const& [name, member] = *m_position++;
    return json_key(inspector_string(name.Ref()), member);
  }

 private:
  // Kept so that the position stays valid whatever happens to the value it came from.
  SharingPtr<JSONValue> m_node;
  JSONObject::Pairs::const_iterator m_position;
};

// Registered in this order; unregistered in reverse at exit. Reading a document has no
// dependency function: its result is never reused on a fingerprint match.
Type<json_value, NotFingerprintable> const jsonValueType;
Type<json_key, NotFingerprintable> const jsonKeyType;
Property<inspector_string, json_value> const jsonOfString("json", "jsons", JSONValueFromString, nullptr);
Property<json_value, inspector_string> const typeOfJSON("type", "types", TypeOfJSONValue, nullptr);
PropertyByIndexOfObject<json_value, integer, json_value> const elementOfJSON("element", "elements",
                                                                             JSONArrayValue, nullptr);
DocumentPhrasesRegistration<json_value, json_key, json_array_iterator, json_key_iterator> const jsonPhrases({
    .keyNamed = JSONKeyFromString,
    .atPath = JSONFromPath,
    .nameOfKey = Name,
    .valueOfKey = Value,
    .valueAsString = AsString,
    .valueAsInteger = JSONToInteger,
    .valueAsFloat = JSONToFloat,
    .valueAsBoolean = JSONToBoolean,
    .keyAsString = AsString,
});

}  // namespace
