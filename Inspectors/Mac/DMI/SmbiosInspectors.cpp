#include "Inspectors/Mac/DMI/SmbiosInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Strings/LocalEncoding.h"

char const* smbios::TypeName() { return "smbios"; }
char const* smbios_structure::TypeName() { return "smbios structure"; }
char const* smbios_value::TypeName() { return "smbios value"; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, smbios const&) { return fingerprinter; }

namespace {

bool SameIgnoringAsciiCase(char const* a, std::string const& b) {
  std::size_t i = 0;
  for (; a[i] != '\0'; ++i) {
    if (i >= b.size()) return false;
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return i == b.size();
}

std::string Hex(unsigned char const* bytes, std::size_t count) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 15]);
  }
  return text;
}

bool SelectorAccepts(SMBStringOrInteger selector, SMBiosValueType kind) {
  if (selector == SMBStringOrInteger::AnyKind) return true;
  return IsIntegerKind(kind) == (selector == SMBStringOrInteger::IntegerKinds);
}

smbios_value ValueOfField(smbios_structure const& structure, SmbField const& field, std::uint32_t repeat,
                          SMBStringOrInteger selector) {
  if (field.kind == SMBiosValueType::MultipleString) {
    if (!SelectorAccepts(selector, field.kind)) throw NoSuchObject();
    smbios_value value(structure, field.name, field.kind, field.offset);
    value.text = GetStringBlockStringFromPosAndType(std::uint64_t(repeat) + 1, structure.entry->type);
    return value;
  }
  if (repeat != 0 && field.stride == 0) throw NoSuchObject();
  std::uint64_t const offset = field.offset + std::uint64_t(repeat) * field.stride;
  if (offset > UINT32_MAX) throw NoSuchObject();
  return MakeValidSMBiosValue(structure, field.kind, field.name, static_cast<std::uint32_t>(offset), field.length,
                              selector);
}

}  // namespace

smbios_value::smbios_value(smbios_structure structure, char const* name, SMBiosValueType kind, std::uint32_t offset)
    : m_structure(structure), m_name(name), m_kind(kind), m_offset(offset) {}

std::int64_t smbios_value::GetIntegerValue() const {
  if (!IsIntegerKind(m_kind)) throw NoSuchObject();
  return static_cast<std::int64_t>(integerValue);
}

std::string smbios_value::GetStringValue() const {
  switch (m_kind) {
    case SMBiosValueType::String:
    case SMBiosValueType::MultipleString:
      return text;
    case SMBiosValueType::BinaryString: {
      binary_string const value(UStringRef<Binary8Bit>(bytes.data(), bytes.data() + bytes.size()));
      if (!value.IsValidUTF8()) throw UnrepresentableBinaryStringU8();
      return std::string(bytes.begin(), bytes.end());
    }
    default:
      throw NoSuchObject();
  }
}

std::string smbios_value::GetHexValue() const {
  switch (m_kind) {
    case SMBiosValueType::String:
    case SMBiosValueType::MultipleString: {
      auto const local = MacintoshPlatform::ToLocal8Bit(UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(text.data()),
                                                      reinterpret_cast<unsigned char const*>(text.data()) + text.size()));
      return Hex(reinterpret_cast<unsigned char const*>(local.begin()), static_cast<std::size_t>(local.end() - local.begin()));
    }
    case SMBiosValueType::BinaryString:
      return Hex(bytes.data(), bytes.size());
    default: {
      static char const digits[] = "0123456789abcdef";
      std::uint64_t number = integerValue;
      std::string reversed;
      do {
        reversed.push_back(digits[number & 15]);
        number >>= 4;
      } while (number != 0);
      return std::string(reversed.rbegin(), reversed.rend());
    }
  }
}

char const* smbios_value::GetValueType() const {
  char const* const name = SMBiosValueTypeName(m_kind);
  if (name == nullptr) throw NoSuchObject();
  return name;
}

smbios_structure smbiosStructureOfType(unsigned type, std::uint64_t instance) {
  SmbTypeEntry const* const entry = FindSmbType(type);
  if (entry == nullptr) throw NoSuchObject();
  return smbios_structure{entry, GetDMIStructure(static_cast<unsigned char>(type), instance)};
}

