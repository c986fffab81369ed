#pragma once
// "operating system": the running system's name, version, release identifier and codename from
// the distribution's os-release file, the kernel's version text and machine from uname, the boot
// time, the machine's UUID and the fixed facts of the platform. Other code calls the version
// numbers (BuildVersion), the os-release reader (OSXVersionInfo), the byte-order test, the UUID
// and the boot time directly.

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Identifiers/UUIDInspectors.h"

// The value of "operating system": it holds nothing, every property reads the system.
class OperatingSystem {
 public:
  // "operating system".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// The name the hypervisor phrases take their object under.
using operating_system = OperatingSystem;

// The empty operating-system value.
operating_system Os_of_world();

// The os-release file could not be read.
class FailedToLoadOSXVersionDictionary {};
// uname failed.
class FailedToLoadunameInformation {};
// The key is missing from the os-release file, or the file has never been read.
class FailedToGetStringValue {};

// The os-release file and the uname fields, read once per process on first use and kept; a
// failed reading is tried again on the next use. State is process-wide and locked, so any
// thread may construct and ask.
class OSXVersionInfo {
 public:
  // Loads unless loaded: throws FailedToLoadOSXVersionDictionary or FailedToLoadunameInformation.
  OSXVersionInfo();

  // The key's value in the os-release file ("NAME", "PRETTY_NAME"), quotes removed; throws
  // FailedToGetStringValue when it is missing or empty.
  std::string GetStringValue(std::string_view key) const;
  // BuildVersion::getMacOSBuildNumber(); throws FailedToGetStringValue when that is empty.
  std::string ProductBuildVersion() const;
  // The machine ("x86_64") and version fields of uname.
  std::string Arch() const;
  std::string Build() const;

  // Forgets what was loaded, so that the next use reads again (after the system root changed).
  static void Forget();

 private:
  struct Unloaded {};
  explicit OSXVersionInfo(Unloaded);
  friend OSXVersionInfo const& GetOSXVersionInfo();
};

// A loaded instance; throws as the constructor does.
OSXVersionInfo const& GetOSXVersionInfo();

// The version numbers and release identifier, read afresh on every call; they never fail.
class BuildVersion {
 public:
  // The first three numbers of the product version (OSVersionInfo::ProductVersion), each cut to
  // 32 bits; 0 for a number the version lacks.
  static std::int32_t getMacOSSystemVersionMajor();
  static std::int32_t getMacOSSystemVersionMinor();
  static std::int32_t getMacOSSystemVersionPatch();
  // "BUILD_ID" of the os-release file, or the empty string.
  static std::string getMacOSBuildNumber();

  // Number `index` (0, 1, 2) of the version text: the leading digits of its dot-separated part,
  // cut to 32 bits; 0 when there is none.
  static std::int32_t NumberOf(std::string_view version, unsigned index);
};

// True on this processor.
constexpr bool OSIsLittleEndian() { return std::endian::native == std::endian::little; }

// The machine's UUID ("/sys/class/dmi/id/product_uuid"); throws NoSuchObject when it cannot be
// read or is no UUID.
uuid Uuid_of(OperatingSystem const& system);

// The boot time in seconds since 1970 ("btime" of "/proc/stat"); nothing when it cannot be read.
std::optional<std::int64_t> BootSecondsSince1970();
