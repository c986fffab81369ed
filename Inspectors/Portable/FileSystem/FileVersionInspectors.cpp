/*
 * Answers the version questions for folders from their bundle information and gives NoSuchObject
 * for files. The three folder functions consult the same kinds of source, a text from the
 * information dictionary, the packed number and a text from BundleValueForInfoDictionaryKey, but
 * differ in key and order; the first source that answers wins. The functions for a general object
 * test its kind first, then wrap the item it already holds as a folder or file and pass it on.
 */
#include "Inspectors/Portable/FileSystem/FileVersionInspectors.h"

#include <optional>
#include <string>

#include "Inspectors/Mac/FileSystem/BundleVersions.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Versions/VersionText.h"

namespace MacintoshPlatform {

namespace {

constexpr char kShortVersionKey[] = "CFBundleShortVersionString";
constexpr char kBundleVersionKey[] = "CFBundleVersion";

// A text that was found is final: whatever TextToVersion makes of it, the callers go on to no
// later source.
inspector_version VersionOfText(std::string const& text) {
  return TextToVersion(ConstData(std::string_view(text)));
}

}  // namespace

// The top two hex digits are read as the decimal digits of the major version, the next two as
// minor and bug fix. So 0x10358003 gives major 10, minor 3, bug fix 5, and with the stage also
// stage code 0x80 and revision 3. The revision is the low byte as a plain number, not as digits:
// 0x12 there is 18.
inspector_version VersionOfPackedNumber(std::uint32_t number, bool withStage) {
  std::uint32_t const major = (number >> 28 & 0xF) * 10 + (number >> 24 & 0xF);
  std::uint32_t const minor = number >> 20 & 0xF;
  std::uint32_t const bugFix = number >> 16 & 0xF;
  std::uint8_t const stageCode = withStage ? std::uint8_t(number >> 8) : 0;
  std::uint32_t const revision = withStage ? (number & 0xFF) : 0;
  return inspector_version(major, minor, bugFix, stageCode, revision, 5);
}

inspector_version mac_version_of_folder(folder const& value) {
  ::FileLocation const& location = value.Location();
  // The condition tests whether a text is present, not what it holds, so an empty text still
  // counts as found and ends the search.
  if (std::optional<std::string> const text = InfoDictionaryString(location, kShortVersionKey)) {
    return VersionOfText(*text);
  }
  // Zero means that there is no packed number, and the search goes on. Stage and revision are
  // dropped here, so 0x10358003 and 0x10356001 give the same version.
  if (std::uint32_t const number = BundleVersionNumber(location)) return VersionOfPackedNumber(number, false);
  if (std::optional<std::string> const text = BundleValueForInfoDictionaryKey(location, kShortVersionKey)) {
    return VersionOfText(*text);
  }
  throw NoSuchObject();
}

inspector_version mac_bundle_version_of_folder(folder const& value) {
  ::FileLocation const& location = value.Location();
  if (std::optional<std::string> const text = InfoDictionaryString(location, kBundleVersionKey)) {
    return VersionOfText(*text);
  }
  // Unlike in mac_version_of_folder, the stage and revision are kept, so two builds that differ
  // only there give different versions.
  if (std::uint32_t const number = BundleVersionNumber(location)) return VersionOfPackedNumber(number, true);
  if (std::optional<std::string> const text = BundleValueForInfoDictionaryKey(location, kBundleVersionKey)) {
    return VersionOfText(*text);
  }
  throw NoSuchObject();
}

inspector_version mac_short_version_of_folder(folder const& value) {
  ::FileLocation const& location = value.Location();
  if (std::optional<std::string> const text = InfoDictionaryString(location, kShortVersionKey)) {
    return VersionOfText(*text);
  }
  // The localized text comes before the packed number here, the reverse of mac_version_of_folder.
  // A bundle with both but no plain short version can therefore answer "version" and "short
  // version" differently.
  if (std::optional<std::string> const text = BundleValueForInfoDictionaryKey(location, kShortVersionKey)) {
    return VersionOfText(*text);
  }
  if (std::uint32_t const number = BundleVersionNumber(location)) return VersionOfPackedNumber(number, true);
  throw NoSuchObject();
}

inspector_version versionRes_of_file(unsigned long long, file const&) {
  // Executables here carry no version resource (an ELF has none, and the "Version" of a
  // ".desktop" entry is the version of that file format, not of the program).
  throw NoSuchObject();
}

}  // namespace MacintoshPlatform

// The kind must be tested before wrapping, because the folder constructor raises
// InspectorInternalError for an item that is not a folder, and the file constructor for one that
// is.
MacintoshPlatform::inspector_version version_of_object(filesystem_object const& object) {
  if (object.Item().IsDirectory()) return MacintoshPlatform::mac_version_of_folder(folder(object.Item()));
  return MacintoshPlatform::versionRes_of_file(1, file(object.Item()));
}

namespace {

using MacintoshPlatform::inspector_version;

inspector_version bundle_version_of_object(filesystem_object const& object) {
  // Ends the question as NoSuchObject for a file, before the folder constructor could turn it into
  // an internal error.
  if (!object.Item().IsDirectory()) throw NoSuchObject();
  return MacintoshPlatform::mac_bundle_version_of_folder(folder(object.Item()));
}

inspector_version short_version_of_object(filesystem_object const& object) {
  if (!object.Item().IsDirectory()) throw NoSuchObject();
  return MacintoshPlatform::mac_short_version_of_folder(folder(object.Item()));
}

Property<filesystem_object, inspector_version> const versionOfObject("version", "versions", version_of_object,
                                                                     nullptr);
Property<filesystem_object, inspector_version> const bundleVersionOfObject("bundle version", "bundle versions",
                                                                           bundle_version_of_object, nullptr);
Property<filesystem_object, inspector_version> const shortVersionOfObject("short version", "short versions",
                                                                          short_version_of_object, nullptr);
// A folder value goes straight to the function that version_of_object would choose for it, so both
// routes must keep giving the same answer.
Property<folder, inspector_version> const versionOfFolder("version", "versions",
                                                          MacintoshPlatform::mac_version_of_folder, nullptr);
Property<folder, inspector_version> const bundleVersionOfFolder("bundle version", "bundle versions",
                                                                MacintoshPlatform::mac_bundle_version_of_folder,
                                                                nullptr);
NumberedProperty<file, inspector_version> const numberedVersionOfFile("version", "versions",
                                                                      MacintoshPlatform::versionRes_of_file,
                                                                      DependsOnlyOnParameters);

}  // namespace