smbios_structure smbiosStructureWithName(std::string const& name, std::uint64_t instance) {
  for (SmbTypeEntry const& entry : smbTypeTable) {
    if (entry.type == 255) break;
    if (SameIgnoringAsciiCase(entry.name, name)) return smbios_structure{&entry, GetDMIStructure(entry.type, instance)};
  }
  throw NoSuchObject();
}

smbios_value MakeValidSMBiosValue(smbios_structure const& structure, SMBiosValueType kind, char const* name,
                                  std::uint32_t offset, std::uint32_t size, SMBStringOrInteger selector) {
  if (!SelectorAccepts(selector, kind)) throw NoSuchObject();
  smbios_value value(structure, name, kind, offset);
  switch (kind) {
    case SMBiosValueType::Byte: value.integerValue = GetBYTE(structure.view, offset); break;
    case SMBiosValueType::Word: value.integerValue = GetWORD(structure.view, offset); break;
    case SMBiosValueType::DWord: value.integerValue = GetDWORD(structure.view, offset); break;
    case SMBiosValueType::QWord: value.integerValue = GetQWORD(structure.view, offset); break;
    case SMBiosValueType::String: value.text = GetString(structure.view, offset); break;
    case SMBiosValueType::BinaryString: value.bytes = GetBinary(structure.view, offset, size); break;
    default: throw NoSuchObject();
  }
  return value;
}

smbios_value smbiosValueByPosition(smbios_structure const& structure, std::uint64_t position, std::uint32_t repeat,
                                   SMBStringOrInteger selector) {
  if (structure.entry == nullptr || structure.entry->entryCount == 0 ||
      position >= std::uint64_t(structure.entry->entryCount) - 1)
    throw NoSuchObject();
  return ValueOfField(structure, structure.entry->fields[position], repeat, selector);
}

smbios_value smbiosValueByNameAndIndex(std::string const& name, smbios_structure const& structure,
                                       std::uint32_t repeat, SMBStringOrInteger selector) {
  if (structure.entry == nullptr) throw NoSuchObject();
  for (SmbField const* field = structure.entry->fields; field->name != nullptr; ++field) {
    if (SameIgnoringAsciiCase(field->name, name)) return ValueOfField(structure, *field, repeat, selector);
  }
  throw NoSuchObject();
}

std::string GetNamedValueOfNamedBIOSStructure(dmi_info const&, std::string const& structureName,
                                              std::string const& fieldName) {
  try {
    smbios_structure const structure = smbiosStructureWithName(structureName, 1);
    return smbiosValueByNameAndIndex(fieldName, structure, 0, SMBStringOrInteger::AnyKind).GetStringValue();
  } catch (NoSuchObject const&) {
    return std::string();
  }
}

std::vector<std::string> GetAllNamedValueOfNamedBIOSStructure(dmi_info const&, std::string const& structureName) {
  std::vector<std::string> texts;
  try {
    smbios_structure const structure = smbiosStructureWithName(structureName, 1);
    for (std::uint64_t position = 0;; ++position) {
      for (std::uint32_t repeat = 0;; ++repeat) {
        smbios_value value;
        try {
          value = smbiosValueByPosition(structure, position, repeat, SMBStringOrInteger::AnyKind);
        } catch (NoSuchObject const&) {
          if (repeat == 0) return texts;
          break;
        }
        if (!IsIntegerKind(value.Kind())) texts.push_back(value.GetStringValue());
      }
    }
  } catch (...) {
  }
  return texts;
}

// --- Phrases -----------------------------------------------------------------------------------

namespace {

inspector_string SmbiosTextOf(std::string const& utf8) {
  return string_of(reinterpret_cast<unsigned char const*>(utf8.data()), static_cast<unsigned>(utf8.size()));
}
inspector_string SmbiosTextOf(char const* text) { return SmbiosTextOf(std::string(text)); }

std::string Utf8Of(inspector_string const& text) {
  auto const bytes = UTF8BytesOf(text);
  return std::string(reinterpret_cast<char const*>(bytes.begin()), reinterpret_cast<char const*>(bytes.end()));
}

smbios smbios_of_world() { return smbios(&Dmi_of_world()); }

// Types in the order the plural walks them: 0 to 42, then 126 and 127.
bool NextType(unsigned& type) {
  if (type < 42) {
    ++type;
  } else if (type == 42) {
    type = 126;
  } else if (type == 126) {
    type = 127;
  } else {
    return false;
  }
  return true;
}

class SmbiosStructureIterator {
 public:
  smbios_structure First(Of, smbios const&) {
    m_type = 0;
    m_instance = 0;
    return Step();
  }
  smbios_structure Next(Of, smbios const&) { return Step(); }

