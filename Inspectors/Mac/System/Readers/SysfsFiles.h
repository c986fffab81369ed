#pragma once
// The kernel's attribute tree ("/sys") under the system root. Its folders are full of links;
// what a link points at is read only while it stays inside "/sys", so a tree planted under the
// root cannot lead a read into the rest of the file system, and every read is bounded.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MacintoshPlatform {

// The largest attribute file read; larger ones are no attribute a person reads.
inline constexpr std::size_t kSysfsAttributeBytes = 4096;
// The most entries taken from one folder.
inline constexpr std::size_t kSysfsFolderEntries = 4096;

// Whether the absolute system path, with every link followed, still lies inside "/sys" under
// the root.
bool StaysInsideSysfs(std::string_view absolutePath);

// The names of the folders (or links to folders) inside the folder, sorted bytewise, at most
// kSysfsFolderEntries; empty when it cannot be read.
std::vector<std::string> SysfsSubfolders(std::string_view absoluteFolder);
// The names of the regular files in the folder that can be read, sorted bytewise, at most
// kSysfsFolderEntries.
std::vector<std::string> SysfsFiles(std::string_view absoluteFolder);

// The attribute file's text with one final newline dropped; nothing when it is no regular file,
// leaves "/sys", cannot be read or is larger than kSysfsAttributeBytes.
std::optional<std::string> ReadSysfsFile(std::string_view absolutePath);

// The same without surrounding white space.
std::optional<std::string> ReadSysfsValue(std::string_view absolutePath);

}  // namespace MacintoshPlatform
