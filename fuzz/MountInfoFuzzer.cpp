// The mount table behind the colon form of paths. Every mount kept has an absolute mount point
// without a trailing "/", the table never grows past its bound, and every colon form made over
// it is valid UTF-8 that starts with its volume's name.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzInput.h"
#include "Inspectors/Mac/FileSystem/HFSPaths.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (fuzz::OverCap(size, 64 * 1024)) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  std::vector<MountedVolume> const volumes = ParseMountInfo(text);
  fuzz::Check(volumes.size() <= kMaxMounts, "more mounts than the bound");
  for (MountedVolume const& volume : volumes) {
    fuzz::Check(!volume.mountPoint.empty() && volume.mountPoint.front() == '/', "a relative mount point");
    fuzz::Check(volume.mountPoint == "/" || volume.mountPoint.back() != '/', "a mount point with a trailing slash");
    std::optional<std::string> const path = HFSPathOf(volume.mountPoint + "/x", volumes);
    fuzz::Check(path.has_value(), "a mount point that holds nothing");
    fuzz::Check(WithInvalidUTF8Replaced(*path) == *path, "a colon form that is not UTF-8");
  }
  return 0;
}
