#pragma once
// Making property-list values from the system's own types and back. Functions named Make,
// Create or Copy return an owner of a new reference; functions named Get return a reference
// the caller does not own. Every null result of a creating function is raised as its error
// (Platform/CFErrors.h).

#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Platform/CFErrors.h"
#include "Platform/CFOwners.h"
#include "Strings/StringOperations.h"

// The byte encodings text is made from and written into.
using CFStringEncoding = unsigned int;
inline constexpr CFStringEncoding kCFStringEncodingUTF8 = 1;
inline constexpr CFStringEncoding kCFStringEncodingASCII = 2;
inline constexpr CFStringEncoding kCFStringEncodingISOLatin1 = 3;

// ---------------------------------------------------------------------------------------------
// Strings

// The process-wide empty string, retained for the caller.
AutoCFString EmptyCFString();
// CFStringCreateError when the bytes are not valid in the encoding (or it is unknown).
AutoCFString MakeCFString(ConstData bytes, CFStringEncoding encoding);
AutoCFString MakeCFString(char const* text, CFStringEncoding encoding);
AutoCFString MakeCFString(std::string const& bytes, CFStringEncoding encoding);
// CFStringCreateError for an unpaired surrogate.
AutoCFString MakeCFString(unsigned short const* units, std::size_t count);
// The URL's text.
AutoCFString MakeCFString(CFURLRef url);
AutoCFString MakeCFString(UStringRef<UTF8> const& text);

// The whole string in the encoding; a character it cannot hold becomes `lossByte`, or ends the
// text when `lossByte` is 0. A null string or an unknown encoding gives the empty text.
std::string MakeString(CFStringRef string, CFStringEncoding encoding, unsigned char lossByte);
AutoUString<UTF8> MakeUString(CFStringRef string, unsigned char lossByte);

// ---------------------------------------------------------------------------------------------
// Numbers, booleans, data, dates

AutoCFNumber MakeCFNumber(long long value);
AutoCFNumber MakeCFNumber(double value);
// The interval's signed count of microseconds.
AutoCFNumber MakeCFNumber(TimeInterval interval);
AutoCFBoolean MakeCFBoolean(bool value);
AutoCFData MakeCFData(ConstData bytes);
// A heap copy of the bytes; null gives the empty array.
SizedAutoArray<unsigned char> ExtractCFData(CFDataRef data);
AutoCFDate MakeCFDate(Instant instant);
Instant CFDateToInstant(CFDateRef date);

// ---------------------------------------------------------------------------------------------
// Arrays and dictionaries

// The value of the key, not retained; CFDictionaryGetValueIfPresentFailed when it is absent.
CFTypeRef GetDictionaryValue(CFDictionaryRef dictionary, CFStringRef key);
// `count` null slots.
AutoCFPropertyArray CreateCFPropertyArray(unsigned long count);
// CFArrayCreateFailed when a slot is null.
AutoCFArray MakeCFArray(AutoCFPropertyArray const& elements);
// As many pairs as there are keys. CFDictionaryCreateFailed when a key is not a string, a slot
// is null or there are fewer values than keys. Of two equal keys the later pair stays.
AutoCFDictionary MakeCFDictionary(AutoCFPropertyArray const& keys, AutoCFPropertyArray const& values);
AutoCFDictionary MakeCFDictionary(CFTypeRef const* keys, CFTypeRef const* values, std::size_t count);
template <std::size_t N>
AutoCFDictionary MakeCFDictionary(CFPropertyArray<N> const& keys, CFPropertyArray<N> const& values,
                                  std::size_t count) {
  if (count > N) throw CFDictionaryCreateFailed();
  return MakeCFDictionary(keys.begin(), values.begin(), count);
}

// ---------------------------------------------------------------------------------------------
// Casts and conversions

// The reference as T when its kind matches; null stays null; otherwise CFCastError<T>.
template <typename T>
T CFCast(CFTypeRef object) {
  using Object = std::remove_cv_t<std::remove_pointer_t<T>>;
  if (object == nullptr) return nullptr;
  if (object->Kind() != Object::kKind) throw CFCastError<T>(Object::kKind, object->Kind());
  return static_cast<T>(object);
}

AutoCFPropertyList MakeCFPropertyList(UStringRef<UTF8> const& text);
inline AutoCFPropertyList MakeCFPropertyList(CopiedUString<UTF8> const& text) {
  return MakeCFPropertyList(text.Ref());
}
AutoCFPropertyList MakeCFPropertyList(Instant instant);

// A dictionary with one pair per entry, keys made from their UTF-8 text.
template <typename K, typename V, typename C, typename A>
AutoCFPropertyList MakeCFPropertyList(std::map<K, V, C, A> const& map) {
  AutoCFPropertyArray keys = CreateCFPropertyArray(map.size());
  AutoCFPropertyArray values = CreateCFPropertyArray(map.size());
  std::size_t slot = 0;
  for (auto const& [key, value] : map) {
    keys[slot] = AutoCFPropertyList(MakeCFString(UStringRef<UTF8>(key)));
    values[slot] = MakeCFPropertyList(value);
    ++slot;
  }
  return AutoCFPropertyList(MakeCFDictionary(keys, values));
}

template <typename T>
struct ConvertCFPropertyListSpecializer;

// A T made from the value; ConvertCFPropertyListError for null, CFCastError for a value of
// the wrong kind.
template <typename T>
T ConvertCFPropertyList(CFTypeRef object) {
  if (object == nullptr) throw ConvertCFPropertyListError();
  return ConvertCFPropertyListSpecializer<T>::Convert(object);
}

template <>
struct ConvertCFPropertyListSpecializer<CopiedUString<UTF8>> {
  static CopiedUString<UTF8> Convert(CFTypeRef object);
};

template <>
struct ConvertCFPropertyListSpecializer<Instant> {
  static Instant Convert(CFTypeRef object);
};

// Of two keys that convert to the same K, the first stays.
template <typename K, typename V, typename C, typename A>
struct ConvertCFPropertyListSpecializer<std::map<K, V, C, A>> {
  static std::map<K, V, C, A> Convert(CFTypeRef object) {
    CFDictionaryRef dictionary = CFCast<CFDictionaryRef>(object);
    if (dictionary == nullptr) throw ConvertCFPropertyListError();
    std::map<K, V, C, A> result;
    for (auto const& [text, entry] : dictionary->Items()) {
      K key = ConvertCFPropertyList<K>(entry.key);
      if (result.find(key) != result.end()) continue;
      V value = ConvertCFPropertyList<V>(entry.value);
      result.emplace(std::move(key), std::move(value));
    }
    return result;
  }
};
