#include "Inspectors/Mac/System/GestaltInspectors.h"

#include "Files/FileErrors.h"
#include "Inspectors/Mac/System/Readers/KernelFacts.h"
#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"
#include "Inspectors/Mac/System/UsbScsiInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Versions/Version.h"

using MacintoshPlatform::inspector_version;

namespace MacintoshPlatform {

namespace {

// A 32-bit answer, or undefined when the fact is missing or does not fit.
std::int16_t Answer(std::int64_t value, std::int32_t& response) {
  if (value < 0 || value > std::int64_t(UINT32_MAX)) return kGestaltUndefinedSelector;
  response = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return 0;
}

}  // namespace

std::int16_t Gestalt(std::uint32_t selector, std::int32_t& response) {
  switch (selector) {
    case SelectorOf("ramm"): {
      std::int64_t const total = ReadMemInfo().memTotal;
      return Answer(total < 0 ? -1 : total >> 20, response);
    }
    case SelectorOf("mclk"): {
      std::optional<std::int64_t> const megahertz = ReadCpuInfo().megahertz;
      return Answer(megahertz ? *megahertz : -1, response);
    }
    case SelectorOf("vm  "):
      response = 1;
      return 0;
    // Present, with isochronous transfers, which every kernel USB host controller supports.
    case SelectorOf("usb "):
      if (!HasUsbRootHub()) return kGestaltUndefinedSelector;
      response = 3;
      return 0;
    case SelectorOf("usbv"): {
      std::optional<std::int32_t> const word = UsbVersionWord();
      if (!word) return kGestaltUndefinedSelector;
      response = *word;
      return 0;
    }
    default:
      return kGestaltUndefinedSelector;
  }
}

std::optional<std::string> MachineModelName() {
  std::optional<std::string> name;
  ReadSystemLines("/sys/class/dmi/id/product_name", TextBudget{4096, 4096}, [&](std::string_view line) {
    name = std::string(line);
    return false;
  });
  if (name && name->empty()) return std::nullopt;
  return name;
}

}  // namespace MacintoshPlatform

MacGestalt::MacGestalt(std::uint32_t selector) {
  std::int16_t const result = MacintoshPlatform::Gestalt(selector, m_response);
  if (result == MacintoshPlatform::kGestaltUndefinedSelector) throw NoSuchObject();
  if (result != 0) throw OSError(result);
}

MacGestalt MacGestalt::OfResponse(std::int32_t response) {
  MacGestalt answer;
  answer.m_response = response;
  return answer;
}

inspector_version MacGestalt::Version() const {
  auto const r = static_cast<std::uint32_t>(m_response);
  return inspector_version((r >> 28) * 10 + ((r >> 24) & 0xF), (r >> 20) & 0xF, (r >> 16) & 0xF,
                           static_cast<std::uint8_t>((r >> 8) & 0xFF), r & 0xFF, 5);
}

inspector_version MacGestalt::SimpleVersion() const {
  auto const r = static_cast<std::uint32_t>(m_response);
  return inspector_version(((r >> 12) & 0xF) * 10 + ((r >> 8) & 0xF), (r >> 4) & 0xF, r & 0xF, 0, 0, 5);
}

namespace {

using MacintoshPlatform::SelectorOf;

std::int64_t Unsigned(char const (&code)[5]) {
  return static_cast<std::uint32_t>(MacGestalt(SelectorOf(code)).Response());
}

integer gestalt_of(inspector_string const& name) {
  ConstData const bytes = name.Bytes();
  if (bytes.size() != 4) throw NoSuchObject();
  std::uint32_t const selector = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
                                 std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[3]);
  return integer(std::int64_t(MacGestalt(selector).Response()));
}

integer physical_ram() { return integer(Unsigned("ramm") << 20); }
integer logical_ram() { return integer(Unsigned("lram")); }
boolean powerpc() { return boolean(Unsigned("sysa") == 2); }
boolean virtual_memory() { return boolean((Unsigned("vm  ") & 1) != 0); }
inspector_version quickdraw_version() { return MacGestalt(SelectorOf("qd  ")).SimpleVersion(); }
inspector_version rom_version() { return MacGestalt(SelectorOf("romv")).SimpleVersion(); }
integer machine_type() { return integer(Unsigned("mach")); }
integer keyboard_type() { return integer(Unsigned("kbd ")); }
integer nubus_map() { return integer(Unsigned("sltc")); }
inspector_version name_registry_version() { return MacGestalt(SelectorOf("nreg")).Version(); }
integer cpu_speed() { return integer(Unsigned("mclk") * 1000000); }

inspector_string machine_name_of() {
  std::optional<std::string> const name = MacintoshPlatform::MachineModelName();
  if (!name) throw NoSuchObject();
  return inspector_string(UTF8Ref(*name));
}

NamedGlobalProperty<integer> const gestaltByName("gestalt", "gestalts", gestalt_of, nullptr);
GlobalProperty<integer> const physicalRam("physical ram", "physical rams", physical_ram, nullptr);
GlobalProperty<integer> const logicalRam("logical ram", "logical rams", logical_ram, nullptr);
GlobalProperty<boolean> const powerpcOfWorld("powerpc", "powerpcs", powerpc, nullptr);
GlobalProperty<boolean> const virtualMemory("virtual memory", "virtual memories", virtual_memory, nullptr);
GlobalProperty<inspector_version> const quickdrawVersion("quickdraw version", "quickdraw versions", quickdraw_version,
                                                         nullptr);
GlobalProperty<inspector_version> const romVersion("rom version", "rom versions", rom_version, nullptr);
GlobalProperty<integer> const machineType("machine type", "machine types", machine_type, nullptr);
GlobalProperty<integer> const keyboardType("keyboard type", "keyboard types", keyboard_type, nullptr);
GlobalProperty<integer> const nubusMap("nubus map", "nubus maps", nubus_map, nullptr);
GlobalProperty<inspector_version> const nameRegistryVersion("name registry version", "name registry versions",
                                                            name_registry_version, nullptr);
GlobalProperty<integer> const cpuSpeed("cpu speed", "cpu speeds", cpu_speed, nullptr);
GlobalProperty<inspector_string> const machineName("machine name", "machine names", machine_name_of, nullptr);

}  // namespace
