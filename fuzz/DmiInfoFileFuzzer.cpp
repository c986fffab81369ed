// "info.dmi" as the DMI inspectors read it: the input is the file. Whatever its bytes, loading
// and every reader stay inside the file and the structures, a contents count the file cannot
// hold allocates nothing, and every text read is well-formed UTF-8.

#include <string>

#include "Inspectors/Mac/DMI/DmiLoader.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "Inspectors/Mac/DMI/SmbiosInspectors.h"
#include "Strings/ByteStrings.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

namespace {

// Text counts as well formed only when ValidUTF8Of gives it back unchanged.
bool WellFormed(std::string const& text) {
  return ValidUTF8Of(reinterpret_cast<unsigned char const*>(text.data()), text.size()) == text;
}

// A missing object ends the repeats of its position and the next position is still tried, while a
// binary string that cannot be represented skips just that one repeat.
void ReadEveryValue(smbios_structure const& structure) {
  for (std::uint64_t position = 0; position < 64; ++position) {
    for (std::uint32_t repeat = 0; repeat < 300; ++repeat) {
      try {
        smbios_value const value = smbiosValueByPosition(structure, position, repeat, SMBStringOrInteger::AnyKind);
        (void)value.GetHexValue();
        if (value.Kind() == SMBiosValueType::String || value.Kind() == SMBiosValueType::MultipleString)
          fuzz::Check(WellFormed(value.GetStringValue()), "firmware text is UTF-8");
      } catch (NoSuchObject const&) {
        break;
      } catch (UnrepresentableBinaryString const&) {
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  // The cap is 98334 bytes, which leaves room for 4096 contents entries of eight bytes each.
  if (size > 65536 + 30 + 8 * 4096) return 0;
  // What was loaded is kept between calls in one process, so it is cleared first to make each
  // result depend on this input alone.
  ResetDmiLoaderForTesting();
  FileLocation const file = fuzz::TemporaryFile::The().Write(ConstData(data, size));
  try {
    LoadDmiInfo(file);
  } catch (DmiInspectorFailedError const&) {
    return 0;
  }
  // Loading can also end without an error and with nothing loaded, and the lines below dereference
  // the pointer.
  if (GetLoadedDmiInfo() == nullptr) return 0;
  // Each entry takes eight bytes of the file, so 80 bytes can account for at most 10 entries.
  fuzz::Check(GetLoadedDmiInfo()->entries.size() * 8 <= size, "the contents lie inside the file");
  // The counter is wider than the type byte; an unsigned char would wrap from 255 to 0 and never
  // end the loop.
  for (unsigned type = 0; type < 256; ++type) {
    if (!IsAcceptedDmiType(type)) continue;
    for (std::uint64_t number = 1; number <= 4; ++number) {
      try {
        DmiStructureView const view = GetDMIStructure(static_cast<unsigned char>(type), number);
        fuzz::Check(view.count > 3 && view.count < 4096, "a structure is bounded");
        for (std::uint64_t n = 0; n < 8; ++n) {
          // Caught here, a missing string skips only its own number; reaching the outer handler it
          // would end the whole type.
          try {
            fuzz::Check(WellFormed(GetStringBlockString(view, n)), "a string is UTF-8");
          } catch (NoSuchObject const&) {
          }
        }
        if (FindSmbType(type) != nullptr) ReadEveryValue(smbiosStructureOfType(type, number));
      } catch (NoSuchObject const&) {
        break;
      }
    }
    // This lookup takes no structure number and runs even when the loop above stopped at its first
    // structure, so accepted types absent from the file are asked for too.
    for (std::uint64_t position = 1; position < 8; ++position) {
      try {
        fuzz::Check(WellFormed(GetStringBlockStringFromPosAndType(position, static_cast<unsigned char>(type))),
                    "a listed string is UTF-8");
      } catch (NoSuchObject const&) {
      }
    }
  }
  return 0;
}
