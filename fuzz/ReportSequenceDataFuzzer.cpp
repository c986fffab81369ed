// "ReportSequenceData" as the disk may hand it back after a crash or tampering: the input is the
// file. Loading never throws, keeps no entry of key 0, and what it kept is saved and loaded back
// unchanged.

#include <map>

#include "Client/Reports/ReportSequenceData.h"
#include "Files/FileErrors.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  FileLocation const location = fuzz::TemporaryFile::The().Write(ConstData(data, size));
  std::map<std::uint64_t, std::uint32_t> loaded;
  {
    ReportSequenceData sequences(location);
    for (auto const& [key, entry] : sequences.Entries()) {
      fuzz::Check(key != 0, "an entry of key 0 kept");
      fuzz::Check(!entry.used, "a loaded entry marked used");
      loaded[key] = entry.lastReportNumber;
    }
    try {
      sequences.Save();
    } catch (FileIOError const&) {
      // The machine's disk, not the input: nothing to compare.
      return 0;
    }
  }
  ReportSequenceData again(location);
  std::map<std::uint64_t, std::uint32_t> reloaded;
  for (auto const& [key, entry] : again.Entries()) reloaded[key] = entry.lastReportNumber;
  fuzz::Check(reloaded == loaded, "a saved file that loads differently");
  return 0;
}
