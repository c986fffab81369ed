#pragma once
// The SMBIOS structure types the DMI and SMBIOS inspectors know, and for each the fields of its
// formatted area: name, how its bytes are read, where it lies and, for arrays, the distance
// between elements. The names are vocabulary of the language: the typed "dmi" phrases are made
// from this one table at compile time, and the generic "smbios" inspectors look fields up in it.
//
// Offsets count from the structure's type byte. The formatted-area length (byte 1) and the
// handle (bytes 2 and 3) are not fields.

#include <cstddef>
#include <cstdint>
#include <iterator>

enum class SMBiosValueType : unsigned char {
  Byte = 0,
  Word = 1,
  DWord = 2,
  QWord = 3,
  // The byte at the offset is a string number of the structure's string set.
  String = 4,
  // `length` bytes from the offset.
  BinaryString = 5,
  // Every string of the structure's string set, numbered across all structures of the type;
  // the count is the byte at offset 4.
  MultipleString = 6,
};

// "Byte" ... "MultipleString"; nullptr for a code outside the kinds.
constexpr char const* SMBiosValueTypeName(SMBiosValueType kind) {
  switch (kind) {
    case SMBiosValueType::Byte: return "Byte";
    case SMBiosValueType::Word: return "Word";
    case SMBiosValueType::DWord: return "DWord";
    case SMBiosValueType::QWord: return "QWord";
    case SMBiosValueType::String: return "String";
    case SMBiosValueType::BinaryString: return "BinaryString";
    case SMBiosValueType::MultipleString: return "MultipleString";
  }
  return nullptr;
}

constexpr bool IsIntegerKind(SMBiosValueType kind) { return static_cast<unsigned char>(kind) <= 3; }

// Bytes an integer kind occupies.
constexpr std::uint32_t IntegerKindWidth(SMBiosValueType kind) {
  switch (kind) {
    case SMBiosValueType::Byte: return 1;
    case SMBiosValueType::Word: return 2;
    case SMBiosValueType::DWord: return 4;
    case SMBiosValueType::QWord: return 8;
    default: return 0;
  }
}

// One field. A list of fields ends with an entry without name.
struct SmbField {
  char const* name = nullptr;
  SMBiosValueType kind = SMBiosValueType::Byte;
  std::uint32_t offset = 0;
  std::uint32_t stride = 0;
  std::uint32_t length = 0;
};

// One structure type; `entryCount` counts the closing field entry. The table ends with type 255.
struct SmbTypeEntry {
  unsigned char type = 0;
  unsigned char entryCount = 0;
  char const* name = nullptr;
  SmbField const* fields = nullptr;
};

namespace smbios_table_detail {
using K = SMBiosValueType;
constexpr K B = K::Byte;
constexpr K W = K::Word;
constexpr K D = K::DWord;
constexpr K Q = K::QWord;
constexpr K S = K::String;
constexpr K X = K::BinaryString;
constexpr K M = K::MultipleString;
}  // namespace smbios_table_detail

#define ZLN_SMB_FIELDS(N, ...)                                  \
  inline constexpr SmbField smbValueTable_Type##N[] = {__VA_ARGS__, SmbField{}}
#define ZLN_SMB_NO_FIELDS(N) inline constexpr SmbField smbValueTable_Type##N[] = {SmbField{}}