 private:
  smbios_structure Step() {
    for (;;) {
      ++m_instance;
      try {
        return smbiosStructureOfType(m_type, m_instance);
      } catch (NoSuchObject const&) {
      }
      m_instance = 0;
      if (!NextType(m_type)) throw NoSuchObject();
    }
  }
  unsigned m_type = 0;
  std::uint64_t m_instance = 0;
};

class NamedStructureIterator {
 public:
  smbios_structure First(inspector_string const& name, Of, smbios const&) {
    m_name = Utf8Of(name);
    m_instance = 1;
    return smbiosStructureWithName(m_name, m_instance);
  }
  smbios_structure Next(inspector_string const&, Of, smbios const&) {
    return smbiosStructureWithName(m_name, ++m_instance);
  }

 private:
  std::string m_name;
  std::uint64_t m_instance = 0;
};

class ValueIterator {
 public:
  smbios_value First(Of, smbios_structure const& structure) {
    m_position = 0;
    m_repeat = 0;
    return smbiosValueByPosition(structure, 0, 0, SMBStringOrInteger::AnyKind);
  }
  smbios_value Next(Of, smbios_structure const& structure) {
    try {
      return smbiosValueByPosition(structure, m_position, ++m_repeat, SMBStringOrInteger::AnyKind);
    } catch (NoSuchObject const&) {
    }
    m_repeat = 0;
    return smbiosValueByPosition(structure, ++m_position, 0, SMBStringOrInteger::AnyKind);
  }

 private:
  std::uint64_t m_position = 0;
  std::uint32_t m_repeat = 0;
};

// The values of a named field, repeat 0, 1, 2 ..., turned into R.
template <SMBStringOrInteger Selector, typename R, R (*Convert)(smbios_value const&)>
class NamedValueIterator {
 public:
  R First(inspector_string const& name, Of, smbios_structure const& structure) {
    m_name = Utf8Of(name);
    m_repeat = 0;
    return Convert(smbiosValueByNameAndIndex(m_name, structure, 0, Selector));
  }
  R Next(inspector_string const&, Of, smbios_structure const& structure) {
    return Convert(smbiosValueByNameAndIndex(m_name, structure, ++m_repeat, Selector));
  }

