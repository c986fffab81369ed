#include "Inspectors/Portable/FileSystem/PropertyListInspectors.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Files/FileIO.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Platform/CFErrors.h"
#include "Platform/CFValues.h"
#include "Platform/FileBytes.h"
#include "Platform/PropertyListXML.h"
#include "Platform/UTF8Text.h"

SharedCFReference& SharedCFReference::operator=(SharedCFReference const& other) noexcept {
  CFTypeRef const taken = CFRetain(other.m_ref);
  CFRelease(std::exchange(m_ref, taken));
  return *this;
}

char const* OSXValue::TypeName() { return "osxvalue"; }
char const* OSXArray::TypeName() { return "array"; }
char const* OSXDictionary::TypeName() { return "dictionary"; }
char const* OSXDictionaryEntry::TypeName() { return "dictionaryentry"; }

namespace property_list_values {

namespace {

// Seconds from 1904-01-01 to 2001-01-01, the platform's two epochs.
constexpr double kSecondsFrom1904To2001 = 3061152000.0;
// Microseconds beyond which a date's instant could not be held beside the 1904 epoch.
constexpr double kLargestMicroseconds = 9.0e18;
// 2^63, the first double outside the signed 64-bit range.
constexpr double kTwoTo63 = 9223372036854775808.0;
// 2^64, the first double outside the unsigned 64-bit range.
constexpr double kTwoTo64 = 18446744073709551616.0;

template <typename Ref>
Ref As(CFTypeRef value) {
  using Object = std::remove_cv_t<std::remove_pointer_t<Ref>>;
  if (value == nullptr || value->Kind() != Object::kKind) throw NoSuchObject();
  return static_cast<Ref>(value);
}

inspector_string Text(std::string_view text) { return inspector_string(UTF8Ref(text)); }

bool ExactInteger(CFNumberRef number, std::int64_t& result) {
  // Above the signed range by its making.
  if (number->IsUnsigned()) return false;
  if (!number->IsReal()) {
    result = number->Integer();
    return true;
  }
  double const real = number->Real();
  if (!std::isfinite(real) || real != std::trunc(real) || real < -kTwoTo63 || real >= kTwoTo63) return false;
  result = static_cast<std::int64_t>(real);
  return true;
}

// The number as a double when a double holds it exactly, else as a float widened when a float
// does.
bool ExactReal(CFNumberRef number, double& result) {
  if (number->IsReal()) {
    result = number->Real();
    return true;
  }
  if (number->IsUnsigned()) {
    // A float holds no integer that a double does not, so the double decides. Rounding may
    // reach 2^64, which is not the value (and would not convert back).
    std::uint64_t const value = number->Unsigned();
    double const asDouble = static_cast<double>(value);
    if (asDouble >= kTwoTo64 || static_cast<std::uint64_t>(asDouble) != value) return false;
    result = asDouble;
    return true;
  }
  std::int64_t const value = number->Integer();
  double const asDouble = static_cast<double>(value);
  if (asDouble < kTwoTo63 && static_cast<std::int64_t>(asDouble) == value) {
    result = asDouble;
    return true;
  }
  float const asFloat = static_cast<float>(value);
  if (double(asFloat) < kTwoTo63 && static_cast<std::int64_t>(asFloat) == value) {
    result = double(asFloat);
    return true;
  }
  return false;
}

}  // namespace

inspector_string TypeOf(CFTypeRef value) {
  if (value == nullptr) return Text("unknown type");
  switch (value->Kind()) {
    case CFKind::Boolean:
      return Text("boolean");
    case CFKind::String:
      return Text("string");
    case CFKind::Number: {
      auto const number = static_cast<CFNumberRef>(value);
      std::int64_t integral = 0;
      double real = 0;
      if (ExactInteger(number, integral)) return Text("integer");
      if (ExactReal(number, real)) return Text("real");
      return Text("unknown type");
    }
    case CFKind::Data:
      return Text("data");
    case CFKind::Date:
      return Text("date");
    case CFKind::Array:
      return Text("array");
    case CFKind::Dictionary:
      return Text("dictionary");
    default:
      return Text("unknown type");
  }
}

inspector_string StringOf(CFTypeRef value) {
  if (value != nullptr && value->Kind() == CFKind::String) return Text(static_cast<CFStringRef>(value)->Text());
  auto const& bytes = As<CFDataRef>(value)->Bytes();
  std::size_t length = bytes.size();
  // A C string's terminator, when it was stored with the text, is not part of it.
  if (length > 0 && bytes[length - 1] == 0) --length;
  std::string_view const text(reinterpret_cast<char const*>(bytes.data()), length);
  if (!IsWellFormedUTF8(text)) throw NoSuchObject();
  return Text(text);
}

binary_string DataOf(CFTypeRef value) {
  auto const& bytes = As<CFDataRef>(value)->Bytes();
  return binary_string(UStringRef<Binary8Bit>(bytes.data(), bytes.data() + bytes.size()));
}

boolean BooleanOf(CFTypeRef value) { return boolean(As<CFBooleanRef>(value)->Value()); }

integer IntegerOf(CFTypeRef value) {
  std::int64_t result = 0;
  if (!ExactInteger(As<CFNumberRef>(value), result)) throw NoSuchObject();
  return integer(result);
}

floating_point RealOf(CFTypeRef value) {
  double result = 0;
  if (!ExactReal(As<CFNumberRef>(value), result)) throw NoSuchObject();
  return floating_point(result);
}

moment DateOf(CFTypeRef value) {
  double const microseconds = (As<CFDateRef>(value)->AbsoluteTime() + kSecondsFrom1904To2001) * 1e6;
  // Dates come from outside input: one beyond any time the language holds has no value rather
  // than an overflowed one.
  if (!std::isfinite(microseconds) || std::fabs(microseconds) > kLargestMicroseconds) throw NoSuchObject();
  return moment(january_1_1904_GMT().Value() + static_cast<std::int64_t>(std::llround(microseconds)));
}

OSXArray ArrayOf(CFTypeRef value) { return OSXArray(SharedCFReference::Retain(As<CFArrayRef>(value))); }

OSXDictionary DictionaryOf(CFTypeRef value) {
  return OSXDictionary(SharedCFReference::Retain(As<CFDictionaryRef>(value)));
}

CFTypeRef keyedLookup(CFDictionaryRef dictionary, inspector_string const& key) {
  AutoCFString const name = MakeCFString(key.Ref());
  CFTypeRef const value = dictionary == nullptr ? nullptr : dictionary->Find(name->Text());
  if (value == nullptr) throw NoSuchObject();
  return value;
}

}  // namespace property_list_values

