// The mount table behind the colon form of paths. Every mount kept has an absolute mount point
// that holds the paths below it, and every colon form made over the table is valid UTF-8.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "Inspectors/Mac/FileSystem/HFSPaths.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (fuzz::OverCap(size, 64 * 1024)) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  std::vector<MacintoshPlatform::MountEntry> const volumes = MacintoshPlatform::ParseMountTable(text);
  fuzz::Check(volumes.size() <= MacintoshPlatform::kMountTableMaxEntries, "more mounts than the bound");
  for (MacintoshPlatform::MountEntry const& volume : volumes) {
    fuzz::Check(!volume.mountPoint.empty() && volume.mountPoint.front() == '/', "a relative mount point");
    std::optional<std::string> const path = HFSPathOf(volume.mountPoint + "/x", volumes);
    fuzz::Check(path.has_value(), "a mount point that holds nothing");
    fuzz::Check(WithInvalidUTF8Replaced(*path) == *path, "a colon form that is not UTF-8");
  }
  return 0;
}
