#pragma once
// The kernel's mount table as "/proc/self/mountinfo" gives it: one line per mount, the mount
// point and source written with octal escapes ("\040" for a space). The table is outside input
// (a mount point can be any name a user chose), so reading it is bounded in size and count.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace MacintoshPlatform {

struct MountEntry {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  // Decoded: the mount point exactly as the kernel knows it, spaces, newlines and "\" included.
  std::string mountPoint;
  std::string fileSystemType;
  // The device or the remote export ("/dev/sda1", "server:/export").
  std::string source;
};

// The largest table read, and the most entries kept from it; what lies beyond is left out.
inline constexpr std::size_t kMountTableMaxBytes = 16u << 20;
inline constexpr std::size_t kMountTableMaxEntries = 65'536;

// The entries in table order. A line missing a field (fewer than ten fields, no "-" separator,
// a device number that is not "major:minor") is passed over; so is one whose mount point is not
// absolute.
std::vector<MountEntry> ParseMountTable(std::string_view text);

// The text with every "\ooo" (three octal digits, at most 255) replaced by its byte; any other
// backslash stays as it is.
std::string DecodeMountField(std::string_view field);

}  // namespace MacintoshPlatform
