/*
 * Answers questions about the running operating system from the os-release text, uname, the boot
 * time and the machine's UUID attribute. The os-release text and two uname fields are loaded once
 * into a process-wide record behind a mutex, and OSXVersionInfo objects are empty handles to it.
 * The version numbers and the release identifier bypass that record and read through OSVersionInfo
 * on each call, so they can be newer than the kept text. Small functions turn these readings into
 * inspector values, mostly translating load and lookup failures into NoSuchObject, and the
 * definitions at the end tie each phrase to its function.
 */
#include "Inspectors/Mac/System/OperatingSystemInspectors.h"

#include <sys/utsname.h>

#include <mutex>

#include "Files/OSVersionInfo.h"
#include "Inspectors/Mac/System/Readers/KernelFacts.h"
#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Inspectors/Portable/Versions/VersionText.h"

char const* OperatingSystem::TypeName() { return "operating system"; }

operating_system Os_of_world() { return operating_system(); }

namespace {

// What the first successful load read; kept until the process ends or Forget.
struct LoadedVersionInfo {
  // Set last in a load, so a load that throws part way leaves it false and the next construction
  // tries again.
  bool initialized = false;
  std::string osRelease;
  std::string arch;
  std::string build;
};

// Guards every access to gVersionInfo. It is not recursive, so a method that holds it must not
// call another OSXVersionInfo method that locks.
std::mutex gVersionInfoMutex;
LoadedVersionInfo gVersionInfo;

}  // namespace

// The lock is held for the whole load, so threads that arrive together on first use wait for one
// reading instead of each making their own.
OSXVersionInfo::OSXVersionInfo() {
  std::lock_guard<std::mutex> const lock(gVersionInfoMutex);
  if (gVersionInfo.initialized) return;
  std::optional<std::string> text = OSVersionInfo::OsReleaseText();
  if (!text) throw FailedToLoadOSXVersionDictionary();
  struct utsname names {};
  if (::uname(&names) == -1) throw FailedToLoadunameInformation();
  // Nothing is stored until both the os-release text and uname have been read, so a failure of
  // either leaves the record as it was.
  gVersionInfo.osRelease = std::move(*text);
  gVersionInfo.arch = names.machine;
  gVersionInfo.build = names.version;
  gVersionInfo.initialized = true;
}

// Looks the key up in the kept text at each call. An existing object does not prove that the text
// is loaded, since Forget may have run after its construction; hence the test of the flag under
// the lock.
std::string OSXVersionInfo::GetStringValue(std::string_view key) const {
  std::lock_guard<std::mutex> const lock(gVersionInfoMutex);
  if (!gVersionInfo.initialized) throw FailedToGetStringValue();
  std::optional<std::string> value = OSVersionInfo::ValueOf(gVersionInfo.osRelease, key);
  if (!value) throw FailedToGetStringValue();
  return std::move(*value);
}

// Takes no lock and ignores the kept text: the identifier comes from a fresh reading, and the
// empty string that stands for a missing one becomes an exception here.
std::string OSXVersionInfo::ProductBuildVersion() const {
  std::string build = BuildVersion::getMacOSBuildNumber();
  if (build.empty()) throw FailedToGetStringValue();
  return build;
}

// Returns a copy made under the lock, so the caller's string survives a later Forget. After a
// Forget without a new load the result is empty, not an exception; Build behaves the same way.
std::string OSXVersionInfo::Arch() const {
  std::lock_guard<std::mutex> const lock(gVersionInfoMutex);
  return gVersionInfo.arch;
}

std::string OSXVersionInfo::Build() const {
  std::lock_guard<std::mutex> const lock(gVersionInfoMutex);
  return gVersionInfo.build;
}

// Replacing the whole record also clears the flag. Objects made earlier hold no data of their own,
// so they see the reset too, and GetStringValue throws on them until something loads again.
void OSXVersionInfo::Forget() {
  std::lock_guard<std::mutex> const lock(gVersionInfoMutex);
  gVersionInfo = LoadedVersionInfo();
}

// Skips the load, so that the shared instance in GetOSXVersionInfo can be built without reading or
// throwing.
OSXVersionInfo::OSXVersionInfo(Unloaded) {}

OSXVersionInfo const& GetOSXVersionInfo() {
  // The state is process-wide, so one instance serves every caller once a load has succeeded.
  static OSXVersionInfo const shared{OSXVersionInfo::Unloaded{}};
  // Made only for its effect: it loads the record when needed and throws when that fails. It runs
  // on every call, so a call after Forget reads again although the shared instance already exists.
  OSXVersionInfo const load;
  return shared;
}

