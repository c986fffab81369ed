#include "Client/Daemon/ExecutableLocation.h"

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "Strings/LocalEncoding.h"

namespace {

constexpr std::size_t kPathBufferSize = 1024;

struct FixedPath {
  std::string_view found;
  std::string_view recorded;
};

constexpr FixedPath kFixedPaths[] = {
    {"/tmp/tcloop/zlnSetup/mnt/sda1/opt/ZLNClient/bin/ZLNClient", "/opt/ZLNClient/bin/ZLNClient"},
    {"/tmp/tcloop/zlnSetup/mnt/sda1/opt/ZLNClient/bin/yoq", "/opt/ZLNClient/bin/yoq"},
};

FileLocation& Recorded() {
  static FileLocation location;
  return location;
}

}  // namespace

FileLocation ExecutableLocation(int, char const* const* argv) {
  std::string path = argv != nullptr && argv[0] != nullptr ? argv[0] : "";
  char buffer[kPathBufferSize];
  if (path.empty() || path.front() != '/') {
    if (::getcwd(buffer, sizeof buffer) != nullptr) path = std::string(buffer) + "/" + path;
  }
  // realpath writes at most PATH_MAX bytes; the buffer is that long only when PATH_MAX is 1024
  // or less, so the resolution goes through the library's own allocation and is then bounded.
  if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
    std::string_view const text(resolved);
    if (text.size() < kPathBufferSize) path.assign(text);
    ::free(resolved);
  }
  for (FixedPath const& fixed : kFixedPaths) {
    if (path == fixed.found) path.assign(fixed.recorded);
  }
  AutoUString<UTF8> utf8 = MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(path.data(), path.data() + path.size()));
  Recorded() = path.empty() ? FileLocation() : FileLocation(utf8);
  return Recorded();
}

FileLocation ExecutableLocation() { return Recorded(); }
