#pragma once
// What the version phrases of folders read from a bundle: the string values of its Info
// dictionary ("Contents/Info.plist") and the packed version number that "CFBundleVersion"
// gives, in the layout of the platform's NumVersion (two BCD digits of major version, then
// minor and bug fix of 4 bits each, then the stage code and the non-release revision).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"

namespace MacintoshPlatform {

// The string of the key in the folder's own Info dictionary; nothing when the folder has no
// readable dictionary or the value is no string.
std::optional<std::string> InfoDictionaryString(::FileLocation const& folder, std::string_view key);
// The string of the key as the bundle gives it: its localized information first, then its Info
// dictionary. CFBundleCreateFailed when the folder cannot be a bundle.
std::optional<std::string> BundleValueForInfoDictionaryKey(::FileLocation const& folder, std::string_view key);
// The packed number of the bundle's "CFBundleVersion"; 0 when it has none or the text is not of
// the form major[.minor[.bug fix]][stage letter and revision], with major up to 99, minor and
// bug fix up to 15, the stage one of "d", "a", "b", "f" and the revision up to 255.
// CFBundleCreateFailed when the folder cannot be a bundle.
std::uint32_t BundleVersionNumber(::FileLocation const& folder);
// The packing alone, for a version text.
std::uint32_t PackedVersionNumber(std::string_view text);

}  // namespace MacintoshPlatform
