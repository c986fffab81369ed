#pragma once
// Reading "info.dmi": the header and table of contents are loaded once per process, the first
// time content asks for "dmi"; each structure is read on first use and cached until exit.
// Every reader below checks its bounds against the structure it reads: all bytes are outside
// data. A reader that finds nothing throws NoSuchObject.
//
// The state is process-wide and kept without locks: expressions are evaluated on one thread.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

// The inspectors are turned off by the client setting "_ZLNClient_Inspector_DisableDMI".
class DmiInspectorDefinedError : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

struct DmiTocEntry {
  unsigned char type = 0;
  unsigned char instance = 0;
  std::uint32_t offset = 0;
  std::uint16_t length = 0;
};

// What is kept of the dump's header and table of contents.
struct dmi_info {
  unsigned char smbiosVersion = 0;
  unsigned char layoutMode = 0;
  std::uint32_t tocOffset = 0;
  std::uint32_t tocCount = 0;
  char headerText[11] = {};
  std::vector<DmiTocEntry> entries;
  FileLocation location;

  // Reads the entries from the open dump of the given size; on any failure keeps none.
  void ReadTOC(int descriptor, std::uint64_t fileSize);
};

// The bytes of one cached structure: its formatted area, then its string set.
struct DmiStructureView {
  unsigned char const* bytes = nullptr;
  std::uint32_t count = 0;
};

// Writes the dump anew; UnixPlatform::CreateDmiInfo unless a program installs its own.
using DmiInfoCreator = void (*)(FileLocation const& file);
void SetDmiInfoCreator(DmiInfoCreator creator);

// The loaded dump, honouring the disabling setting, with no fallback folder.
dmi_info const& Dmi_of_world();
dmi_info const& DmiInfo_of_world(bool ignoreDisablingSetting, FileLocation const& fallbackFolder);

void LoadDmiInfo(FileLocation const& dump);
dmi_info const* GetLoadedDmiInfo();
// Forgets all loaded state, remembered failures and cached structures: for tests.
void ResetDmiLoaderForTesting();

// Whether the loader keeps structures of the type: 0 to 42, 126 and 127.
bool IsAcceptedDmiType(unsigned type);

// Structure `number` (from 1) of the type.
DmiStructureView GetDMIStructure(unsigned char type, std::uint64_t number);

std::uint64_t GetBYTE(DmiStructureView structure, std::uint32_t offset);
std::uint64_t GetWORD(DmiStructureView structure, std::uint32_t offset);
std::uint64_t GetDWORD(DmiStructureView structure, std::uint32_t offset);
std::uint64_t GetQWORD(DmiStructureView structure, std::uint32_t offset);
// UTF-8 text; bytes that are not UTF-8 become U+FFFD.
std::string GetString(DmiStructureView structure, std::uint32_t offset);
std::string GetStringBlockString(DmiStructureView structure, std::uint64_t number);
std::vector<unsigned char> GetBinary(DmiStructureView structure, std::uint32_t offset, std::uint32_t length);
// String `position` (from 1) of the string lists of all structures of the type, in instance
// order (OEM strings, configuration options).
std::string GetStringBlockStringFromPosAndType(std::uint64_t position, unsigned char type);

// The firmware's bytes as UTF-8 text: well-formed sequences stay, every other byte becomes
// U+FFFD.
std::string ValidUTF8Of(unsigned char const* bytes, std::size_t count);
