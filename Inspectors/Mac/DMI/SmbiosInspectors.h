#pragma once
// A table-driven view of the SMBIOS structures: "smbios" of the world, its structures found by
// type number or phrase name, and the values of their fields found by name or by position in
// the field table. The hypervisor and hardware inspectors use the lookups below.

#include <cstdint>
#include <string>
#include <vector>

#include "Inspectors/Mac/DMI/DmiLoader.h"
#include "Inspectors/Mac/DMI/SmbiosFieldTable.h"

class Fingerprinter;

class smbios {
 public:
  smbios() = default;
  explicit smbios(dmi_info const* info) : m_info(info) {}
  static char const* TypeName();

 private:
  dmi_info const* m_info = nullptr;
};
Fingerprinter& operator<<(Fingerprinter& fingerprinter, smbios const&);

struct smbios_structure {
  SmbTypeEntry const* entry = nullptr;
  DmiStructureView view;
  static char const* TypeName();
};

// Which kinds a lookup accepts.
enum class SMBStringOrInteger : unsigned char { StringKinds = 0, IntegerKinds = 1, AnyKind = 2 };

class smbios_value {
 public:
  smbios_value() = default;
  smbios_value(smbios_structure structure, char const* name, SMBiosValueType kind, std::uint32_t offset);

  smbios_structure const& Structure() const { return m_structure; }
  char const* Name() const { return m_name; }
  SMBiosValueType Kind() const { return m_kind; }
  std::uint32_t Offset() const { return m_offset; }

  // NoSuchObject for string kinds.
  std::int64_t GetIntegerValue() const;
  // NoSuchObject for integer kinds; UnrepresentableBinaryStringU8 for bytes that are not UTF-8.
  std::string GetStringValue() const;
  std::string GetHexValue() const;
  // "Byte" ... "MultipleString".
  char const* GetValueType() const;

  static char const* TypeName();

  std::uint64_t integerValue = 0;
  std::string text;
  std::vector<unsigned char> bytes;

 private:
  smbios_structure m_structure;
  char const* m_name = nullptr;
  SMBiosValueType m_kind = SMBiosValueType::Byte;
  std::uint32_t m_offset = 0;
};

// Each throws NoSuchObject where there is no such structure or value.
smbios_structure smbiosStructureOfType(unsigned type, std::uint64_t instance);
smbios_structure smbiosStructureWithName(std::string const& name, std::uint64_t instance);
smbios_value smbiosValueByPosition(smbios_structure const& structure, std::uint64_t position, std::uint32_t repeat,
                                   SMBStringOrInteger selector);
smbios_value smbiosValueByNameAndIndex(std::string const& name, smbios_structure const& structure,
                                       std::uint32_t repeat, SMBStringOrInteger selector);
smbios_value MakeValidSMBiosValue(smbios_structure const& structure, SMBiosValueType kind, char const* name,
                                  std::uint32_t offset, std::uint32_t size, SMBStringOrInteger selector);

// The text of value 0 of the field of structure 1 of the named type; "" where there is none.
std::string GetNamedValueOfNamedBIOSStructure(dmi_info const& dmi, std::string const& structureName,
                                              std::string const& fieldName);
// The texts of every string-kind value of structure 1 of the named type, as far as they read.
std::vector<std::string> GetAllNamedValueOfNamedBIOSStructure(dmi_info const& dmi, std::string const& structureName);