namespace {

namespace values = property_list_values;

// The bytes of the file, or no value when it cannot be opened or read. Only a regular file is
// opened, so a device or a FIFO fails at once, without its open blocking or acting on a device
// and without reading without end, and no more than the parser takes is read.
template <typename Failure>
AutoCFData ReadListFile(file const& value) {
  std::string const path(AsStringView(value.Location().Path()));
  RegularFileOpening const opening = OpenRegularFileForReading(path.c_str());
  if (opening.notRegular) throw Failure();
  if (opening.descriptor < 0) throw NoSuchObject();
  int const descriptor = opening.descriptor;
  std::vector<unsigned char> bytes;
  bool const read = ReadAllBytes(descriptor, kMaximumPropertyListBytes, bytes);
  int const error = errno;
  ::close(descriptor);
  if (!read && error == EFBIG) throw Failure();
  if (!read) throw NoSuchObject();
  return AutoCFData(new CFDataObject(std::move(bytes)));
}

}  // namespace

OSXArray array_of_file(file const& value) {
  AutoCFData const data = ReadListFile<ArrayCreateFromXMLDataFailed>(value);
  AutoCFArray array = ArrayCreateFromXMLData(data, kCFPropertyListImmutable);
  return OSXArray(SharedCFReference(array.release()));
}

