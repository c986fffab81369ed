#pragma once
// The colon-separated path form of an item: the name of the volume it is on, then the
// components below the volume's mount point joined by ":". A ":" inside a name becomes "/",
// as the two separators trade places between the forms.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MountedVolume {
  // The mount point, "/" for the root, without a trailing "/".
  std::string mountPoint;
  // The mount point's last component; for the root, the last component of what is mounted
  // there (the device or the file system's source).
  std::string name;
};

// The mounts of a mount-information table, one per line ("id parent major:minor root mount-point
// options ... - type source options"), with the octal escapes of their fields undone. Lines
// that do not have that shape are passed over; at most `kMaxMounts` are kept.
std::vector<MountedVolume> ParseMountInfo(std::string_view text);
inline constexpr std::size_t kMaxMounts = 4096;

// The text with every byte that does not begin a well-formed UTF-8 sequence replaced by "?".
std::string WithInvalidUTF8Replaced(std::string_view text);

// The colon form of an absolute path on the deepest of the volumes whose mount point holds it;
// nothing for a path that is not absolute or when no volume holds it. Bytes that are not UTF-8
// read as "?".
std::optional<std::string> HFSPathOf(std::string_view path, std::vector<MountedVolume> const& volumes);

// The same over the system's present mounts ("/proc/self/mountinfo" under the system root).
std::optional<std::string> HFSPathOf(std::string_view path);
