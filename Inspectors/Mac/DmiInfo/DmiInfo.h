#pragma once
// "info.dmi": the machine's SMBIOS structure table as the DMI inspectors read it, with a table
// of contents. The table comes from the firmware tables the kernel publishes
// ("/sys/firmware/dmi/tables"), else from physical memory ("/dev/mem"), read and then mapped;
// every path lies under the system root. The table is outside input: it is never read past its
// end, and tables longer than the sources allow are refused.
//
// File layout, little-endian: a 30-byte header (format 1, 16 reserved bytes, the SMBIOS version
// with the major number in the high nibble, the length mode, the offset and the count of the
// table of contents), the structures back to back from offset 30, then one 8-byte entry per
// structure, the last structure's first (type, ordinal among its type, file offset, length).
//
// Writing uses process-wide state: not reentrant; the inspectors call it on one thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Exceptions/Exceptions.h"

class FileLocation;

inline constexpr char cDMI_INFO_FILE[] = "info.dmi";

// Every failure to make the file. Each fallback carries the failures of the sources tried
// before it in its detail, each in brackets.
class DmiInspectorFailedError : public DebuggableException {
 public:
  // The detail is the earlier detail followed by "[message]" when there is a message.
  explicit DmiInspectorFailedError(std::string const& earlierDetail,
                                   std::string const& message = std::string());

  std::string const& Detail() const { return m_detail; }
  // "dmi inspector error creating dmi.info", then " (detail)" when there is one.
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_message); }

 private:
  std::string m_detail;
  std::string m_message;
};

// Where an entry point says the table lies.
struct DmiEntryPoint {
  unsigned char version = 0;
  std::uint64_t tableAddress = 0;
  std::uint32_t tableLength = 0;
};

// Looks through the first `paragraphs` 16-byte paragraphs of the buffer for an SMBIOS 3 entry
// point ("_SM3"), then an SMBIOS 2 one ("_SM_"), then a legacy DMI one ("_DMI", checksummed);
// a paragraph whose entry point would reach past `size` is not considered.
bool FindDmiInfo(unsigned char const* buffer, std::size_t size, unsigned paragraphs, DmiEntryPoint& found);

// Writes the file from a table in memory; on failure deletes it and answers false.
bool WriteDmiInfoFile(FileLocation const& file, unsigned char version, unsigned char const* table,
                      unsigned length);

// How long the structure at `offset` is in length mode 2 (through its string set's closing pair
// of NUL bytes) or 3 (types without strings end at their formatted area, plus an empty string
// set when one follows). Never beyond the table's end; at least one byte.
std::size_t DmiStructureLength(unsigned char const* table, std::size_t length, std::size_t offset, int mode);
// Whether the structure type has a string set.
bool dmiTypeUsesStrings(unsigned char type);

namespace UnixPlatform {

// The largest table each source takes.
inline constexpr std::size_t kFirmwareTableLimit = 65536;
inline constexpr std::size_t kMemoryTableLimit = 65551;

// Replaces the file with the machine's table, or throws DmiInspectorFailedError.
void CreateDmiInfo(FileLocation const& file);
void CreateDmiInfoFromIOService(FileLocation const& file);
void CreateDmiInfoDevMem(FileLocation const& file, std::string const& earlierDetail);
void CreateDmiInfoMMap(FileLocation const& file, std::string const& earlierDetail);
// Copies `length` bytes at `address` of the memory device through a mapping. A regular file
// standing in for the device gives what it holds from the address, shortening the copy.
void CopyMappedMem(std::string const& earlierDetail, int descriptor, std::uint64_t address,
                   std::size_t& length, unsigned char* out);
[[noreturn]] void ThrowDmiError(std::string const& earlierDetail, std::string const& text, long long number);

}  // namespace UnixPlatform
