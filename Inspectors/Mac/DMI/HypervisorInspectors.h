#pragma once
// Whether the machine is a virtual machine and under which hypervisor, decided from the stored
// SMBIOS table, and the hardware's serial number and UUID read from the same table. The client
// setting "_ZLNClient_HypervisorOverride" overrules the detection.

#include <cstdint>
#include <string>

#include "Inspectors/Mac/DMI/DmiLoader.h"
#include "Inspectors/Mac/System/OperatingSystemInspectors.h"

class boolean;
class inspector_string;

enum class HypervisorCode : std::uint8_t {
  VMware = 0,
  HyperV = 1,
  KVM = 2,
  GoogleCloudEngine = 3,
  VirtualBox = 4,
  Xen = 5,
  QEMU = 6,
  // Named, but no rule of the detection gives it.
  VIOS = 7,
  Nutanix = 8,
  AmazonEC2Nitro = 9,
  Unknown = 10,
  NotVirtual = 11,
};

// The name "hypervisor" reports; null for NotVirtual.
char const* HypervisorName(HypervisorCode code);

// The detection over the loaded dump; the loader's errors pass through.
HypervisorCode GetHypervisor();

// The override setting's value; "" when it is absent, deleted or cannot be read.
std::string ZLNClientHypervisorOverride();

// "hardware": the loaded dump, or nothing when loading failed when the value was made.
class hardware {
 public:
  hardware() = default;
  explicit hardware(dmi_info const* info) : m_info(info) {}
  // DmiInspectorFailedError without detail when the value holds no dump.
  dmi_info const& GetDmi() const;
  static char const* TypeName();

 private:
  dmi_info const* m_info = nullptr;
};

hardware hardware_of_world();
// NoSuchObject when the serial is shorter than two bytes.
std::string HardwareSerialText(hardware const& machine);
// NoSuchObject when there is no system information structure or its UUID field cannot be read.
uuid HardwareUuid(hardware const& machine);
bool VirtualMachineOf(operating_system const& system);
