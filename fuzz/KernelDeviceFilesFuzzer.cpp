// The kernel's device files as any bytes: the same input stands for the PCM list, the sound
// driver's version, a USB root hub's version and a battery's capacities under a private system
// root. Whatever the bytes, the readers stay within their bounds and the condensed battery
// state keeps its shape.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/System/BiosAudioInspectors.h"
#include "Inspectors/Mac/System/PowerLevelInspectors.h"
#include "Inspectors/Mac/System/UsbScsiInspectors.h"
#include "fuzz/FuzzInput.h"

namespace {

// The system root of the whole run, removed when the program ends.
struct KernelDeviceFilesRoot {
  KernelDeviceFilesRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-fuzz-root.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ::abort();
    SystemRoot::Reset(pattern);
    path = pattern;
  }
  ~KernelDeviceFilesRoot() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

std::string const& Root() {
  static KernelDeviceFilesRoot const root;
  return root.path;
}

void Put(std::string const& name, std::uint8_t const* data, std::size_t size) {
  std::filesystem::path const path = Root() + "/" + name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<char const*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  for (char const* name : {"proc/asound/pcm", "proc/asound/version", "sys/bus/usb/devices/usb1/version",
                           "sys/class/power_supply/BAT0/energy_now", "sys/class/power_supply/BAT0/charge_full",
                           "sys/class/dmi/id/bios_version"})
    Put(name, data, size);
  Put("sys/class/power_supply/BAT0/type", reinterpret_cast<std::uint8_t const*>("Battery\n"), 8);
  Put("sys/class/power_supply/BAT0/energy_full", reinterpret_cast<std::uint8_t const*>("1000000\n"), 8);
  fuzz::Check(MacintoshPlatform::AudioComponentNames().size() <= MacintoshPlatform::kAudioComponentLimit,
              "the component list's bound");
  (void)MacintoshPlatform::AudioDriverVersion();
  (void)MacintoshPlatform::UsbVersionWord();
  (void)MacintoshPlatform::BiosVersion();
  std::int32_t flags = 0;
  std::uint32_t percent = 0;
  GetBatteryState(flags, percent);
  fuzz::Check((flags & ~(PowerFlags::kFull | PowerFlags::kNormal | PowerFlags::kLow | PowerFlags::kPlugged)) == 0,
              "the flag word's bits");
  return 0;
}
