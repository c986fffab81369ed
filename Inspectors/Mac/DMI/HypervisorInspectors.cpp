#include "Inspectors/Mac/DMI/HypervisorInspectors.h"

#include <string_view>
#include <vector>

#include "Inspectors/Mac/DMI/DmiClientIdentifiers.h"
#include "Inspectors/Mac/DMI/OemMarkers.h"
#include "Inspectors/Mac/DMI/SmbiosInspectors.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "Inspectors/Portable/Client/Settings/SettingInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

namespace {

// Firmware texts are compared without regard to ASCII case; other bytes are compared as they are.
std::string HypervisorLowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool Contains(std::string const& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string Field(dmi_info const& dmi, char const* structure, char const* field) {
  return HypervisorLowered(GetNamedValueOfNamedBIOSStructure(dmi, structure, field));
}

}  // namespace

char const* HypervisorName(HypervisorCode code) {
  switch (code) {
    case HypervisorCode::VMware: return "VMware";
    case HypervisorCode::HyperV: return "Hyper-V";
    case HypervisorCode::KVM: return "KVM";
    case HypervisorCode::GoogleCloudEngine: return "Google Cloud Engine";
    case HypervisorCode::VirtualBox: return "VirtualBox";
    case HypervisorCode::Xen: return "Xen";
    case HypervisorCode::QEMU: return "QEMU";
    case HypervisorCode::VIOS: return "VIOS";
    case HypervisorCode::Nutanix: return "Nutanix";
    case HypervisorCode::AmazonEC2Nitro: return "Amazon EC2 Nitro";
    case HypervisorCode::Unknown: return "Unknown Hypervisor";
    case HypervisorCode::NotVirtual: return nullptr;
  }
  return nullptr;
}

HypervisorCode GetHypervisor() {
  dmi_info const& dmi = Dmi_of_world();
  std::vector<std::string> oemStrings = GetAllNamedValueOfNamedBIOSStructure(dmi, "oem_strings");
  for (std::string& text : oemStrings) {
    text = HypervisorLowered(std::move(text));
    if (Contains(text, OemMarkers::kHyperV)) return HypervisorCode::HyperV;
    if (Contains(text, OemMarkers::kVMware)) return HypervisorCode::VMware;
    if (Contains(text, OemMarkers::kXen)) return HypervisorCode::Xen;
  }
  std::string const boardProduct = Field(dmi, "base_board_information", "product");
  std::string const biosVersion = Field(dmi, "bios_information", "bios_version");
  std::string const systemMaker = Field(dmi, "system_information", "manufacturer");
  std::string const systemProduct = Field(dmi, "system_information", "product_name");

  if (Contains(boardProduct, "virtualbox") || Contains(biosVersion, "virtualbox")) return HypervisorCode::VirtualBox;
  if (Contains(boardProduct, "virtual machine") && Contains(systemMaker, "microsoft")) return HypervisorCode::HyperV;
  if (systemMaker == "xen" || Contains(systemProduct, "hvm domu")) return HypervisorCode::Xen;
  if (Contains(systemMaker, "qemu")) return HypervisorCode::QEMU;
  if (Contains(systemMaker, "vmware")) return HypervisorCode::VMware;
  if (Contains(systemMaker, "nutanix")) return HypervisorCode::Nutanix;
  if (Contains(boardProduct, "google") || Contains(systemMaker, "google") || Contains(biosVersion, "google"))
    return HypervisorCode::GoogleCloudEngine;
  if (Contains(systemProduct, "kvm")) return HypervisorCode::KVM;
  if (!Contains(boardProduct, "amazon") && !Contains(systemMaker, "amazon") && !Contains(biosVersion, "amazon"))
    return HypervisorCode::NotVirtual;

  // Amazon's instances: the older ones run under Xen, the newer under a KVM-based hypervisor
  // whose disks are NVMe devices.
  std::string const firstDevice = Field(dmi, "on_board_devices_information", "description_string");
  std::string const chassisMaker = Field(dmi, "system_enclosure_or_chassis", "manufacturer");
  if (Contains(firstDevice, "nvme")) return HypervisorCode::KVM;
  for (std::string const& text : oemStrings) {
    if (Contains(text, "xen")) {
      if (Contains(chassisMaker, "xen")) return HypervisorCode::Xen;
      break;
    }
  }
  if (Contains(systemMaker, "amazon ec2") || Contains(chassisMaker, "amazon ec2")) return HypervisorCode::AmazonEC2Nitro;
  return HypervisorCode::Unknown;
}

std::string ZLNClientHypervisorOverride() {
  static inspector_string const name(UTF8Ref("_ZLNClient_HypervisorOverride"));
  try {
    auto const bytes = UTF8BytesOf(value_of(setting_of_client(name)));
    return std::string(reinterpret_cast<char const*>(bytes.begin()), static_cast<std::size_t>(bytes.end() - bytes.begin()));
  } catch (...) {
    // A missing, deleted or unreadable setting leaves the detection in charge.
    return std::string();
  }
}

char const* hardware::TypeName() { return "hardware"; }

dmi_info const& hardware::GetDmi() const {
  if (m_info == nullptr) throw DmiInspectorFailedError(std::string());
  return *m_info;
}

hardware hardware_of_world() {
  try {
    return hardware(&Dmi_of_world());
  } catch (...) {
    // The phrases of the value report that there is no dump.
    return hardware();
  }
}

std::string HardwareSerialText(hardware const& machine) {
  std::string serial = GetNamedValueOfNamedBIOSStructure(machine.GetDmi(), "system_information", "serial_number");
  // Firmware without a serial often fills the field with a single placeholder character.
  if (serial.size() <= 1) throw NoSuchObject();
  return serial;
}

uuid HardwareUuid(hardware const& machine) {
  machine.GetDmi();
  smbios_structure const structure = smbiosStructureOfType(1, 1);
  std::string const hex =
      smbiosValueByNameAndIndex("uuid", structure, 0, SMBStringOrInteger::AnyKind).GetHexValue();
  if (hex.empty()) throw NoSuchObject();
  // The firmware stores the first three groups least significant byte first. A field of the
  // table's 16 bytes always reads as 32 digits.
  return StringAsUuid(ConstData(std::string_view(hex)), false);
}

bool VirtualMachineOf(operating_system const&) {
  if (!ZLNClientHypervisorOverride().empty()) return true;
  return GetHypervisor() != HypervisorCode::NotVirtual;
}

ClientIdentifiers DmiClientIdentifiers::Read() const {
  ClientIdentifiers identifiers;
  hardware const machine = hardware_of_world();
  try {
    identifiers.hardwareSerial = HardwareSerialText(machine);
  } catch (NoSuchObject const&) {
  } catch (DmiInspectorFailedError const&) {
  }
  try {
    identifiers.hardwareUuid = HardwareUuid(machine);
  } catch (NoSuchObject const&) {
  } catch (DmiInspectorFailedError const&) {
  }
  try {
    identifiers.osUuid = Uuid_of(OperatingSystem());
  } catch (NoSuchObject const&) {
  }
  return identifiers;
}

namespace {

inspector_string HypervisorTextOf(std::string const& utf8) {
  return string_of(reinterpret_cast<unsigned char const*>(utf8.data()), static_cast<unsigned>(utf8.size()));
}

boolean virtual_machine_of(operating_system const& system) { return boolean(VirtualMachineOf(system)); }

inspector_string hypervisor_of(operating_system const&) {
  std::string const overridden = ZLNClientHypervisorOverride();
  if (!overridden.empty()) return HypervisorTextOf(overridden);
  char const* const name = HypervisorName(GetHypervisor());
  if (name == nullptr) throw NoSuchObject();
  return HypervisorTextOf(name);
}

boolean hardware_is_virtual(hardware const&) { return boolean(VirtualMachineOf(Os_of_world())); }
inspector_string hardware_serial(hardware const& machine) { return HypervisorTextOf(HardwareSerialText(machine)); }
// This agent never evaluates for another machine.
boolean hardware_is_proxied(hardware const&) { return boolean(false); }
uuid hardware_uuid(hardware const& machine) { return HardwareUuid(machine); }

Type<hardware, NotFingerprintable> const hardwareType;
Property<operating_system, boolean> const virtualMachine("virtual machine", "virtual machines", virtual_machine_of,
                                                         DependsOnlyOnParameters);
Property<operating_system, inspector_string> const hypervisor("hypervisor", "hypervisors", hypervisor_of,
                                                              DependsOnlyOnParameters);
GlobalProperty<hardware> const hardwareOfWorld("hardware", "hardwares", hardware_of_world, nullptr);
Property<hardware, boolean> const hardwareVirtual("virtual", "virtuals", hardware_is_virtual, nullptr);
Property<hardware, inspector_string> const hardwareSerial("serial", "serials", hardware_serial, nullptr);
Property<hardware, boolean> const hardwareProxied("proxied", "proxieds", hardware_is_proxied, nullptr);
Property<hardware, uuid> const hardwareUuid("uuid", "uuids", hardware_uuid, nullptr);

}  // namespace