namespace smbios_fields {
using namespace smbios_table_detail;

ZLN_SMB_FIELDS(0, {"vendor", S, 4}, {"bios_version", S, 5}, {"bios_starting_address_segment", W, 6},
               {"bios_release_date", S, 8}, {"bios_rom_size", B, 9}, {"bios_characteristics", Q, 10},
               {"system_bios_major_release", B, 20}, {"system_bios_minor_release", B, 21},
               {"embedded_controller_firmware_major_release", B, 22},
               {"embedded_controller_firmware_minor_release", B, 23});
ZLN_SMB_FIELDS(1, {"manufacturer", S, 4}, {"product_name", S, 5}, {"version", S, 6}, {"serial_number", S, 7},
               {"uuid", X, 8, 0, 16}, {"wake_up_type", B, 24}, {"sku_number", S, 25}, {"family", S, 26});
ZLN_SMB_FIELDS(2, {"manufacturer", S, 4}, {"product", S, 5}, {"version", S, 6}, {"serial_number", S, 7},
               {"asset_tag", S, 8}, {"feature_flags", B, 9}, {"location_in_chassis", S, 10},
               {"chassis_handle", W, 11}, {"board_type", B, 13}, {"number_of_contained_object_handles", B, 14});
ZLN_SMB_FIELDS(3, {"manufacturer", S, 4}, {"type", B, 5}, {"version", S, 6}, {"serial_number", S, 7},
               {"asset_tag_number", S, 8}, {"bootup_state", B, 9}, {"power_supply_state", B, 10},
               {"thermal_state", B, 11}, {"security_status", B, 12}, {"oem_defined", D, 13}, {"height", B, 17},
               {"number_of_power_cords", B, 18}, {"contained_element_count", B, 19},
               {"contained_element_record_length", B, 20});
ZLN_SMB_FIELDS(4, {"socket_designation", S, 4}, {"processor_type", B, 5}, {"processor_family", B, 6},
               {"processor_manufacturer", S, 7}, {"processor_id", Q, 8}, {"processor_version", S, 16},
               {"voltage", B, 17}, {"external_clock", W, 18}, {"max_speed", W, 20}, {"current_speed", W, 22},
               {"status", B, 24}, {"processor_upgrade", B, 25}, {"l1_cache_handle", W, 26},
               {"l2_cache_handle", W, 28}, {"l3_cache_handle", W, 30}, {"serial_number", S, 32},
               {"asset_tag", S, 33}, {"part_number", S, 34}, {"core_count", B, 35}, {"core_enabled", B, 36},
               {"thread_count", B, 37}, {"processor_characteristics", W, 38}, {"processor_family_2", W, 40});
ZLN_SMB_FIELDS(5, {"error_detecting_method", B, 4}, {"error_correcting_capability", B, 5},
               {"supported_interleave", B, 6}, {"current_interleave", B, 7}, {"maximum_memory_module_size", B, 8},
               {"supported_speeds", W, 9}, {"supported_memory_types", W, 11}, {"memory_module_voltage", B, 13},
               {"number_of_associated_memory_slots", B, 14});
ZLN_SMB_FIELDS(6, {"socket_designation", S, 4}, {"bank_connections", B, 5}, {"current_speed", B, 6},
               {"current_memory_type", W, 7}, {"installed_size", B, 9}, {"enabled_size", B, 10},
               {"error_status", B, 11});
ZLN_SMB_FIELDS(7, {"socket_designation", S, 4}, {"cache_configuration", W, 5}, {"maximum_cache_size", W, 7},
               {"installed_size", W, 9}, {"supported_sram_type", W, 11}, {"current_sram_type", W, 13},
               {"cache_speed", B, 15}, {"error_correction_type", B, 16}, {"system_cache_type", B, 17},
               {"associativity", B, 18});
ZLN_SMB_FIELDS(8, {"internal_reference_designator", S, 4}, {"internal_connector_type", B, 5},
               {"external_reference_designator", S, 6}, {"external_connector_type", B, 7}, {"port_type", B, 8});
ZLN_SMB_FIELDS(9, {"slot_designation", S, 4}, {"slot_type", B, 5}, {"slot_data_bus_width", B, 6},
               {"current_usage", B, 7}, {"slot_length", B, 8}, {"slot_id", W, 9}, {"slot_characteristics_1", B, 11},
               {"slot_characteristics_2", B, 12}, {"segment_group_number", W, 13}, {"bus_number", B, 15},
               {"device_function_number", B, 16});
ZLN_SMB_FIELDS(10, {"device_type", B, 4, 2}, {"description_string", S, 5, 2});
ZLN_SMB_FIELDS(11, {"count", B, 4}, {"string", M, 5});
ZLN_SMB_FIELDS(12, {"count", B, 4}, {"string", M, 5});
ZLN_SMB_FIELDS(13, {"installable_languages", B, 4}, {"flags", B, 5}, {"reserved", X, 6, 0, 15},
               {"current_language", S, 21});
ZLN_SMB_FIELDS(14, {"group_name", S, 4}, {"item_type", B, 5}, {"item_handle", W, 6});
ZLN_SMB_FIELDS(16, {"location", B, 4}, {"use", B, 5}, {"memory_error_correction", B, 6},
               {"maximum_capacity", D, 7}, {"memory_error_information_handle", W, 11},
               {"number_of_memory_devices", W, 13});
ZLN_SMB_FIELDS(17, {"memory_array_handle", W, 4}, {"memory_error_information_handle", W, 6},
               {"total_width", W, 8}, {"data_width", W, 10}, {"size", W, 12}, {"form_factor", B, 14},
               {"device_set", B, 15}, {"device_locator", S, 16}, {"bank_locator", S, 17}, {"memory_type", B, 18},
               {"type_detail", W, 19}, {"speed", W, 21}, {"manufacturer", S, 23}, {"serial_number", S, 24},
               {"asset_tag", S, 25}, {"part_number", S, 26}, {"attributes", B, 27});
ZLN_SMB_FIELDS(18, {"error_type", B, 4}, {"error_granularity", B, 5}, {"error_operation", B, 6},
               {"vendor_syndrome", D, 7}, {"memory_array_error_address", D, 11}, {"device_error_address", D, 15},
               {"error_resolution", D, 19});
ZLN_SMB_FIELDS(19, {"starting_address", D, 4}, {"ending_address", D, 8}, {"memory_array_handle", W, 12},
               {"partition_width", B, 14});
ZLN_SMB_FIELDS(20, {"starting_address", D, 4}, {"ending_address", D, 8}, {"memory_device_handle", W, 12},
               {"memory_array_mapped_address_handle", W, 14}, {"partition_row_position", B, 16},
               {"interleave_position", B, 17}, {"interleaved_data_depth", B, 18});
ZLN_SMB_FIELDS(21, {"type", B, 4}, {"interface", B, 5}, {"number_of_buttons", B, 6});
ZLN_SMB_FIELDS(22, {"location", S, 4}, {"manufacturer", S, 5}, {"manufacture_date", S, 6},
               {"serial_number", S, 7}, {"device_name", S, 8}, {"device_chemistry", B, 9},
               {"design_capacity", W, 10}, {"design_voltage", W, 12}, {"sbds_version_number", S, 14},
               {"maximum_error_in_battery_data", B, 15}, {"sbds_serial_number", W, 16},
               {"sbds_manufacture_date", W, 18}, {"sbds_device_chemistry", S, 20},
               {"design_capacity_multiplier", B, 21}, {"oem_specific", D, 22});
ZLN_SMB_FIELDS(23, {"capabilities", B, 4}, {"reset_count", W, 5}, {"reset_limit", W, 7},
               {"timer_interval", W, 9}, {"timeout", W, 11});
ZLN_SMB_FIELDS(24, {"hardware_security_settings", B, 4});
ZLN_SMB_FIELDS(25, {"next_scheduled_power_on_month", B, 4}, {"next_scheduled_power_on_day_of_month", B, 5},
               {"next_scheduled_power_on_hour", B, 6}, {"next_scheduled_power_on_minute", B, 7},
               {"next_scheduled_power_on_second", B, 8});
#define ZLN_SMB_PROBE_FIELDS                                                                              \
  {"description", S, 4}, {"location_and_status", B, 5}, {"maximum_value", W, 6}, {"minimum_value", W, 8}, \
      {"resolution", W, 10}, {"tolerance", W, 12}, {"accuracy", W, 14}, {"oem_defined", D, 16},           \
      {"nominal_value", W, 20}
ZLN_SMB_FIELDS(26, ZLN_SMB_PROBE_FIELDS);
ZLN_SMB_FIELDS(27, {"temperature_probe_handle", W, 4}, {"device_type_and_status", B, 6},
               {"cooling_unit_group", B, 7}, {"oem_defined", D, 8}, {"nominal_speed", W, 12});
ZLN_SMB_FIELDS(28, ZLN_SMB_PROBE_FIELDS);
ZLN_SMB_FIELDS(29, ZLN_SMB_PROBE_FIELDS);
#undef ZLN_SMB_PROBE_FIELDS
ZLN_SMB_FIELDS(30, {"manufacturer_name", S, 4}, {"connections", B, 5});
ZLN_SMB_FIELDS(32, {"reserved", X, 4, 0, 6});
ZLN_SMB_FIELDS(33, {"error_type", B, 4}, {"error_granularity", B, 5}, {"error_operation", B, 6},
               {"vendor_syndrome", D, 7}, {"memory_array_error_address", Q, 11}, {"device_error_address", Q, 19},
               {"error_resolution", D, 27});
ZLN_SMB_FIELDS(34, {"description", S, 4}, {"type", B, 5}, {"address", D, 6}, {"address_type", B, 10});
ZLN_SMB_FIELDS(35, {"description", S, 4}, {"management_device_handle", W, 5}, {"component_handle", W, 7},
               {"threshold_handle", W, 9});
ZLN_SMB_FIELDS(36, {"lower_threshold_non_critical", W, 4}, {"upper_threshold_non_critical", W, 6},
               {"lower_threshold_critical", W, 8}, {"upper_threshold_critical", W, 10},
               {"lower_threshold_non_recoverable", W, 12}, {"upper_threshold_non_recoverable", W, 14});
ZLN_SMB_FIELDS(37, {"channel_type", B, 4}, {"maximum_channel_load", B, 5}, {"memory_device_count", B, 6},
               {"memory_device_load", B, 7, 3}, {"memory_device_handle", W, 8, 3});
ZLN_SMB_FIELDS(38, {"interface_type", B, 4}, {"ipmi_specification_revision", B, 5}, {"i2c_slave_address", B, 6},
               {"nv_storage_device_address", B, 7}, {"base_address", Q, 8});
ZLN_SMB_FIELDS(39, {"power_unit_group", B, 4}, {"location", S, 5}, {"device_name", S, 6}, {"manufacturer", S, 7},
               {"serial_number", S, 8}, {"asset_tag_number", S, 9}, {"model_part_number", S, 10},
               {"revision_level", S, 11}, {"max_power_capacity", W, 12}, {"power_supply_characteristics", W, 14},
               {"input_voltage_probe_handle", W, 16}, {"cooling_device_handle", W, 18},
               {"input_current_probe_handle", W, 20});
ZLN_SMB_FIELDS(40, {"number_of_additional_information_entries", B, 4});
// The designation is read as the raw string number, not as its string.
ZLN_SMB_FIELDS(41, {"reference_designation", B, 4}, {"device_type", B, 5}, {"device_type_instance", B, 6},
               {"segment_group_number", W, 7}, {"bus_number", B, 9}, {"device_function_number", B, 10});
ZLN_SMB_NO_FIELDS(126);
ZLN_SMB_NO_FIELDS(127);

}  // namespace smbios_fields

