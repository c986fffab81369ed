// The SMBIOS table and its entry points as the machine hands them over: the input is searched
// for an entry point and written out as a table. Whatever the bytes, the search stays inside
// the input, the structures are copied whole and back to back, every structure gets one entry
// in the table of contents, and the walk in either length mode ends.

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

namespace {

std::uint32_t Le32(std::vector<unsigned char> const& bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > UnixPlatform::kFirmwareTableLimit) return 0;
  // An exact copy, so that a read past the input is a read past an allocation.
  std::vector<unsigned char> const table(data, data + size);
  DmiEntryPoint found;
  FindDmiInfo(table.data(), table.size(), static_cast<unsigned>(size / 16 + 2), found);

  for (int mode = 2; mode <= 3; ++mode) {
    std::size_t walked = 0;
    std::size_t steps = 0;
    while (walked < size) {
      std::size_t const length = DmiStructureLength(table.data(), size, walked, mode);
      fuzz::Check(length >= 1 && length <= size - walked, "a structure lies inside the table");
      walked += length;
      ++steps;
    }
    fuzz::Check(steps <= size, "the walk ends");
  }

  std::string const path =
      std::string(AsStringView(fuzz::TemporaryFile::The().Write(ConstData()).Path())) + ".dmi";
  FileLocation const file{UTF8Ref(path)};
  fuzz::Check(WriteDmiInfoFile(file, found.version, table.data(), static_cast<unsigned>(size)),
              "the file is written");
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> const written{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
  fuzz::Check(written.size() >= 30 + size, "header and structures");
  fuzz::Check(std::equal(table.begin(), table.end(), written.begin() + 30),
              "the structures are copied whole");
  std::uint32_t const tocOffset = Le32(written, 22);
  std::uint32_t const count = Le32(written, 26);
  fuzz::Check(tocOffset == 30 + size, "the contents follow the structures");
  fuzz::Check(written.size() == tocOffset + 8ull * count, "one entry per structure");
  return 0;
}