 private:
  std::string m_name;
  std::uint32_t m_repeat = 0;
};

smbios_value Itself(smbios_value const& value) { return value; }
integer IntegerOf(smbios_value const& value) { return integer(value.GetIntegerValue()); }
inspector_string StringOf(smbios_value const& value) { return SmbiosTextOf(value.GetStringValue()); }
inspector_string HexOf(smbios_value const& value) { return SmbiosTextOf(value.GetHexValue()); }

using NamedValues = NamedValueIterator<SMBStringOrInteger::AnyKind, smbios_value, &Itself>;
using NamedIntegerValues = NamedValueIterator<SMBStringOrInteger::IntegerKinds, smbios_value, &Itself>;
using NamedStringValues = NamedValueIterator<SMBStringOrInteger::StringKinds, smbios_value, &Itself>;
using NamedIntegers = NamedValueIterator<SMBStringOrInteger::IntegerKinds, integer, &IntegerOf>;
using NamedStrings = NamedValueIterator<SMBStringOrInteger::StringKinds, inspector_string, &StringOf>;
using NamedHexes = NamedValueIterator<SMBStringOrInteger::StringKinds, inspector_string, &HexOf>;

inspector_string name_of_structure(smbios_structure const& structure) { return SmbiosTextOf(structure.entry->name); }
integer length_of_structure(smbios_structure const& structure) {
  return integer(static_cast<std::int64_t>(GetBYTE(structure.view, 1)));
}
integer type_of_structure(smbios_structure const& structure) {
  return integer(static_cast<std::int64_t>(structure.entry->type));
}
inspector_string name_of_value(smbios_value const& value) { return SmbiosTextOf(value.Name()); }
inspector_string type_of_value(smbios_value const& value) { return SmbiosTextOf(value.GetValueType()); }
integer offset_of_value(smbios_value const& value) { return integer(static_cast<std::int64_t>(value.Offset())); }
smbios_structure structure_of_value(smbios_value const& value) { return value.Structure(); }
inspector_string value_as_string(smbios_value const& value) {
  if (IsIntegerKind(value.Kind())) return SmbiosTextOf(std::to_string(value.GetIntegerValue()));
  return StringOf(value);
}

Type<smbios, Fingerprintable> const smbiosType;
Type<smbios_structure, NotFingerprintable> const smbiosStructureType;
Type<smbios_value, NotFingerprintable> const smbiosValueType;

GlobalProperty<smbios> const smbiosOfWorld("smbios", "smbioses", smbios_of_world, nullptr);
IteratedPropertyOfObject<SmbiosStructureIterator, smbios_structure, smbios> const structures(
    "structure", "structures", &SmbiosStructureIterator::First, &SmbiosStructureIterator::Next, DependsOnlyOnParameters);
IteratedPropertyByIndexOfObject<NamedStructureIterator, smbios_structure, inspector_string, smbios> const
    namedStructures("structure", "structures", &NamedStructureIterator::First, &NamedStructureIterator::Next,
                    nullptr);
Property<smbios_structure, inspector_string> const structureName("name", "names", name_of_structure,
                                                                 DependsOnlyOnParameters);
Property<smbios_structure, integer> const structureLength("length", "lengths", length_of_structure,
                                                          DependsOnlyOnParameters);
Property<smbios_structure, integer> const structureType("type", "types", type_of_structure, DependsOnlyOnParameters);
IteratedPropertyOfObject<ValueIterator, smbios_value, smbios_structure> const values(
    "value", "values", &ValueIterator::First, &ValueIterator::Next, DependsOnlyOnParameters);
IteratedPropertyByIndexOfObject<NamedValues, smbios_value, inspector_string, smbios_structure> const namedValues(
    "value", "values", &NamedValues::First, &NamedValues::Next, nullptr);
IteratedPropertyByIndexOfObject<NamedIntegerValues, smbios_value, inspector_string, smbios_structure> const
    namedIntegerValues("integer value", "integer values", &NamedIntegerValues::First, &NamedIntegerValues::Next,
                       nullptr);
IteratedPropertyByIndexOfObject<NamedStringValues, smbios_value, inspector_string, smbios_structure> const
    namedStringValues("string value", "string values", &NamedStringValues::First, &NamedStringValues::Next,
                      nullptr);
IteratedPropertyByIndexOfObject<NamedIntegers, integer, inspector_string, smbios_structure> const namedIntegers(
    "integer", "integers", &NamedIntegers::First, &NamedIntegers::Next, nullptr);
IteratedPropertyByIndexOfObject<NamedStrings, inspector_string, inspector_string, smbios_structure> const
    namedStrings("string", "strings", &NamedStrings::First, &NamedStrings::Next, nullptr);
IteratedPropertyByIndexOfObject<NamedHexes, inspector_string, inspector_string, smbios_structure> const namedHexes(
    "hexadecimal", "hexadecimals", &NamedHexes::First, &NamedHexes::Next, nullptr);
Property<smbios_value, inspector_string> const valueName("name", "names", name_of_value, DependsOnlyOnParameters);
Property<smbios_value, inspector_string> const valueType("type", "types", type_of_value, DependsOnlyOnParameters);
Property<smbios_value, integer> const valueOffset("offset", "offsets", offset_of_value, DependsOnlyOnParameters);
Property<smbios_value, smbios_structure> const valueStructure("structure", "structures", structure_of_value,
                                                              DependsOnlyOnParameters);
Property<smbios_value, inspector_string> const valueHex("hexadecimal", "hexadecimals", HexOf,
                                                        DependsOnlyOnParameters);
Cast<smbios_value, inspector_string> const valueAsString("string", value_as_string, DependsOnlyOnParameters);
Cast<smbios_value, inspector_string> const valueAsHex("hexadecimal", HexOf, DependsOnlyOnParameters);

}  // namespace
