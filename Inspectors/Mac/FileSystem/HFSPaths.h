#pragma once
// The colon-separated path form of an item: the name of the volume it is on, then the
// components below the volume's mount point joined by ":". A ":" inside a name becomes "/",
// as the two separators trade places between the forms. The mounts are those of the volume
// list's table (`VolumeHelper`), so both read one table through one source.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Mac/FileSystem/MountTable.h"

// The name a mount gives its volume in the colon form: the mount point's last component; for
// the root, the last component of what is mounted there (the device or the file system's source).
std::string VolumeNameOfMount(MacintoshPlatform::MountEntry const& mount);

// The text with every byte that does not begin a well-formed UTF-8 sequence replaced by "?".
std::string WithInvalidUTF8Replaced(std::string_view text);

// The colon form of an absolute path on the deepest of the mounts whose mount point holds it;
// nothing for a path that is not absolute or when no mount holds it. Bytes that are not UTF-8
// read as "?". The volume's name is the one the volume list gives it (VolumeName with the
// labels): that of the first listed mount of its device, where a device mounted twice is listed.
std::optional<std::string> HFSPathOf(std::string_view path,
                                     std::vector<MacintoshPlatform::MountEntry> const& mounts,
                                     std::map<std::string, std::string> const& labels = {});

// The same over the mount table of the current volume helper, its mount points under the system
// root and the system's device labels, as the volume list reads them.
std::optional<std::string> HFSPathOf(std::string_view path);
