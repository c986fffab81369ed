#pragma once
// "bios": the firmware's version as the kernel's DMI attributes give it; "component": the sound
// devices' PCM streams the kernel lists in "/proc/asound/pcm", with the sound driver's version.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The value of "bios": it holds nothing.
class bios {
 public:
  // "bios".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// One audio component: its name as the kernel lists it (empty when it has none).
class audio_component {
 public:
  explicit audio_component(std::string name) : m_name(std::move(name)) {}
  std::string const& Name() const { return m_name; }
  // "component".
  static char const* TypeName();

 private:
  std::string m_name;
};

namespace MacintoshPlatform {

// The most components listed.
inline constexpr std::size_t kAudioComponentLimit = 1024;

// "/sys/class/dmi/id/bios_version" without surrounding white space; nothing when missing, empty
// or no UTF-8 text.
std::optional<std::string> BiosVersion();

// The PCM name of a line of "/proc/asound/pcm" ("00-00: ALC892 Analog : ALC892 Analog :
// playback 1"): the second field; empty when the line has none.
std::string PcmNameOf(std::string_view line);

// The names of the lines of "/proc/asound/pcm", in its order.
std::vector<std::string> AudioComponentNames();

// The sound driver's version packed as major << 16 | minor << 8 | third from
// "/proc/asound/version" ("... Version k6.1.0."); nothing when it does not say or a part does
// not fit its field.
std::optional<std::uint32_t> AudioDriverVersion();

}  // namespace MacintoshPlatform
