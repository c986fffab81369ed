// A download-info record read from a job folder, where earlier actions left it. A record reads
// as target names that are each one name component, none twice, or as nothing, and is then
// deleted; a record that read is saved again and reads back the same.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/DownloadList/DownloadListRelator.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > (1u << 20) + 16) return 0;
  FileLocation const file = fuzz::TemporaryFile::The().Write(ConstData(data, size));
  FileLocation const folder = file.Parent();
  std::string const name = "input";
  RelatedFilenameInfo const read = ReadDownloadInfoFileListFromFile(folder, name, true);
  std::set<std::string> seen;
  for (DownloadNameOfFile const& entry : read.names) {
    fuzz::Check(IsSingleNameComponent(entry.name), "a target name that is no single name component");
    fuzz::Check(seen.insert(entry.name).second, "a target name twice");
  }
  fuzz::Check(read.names.empty() != std::filesystem::exists(std::string(AsStringView(file.Path()))),
              "an empty record must be deleted and a read one kept");
  if (read.names.empty()) return 0;
  fuzz::Check(SaveDownloadInfoFileListToFile(read, folder, name), "a record that read could not be saved");
  RelatedFilenameInfo const again = ReadDownloadInfoFileListFromFile(folder, name, true);
  fuzz::Check(again.synonym == read.synonym && again.names.size() == read.names.size(),
              "the saved record differs");
  for (std::size_t i = 0; i < read.names.size(); ++i)
    fuzz::Check(again.names[i].name == read.names[i].name &&
                    again.names[i].downloadIndex == read.names[i].downloadIndex,
                "a saved name differs");
  return 0;
}
