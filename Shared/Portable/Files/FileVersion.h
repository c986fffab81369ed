#pragma once
// Four-part dotted versions ("10.0.1.104"), as the agent compares its own with those of its
// server, relays and content, and the version resource of an executable file, which files on
// this platform do not carry.
//
// Two versions compare on the components both have: 1.2 equals 1.2.3 (so that a version named
// with fewer parts matches every release under it), and 10.0.1.104 equals 10.0.1.

#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/UString.h"

class FileLocation;

class WinVersion {
 public:
  static constexpr std::uint32_t kMaximumComponents = 4;

  // 0.0.0.0 with four components.
  WinVersion() = default;
  WinVersion(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t count);

  std::uint32_t Component(std::uint32_t index) const { return m_components[index]; }
  std::uint32_t Count() const { return m_count; }

  // The used components in decimal joined by ".".
  std::string AsString() const;
  AutoUString<UTF8> AsUString() const;
  // Zeroes the components beyond the count and makes the count four.
  void ConvertToFullyQualifiedVersion();

  friend bool operator==(WinVersion const& a, WinVersion const& b);
  friend bool operator!=(WinVersion const& a, WinVersion const& b) { return !(a == b); }
  friend bool operator<=(WinVersion const& a, WinVersion const& b);
  friend bool operator>=(WinVersion const& a, WinVersion const& b) { return b <= a; }
  friend bool operator<(WinVersion const& a, WinVersion const& b) { return !(b <= a); }
  friend bool operator>(WinVersion const& a, WinVersion const& b) { return !(a <= b); }

 private:
  std::uint32_t m_components[kMaximumComponents] = {0, 0, 0, 0};
  std::uint32_t m_count = kMaximumComponents;
};

// Up to four decimal components below 65536, separated by "." or ",". An empty text is valid
// (0.0.0.0); an empty component counts as 0 (1..3 is 1.0.3). An invalid text gives 0.0.0.0 with
// valid false.
WinVersion ValidWinVersionFromString(char const* bytes, std::uint64_t length, bool& valid);
WinVersion ValidWinVersionFromString(UStringRef<UTF8> const& text, bool& valid);
// The same without telling validity: an invalid text gives 0.0.0.0.
WinVersion WinVersionFromString(char const* bytes, std::uint64_t length);
WinVersion WinVersionFromString(ConstData text);
WinVersion WinVersionFromString(UStringRef<UTF8> const& text);
// Null for an invalid text.
NullOr<WinVersion> NullOrWinVersionFromString(ConstData text);

namespace MacintoshPlatform {
// Files here have no version resource: always null.
NullOr<WinVersion> TryGetFileQuadVersion(::FileLocation const& location, bool unused);
}  // namespace MacintoshPlatform

NullOr<WinVersion> TryGetFileQuadVersion(FileLocation const& location, bool unused = false);
