#include "Inspectors/Mac/DMI/DmiInspectors.h"

#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* dmi::TypeName() { return "dmi"; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, dmi const&) { return fingerprinter; }

namespace {

dmi dmi_of_world() { return dmi(&Dmi_of_world()); }

inspector_string TextOf(std::string const& utf8) {
  return string_of(reinterpret_cast<unsigned char const*>(utf8.data()), static_cast<unsigned>(utf8.size()));
}

inspector_string dmi_oem_string_of(unsigned long long n, dmi const&) {
  return TextOf(GetStringBlockStringFromPosAndType(n, 11));
}
inspector_string dmi_system_configuration_option_of(unsigned long long n, dmi const&) {
  return TextOf(GetStringBlockStringFromPosAndType(n, 12));
}

// Device n (from 1) of an on-board devices structure: its type byte's offset.
std::uint32_t DeviceOffset(unsigned long long n, DmiStructureView const& structure) {
  if (n == 0 || structure.bytes == nullptr || structure.count < 2) throw NoSuchObject();
  unsigned const length = structure.bytes[1];
  unsigned long long const devices = length < 4 ? 0 : (length - 4) / 2;
  if (n > devices) throw NoSuchObject();
  std::uint64_t const offset = 4 + 2 * (n - 1);
  if (offset + 2 > structure.count) throw NoSuchObject();
  return static_cast<std::uint32_t>(offset);
}

integer func_device_type_of(unsigned long long n, dmi_on_board_devices_information const& structure) {
  return integer(static_cast<std::int64_t>(structure.bytes[DeviceOffset(n, structure)]));
}
inspector_string func_device_description_of(unsigned long long n, dmi_on_board_devices_information const& structure) {
  return TextOf(GetStringBlockString(structure, structure.bytes[DeviceOffset(n, structure) + 1]));
}

// The plural forms count from 1 and end at the first number without value.
template <typename O, typename R, R (*Numbered)(unsigned long long, O const&)>
class CountingIterator {
 public:
  R First(Of, O const& object) {
    m_n = 1;
    return Numbered(m_n, object);
  }
  R Next(Of, O const& object) { return Numbered(++m_n, object); }

 private:
  unsigned long long m_n = 0;
};

using OemIterator = CountingIterator<dmi, inspector_string, &dmi_oem_string_of>;
using OptionIterator = CountingIterator<dmi, inspector_string, &dmi_system_configuration_option_of>;
using DeviceTypeIterator = CountingIterator<dmi_on_board_devices_information, integer, &func_device_type_of>;
using DeviceDescriptionIterator =
    CountingIterator<dmi_on_board_devices_information, inspector_string, &func_device_description_of>;

Type<dmi, Fingerprintable> const dmiType;
Type<dmi_structure<11>, NotFingerprintable> const oemStringsType;
Type<dmi_structure<12>, NotFingerprintable> const configurationOptionType;

GlobalProperty<dmi> const dmiOfWorld("dmi", "dmis", dmi_of_world, nullptr);
IteratedPropertyOfObject<OemIterator, inspector_string, dmi> const oemStrings(
    "oem_string", "oem_strings", &OemIterator::First, &OemIterator::Next, DependsOnlyOnParameters);
NumberedProperty<dmi, inspector_string> const oemString("oem_string", "oem_strings", dmi_oem_string_of,
                                                        DependsOnlyOnParameters);
IteratedPropertyOfObject<OptionIterator, inspector_string, dmi> const configurationOptions(
    "system_configuration_option", "system_configuration_options", &OptionIterator::First, &OptionIterator::Next,
    DependsOnlyOnParameters);
NumberedProperty<dmi, inspector_string> const configurationOption(
    "system_configuration_option", "system_configuration_options", dmi_system_configuration_option_of,
    DependsOnlyOnParameters);


IteratedPropertyOfObject<DeviceTypeIterator, integer, dmi_on_board_devices_information> const deviceTypes(
    "device_type", "device_types", &DeviceTypeIterator::First, &DeviceTypeIterator::Next, DependsOnlyOnParameters);
NumberedProperty<dmi_on_board_devices_information, integer> const deviceType("device_type", "device_types",
                                                                             func_device_type_of,
                                                                             DependsOnlyOnParameters);
IteratedPropertyOfObject<DeviceDescriptionIterator, inspector_string, dmi_on_board_devices_information> const
    deviceDescriptions("device_description", "device_descriptions", &DeviceDescriptionIterator::First,
                       &DeviceDescriptionIterator::Next, DependsOnlyOnParameters);
NumberedProperty<dmi_on_board_devices_information, inspector_string> const deviceDescription(
    "device_description", "device_descriptions", func_device_description_of, DependsOnlyOnParameters);
}  // namespace