// Drops `index` parts from the front, then reads digits. For "14.2.1" and index 1, "14." is
// removed and reading "2.1" stops at the dot, giving 2. For "22.04", index 1 gives 4 and index 2
// gives 0, because no second dot is found.
std::int32_t BuildVersion::NumberOf(std::string_view version, unsigned index) {
  for (unsigned i = 0; i < index; ++i) {
    std::size_t const dot = version.find('.');
    if (dot == std::string_view::npos) return 0;
    version.remove_prefix(dot + 1);
  }
  // Wraps as the unsigned number it is read into; only the low 32 bits are kept.
  std::uint64_t value = 0;
  // The first character that is no digit ends the number, so "04 LTS" gives 4 and a part that
  // starts with a letter, or is empty, gives 0.
  for (char const c : version) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // Going through the unsigned type keeps the low 32 bits: 4294967297 becomes 1, and 4294967295
  // becomes -1, so a result can be negative.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

namespace {

// A system without a product version gives 0 for every index, which callers cannot tell from a
// real 0.
std::int32_t VersionNumber(unsigned index) {
  std::optional<std::string> const version = OSVersionInfo::ProductVersion();
  return version ? BuildVersion::NumberOf(*version, index) : 0;
}

}  // namespace

std::int32_t BuildVersion::getMacOSSystemVersionMajor() { return VersionNumber(0); }
std::int32_t BuildVersion::getMacOSSystemVersionMinor() { return VersionNumber(1); }
std::int32_t BuildVersion::getMacOSSystemVersionPatch() { return VersionNumber(2); }

// An unreadable file and a missing key both give the empty string. Callers that need to tell "no
// identifier" from text go through ProductBuildVersion, which throws instead.
std::string BuildVersion::getMacOSBuildNumber() {
  std::optional<std::string> const text = OSVersionInfo::OsReleaseText();
  if (!text) return std::string();
  return OSVersionInfo::ValueOf(*text, "BUILD_ID").value_or(std::string());
}

uuid Uuid_of(OperatingSystem const&) {
  // Readable by root alone; any other reader sees no UUID.
  std::optional<std::string> const text = MacintoshPlatform::ReadSystemAttribute("/sys/class/dmi/id/product_uuid");
  if (!text) throw NoSuchObject();
  try {
    return StringAsUuid(ConstData(reinterpret_cast<unsigned char const*>(text->data()), text->size()),
                        OSIsLittleEndian());
  } catch (InvalidUUID const&) {
    // Text that is no UUID is treated like a missing attribute, so callers have one failure to
    // handle.
    throw NoSuchObject();
  }
}

std::optional<std::int64_t> BootSecondsSince1970() { return MacintoshPlatform::ReadBootTime(); }

namespace {

using MacintoshPlatform::inspector_version;
using MacintoshPlatform::TextToVersion;
using MacintoshPlatform::VersionToString;

// Gives the "registry" phrase a type to be defined with. No value of it is ever handed out,
// because registry_of throws.
class DummyInspectorType {
 public:
  // "dummy type".
  static char const* TypeName() { return "dummy type"; }

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// Text from the system, in NFC.
inspector_string TextOf(std::string const& text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

// The loaded os-release and uname fields; NoSuchObject when the load fails.
OSXVersionInfo Info() {
  // The two load failures are plain classes of this module; turned into NoSuchObject, they read as
  // "no value" to whoever evaluates the property.
  try {
    return OSXVersionInfo();
  } catch (FailedToLoadOSXVersionDictionary const&) {
    throw NoSuchObject();
  } catch (FailedToLoadunameInformation const&) {
    throw NoSuchObject();
  }
}

// Folds a failed load and a failed lookup into one empty result, so each caller decides what
// absence means: name_of throws, while codename_of and display_name_of put in a fixed text.
std::optional<std::string> OsReleaseValue(std::string_view key) {
  try {
    return Info().GetStringValue(key);
  } catch (NoSuchObject const&) {
    return std::nullopt;
  } catch (FailedToGetStringValue const&) {
    return std::nullopt;
  }
}

operating_system operating_system_of() { return Os_of_world(); }

inspector_string name_of(OperatingSystem const&) {
  std::optional<std::string> const name = OsReleaseValue("NAME");
  if (!name) throw NoSuchObject();
  return TextOf(*name);
}

// Reports a missing version by returning false, with the result left unconstructed, where the
// other properties here throw NoSuchObject.
bool release_of(InspectorResult<inspector_version> result, OperatingSystem const&) {
  std::optional<std::string> const text = OSVersionInfo::ProductVersion();
  if (!text) return false;
  result.Construct(TextToVersion(ConstData(reinterpret_cast<unsigned char const*>(text->data()), text->size())));
  return true;
}

// This is the version field of uname, which describes the kernel's build. The distribution's own
// BUILD_ID is given by releaseid_of.
inspector_string build_of(OperatingSystem const&) { return TextOf(Info().Build()); }
inspector_string architecture_of(OperatingSystem const&) { return TextOf(Info().Arch()); }

// The distribution names its releases itself; a release without a codename is "Unknown".
inspector_string codename_of(OperatingSystem const&) {
  // The fallback also stands when the os-release file or uname cannot be read, since
  // OsReleaseValue hides that failure, so this property has a value even then.
  return TextOf(OsReleaseValue("VERSION_CODENAME").value_or("Unknown"));
}

// The os-release file's own default stands where it gives no pretty name.
inspector_string display_name_of(OperatingSystem const&) {
  return TextOf(OsReleaseValue("PRETTY_NAME").value_or("Linux"));
}

moment boot_time_of(OperatingSystem const&) {
  // Without a boot time there is none: never the start of 1970.
  std::optional<std::int64_t> const seconds = BootSecondsSince1970();
  if (!seconds) throw NoSuchObject();
  // Counts from the epoch in one-second intervals: 86400 seconds give the start of 2 January 1970.
  return january_1_1970() + second_of() * integer(*seconds);
}

// Has no value when the boot time is unknown, as the NoSuchObject of boot_time_of passes through.
time_interval uptime_of(OperatingSystem const& system) { return moment_now() - boot_time_of(system); }

// The platform is fixed when the program is built, so these two functions answer "windows",
// "unix", "linux", "mac" and "embedded" without reading anything.
boolean false_of_os(OperatingSystem const&) { return false; }
boolean true_of_os(OperatingSystem const&) { return true; }

integer major_version_of(OperatingSystem const&) { return integer(BuildVersion::getMacOSSystemVersionMajor()); }
integer minor_version_of(OperatingSystem const&) { return integer(BuildVersion::getMacOSSystemVersionMinor()); }
integer build_number_of(OperatingSystem const&) { return integer(BuildVersion::getMacOSSystemVersionPatch()); }
// The upper 16 bits of the third version number. The unsigned step keeps the shift from spreading
// a sign bit: 65537 gives 1 here and 1 in the low half, and -1 gives 65535 in both.
integer build_number_high_of(OperatingSystem const&) {
  return integer(static_cast<std::int64_t>(static_cast<std::uint32_t>(BuildVersion::getMacOSSystemVersionPatch()) >> 16));
}
integer build_number_low_of(OperatingSystem const&) {
  // The mask leaves 0 to 65535 even for a negative number.
  return integer(static_cast<std::int64_t>(BuildVersion::getMacOSSystemVersionPatch() & 0xFFFF));
}

boolean little_endian_of(OperatingSystem const&) { return OSIsLittleEndian(); }
boolean big_endian_of(OperatingSystem const&) { return !OSIsLittleEndian(); }

// Info() must succeed first, so a failing uname leaves this without a value even though the
// identifier itself is read separately.
inspector_string releaseid_of(OperatingSystem const&) {
  try {
    return TextOf(Info().ProductBuildVersion());
  } catch (FailedToGetStringValue const&) {
    throw NoSuchObject();
  }
}

uuid uuid_of(OperatingSystem const& system) { return Uuid_of(system); }

// Joins name, version and, when there is one, the release identifier in parentheses. Name and
// version are required, and without either the cast has no value. The version passes through a
// version value and back, so it is printed in that type's form, not copied from the file.
inspector_string os_as_string(OperatingSystem const& system) {
  inspector_string const name = name_of(system);
  std::optional<std::string> const version = OSVersionInfo::ProductVersion();
  if (!version) throw NoSuchObject();
  std::string text(reinterpret_cast<char const*>(name.BeginByte()), name.SizeInBytes());
  text += ' ';
  text += VersionToString(TextToVersion(ConstData(reinterpret_cast<unsigned char const*>(version->data()), version->size())));
  try {
    // Fetched before the opening parenthesis is added, so that a missing identifier leaves no
    // half-written suffix in the text.
    inspector_string const release = releaseid_of(system);
    text += " (";
    text.append(reinterpret_cast<char const*>(release.BeginByte()), release.SizeInBytes());
    text += ')';
  } catch (NoSuchObject const&) {
    // The text ends after the version.
  }
  return TextOf(text);
}

DummyInspectorType registry_of() { throw NoSuchObject(); }
inspector_string dummy_as_string(DummyInspectorType const&) { throw NoSuchObject(); }

// Each definition gives a phrase in singular and plural with the function that answers it; several
// phrases may share one function.
Type<OperatingSystem, NotFingerprintable> const operatingSystemType;
GlobalProperty<operating_system> const operatingSystemOfWorld("operating system", "operating systems",
                                                              operating_system_of, DependsOnlyOnParameters);
Cast<OperatingSystem, inspector_string> const operatingSystemAsString("string", os_as_string, nullptr);
Property<OperatingSystem, inspector_string> const nameOf("name", "names", name_of, DependsOnlyOnParameters);
// "release" and "version" give the same value through release_of and differ only in their last
// argument.
Property<OperatingSystem, inspector_version> const releaseOf("release", "releases", release_of, nullptr);
Property<OperatingSystem, inspector_version> const versionOf("version", "versions", release_of,
                                                             DependsOnlyOnParameters);
Property<OperatingSystem, inspector_string> const buildOf("build", "builds", build_of, nullptr);
Property<OperatingSystem, inspector_string> const architectureOf("architecture", "architectures", architecture_of,
                                                                 nullptr);
Property<OperatingSystem, inspector_string> const machineOf("machine", "machines", architecture_of, nullptr);
// Shares codename_of with "codename", so it too gives "Unknown" for a release without one.
Property<OperatingSystem, inspector_string> const productInfoStringOf("product info string", "product info strings",
                                                                      codename_of, nullptr);
Property<OperatingSystem, inspector_string> const codenameOf("codename", "codenames", codename_of, nullptr);
Property<OperatingSystem, inspector_string> const displayNameOf("display name", "display names", display_name_of,
                                                                DependsOnlyOnParameters);
Property<OperatingSystem, moment> const bootTimeOf("boot time", "boot times", boot_time_of, nullptr);
Property<OperatingSystem, time_interval> const uptimeOf("uptime", "uptimes", uptime_of, nullptr);
Property<OperatingSystem, boolean> const windowsOf("windows", "windowses", false_of_os, DependsOnlyOnParameters);
Property<OperatingSystem, boolean> const unixOf("unix", "unixes", false_of_os, DependsOnlyOnParameters);
Property<OperatingSystem, boolean> const linuxOf("linux", "linuxes", true_of_os, DependsOnlyOnParameters);
Property<OperatingSystem, boolean> const macOf("mac", "macs", false_of_os, DependsOnlyOnParameters);
Property<OperatingSystem, boolean> const embeddedOf("embedded", "embeddeds", false_of_os, DependsOnlyOnParameters);
Property<OperatingSystem, integer> const majorVersionOf("major version", "major versions", major_version_of,
                                                        DependsOnlyOnParameters);
Property<OperatingSystem, integer> const minorVersionOf("minor version", "minor versions", minor_version_of,
                                                        DependsOnlyOnParameters);
Property<OperatingSystem, integer> const buildNumberOf("build number", "build numbers", build_number_of,
                                                       DependsOnlyOnParameters);
Property<OperatingSystem, integer> const buildNumberHighOf("build number high", "build number highs",
                                                           build_number_high_of, DependsOnlyOnParameters);
Property<OperatingSystem, integer> const buildNumberLowOf("build number low", "build number lows",
                                                          build_number_low_of, DependsOnlyOnParameters);
Property<OperatingSystem, boolean> const littleEndianOf("little endian", "little endians", little_endian_of,
                                                        DependsOnlyOnParameters);
Property<OperatingSystem, boolean> const bigEndianOf("big endian", "big endians", big_endian_of,
                                                     DependsOnlyOnParameters);
Property<OperatingSystem, inspector_string> const releaseidOf("releaseid", "releaseids", releaseid_of,
                                                              DependsOnlyOnParameters);
Property<OperatingSystem, uuid> const uuidOf("uuid", "uuids", uuid_of, DependsOnlyOnParameters);

Type<DummyInspectorType, NotFingerprintable> const dummyType;
GlobalProperty<DummyInspectorType> const registryOfWorld("registry", "registries", registry_of,
                                                         DependsOnlyOnParameters);
Cast<DummyInspectorType, inspector_string> const dummyAsString("string", dummy_as_string, DependsOnlyOnParameters);

}  // namespace
