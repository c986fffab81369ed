#pragma once
// Where the version of an item comes from: a folder's from its bundle information ("Contents/
// Info.plist": "CFBundleShortVersionString", "CFBundleVersion" and the packed version number
// the latter gives), a file's from a version resource, which files here never carry, so that a
// file has no version.

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"

// A folder's version, else the file's version resource 1. NoSuchObject when there is none.
MacintoshPlatform::inspector_version version_of_object(filesystem_object const& object);

namespace MacintoshPlatform {

// The short version text, else the packed number without stage and revision, else the short
// version the bundle's localized information gives.
inspector_version mac_version_of_folder(folder const& value);
// "CFBundleVersion", else the packed number, else the bundle's localized "CFBundleVersion".
inspector_version mac_bundle_version_of_folder(folder const& value);
// The short version text, then the bundle's localized one, then the packed number.
inspector_version mac_short_version_of_folder(folder const& value);
// The numbered version resource of a file: none here, and none for an id beyond 16 bits.
inspector_version versionRes_of_file(unsigned long long id, file const& value);
// The version of a packed number: all five components, or major, minor and bug fix alone.
inspector_version VersionOfPackedNumber(std::uint32_t number, bool withStage);

}  // namespace MacintoshPlatform
