#include "Platform/CFValues.h"

#include <cstring>
#include <mutex>

#include "Platform/CFURLs.h"
#include "Platform/UTF8Text.h"

namespace {

AutoCFString NewString(std::string text) { return AutoCFString(new CFStringObject(std::move(text))); }

// The text in UTF-8, or false when the bytes are not valid in the encoding.
bool DecodeBytes(ConstData bytes, CFStringEncoding encoding, std::string& text) {
  auto const* begin = reinterpret_cast<char const*>(bytes.begin());
  std::string_view const view(begin, bytes.size());
  switch (encoding) {
    case kCFStringEncodingUTF8:
      if (!IsWellFormedUTF8(view)) return false;
      text.assign(view);
      return true;
    case kCFStringEncodingASCII:
      for (char c : view) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
      }
      text.assign(view);
      return true;
    case kCFStringEncodingISOLatin1:
      for (char c : view) AppendUTF8(text, static_cast<unsigned char>(c));
      return true;
    default:
      return false;
  }
}

}  // namespace

AutoCFString EmptyCFString() {
  // Made once and never released, so every caller may keep its reference as long as it likes.
  static CFStringRef const empty = NewString(std::string()).release();
  return Duplicate(empty);
}

AutoCFString MakeCFString(ConstData bytes, CFStringEncoding encoding) {
  std::string text;
  if (!DecodeBytes(bytes, encoding, text)) throw CFStringCreateError();
  return NewString(std::move(text));
}

AutoCFString MakeCFString(char const* text, CFStringEncoding encoding) {
  if (text == nullptr) throw CFStringCreateError();
  return MakeCFString(ConstData(text, std::strlen(text)), encoding);
}

AutoCFString MakeCFString(std::string const& bytes, CFStringEncoding encoding) {
  return MakeCFString(ConstData(std::string_view(bytes)), encoding);
}

AutoCFString MakeCFString(unsigned short const* units, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == count || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) throw CFStringCreateError();
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      throw CFStringCreateError();
    }
    AppendUTF8(text, c);
  }
  return NewString(std::move(text));
}

AutoCFString MakeCFString(CFURLRef url) {
  if (url == nullptr || url->Text() == nullptr) throw CFStringCreateError();
  return Duplicate(url->Text());
}

AutoCFString MakeCFString(UStringRef<UTF8> const& text) {
  return MakeCFString(ConstData(text), kCFStringEncodingUTF8);
}

std::string MakeString(CFStringRef string, CFStringEncoding encoding, unsigned char lossByte) {
  if (string == nullptr) return std::string();
  std::string const& text = string->Text();
  if (encoding == kCFStringEncodingUTF8) return text;
  char32_t const limit = encoding == kCFStringEncodingASCII       ? 0x80
                         : encoding == kCFStringEncodingISOLatin1 ? 0x100
                                                                  : 0;
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t const c = NextCodePoint(text, i);
    if (c < limit) {
      result += static_cast<char>(c);
    } else if (lossByte == 0) {
      break;
    } else {
      result += static_cast<char>(lossByte);
    }
  }
  return result;
}

AutoUString<UTF8> MakeUString(CFStringRef string, unsigned char) {
  // UTF-8 holds every character, so the loss byte is never needed.
  if (string == nullptr) return AutoUString<UTF8>();
  std::string const& text = string->Text();
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return AutoUString<UTF8>(UTF8(), p, p + text.size());
}

AutoCFNumber MakeCFNumber(long long value) { return AutoCFNumber(new CFNumberObject(std::int64_t(value))); }
AutoCFNumber MakeCFNumber(double value) { return AutoCFNumber(new CFNumberObject(value)); }
AutoCFNumber MakeCFNumber(TimeInterval interval) {
  return MakeCFNumber(static_cast<long long>(interval.Microseconds()));
}

