// One inspector type per structure type of the SMBIOS field table, with its plural and
// numbered phrases of "dmi", its "length" and one property per field, all made at compile time
// from the table: adding a field to the table adds its phrase.

#include <algorithm>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Inspectors/Mac/DMI/DmiInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Identifiers/UUIDInspectors.h"

namespace {

constexpr SmbTypeEntry const& TypeEntry(unsigned type) { return *FindSmbType(type); }

constexpr std::size_t FieldCount(unsigned type) { return TypeEntry(type).entryCount - 1u; }

constexpr SmbField const& FieldOf(unsigned type, std::size_t field) { return TypeEntry(type).fields[field]; }

constexpr bool SameText(char const* a, char const* b) {
  while (*a != '\0' && *a == *b) ++a, ++b;
  return *a == *b;
}

// The string lists of types 11 and 12 are phrases of "dmi" itself; the per-device type bytes
// of types 10 and 41 are not properties of their structures.
constexpr bool HasStructureType(unsigned type) { return type != 11 && type != 12; }
constexpr bool HasFieldProperty(unsigned type, std::size_t field) {
  return !((type == 10 || type == 41) && SameText(FieldOf(type, field).name, "device_type"));
}
constexpr bool IsUuidField(unsigned type, std::size_t field) {
  return type == 1 && SameText(FieldOf(type, field).name, "uuid");
}

inspector_string DmiStructureTextOf(std::string const& utf8) {
  return string_of(reinterpret_cast<unsigned char const*>(utf8.data()), static_cast<unsigned>(utf8.size()));
}

// The plural phrases: the singular with "s".
template <unsigned N, std::size_t F>
constexpr auto fieldPlural =
    dmi_detail::Join<dmi_detail::TextLength(FieldOf(N, F).name) + 1>(FieldOf(N, F).name, "s");
template <unsigned N>
constexpr auto structurePlural =
    dmi_detail::Join<dmi_detail::TextLength(TypeEntry(N).name) + 1>(TypeEntry(N).name, "s");

template <unsigned N, std::size_t F>
auto ReadField(dmi_structure<N> const& structure) {
  constexpr SmbField field = FieldOf(N, F);
  if constexpr (IsUuidField(N, F)) {
    // The firmware's byte order is taken as the text order: no group is swapped.
    std::vector<unsigned char> const bytes = GetBinary(structure, field.offset, field.length);
    static_assert(field.length == 16);
    uuid::Bytes textOrder{};
    std::copy(bytes.begin(), bytes.end(), textOrder.begin());
    return uuid(textOrder);
  } else if constexpr (field.kind == SMBiosValueType::Byte) {
    return integer(static_cast<std::int64_t>(GetBYTE(structure, field.offset)));
  } else if constexpr (field.kind == SMBiosValueType::Word) {
    return integer(static_cast<std::int64_t>(GetWORD(structure, field.offset)));
  } else if constexpr (field.kind == SMBiosValueType::DWord) {
    return integer(static_cast<std::int64_t>(GetDWORD(structure, field.offset)));
  } else if constexpr (field.kind == SMBiosValueType::QWord) {
    // The language's integers are signed: the top bit makes a negative number.
    return integer(static_cast<std::int64_t>(GetQWORD(structure, field.offset)));
  } else if constexpr (field.kind == SMBiosValueType::String) {
    return DmiStructureTextOf(GetString(structure, field.offset));
  } else {
    static_assert(field.kind == SMBiosValueType::BinaryString);
    std::vector<unsigned char> const bytes = GetBinary(structure, field.offset, field.length);
    return binary_string(UStringRef<Binary8Bit>(bytes.data(), bytes.data() + bytes.size()));
  }
}

template <unsigned N, std::size_t F>
struct FieldProperty {
  using Result = decltype(ReadField<N, F>(std::declval<dmi_structure<N> const&>()));
  FieldProperty()
      : property(FieldOf(N, F).name, fieldPlural<N, F>.text, &ReadField<N, F>, DependsOnlyOnParameters) {}
  Property<dmi_structure<N>, Result> property;
};
struct NoProperty {};

template <unsigned N>
dmi_structure<N> StructureOf(unsigned long long number, dmi const&) {
  return dmi_structure<N>(GetDMIStructure(static_cast<unsigned char>(N), number));
}

template <unsigned N>
class StructureIterator {
 public:
  dmi_structure<N> First(Of, dmi const& value) {
    m_n = 1;
    return StructureOf<N>(m_n, value);
  }
  dmi_structure<N> Next(Of, dmi const& value) { return StructureOf<N>(++m_n, value); }

 private:
  unsigned long long m_n = 0;
};

template <unsigned N>
integer LengthOf(dmi_structure<N> const& structure) {
  return integer(static_cast<std::int64_t>(GetBYTE(structure, 1)));
}

template <unsigned N, typename Fields>
struct FieldProperties;
template <unsigned N, std::size_t... F>
struct FieldProperties<N, std::index_sequence<F...>> {
  std::tuple<std::conditional_t<HasFieldProperty(N, F), FieldProperty<N, F>, NoProperty>...> properties;
};

// Members register in declaration order: the type, the plural and numbered phrases of "dmi",
// "length", then the fields in table order.
template <unsigned N>
struct StructureTypeRegistration {
  StructureTypeRegistration()
      : plural(TypeEntry(N).name, structurePlural<N>.text, &StructureIterator<N>::First,
               &StructureIterator<N>::Next, DependsOnlyOnParameters),
        numbered(TypeEntry(N).name, structurePlural<N>.text, &StructureOf<N>, DependsOnlyOnParameters),
        length("length", "lengths", &LengthOf<N>, DependsOnlyOnParameters) {}
  Type<dmi_structure<N>, NotFingerprintable> type;
  IteratedPropertyOfObject<StructureIterator<N>, dmi_structure<N>, dmi> plural;
  NumberedProperty<dmi, dmi_structure<N>> numbered;
  Property<dmi_structure<N>, integer> length;
  FieldProperties<N, std::make_index_sequence<FieldCount(N)>> fields;
};

template <typename Indexes>
struct AllStructureTypes;
template <std::size_t... I>
struct AllStructureTypes<std::index_sequence<I...>> {
  std::tuple<std::conditional_t<HasStructureType(smbTypeTable[I].type),
                                StructureTypeRegistration<smbTypeTable[I].type>, NoProperty>...>
      types;
};

AllStructureTypes<std::make_index_sequence<kSmbTypeCount>> const structureTypes;

}  // namespace