OSXDictionary dictionary_of_file(file const& value) {
  AutoCFData const data = ReadListFile<DictionaryCreateFromXMLDataFailed>(value);
  AutoCFDictionary dictionary = DictionaryCreateFromXMLData(data, kCFPropertyListImmutable);
  return OSXDictionary(SharedCFReference(dictionary.release()));
}

inspector_string string_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::StringOf(values::keyedLookup(dictionary.Get(), key));
}

namespace {

// --- Values ------------------------------------------------------------------------------------

inspector_string type_of_value(OSXValue const& value) { return values::TypeOf(value.Get()); }
binary_string data_of_value(OSXValue const& value) { return values::DataOf(value.Get()); }
inspector_string string_of_value(OSXValue const& value) { return values::StringOf(value.Get()); }
boolean boolean_of_value(OSXValue const& value) { return values::BooleanOf(value.Get()); }
integer integer_of_value(OSXValue const& value) { return values::IntegerOf(value.Get()); }
OSXArray array_of_value(OSXValue const& value) { return values::ArrayOf(value.Get()); }
OSXDictionary dictionary_of_value(OSXValue const& value) { return values::DictionaryOf(value.Get()); }
moment date_of_value(OSXValue const& value) { return values::DateOf(value.Get()); }
floating_point real_of_value(OSXValue const& value) { return values::RealOf(value.Get()); }

// --- Arrays ------------------------------------------------------------------------------------

integer size_of_array(OSXArray const& array) {
  return integer(static_cast<std::int64_t>(array.Get()->Elements().size()));
}

// The element at the position; no value at or beyond the end or from 2^31 on.
CFTypeRef Element(unsigned long long index, OSXArray const& array) {
  auto const& elements = array.Get()->Elements();
  if (index >= (1ull << 31) || index >= elements.size() || elements[index] == nullptr) throw NoSuchObject();
  return elements[index];
}

inspector_string string_of_array(unsigned long long index, OSXArray const& array) {
  return values::StringOf(Element(index, array));
}
boolean boolean_of_array(unsigned long long index, OSXArray const& array) {
  return values::BooleanOf(Element(index, array));
}
integer integer_of_array(unsigned long long index, OSXArray const& array) {
  return values::IntegerOf(Element(index, array));
}
moment date_of_array(unsigned long long index, OSXArray const& array) { return values::DateOf(Element(index, array)); }
OSXDictionary dictionary_of_array(unsigned long long index, OSXArray const& array) {
  return values::DictionaryOf(Element(index, array));
}
OSXArray array_of_array(unsigned long long index, OSXArray const& array) {
  return values::ArrayOf(Element(index, array));
}
floating_point real_of_array(unsigned long long index, OSXArray const& array) {
  return values::RealOf(Element(index, array));
}

class OSXArrayIterator {
 public:
  OSXValue First(Of of, OSXArray const& array) {
    m_next = 0;
    m_count = static_cast<std::int64_t>(array.Get()->Elements().size());
    return Next(of, array);
  }
  OSXValue Next(Of, OSXArray const& array) {
    if (m_next >= m_count) throw NoSuchObject();
    CFTypeRef const element = array.Get()->Elements()[static_cast<std::size_t>(m_next++)];
    if (element == nullptr) throw NoSuchObject();
    return OSXValue(SharedCFReference::Retain(element));
  }