#undef ZLN_SMB_FIELDS
#undef ZLN_SMB_NO_FIELDS

namespace smbios_table_detail {
template <std::size_t N>
constexpr SmbTypeEntry Entry(unsigned char type, char const* name, SmbField const (&fields)[N]) {
  static_assert(N < 256);
  return SmbTypeEntry{type, static_cast<unsigned char>(N), name, fields};
}
}  // namespace smbios_table_detail

#define ZLN_SMB_TYPE(N, NAME) smbios_table_detail::Entry(N, NAME, smbios_fields::smbValueTable_Type##N)
inline constexpr SmbTypeEntry smbTypeTable[] = {
    ZLN_SMB_TYPE(0, "bios_information"),
    ZLN_SMB_TYPE(1, "system_information"),
    ZLN_SMB_TYPE(2, "base_board_information"),
    ZLN_SMB_TYPE(3, "system_enclosure_or_chassis"),
    ZLN_SMB_TYPE(4, "processor_information"),
    ZLN_SMB_TYPE(5, "memory_controller_information"),
    ZLN_SMB_TYPE(6, "memory_module_information"),
    ZLN_SMB_TYPE(7, "cache_information"),
    ZLN_SMB_TYPE(8, "port_connector_information"),
    ZLN_SMB_TYPE(9, "system_slots"),
    ZLN_SMB_TYPE(10, "on_board_devices_information"),
    ZLN_SMB_TYPE(11, "oem_strings"),
    ZLN_SMB_TYPE(12, "system_configuration_options"),
    ZLN_SMB_TYPE(13, "bios_language_information"),
    ZLN_SMB_TYPE(14, "group_associations"),
    ZLN_SMB_TYPE(16, "physical_memory_array"),
    ZLN_SMB_TYPE(17, "memory_device"),
    ZLN_SMB_TYPE(18, "b32_bit_memory_error_information"),
    ZLN_SMB_TYPE(19, "memory_array_mapped_address"),
    ZLN_SMB_TYPE(20, "memory_device_mapped_address"),
    ZLN_SMB_TYPE(21, "built_in_pointing_device"),
    ZLN_SMB_TYPE(22, "portable_battery"),
    ZLN_SMB_TYPE(23, "system_reset"),
    ZLN_SMB_TYPE(24, "hardware_security"),
    ZLN_SMB_TYPE(25, "system_power_controls"),
    ZLN_SMB_TYPE(26, "voltage_probe"),
    ZLN_SMB_TYPE(27, "cooling_device"),
    ZLN_SMB_TYPE(28, "temperature_probe"),
    ZLN_SMB_TYPE(29, "electrical_current_probe"),
    ZLN_SMB_TYPE(30, "out_of_band_remote_access"),
    ZLN_SMB_TYPE(32, "system_boot_information"),
    ZLN_SMB_TYPE(33, "b64_bit_memory_error_information"),
    ZLN_SMB_TYPE(34, "management_device"),
    ZLN_SMB_TYPE(35, "management_device_component"),
    ZLN_SMB_TYPE(36, "management_device_threshold_data"),
    ZLN_SMB_TYPE(37, "memory_channel"),
    ZLN_SMB_TYPE(38, "ipmi_device_information"),
    ZLN_SMB_TYPE(39, "system_power_supply"),
    ZLN_SMB_TYPE(40, "additional_information"),
    ZLN_SMB_TYPE(41, "onboard_devices_extended_information"),
    ZLN_SMB_TYPE(126, "inactive"),
    ZLN_SMB_TYPE(127, "end_of_table"),
    SmbTypeEntry{255, 0, nullptr, nullptr},
};
#undef ZLN_SMB_TYPE

inline constexpr std::size_t kSmbTypeCount = std::size(smbTypeTable) - 1;

// The entry of a type, or nullptr.
constexpr SmbTypeEntry const* FindSmbType(unsigned type) {
  for (SmbTypeEntry const& entry : smbTypeTable) {
    if (entry.type == 255) break;
    if (entry.type == type) return &entry;
  }
  return nullptr;
}
