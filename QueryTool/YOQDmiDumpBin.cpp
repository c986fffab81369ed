#include "QueryTool/YOQDmiDumpBin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Files/FileLocation.h"
#include "Files/FileUtilities.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "Strings/LocalEncoding.h"

namespace UnixPlatform {

namespace {

constexpr std::size_t kDumpLimit = 65536;
constexpr std::size_t kEntryPointArea = 4096;
constexpr off_t kTableOffset = 32;

std::string& DumpPath() {
  static std::string path;
  return path;
}

class Descriptor {
 public:
  explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
  Descriptor(Descriptor const&) = delete;
  Descriptor& operator=(Descriptor const&) = delete;
  ~Descriptor() {
    if (m_descriptor >= 0) ::close(m_descriptor);
  }
  int Get() const { return m_descriptor; }

 private:
  int m_descriptor;
};

// Reads until `count` bytes or the end; -1 on an error.
ssize_t ReadUpTo(int descriptor, unsigned char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    ssize_t const n = ::read(descriptor, out + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool FromDump(FileLocation const& file) {
  std::string const& path = DumpPath();
  if (path.empty()) return false;
  // The path is the user's: a pipe or a terminal there must not hold the question up, so
  // nothing is waited for (a regular file reads the same either way).
  Descriptor dump(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (dump.Get() < 0) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin cannot open dumpbin file '%s'; errno '%d'\n", path.c_str(), errno);
    return false;
  }
  std::vector<unsigned char> buffer(kDumpLimit, 0);
  ssize_t const read = ReadUpTo(dump.Get(), buffer.data(), buffer.size());
  if (read <= 0) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin error reading dumpbin file '%s'; errno '%d'\n", path.c_str(),
                 read < 0 ? errno : 0);
    return false;
  }
  std::fprintf(stderr, "Using DumpBin file '%s'\n", path.c_str());
  DmiEntryPoint point;
  if (!FindDmiInfo(buffer.data(), static_cast<std::size_t>(read) < kEntryPointArea ? static_cast<std::size_t>(read)
                                                                                     : kEntryPointArea,
                   kEntryPointArea / 16, point)) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin: FindDmiInfo failed\n");
    return false;
  }
  if (point.tableLength > kDumpLimit) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin dmi structure table is too long: %u\n", point.tableLength);
    return false;
  }
  if (::lseek(dump.Get(), kTableOffset, SEEK_SET) != kTableOffset) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin seek to table data failed; errno '%d'\n", errno);
    return false;
  }
  std::vector<unsigned char> table(point.tableLength);
  errno = 0;
  if (ReadUpTo(dump.Get(), table.data(), table.size()) != static_cast<ssize_t>(table.size())) {
    std::fprintf(stderr, "CreateDmiInfoFromDumpBin read of table data failed; errno '%d'\n", errno);
    return false;
  }
  return WriteDmiInfoFile(file, point.version, table.data(), point.tableLength);
}

}  // namespace

void SetYoqDmiDumpBinPath() {
  char const* const value = std::getenv("YOQDmiDumpBinPath");
  if (value == nullptr) return;
  struct stat info {};
  if (::stat(value, &info) != 0) {
    std::fprintf(stderr, "DumpBin file '%s' not found\n", value);
    return;
  }
  DumpPath() = value;
}

std::string const& YoqDmiDumpBinPath() { return DumpPath(); }

void SetYoqDmiDumpBinPathForTesting(std::string path) { DumpPath() = std::move(path); }

bool CreateYOQDmiInfoFromDumpBin(FileLocation const& file) {
  try {
    return FromDump(file);
  } catch (std::exception const& error) {
    std::fprintf(stderr, "CreateYOQDmiInfoFromDumpBin: caught '%s'\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "CreateYOQDmiInfoFromDumpBin: caught generic exception.\n");
  }
  return false;
}

void CreateYoqDmiInfo(FileLocation const& file) {
  try {
    ForceNonexistence(file);
  } catch (...) {
    std::string const path = file.empty() ? std::string("NULL") : std::string(AsStringView(file.Path()));
    throw DmiInspectorFailedError("CreateDmiInfo: invalid DMI info file path", path);
  }
  if (!DumpPath().empty() && CreateYOQDmiInfoFromDumpBin(file)) return;
  std::string earlier;
  try {
    CreateDmiInfoFromIOService(file);
    return;
  } catch (DmiInspectorFailedError const& error) {
    earlier = error.Detail();
  } catch (...) {
  }
  CreateDmiInfoDevMem(file, earlier);
}

}  // namespace UnixPlatform
