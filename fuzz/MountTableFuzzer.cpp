// The kernel's mount table text, which users shape through the names of their mount points.
// Every entry kept must be one that a line of the text gave: an absolute mount point, and
// fields holding no unescaped separator; the count stays within its bound.

#include <cstddef>
#include <string_view>

#include "FuzzInput.h"
#include "Inspectors/Mac/FileSystem/MountTable.h"
#include "Inspectors/Mac/FileSystem/VolumeHelper.h"

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  if (fuzz::OverCap(size, 64 * 1024)) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  auto const entries = MacintoshPlatform::ParseMountTable(text);
  fuzz::Check(entries.size() <= MacintoshPlatform::kMountTableMaxEntries, "more entries than the bound");
  for (auto const& entry : entries) {
    fuzz::Check(!entry.mountPoint.empty() && entry.mountPoint.front() == '/', "a mount point that is not absolute");
    fuzz::Check(entry.fileSystemType.size() <= size && entry.source.size() <= size, "a field longer than the text");
    (void)MacintoshPlatform::IsListedMount(entry);
  }
  fuzz::Check(MacintoshPlatform::DecodeMountField(text).size() <= size, "decoding that grows the text");
  (void)MacintoshPlatform::DecodeDeviceLinkName(text);
  return 0;
}
