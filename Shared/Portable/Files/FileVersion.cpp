#include "Files/FileVersion.h"

#include <algorithm>

#include "Files/FileLocation.h"

namespace {

// A component of 65536 or more is not a version (the numbers are 16-bit where they come from).
constexpr std::uint32_t kComponentLimit = 65536;

}  // namespace

WinVersion::WinVersion(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                       std::uint32_t count)
    : m_components{a, b, c, d}, m_count(std::clamp<std::uint32_t>(count, 1, kMaximumComponents)) {}

std::string WinVersion::AsString() const {
  std::string text;
  for (std::uint32_t i = 0; i < m_count; ++i) {
    if (i != 0) text += '.';
    text += std::to_string(m_components[i]);
  }
  return text;
}

AutoUString<UTF8> WinVersion::AsUString() const {
  std::string const text = AsString();
  UStringRef<UTF8> const ref = UTF8Ref(text);
  return AutoUString<UTF8>(UTF8(), ref.begin(), ref.end());
}

void WinVersion::ConvertToFullyQualifiedVersion() {
  for (std::uint32_t i = m_count; i < kMaximumComponents; ++i) m_components[i] = 0;
  m_count = kMaximumComponents;
}

bool operator==(WinVersion const& a, WinVersion const& b) {
  std::uint32_t const shared = std::min(a.m_count, b.m_count);
  return std::equal(a.m_components, a.m_components + shared, b.m_components);
}

bool operator<=(WinVersion const& a, WinVersion const& b) {
  std::uint32_t const shared = std::min(a.m_count, b.m_count);
  for (std::uint32_t i = 0; i < shared; ++i) {
    if (a.m_components[i] != b.m_components[i]) return a.m_components[i] < b.m_components[i];
  }
  return true;
}

WinVersion ValidWinVersionFromString(char const* bytes, std::uint64_t length, bool& valid) {
  valid = false;
  std::uint32_t components[WinVersion::kMaximumComponents] = {0, 0, 0, 0};
  if (length == 0) {
    valid = true;
    return WinVersion();
  }
  std::uint32_t index = 0;
  std::uint32_t value = 0;
  for (std::uint64_t i = 0; i <= length; ++i) {
    if (i == length || bytes[i] == '.' || bytes[i] == ',') {
      if (index >= WinVersion::kMaximumComponents) return WinVersion();
      components[index++] = value;
      value = 0;
      continue;
    }
    char const c = bytes[i];
    if (c < '0' || c > '9') return WinVersion();
    value = value * 10 + std::uint32_t(c - '0');
    if (value >= kComponentLimit) return WinVersion();
  }
  valid = true;
  return WinVersion(components[0], components[1], components[2], components[3], index);
}

WinVersion ValidWinVersionFromString(UStringRef<UTF8> const& text, bool& valid) {
  return ValidWinVersionFromString(reinterpret_cast<char const*>(text.begin()), text.SizeInBytes(), valid);
}

WinVersion WinVersionFromString(char const* bytes, std::uint64_t length) {
  bool valid = false;
  return ValidWinVersionFromString(bytes, length, valid);
}

WinVersion WinVersionFromString(ConstData text) { return WinVersionFromString(text.AsChars(), text.size()); }

WinVersion WinVersionFromString(UStringRef<UTF8> const& text) {
  return WinVersionFromString(ConstData(text));
}

NullOr<WinVersion> NullOrWinVersionFromString(ConstData text) {
  bool valid = false;
  WinVersion const version = ValidWinVersionFromString(text.AsChars(), text.size(), valid);
  return valid ? NullOr<WinVersion>(version) : NullOr<WinVersion>();
}

NullOr<WinVersion> MacintoshPlatform::TryGetFileQuadVersion(::FileLocation const&, bool) {
  return NullOr<WinVersion>();
}

NullOr<WinVersion> TryGetFileQuadVersion(FileLocation const& location, bool unused) {
  return MacintoshPlatform::TryGetFileQuadVersion(location, unused);
}
