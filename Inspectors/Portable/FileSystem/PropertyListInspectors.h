#pragma once
// The language's property-list values: "array", "dictionary", the "osxvalue" of one element and
// the "dictionaryentry" of one key with its value, read from property-list files (XML or
// binary) and handed out by the preference and bundle phrases.
//
// Every value holds its own reference to the object it shows, and copies share it: an element
// or an entry stays sound when the array or dictionary it came from is dropped first, whatever
// order the engine destroys values in. The objects never change once read.

#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Platform/CFObjects.h"

class binary_string;
class boolean;
class file;
class floating_point;
class integer;
class moment;
struct Of;

// One counted reference, shared by copies.
class SharedCFReference {
 public:
  SharedCFReference() noexcept = default;
  // Takes over one reference.
  explicit SharedCFReference(CFTypeRef adopted) noexcept : m_ref(adopted) {}
  SharedCFReference(SharedCFReference const& other) noexcept : m_ref(CFRetain(other.m_ref)) {}
  SharedCFReference& operator=(SharedCFReference const& other) noexcept;
  ~SharedCFReference() { CFRelease(m_ref); }

  // Retains the reference for the new holder.
  static SharedCFReference Retain(CFTypeRef ref) noexcept { return SharedCFReference(CFRetain(ref)); }

  CFTypeRef get() const noexcept { return m_ref; }

 private:
  CFTypeRef m_ref = nullptr;
};

class OSXValue {
 public:
  OSXValue() = default;
  explicit OSXValue(SharedCFReference value) : m_value(std::move(value)) {}
  CFTypeRef Get() const { return m_value.get(); }
  // "osxvalue".
  static char const* TypeName();

 private:
  SharedCFReference m_value;
};

class OSXArray {
 public:
  OSXArray() = default;
  // The reference must be an array.
  explicit OSXArray(SharedCFReference array) : m_array(std::move(array)) {}
  CFArrayRef Get() const { return static_cast<CFArrayRef>(m_array.get()); }
  // "array".
  static char const* TypeName();

 private:
  SharedCFReference m_array;
};

class OSXDictionary {
 public:
  OSXDictionary() = default;
  // The reference must be a dictionary.
  explicit OSXDictionary(SharedCFReference dictionary) : m_dictionary(std::move(dictionary)) {}
  CFDictionaryRef Get() const { return static_cast<CFDictionaryRef>(m_dictionary.get()); }
  // "dictionary".
  static char const* TypeName();

 private:
  SharedCFReference m_dictionary;
};

class OSXDictionaryEntry {
 public:
  OSXDictionaryEntry() = default;
  OSXDictionaryEntry(SharedCFReference key, SharedCFReference value)
      : m_key(std::move(key)), m_value(std::move(value)) {}
  CFStringRef Key() const { return static_cast<CFStringRef>(m_key.get()); }
  CFTypeRef Value() const { return m_value.get(); }
  // "dictionaryentry".
  static char const* TypeName();

 private:
  SharedCFReference m_key;
  SharedCFReference m_value;
};

// The conversions of one element, shared by the value, position, key and preference phrases.
// Each throws NoSuchObject for an element of a kind it does not accept.
namespace property_list_values {

// "boolean", "string", "integer", "real", "data", "date", "array", "dictionary" or
// "unknown type". A number that holds an integral value the signed 64-bit range holds is an
// "integer", whatever its stored form.
inspector_string TypeOf(CFTypeRef value);
// A string's text; a data element's bytes as UTF-8 text, less one trailing zero byte.
inspector_string StringOf(CFTypeRef value);
binary_string DataOf(CFTypeRef value);
boolean BooleanOf(CFTypeRef value);
// Only a number whose value the signed 64-bit range holds exactly.
integer IntegerOf(CFTypeRef value);
// Only a number that a double, or else a float, holds exactly.
floating_point RealOf(CFTypeRef value);
// A date far outside the language's range of times has no value.
moment DateOf(CFTypeRef value);
OSXArray ArrayOf(CFTypeRef value);
OSXDictionary DictionaryOf(CFTypeRef value);

// The value of the key (compared exactly, as UTF-8), not retained; NoSuchObject when absent.
// CFStringCreateError for a key text that is not UTF-8.
CFTypeRef keyedLookup(CFDictionaryRef dictionary, inspector_string const& key);

}  // namespace property_list_values

// The top object of a property-list file, which must be an array (a dictionary). No value when
// the file cannot be opened; ArrayCreateFromXMLDataFailed (DictionaryCreateFromXMLDataFailed)
// when it is not a regular file, holds more than kMaximumPropertyListBytes or is no property
// list of that kind.
OSXArray array_of_file(file const& value);
OSXDictionary dictionary_of_file(file const& value);
// The string under the key; no value when absent or of another kind.
inspector_string string_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary);
