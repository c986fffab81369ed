#pragma once
// The "dmi" value and the typed structure values reached from it: one inspector type per
// structure type of the SMBIOS field table, each holding a view of one cached structure.

#include <string>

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

// The registered name of the structure type with the given type number: "dmi " and the phrase
// name; the string-list types have names of their own.
std::string DmiStructureTypeName(unsigned type);

template <unsigned N>
class dmi_structure : public DmiStructureView {
 public:
  dmi_structure() = default;
  explicit dmi_structure(DmiStructureView view) : DmiStructureView(view) {}
  static char const* TypeName() {
    static std::string const name = DmiStructureTypeName(N);
    return name.c_str();
  }
};

using dmi_on_board_devices_information = dmi_structure<10>;
