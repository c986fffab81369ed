#include "Inspectors/Mac/FileSystem/BundleVersions.h"

#include "Platform/CFErrors.h"
#include "Platform/CFURLs.h"
#include "Platform/CFValues.h"

namespace MacintoshPlatform {

namespace {

// A value counts only when it is a string: a number or a dictionary under the key is no version.
std::optional<std::string> StringOf(CFDictionaryRef dictionary, std::string_view key) {
  AutoCFString const name = MakeCFString(ConstData(key), kCFStringEncodingUTF8);
  CFTypeRef value = nullptr;
  try {
    value = GetDictionaryValue(dictionary, name);
  } catch (CFDictionaryGetValueIfPresentFailed const&) {
    return std::nullopt;
  }
  if (value == nullptr || value->Kind() != CFKind::String) return std::nullopt;
  return MakeString(static_cast<CFStringRef>(value), kCFStringEncodingUTF8, '?');
}

std::optional<std::string> InfoString(CFBundleRef bundle, std::string_view key) {
  try {
    AutoCFDictionary const info = BundleGetInfoDictionary(bundle);
    return StringOf(info, key);
  } catch (CFBundleGetInfoDictionaryFailed const&) {
    return std::nullopt;
  }
}

// Up to `limit` and at least one decimal digit at the cursor.
bool ReadNumber(std::string_view text, std::size_t& at, std::uint32_t limit, std::uint32_t& value) {
  std::size_t const start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + std::uint32_t(text[at] - '0');
    if (value > limit) return false;
    ++at;
  }
  return at > start;
}

}  // namespace

std::optional<std::string> InfoDictionaryString(::FileLocation const& folder, std::string_view key) {
  try {
    AutoCFBundle const bundle = MakeBundle(folder);
    return InfoString(bundle, key);
  } catch (CFBundleCreateFailed const&) {
    return std::nullopt;
  }
}

std::optional<std::string> BundleValueForInfoDictionaryKey(::FileLocation const& folder, std::string_view key) {
  AutoCFBundle const bundle = MakeBundle(folder);
  try {
    AutoCFDictionary const local = BundleGetLocalInfoDictionary(bundle);
    if (std::optional<std::string> value = StringOf(local, key)) return value;
  } catch (CFBundleGetLocalInfoDictionaryFailed const&) {
  }
  return InfoString(bundle, key);
}

std::uint32_t PackedVersionNumber(std::string_view text) {
  std::size_t at = 0;
  std::uint32_t major = 0, minor = 0, bugFix = 0, revision = 0;
  std::uint32_t stage = 0x80;
  if (!ReadNumber(text, at, 99, major)) return 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!ReadNumber(text, at, 15, minor)) return 0;
    if (at < text.size() && text[at] == '.') {
      ++at;
      if (!ReadNumber(text, at, 15, bugFix)) return 0;
    }
  }
  if (at < text.size()) {
    switch (text[at]) {
      case 'd':
        stage = 0x20;
        break;
      case 'a':
        stage = 0x40;
        break;
      case 'b':
        stage = 0x60;
        break;
      case 'f':
        stage = 0x80;
        break;
      default:
        return 0;
    }
    ++at;
    if (!ReadNumber(text, at, 255, revision)) return 0;
  }
  if (at != text.size()) return 0;
  return (major / 10) << 28 | (major % 10) << 24 | minor << 20 | bugFix << 16 | stage << 8 | revision;
}

std::uint32_t BundleVersionNumber(::FileLocation const& folder) {
  AutoCFBundle const bundle = MakeBundle(folder);
  std::optional<std::string> const text = InfoString(bundle, "CFBundleVersion");
  return text ? PackedVersionNumber(*text) : 0;
}

}  // namespace MacintoshPlatform
