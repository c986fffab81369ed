#pragma once
// SMBIOS tables made for tests: structures with their string sets, the table the DMI tests
// share, a saved dump (entry point, then the table from byte 32) and raw "info.dmi" files for
// the loader's corrupt cases.

#include <cstdint>
#include <string>
#include <vector>

namespace smbios_table_builder {

using Bytes = std::vector<unsigned char>;

inline void Put16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}
inline void Put32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A structure: type, length (4 + the formatted bytes after the handle), handle, then the strings
// each closed by a NUL and the closing NUL (two NULs without strings).
inline Bytes Structure(unsigned char type, Bytes const& formatted, std::vector<std::string> const& strings,
                       std::uint16_t handle = 0) {
  Bytes out{type, static_cast<unsigned char>(4 + formatted.size())};
  Put16(out, handle);
  out.insert(out.end(), formatted.begin(), formatted.end());
  if (strings.empty()) out.push_back(0);
  for (std::string const& text : strings) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

inline Bytes Join(std::vector<Bytes> const& structures) {
  Bytes out;
  for (Bytes const& s : structures) out.insert(out.end(), s.begin(), s.end());
  return out;
}

// BIOS information of vendor "ACME" with only the top bit of its characteristics set; system
// information of length 25 with serial "S1", wake-up type 6 and the uuid bytes 00 11 ... FF;
// on-board devices of length 8 with two devices; OEM strings structures of 2, 0 and 3 strings;
// two memory devices; a type 15 structure; the end of table.
inline Bytes StandardTable() {
  Bytes bios{1, 2, 0, 0xF0, 3, 0};
  for (int i = 0; i < 7; ++i) bios.push_back(0);
  bios.push_back(0x80);
  for (int i = 0; i < 4; ++i) bios.push_back(0);
  Bytes system{2, 3, 4, 1};
  for (int i = 0; i < 16; ++i) system.push_back(static_cast<unsigned char>(i * 0x11));
  system.push_back(6);
  Bytes memory(23, 0);
  memory[16 - 4] = 1;
  return Join({Structure(0, bios, {"ACME", "1.0"}, 0), Structure(1, system, {"S1", "Maker", "Model", "v1"}, 1),
               Structure(10, {0x83, 1, 0x85, 2}, {"first device", "second device"}, 2),
               Structure(11, {2}, {"oem one", "oem two"}, 3), Structure(11, {0}, {}, 4),
               Structure(11, {3}, {"oem three", "oem four", "oem five"}, 5), Structure(17, memory, {"DIMM 0"}, 6),
               Structure(17, memory, {"DIMM 1"}, 7), Structure(15, {0, 0}, {}, 8), Structure(127, {}, {}, 9)});
}

// A virtual machine's table: BIOS information, then system information by manufacturer "QEMU"
// with serial "S1" and the UUID bytes 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF as the
// firmware stores them; the end of table.
inline Bytes QemuTable() {
  Bytes bios{1, 2, 0, 0xF0, 3, 0};
  bios.resize(18, 0);
  Bytes system{1, 2, 0, 3};
  for (unsigned char byte : {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                             0xFF})
    system.push_back(byte);
  system.push_back(6);
  return Join({Structure(0, bios, {"SeaBIOS", "1.16"}, 0), Structure(1, system, {"QEMU", "Standard PC", "S1"}, 1),
               Structure(127, {}, {}, 2)});
}

// A saved dump: an SMBIOS 3 entry point, then the table from byte 32.
inline Bytes DumpOf(Bytes const& table) {
  Bytes out(32, 0);
  std::string const anchor = "_SM3_";
  std::copy(anchor.begin(), anchor.end(), out.begin());
  out[6] = 24;
  out[7] = 3;
  out[8] = 2;
  for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<unsigned char>(table.size() >> (8 * i));
  out[16] = 32;
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

struct TocEntry {
  unsigned char type;
  unsigned char instance;
  std::uint32_t offset;
  std::uint16_t length;
};

// An "info.dmi" as the writer lays it out: header, records from byte 30, then the contents.
inline Bytes InfoFile(std::uint32_t format, std::vector<Bytes> const& records, std::vector<TocEntry> entries,
                      std::uint32_t countOverride = UINT32_MAX) {
  Bytes out;
  Put32(out, format);
  out.resize(20, 0);
  out.push_back(0x32);
  out.push_back(2);
  Bytes body;
  std::uint32_t at = 30;
  std::vector<std::uint32_t> offsets;
  for (Bytes const& record : records) {
    offsets.push_back(at);
    body.insert(body.end(), record.begin(), record.end());
    at += static_cast<std::uint32_t>(record.size());
  }
  Put32(out, at);
  Put32(out, countOverride != UINT32_MAX ? countOverride : static_cast<std::uint32_t>(entries.size()));
  out.insert(out.end(), body.begin(), body.end());
  for (TocEntry const& entry : entries) {
    out.push_back(entry.type);
    out.push_back(entry.instance);
    Put32(out, entry.offset);
    Put16(out, entry.length);
  }
  return out;
}

}  // namespace smbios_table_builder
