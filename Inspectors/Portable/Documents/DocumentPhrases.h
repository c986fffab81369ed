#pragma once
// The phrases that the JSON and the YAML documents share, registered in one stroke: iterating
// an array's elements and a map's keys, a key by name, a value by path, a key's name and value,
// the casts of a value to "string", "integer", "float" and "boolean" and of a key to "string",
// and equality of values and of keys. A document family registers its two types, the reading
// of a document from a string, its "type" and its "element" (whose index form differs between
// the two) first, then one DocumentPhrasesRegistration.
//
// Reading a document has no dependency function: its result is never reused on a fingerprint
// match. The casts and relations depend only on their parameters.

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"

// ArrayIterator and KeyIterator have the members Value First(Of, Value const&) and
// Value Next(Of, Value const&) (Key for the keys).
template <typename Value, typename Key, typename ArrayIterator, typename KeyIterator>
class DocumentPhrasesRegistration {
 public:
  struct Functions {
    Key (*keyNamed)(inspector_string const& name, Of, Value const& value);
    Value (*atPath)(inspector_string const& path, Of, Value const& value);
    inspector_string (*nameOfKey)(Key const& key);
    Value (*valueOfKey)(Key const& key);
    inspector_string (*valueAsString)(Value const& value);
    integer (*valueAsInteger)(Value const& value);
    floating_point (*valueAsFloat)(Value const& value);
    boolean (*valueAsBoolean)(Value const& value);
    inspector_string (*keyAsString)(Key const& key);
  };

  explicit DocumentPhrasesRegistration(Functions const& functions)
      : m_elements("element", "elements", &ArrayIterator::First, &ArrayIterator::Next, nullptr),
        m_key("key", "keys", functions.keyNamed, nullptr),
        m_keys("key", "keys", &KeyIterator::First, &KeyIterator::Next, nullptr),
        m_path("path", "paths", functions.atPath, nullptr),
        m_name("name", "names", functions.nameOfKey, nullptr),
        m_value("value", "values", functions.valueOfKey, nullptr),
        m_asString("string", functions.valueAsString, DependsOnlyOnParameters),
        m_asInteger("integer", functions.valueAsInteger, DependsOnlyOnParameters),
        m_asFloat("float", functions.valueAsFloat, DependsOnlyOnParameters),
        m_asBoolean("boolean", functions.valueAsBoolean, DependsOnlyOnParameters),
        m_keyAsString("string", functions.keyAsString, DependsOnlyOnParameters),
        m_equal(DependsOnlyOnParameters),
        m_keyEqual(DependsOnlyOnParameters) {}

 private:
  // Registered in this order; the members go in reverse at exit, which unregisters in reverse.
  IteratedPropertyOfObject<ArrayIterator, Value, Value> const m_elements;
  PropertyByIndexOfObject<Key, inspector_string, Value> const m_key;
  IteratedPropertyOfObject<KeyIterator, Key, Value> const m_keys;
  PropertyByIndexOfObject<Value, inspector_string, Value> const m_path;
  Property<Key, inspector_string> const m_name;
  Property<Key, Value> const m_value;
  Cast<Value, inspector_string> const m_asString;
  Cast<Value, integer> const m_asInteger;
  Cast<Value, floating_point> const m_asFloat;
  Cast<Value, boolean> const m_asBoolean;
  Cast<Key, inspector_string> const m_keyAsString;
  RelationEqual<Value, Value> const m_equal;
  RelationEqual<Key, Key> const m_keyEqual;
};
