#pragma once
// The "dmi" value and the typed structure values reached from it: one inspector type per
// structure type of the SMBIOS field table, each holding a view of one cached structure.

#include <cstddef>
#include <initializer_list>

#include "Inspectors/Mac/DMI/DmiLoader.h"
#include "Inspectors/Mac/DMI/SmbiosFieldTable.h"

class Fingerprinter;

// "dmi": a reference to the loaded dump. The phrases read the loader's state, not the value.
class dmi {
 public:
  dmi() = default;
  explicit dmi(dmi_info const* info) : m_info(info) {}
  dmi_info const* Info() const { return m_info; }
  static char const* TypeName();

 private:
  dmi_info const* m_info = nullptr;
};
// Every "dmi" fingerprints alike.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, dmi const&);

namespace dmi_detail {

constexpr std::size_t TextLength(char const* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

// Text joined at compile time, with its closing NUL. Registrations keep names by pointer, so
// the names made from the field table are constants of the program rather than strings built
// and kept at start-up.
template <std::size_t Length>
struct JoinedText {
  char text[Length + 1] = {};
};

template <std::size_t Length>
constexpr JoinedText<Length> Join(char const* first, char const* second) {
  JoinedText<Length> joined;
  std::size_t at = 0;
  for (char const* piece : {first, second})
    for (; *piece != '\0'; ++piece) joined.text[at++] = *piece;
  return joined;
}

// Whether the field table has the type. Searched here rather than through FindSmbType: some
// checked builds refuse comparing its answer with null in a constant expression.
constexpr bool InFieldTable(unsigned type) {
  for (SmbTypeEntry const& entry : smbTypeTable) {
    if (entry.type == 255) break;
    if (entry.type == type) return true;
  }
  return false;
}

// The two pieces of a structure type's registered name.
constexpr char const* StructureNamePrefix(unsigned type) {
  return type == 11 || type == 12 || !InFieldTable(type) ? "" : "dmi ";
}
constexpr char const* StructureNameRest(unsigned type) {
  if (type == 11) return "dmi oem_strings";
  if (type == 12) return "dmi system_configuration_option";
  for (SmbTypeEntry const& entry : smbTypeTable) {
    if (entry.type == 255) break;
    if (entry.type == type) return entry.name;
  }
  return "";
}

template <unsigned N>
inline constexpr auto structureTypeName =
    Join<TextLength(StructureNamePrefix(N)) + TextLength(StructureNameRest(N))>(StructureNamePrefix(N),
                                                                                StructureNameRest(N));

}  // namespace dmi_detail

// The registered name of the structure type with the given type number is "dmi " and the
// phrase name; the string-list types have names of their own.
template <unsigned N>
class dmi_structure : public DmiStructureView {
 public:
  dmi_structure() = default;
  explicit dmi_structure(DmiStructureView view) : DmiStructureView(view) {}
  static char const* TypeName() { return dmi_detail::structureTypeName<N>.text; }
};

using dmi_on_board_devices_information = dmi_structure<10>;