 private:
  std::int64_t m_next = 0;
  std::int64_t m_count = 0;
};

// --- Dictionaries ------------------------------------------------------------------------------

integer size_of_dictionary(OSXDictionary const& dictionary) {
  return integer(static_cast<std::int64_t>(dictionary.Get()->Items().size()));
}

CFTypeRef Keyed(inspector_string const& key, OSXDictionary const& dictionary) {
  return values::keyedLookup(dictionary.Get(), key);
}

binary_string data_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::DataOf(Keyed(key, dictionary));
}
boolean boolean_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::BooleanOf(Keyed(key, dictionary));
}
integer integer_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::IntegerOf(Keyed(key, dictionary));
}
OSXArray array_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::ArrayOf(Keyed(key, dictionary));
}
OSXDictionary dictionary_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::DictionaryOf(Keyed(key, dictionary));
}
moment date_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::DateOf(Keyed(key, dictionary));
}
floating_point real_of_dictionary(inspector_string const& key, Of, OSXDictionary const& dictionary) {
  return values::RealOf(Keyed(key, dictionary));
}

// Keys and entries are taken once, at the first step, in the dictionary's own order.
class OSXDictionaryKeyIterator {
 public:
  inspector_string First(Of of, OSXDictionary const& dictionary) {
    m_keys.clear();
    m_next = 0;
    auto const& items = dictionary.Get()->Items();
    m_count = static_cast<std::int64_t>(items.size());
    m_keys.reserve(items.size());
    for (auto const& [text, entry] : items) m_keys.push_back(SharedCFReference::Retain(entry.key));
    return Next(of, dictionary);
  }
  inspector_string Next(Of, OSXDictionary const&) {
    if (m_next >= m_count) throw NoSuchObject();
    return inspector_string(
        UTF8Ref(static_cast<CFStringRef>(m_keys[static_cast<std::size_t>(m_next++)].get())->Text()));
  }

 private:
  std::int64_t m_next = 0;
  std::int64_t m_count = 0;
  std::vector<SharedCFReference> m_keys;
};

class OSXDictionaryEntryIterator {
 public:
  OSXDictionaryEntry First(Of of, OSXDictionary const& dictionary) {
    m_keys.clear();
    m_values.clear();
    m_next = 0;
    auto const& items = dictionary.Get()->Items();
    m_count = static_cast<std::int64_t>(items.size());
    m_keys.reserve(items.size());
    m_values.reserve(items.size());
    for (auto const& [text, entry] : items) {
      m_keys.push_back(SharedCFReference::Retain(entry.key));
      m_values.push_back(SharedCFReference::Retain(entry.value));
    }
    return Next(of, dictionary);
  }
  OSXDictionaryEntry Next(Of, OSXDictionary const&) {
    if (m_next >= m_count) throw NoSuchObject();
    auto const at = static_cast<std::size_t>(m_next++);
    return OSXDictionaryEntry(m_keys[at], m_values[at]);
  }

 private:
  std::int64_t m_next = 0;
  std::int64_t m_count = 0;
  std::vector<SharedCFReference> m_keys;
  std::vector<SharedCFReference> m_values;
};

inspector_string key_of_entry(OSXDictionaryEntry const& entry) { return inspector_string(UTF8Ref(entry.Key()->Text())); }
OSXValue value_of_entry(OSXDictionaryEntry const& entry) {
  return OSXValue(SharedCFReference::Retain(entry.Value()));
}

// --- Registrations -------------------------------------------------------------------------------

template <typename R>
using OfValue = Property<OSXValue, R>;
template <typename R>
using AtPosition = NumberedProperty<OSXArray, R>;
template <typename R>
using ByKey = PropertyByIndexOfObject<R, inspector_string, OSXDictionary>;

constexpr auto kPure = DependsOnlyOnParameters;

Type<OSXValue, NotFingerprintable> const valueType;
Type<OSXArray, NotFingerprintable> const arrayType;
Type<OSXDictionary, NotFingerprintable> const dictionaryType;
Type<OSXDictionaryEntry, NotFingerprintable> const entryType;

