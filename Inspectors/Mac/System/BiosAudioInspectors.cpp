#include "Inspectors/Mac/System/BiosAudioInspectors.h"

#include <charconv>

#include "Inspectors/Mac/System/Readers/SysfsFiles.h"
#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Versions/Version.h"

using MacintoshPlatform::inspector_version;

char const* bios::TypeName() { return "bios"; }
char const* audio_component::TypeName() { return "component"; }

namespace MacintoshPlatform {

namespace {

// The list of a machine's PCM streams is short; a file beyond this is no such list.
constexpr TextBudget kPcmBudget{256 * 1024, 4096};

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto const lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      auto const next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      return false;
    i += length;
  }
  return true;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> BiosVersion() {
  std::optional<std::string> version = ReadSysfsValue("/sys/class/dmi/id/bios_version");
  if (!version || version->empty() || !IsUtf8(*version)) return std::nullopt;
  return version;
}

std::string PcmNameOf(std::string_view line) {
  std::size_t const first = line.find(':');
  if (first == std::string_view::npos) return {};
  std::size_t const second = line.find(':', first + 1);
  if (second == std::string_view::npos) return {};
  std::string_view const rest = line.substr(second + 1);
  return std::string(Trimmed(rest.substr(0, rest.find(':'))));
}

std::vector<std::string> AudioComponentNames() {
  std::vector<std::string> names;
  ReadSystemLines("/proc/asound/pcm", kPcmBudget, [&](std::string_view line) {
    if (Trimmed(line).empty()) return true;
    names.push_back(PcmNameOf(line));
    return names.size() < kAudioComponentLimit;
  });
  return names;
}

std::optional<std::uint32_t> AudioDriverVersion() {
  std::optional<std::string> text = ReadSystemAttribute("/proc/asound/version");
  if (!text) return std::nullopt;
  std::size_t const mark = text->find(" k");
  if (mark == std::string::npos) return std::nullopt;
  char const* at = text->data() + mark + 2;
  char const* const end = text->data() + text->size();
  std::uint32_t const limits[] = {0xFFFF, 0xFF, 0xFF};
  std::uint32_t packed = 0;
  for (int part = 0; part < 3; ++part) {
    if (part > 0) {
      if (at == end || *at != '.') return std::nullopt;
      ++at;
    }
    std::uint32_t value = 0;
    auto const [next, error] = std::from_chars(at, end, value);
    if (error != std::errc() || value > limits[part]) return std::nullopt;
    packed = packed << (part == 0 ? 0 : 8) | value;
    at = next;
  }
  return packed;
}

}  // namespace MacintoshPlatform

namespace {

inspector_string TextOf(std::string const& text) {
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

bios bios_of_world() { return bios(); }
inspector_string date_of(bios const&) { throw NoSuchObject(); }

inspector_string version_of_bios(bios const&) {
  std::optional<std::string> const version = MacintoshPlatform::BiosVersion();
  if (!version) throw NoSuchObject();
  return TextOf(*version);
}

// The kernel does not describe its sound devices by four-character codes.
inspector_string no_code(audio_component const&) { throw NoSuchObject(); }
inspector_string info_of(audio_component const&) { throw NoSuchObject(); }

inspector_string name_of(audio_component const& component) {
  if (component.Name().empty()) throw NoSuchObject();
  return TextOf(component.Name());
}

inspector_version version_of_component(audio_component const&) {
  std::optional<std::uint32_t> const packed = MacintoshPlatform::AudioDriverVersion();
  if (!packed) throw NoSuchObject();
  return inspector_version(*packed >> 16, (*packed >> 8) & 0xFF, *packed & 0xFF, 0, 0, 3);
}

// The list as read at the first step.
class ComponentIterator {
 public:
  audio_component First() {
    m_names = MacintoshPlatform::AudioComponentNames();
    m_index = 0;
    return At();
  }
  audio_component Next() {
    ++m_index;
    return At();
  }

 private:
  audio_component At() const {
    if (m_index >= m_names.size()) throw NoSuchObject();
    return audio_component(m_names[m_index]);
  }
  std::vector<std::string> m_names;
  std::size_t m_index = 0;
};

Type<bios, NotFingerprintable> const biosType;
Type<audio_component, NotFingerprintable> const componentType;
GlobalProperty<bios> const biosOfWorld("bios", "bioses", bios_of_world, nullptr);
Property<bios, inspector_string> const dateOfBios("date", "dates", date_of, nullptr);
Property<bios, inspector_string> const versionOfBios("version", "versions", version_of_bios, nullptr);
Cast<bios, inspector_string> const biosAsString("string", version_of_bios, nullptr);
IteratedPropertyOfWorld<ComponentIterator, audio_component> const components(
    "component", "components", &ComponentIterator::First, &ComponentIterator::Next, nullptr);
Property<audio_component, inspector_string> const makerOfComponent("maker", "makers", no_code, nullptr);
Property<audio_component, inspector_string> const typeOfComponent("type", "types", no_code, nullptr);
Property<audio_component, inspector_string> const subtypeOfComponent("subtype", "subtypes", no_code, nullptr);
Property<audio_component, inspector_string> const nameOfComponent("name", "names", name_of, nullptr);
Property<audio_component, inspector_string> const infoOfComponent("info", "infos", info_of, nullptr);
Property<audio_component, inspector_version> const versionOfComponent("version", "versions", version_of_component,
                                                                      nullptr);

}  // namespace