AutoCFBoolean MakeCFBoolean(bool value) {
  // The two constants live as long as the process; every caller gets its own reference.
  static CFBooleanRef const constants[2] = {new CFBooleanObject(false), new CFBooleanObject(true)};
  return Duplicate(constants[value ? 1 : 0]);
}

AutoCFData MakeCFData(ConstData bytes) {
  return AutoCFData(
      new CFDataObject(std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size())));
}

SizedAutoArray<unsigned char> ExtractCFData(CFDataRef data) {
  if (data == nullptr) return SizedAutoArray<unsigned char>();
  auto const& bytes = data->Bytes();
  SizedAutoArray<unsigned char> copy = CreateArray<unsigned char>(bytes.size());
  if (!bytes.empty()) std::memcpy(copy.begin(), bytes.data(), bytes.size());
  return copy;
}

AutoCFDate MakeCFDate(Instant instant) { return AutoCFDate(new CFDateObject(AsCFAbsoluteTime(instant))); }

Instant CFDateToInstant(CFDateRef date) { return CFAbsoluteTimeToInstant(date->AbsoluteTime()); }

CFTypeRef GetDictionaryValue(CFDictionaryRef dictionary, CFStringRef key) {
  CFTypeRef const value = dictionary && key ? dictionary->Find(key->Text()) : nullptr;
  if (value == nullptr) throw CFDictionaryGetValueIfPresentFailed();
  return value;
}

AutoCFPropertyArray CreateCFPropertyArray(unsigned long count) {
  SizedAutoArray<CFTypeRef> slots = CreateArray<CFTypeRef>(count);
  for (CFTypeRef& slot : slots) slot = nullptr;
  return AutoCFPropertyArray(slots);
}

AutoCFArray MakeCFArray(AutoCFPropertyArray const& elements) {
  for (CFTypeRef element : elements) {
    if (element == nullptr) throw CFArrayCreateFailed();
  }
  std::vector<CFTypeRef> retained;
  retained.reserve(elements.size());
  for (CFTypeRef element : elements) retained.push_back(CFRetain(element));
  return AutoCFArray(new CFArrayObject(std::move(retained)));
}

AutoCFDictionary MakeCFDictionary(CFTypeRef const* keys, CFTypeRef const* values, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (keys[i] == nullptr || values[i] == nullptr || keys[i]->Kind() != CFKind::String) {
      throw CFDictionaryCreateFailed();
    }
  }
  // Nothing is retained until every allocation is made, so that a failure leaks nothing.
  std::vector<CFDictionaryObject::Entry> pairs;
  pairs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) pairs.push_back({static_cast<CFStringRef>(keys[i]), values[i]});
  std::vector<CFDictionaryObject::Entry> displaced;
  CFDictionaryObject::Arrange(pairs, displaced);
  auto* const dictionary = new CFDictionaryObject(std::move(pairs));
  for (CFDictionaryObject::Entry const& pair : dictionary->Items().Pairs()) {
    CFRetain(pair.key);
    CFRetain(pair.value);
  }
  return AutoCFDictionary(dictionary);
}

AutoCFDictionary MakeCFDictionary(AutoCFPropertyArray const& keys, AutoCFPropertyArray const& values) {
  if (values.size() < keys.size()) throw CFDictionaryCreateFailed();
  return MakeCFDictionary(keys.begin(), values.begin(), keys.size());
}

AutoCFPropertyList MakeCFPropertyList(UStringRef<UTF8> const& text) {
  return AutoCFPropertyList(MakeCFString(text));
}

AutoCFPropertyList MakeCFPropertyList(Instant instant) { return AutoCFPropertyList(MakeCFDate(instant)); }

CopiedUString<UTF8> ConvertCFPropertyListSpecializer<CopiedUString<UTF8>>::Convert(CFTypeRef object) {
  return CopiedUString<UTF8>(MakeUString(CFCast<CFStringRef>(object), 0));
}

Instant ConvertCFPropertyListSpecializer<Instant>::Convert(CFTypeRef object) {
  return CFDateToInstant(CFCast<CFDateRef>(object));
}