OfValue<inspector_string> const typeOfValue("type", "types", type_of_value, kPure);
OfValue<binary_string> const dataOfValue("data", "datas", data_of_value, kPure);
OfValue<inspector_string> const stringOfValue("string", "strings", string_of_value, kPure);
// The plural is "csrings", as content has always written it.
OfValue<inspector_string> const cstringOfValue("cstring", "csrings", string_of_value, kPure);
OfValue<boolean> const booleanOfValue("boolean", "booleans", boolean_of_value, kPure);
OfValue<integer> const integerOfValue("integer", "integers", integer_of_value, kPure);
OfValue<OSXArray> const arrayOfValue("array", "arrays", array_of_value, kPure);
OfValue<OSXDictionary> const dictionaryOfValue("dictionary", "dictionaries", dictionary_of_value, kPure);
OfValue<moment> const dateOfValue("date", "dates", date_of_value, kPure);
OfValue<floating_point> const realOfValue("real", "reals", real_of_value, kPure);

// A file's list is read afresh at every evaluation: its content is not fingerprinted.
Property<file, OSXArray> const arrayOfFile("array", "arrays", array_of_file, nullptr);
Property<OSXArray, integer> const sizeOfArray("size", "sizes", size_of_array, kPure);
AtPosition<inspector_string> const stringOfArray("string", "strings", string_of_array, kPure);
AtPosition<boolean> const booleanOfArray("boolean", "booleans", boolean_of_array, kPure);
AtPosition<integer> const integerOfArray("integer", "integers", integer_of_array, kPure);
AtPosition<moment> const dateOfArray("date", "dates", date_of_array, kPure);
AtPosition<OSXDictionary> const dictionaryOfArray("dictionary", "dictionaries", dictionary_of_array, kPure);
AtPosition<OSXArray> const arrayOfArray("array", "arrays", array_of_array, kPure);
AtPosition<floating_point> const realOfArray("real", "reals", real_of_array, kPure);
IteratedPropertyOfObject<OSXArrayIterator, OSXValue, OSXArray> const valuesOfArray(
    "value", "values", &OSXArrayIterator::First, &OSXArrayIterator::Next, kPure);

Property<file, OSXDictionary> const dictionaryOfFile("dictionary", "dictionaries", dictionary_of_file, nullptr);
Property<OSXDictionary, integer> const sizeOfDictionary("size", "sizes", size_of_dictionary, kPure);
ByKey<binary_string> const dataOfDictionary("data", "datas", data_of_dictionary, kPure);
ByKey<inspector_string> const stringOfDictionary("string", "strings", string_of_dictionary, kPure);
ByKey<inspector_string> const cstringOfDictionary("cstring", "cstrings", string_of_dictionary, kPure);
ByKey<boolean> const booleanOfDictionary("boolean", "booleans", boolean_of_dictionary, kPure);
ByKey<integer> const integerOfDictionary("integer", "integers", integer_of_dictionary, kPure);
ByKey<OSXArray> const arrayOfDictionary("array", "arrays", array_of_dictionary, kPure);
ByKey<OSXDictionary> const dictionaryOfDictionary("dictionary", "dictionaries", dictionary_of_dictionary, kPure);
ByKey<moment> const dateOfDictionary("date", "dates", date_of_dictionary, kPure);
ByKey<floating_point> const realOfDictionary("real", "reals", real_of_dictionary, kPure);
IteratedPropertyOfObject<OSXDictionaryKeyIterator, inspector_string, OSXDictionary> const keysOfDictionary(
    "key", "keys", &OSXDictionaryKeyIterator::First, &OSXDictionaryKeyIterator::Next, kPure);
IteratedPropertyOfObject<OSXDictionaryEntryIterator, OSXDictionaryEntry, OSXDictionary> const entriesOfDictionary(
    "entry", "entries", &OSXDictionaryEntryIterator::First, &OSXDictionaryEntryIterator::Next, kPure);
Property<OSXDictionaryEntry, inspector_string> const keyOfEntry("key", "keys", key_of_entry, kPure);
Property<OSXDictionaryEntry, OSXValue> const valueOfEntry("value", "values", value_of_entry, kPure);

}  // namespace
