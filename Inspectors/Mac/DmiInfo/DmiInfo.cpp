#include "Inspectors/Mac/DmiInfo/DmiInfo.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "Files/FileLocation.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"

DmiInspectorFailedError::DmiInspectorFailedError(std::string const& earlierDetail, std::string const& message)
    : m_detail(earlierDetail) {
  if (!message.empty()) m_detail += "[" + message + "]";
  m_message = "dmi inspector error creating dmi.info";
  if (!m_detail.empty()) m_message += " (" + m_detail + ")";
}

namespace {

constexpr std::size_t kHeaderSize = 30;
constexpr std::size_t kTocEntrySize = 8;
constexpr std::uint64_t kBiosArea = 0xF0000;
constexpr std::size_t kBiosAreaSize = 65536;
constexpr unsigned kBiosParagraphs = 4096;
// Room for an entry point that starts in the last paragraphs of the area.
constexpr std::size_t kMemoryBufferSize = 65552;

std::uint16_t Le16(unsigned char const* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(unsigned char const* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t Le64(unsigned char const* p) {
  return Le32(p) | (static_cast<std::uint64_t>(Le32(p + 4)) << 32);
}
void PutLe16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void PutLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Closes a descriptor on every path.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : m_descriptor(descriptor) {}
  Descriptor(Descriptor const&) = delete;
  Descriptor& operator=(Descriptor const&) = delete;
  ~Descriptor() { Close(); }
  int Get() const { return m_descriptor; }
  bool Close() {
    if (m_descriptor < 0) return true;
    bool const closed = ::close(m_descriptor) == 0;
    m_descriptor = -1;
    return closed;
  }

 private:
  int m_descriptor;
};

std::string PathOf(FileLocation const& file) { return std::string(AsStringView(file.Path())); }

bool WriteAll(int descriptor, unsigned char const* data, std::size_t size) {
  while (size > 0) {
    ssize_t const written = ::write(descriptor, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteAt(int descriptor, unsigned char const* data, std::size_t size, off_t offset) {
  return ::lseek(descriptor, offset, SEEK_SET) == offset && WriteAll(descriptor, data, size);
}

// Reads up to `size` bytes; the count read, or -1.
ssize_t ReadFully(int descriptor, unsigned char* data, std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    ssize_t const got = ::read(descriptor, data + total, size - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    total += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(total);
}

struct TocRecord {
  unsigned char type;
  unsigned char ordinal;
  std::uint32_t offset;
  std::uint16_t length;
};

// One pass over the table in a length mode, writing the structures from the current position.
bool WriteStructures(int descriptor, unsigned char const* table, std::size_t length, int mode,
                     std::vector<TocRecord>& records) {
  std::array<unsigned char, 256> ordinals{};
  std::size_t position = 0;
  std::size_t filePosition = kHeaderSize;
  while (position < length) {
    std::size_t const size = DmiStructureLength(table, length, position, mode);
    unsigned char const type = table[position];
    // A structure whose strings never close runs to the table's end, which from memory can be
    // longer than the entry's 16 bits. Its entry says the largest length, which readers refuse,
    // rather than the low bits, which would pass its first bytes off as the whole structure.
    std::uint16_t const recorded = static_cast<std::uint16_t>(std::min<std::size_t>(size, UINT16_MAX));
    records.push_back(TocRecord{type, ordinals[type]++, static_cast<std::uint32_t>(filePosition), recorded});
    if (!WriteAll(descriptor, table + position, size)) return false;
    position += size;
    filePosition += size;
  }
  return true;
}

void MakeHeader(std::array<unsigned char, kHeaderSize>& header, unsigned char version, unsigned char mode) {
  header.fill(0);
  PutLe32(header.data(), 1);
  header[20] = version;
  header[21] = mode;
}

bool WriteWhole(int descriptor, unsigned char version, unsigned char const* table, std::size_t length) {
  std::array<unsigned char, kHeaderSize> header{};
  MakeHeader(header, version, 2);
  if (!WriteAt(descriptor, header.data(), header.size(), 0)) return false;
  std::vector<TocRecord> records;
  int mode = 2;
  if (!WriteStructures(descriptor, table, length, mode, records)) {
    records.clear();
    MakeHeader(header, 0, 0);
    if (!WriteAt(descriptor, header.data(), header.size(), 0) || ::ftruncate(descriptor, kHeaderSize) != 0)
      return false;
    mode = 3;
    header[21] = 3;
    if (!WriteStructures(descriptor, table, length, mode, records)) return false;
  }
  off_t const tocOffset = ::lseek(descriptor, 0, SEEK_CUR);
  if (tocOffset < 0) return false;
  std::vector<unsigned char> toc(records.size() * kTocEntrySize);
  std::size_t at = 0;
  for (auto record = records.rbegin(); record != records.rend(); ++record, at += kTocEntrySize) {
    toc[at] = record->type;
    toc[at + 1] = record->ordinal;
    PutLe32(&toc[at + 2], record->offset);
    PutLe16(&toc[at + 6], record->length);
  }
  if (!WriteAll(descriptor, toc.data(), toc.size())) return false;
  PutLe32(&header[22], static_cast<std::uint32_t>(tocOffset));
  PutLe32(&header[26], static_cast<std::uint32_t>(records.size()));
  return WriteAt(descriptor, header.data(), header.size(), 0);
}

}  // namespace

bool dmiTypeUsesStrings(unsigned char type) {
  // Of the listed types (0 to 41, 126 and 127) these have no string set; an unlisted type is
  // taken to have one.
  static constexpr unsigned char kWithoutStrings[] = {5,  15, 16, 18, 19, 20, 21, 23,  24, 25,
                                                      27, 32, 33, 36, 37, 38, 40, 126, 127};
  return std::find(std::begin(kWithoutStrings), std::end(kWithoutStrings), type) == std::end(kWithoutStrings);
}

std::size_t DmiStructureLength(unsigned char const* table, std::size_t length, std::size_t offset, int mode) {
  std::size_t const left = length - offset;
  if (left < 2) return left;
  std::size_t const formatted = std::min<std::size_t>(table[offset + 1], left);
  if (mode == 3 && !dmiTypeUsesStrings(table[offset])) {
    bool const emptyStrings =
        formatted + 2 <= left && table[offset + formatted] == 0 && table[offset + formatted + 1] == 0;
    std::size_t const size = formatted + (emptyStrings ? 2 : 0);
    return size == 0 ? 1 : size;
  }
  for (std::size_t at = offset + formatted; at + 1 < length; ++at)
    if (table[at] == 0 && table[at + 1] == 0) return at + 2 - offset;
  return left;
}

bool FindDmiInfo(unsigned char const* buffer, std::size_t size, unsigned paragraphs, DmiEntryPoint& found) {
  auto const at = [&](unsigned paragraph, std::size_t needed) -> unsigned char const* {
    std::size_t const start = static_cast<std::size_t>(paragraph) * 16;
    return start + needed <= size ? buffer + start : nullptr;
  };
  for (unsigned p = 0; p < paragraphs; ++p) {
    unsigned char const* const e = at(p, 24);
    if (e == nullptr || std::memcmp(e, "_SM3", 4) != 0) continue;
    // The address is 64 bits wide: a table above 4 GiB lies where all of them say.
    found.tableAddress = Le64(e + 16);
    found.tableLength = Le32(e + 12);
    found.version = static_cast<unsigned char>(e[7] * 16 + e[8]);
    return true;
  }
  for (unsigned p = 0; p < paragraphs; ++p) {
    unsigned char const* const e = at(p, 31);
    if (e == nullptr || std::memcmp(e, "_SM_", 4) != 0) continue;
    found.tableAddress = Le32(e + 24);
    found.tableLength = Le16(e + 22);
    found.version = e[30] != 0 ? e[30] : static_cast<unsigned char>(e[6] * 16 + e[7]);
    return true;
  }
  for (unsigned p = 0; p < paragraphs; ++p) {
    unsigned char const* const e = at(p, 15);
    if (e == nullptr || std::memcmp(e, "_DMI", 4) != 0) continue;
    unsigned sum = 0;
    for (int i = 0; i < 15; ++i) sum += e[i];
    if (sum % 256 != 0) continue;
    found.tableAddress = Le32(e + 8);
    found.tableLength = Le16(e + 6);
    found.version = e[14];
    return true;
  }
  return false;
}

// Written under a fresh name beside the file, synced and renamed over it, so that a reader
// never sees half a table and nothing is written through a link planted at the name.
bool WriteDmiInfoFile(FileLocation const& file, unsigned char version, unsigned char const* table,
                      unsigned length) {
  if (file.empty()) return false;
  std::string const path = PathOf(file);
  std::string temporary = path + ".XXXXXX";
  Descriptor descriptor(::mkostemp(temporary.data(), O_CLOEXEC));
  if (descriptor.Get() < 0) return false;
  bool const written = ::fchmod(descriptor.Get(), 0644) == 0 &&
                       WriteWhole(descriptor.Get(), version, table, length) && ::fsync(descriptor.Get()) == 0;
  bool const closed = descriptor.Close();
  if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  ::unlink(path.c_str());
  return false;
}

namespace UnixPlatform {

void ThrowDmiError(std::string const& earlierDetail, std::string const& text, long long number) {
  throw DmiInspectorFailedError(earlierDetail, text + " (" + std::to_string(number) + ")");
}

void CreateDmiInfo(FileLocation const& file) {
  try {
    ForceNonexistence(file);
  } catch (...) {
    throw DmiInspectorFailedError("CreateDmiInfo: invalid DMI info file path",
                                  file.empty() ? "NULL" : PathOf(file));
  }
  std::string earlier;
  try {
    CreateDmiInfoFromIOService(file);
    return;
  } catch (DmiInspectorFailedError const& e) {
    earlier = e.Detail();
  } catch (...) {
  }
  CreateDmiInfoDevMem(file, earlier);
}

void CreateDmiInfoFromIOService(FileLocation const& file) {
  auto const fail = [](char const* message) { throw DmiInspectorFailedError("", message); };
  Descriptor folder(
      ::open(SystemRoot::ResolveMachine("/sys/firmware/dmi/tables").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) fail("CreateDmiInfoFromIOService: Unable to get the SMBIOS service.");
  std::vector<unsigned char> buffer(kFirmwareTableLimit + 1, 0);
  {
    Descriptor entry(::openat(folder.Get(), "smbios_entry_point", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (entry.Get() < 0 || ReadFully(entry.Get(), buffer.data(), kFirmwareTableLimit) < 0)
      fail("CreateDmiInfoFromIOService: Unable to get SMBIOS entry point.");
  }
  DmiEntryPoint point;
  if (!FindDmiInfo(buffer.data(), kFirmwareTableLimit, kBiosParagraphs, point))
    fail("CreateDmiInfoFromIOService: FindDmiInfo failed");
  Descriptor data(::openat(folder.Get(), "DMI", O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (data.Get() < 0) fail("CreateDmiInfoFromIOService: Unable to get SMBIOS property data.");
  // One byte more than the limit tells a table that is too long.
  ssize_t const length = ReadFully(data.Get(), buffer.data(), kFirmwareTableLimit + 1);
  if (length < 0) fail("CreateDmiInfoFromIOService: No data in AppleSMBIOS IOService.");
  if (static_cast<std::size_t>(length) > kFirmwareTableLimit) {
    struct stat info {};
    long long const size = ::fstat(data.Get(), &info) == 0 && info.st_size > length ? info.st_size : length;
    ThrowDmiError("", "CreateDmiInfoFromIOService: dmi structure table is too long", size);
  }
  if (!WriteDmiInfoFile(file, point.version, buffer.data(), static_cast<unsigned>(length)))
    fail("CreateDmiInfoFromIOService: unable to write dmi info file");
}

void CreateDmiInfoDevMem(FileLocation const& file, std::string const& earlierDetail) {
  std::vector<unsigned char> buffer(kMemoryBufferSize, 0);
  DmiEntryPoint point;
  try {
    Descriptor memory(::open(SystemRoot::ResolveMachine("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC));
    if (memory.Get() < 0) ThrowDmiError(earlierDetail, "CreateDmiInfoDevMem cannot open /dev/mem", errno);
    if (::lseek(memory.Get(), static_cast<off_t>(kBiosArea), SEEK_SET) < 0)
      ThrowDmiError(earlierDetail, "CreateDmiInfoDevMem seek to 0xf0000 failed", errno);
    errno = 0;
    if (ReadFully(memory.Get(), buffer.data(), kBiosAreaSize) != static_cast<ssize_t>(kBiosAreaSize))
      ThrowDmiError(earlierDetail, "CreateDmiInfoDevMem read at 0xf0000 failed", errno);
    if (!FindDmiInfo(buffer.data(), buffer.size(), kBiosParagraphs, point))
      throw DmiInspectorFailedError("", "FindDmiInfo failed");
    if (point.tableLength > kMemoryTableLimit)
      ThrowDmiError(earlierDetail, "CreateDmiInfoDevMem dmi structure table is too long", point.tableLength);
    off_t const address = static_cast<off_t>(point.tableAddress);
    if (address < 0 || ::lseek(memory.Get(), address, SEEK_SET) != address)
      ThrowDmiError(earlierDetail, "CreateDmiInfoDevMem seek to table data failed",
                    address < 0 ? EINVAL : errno);
    std::fill(buffer.begin(), buffer.end(), 0);
    errno = 0;
    if (ReadFully(memory.Get(), buffer.data(), point.tableLength) != static_cast<ssize_t>(point.tableLength))
      ThrowDmiError(earlierDetail, "CreateDmiInfoDevMem read of table data failed", errno);
  } catch (DmiInspectorFailedError const& e) {
    CreateDmiInfoMMap(file, e.Detail());
    return;
  } catch (...) {
    CreateDmiInfoMMap(file, "");
    return;
  }
  if (!WriteDmiInfoFile(file, point.version, buffer.data(), point.tableLength))
    throw DmiInspectorFailedError(earlierDetail, "CreateDmiInfoDevMem: unable to write dmi info file");
}

void CreateDmiInfoMMap(FileLocation const& file, std::string const& earlierDetail) {
  try {
    ForceNonexistence(file);
    Descriptor memory(::open(SystemRoot::ResolveMachine("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC));
    if (memory.Get() < 0) ThrowDmiError(earlierDetail, "CreateDmiInfoMMap cannot open /dev/mem", errno);
    std::vector<unsigned char> buffer(kMemoryBufferSize, 0);
    std::size_t length = kBiosAreaSize;
    CopyMappedMem(earlierDetail, memory.Get(), kBiosArea, length, buffer.data());
    DmiEntryPoint point;
    if (!FindDmiInfo(buffer.data(), buffer.size(), kBiosParagraphs, point))
      throw DmiInspectorFailedError(earlierDetail, "FindDmiInfo failed");
    if (point.tableLength > kMemoryTableLimit)
      ThrowDmiError(earlierDetail, "CreateDmiInfoMMap dmi structure table is too long", point.tableLength);
    std::fill(buffer.begin(), buffer.end(), 0);
    length = point.tableLength;
    CopyMappedMem(earlierDetail, memory.Get(), point.tableAddress, length, buffer.data());
    if (!WriteDmiInfoFile(file, point.version, buffer.data(), static_cast<unsigned>(length)))
      throw DmiInspectorFailedError(earlierDetail, "unclassified error in CreateDmiInfoMMap");
  } catch (DmiInspectorFailedError const&) {
    throw;
  } catch (...) {
    throw DmiInspectorFailedError(earlierDetail, "unclassified error in CreateDmiInfoMMap");
  }
}

void CopyMappedMem(std::string const& earlierDetail, int descriptor, std::uint64_t address,
                   std::size_t& length, unsigned char* out) {
  std::uint64_t const page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  struct stat info {};
  if (::fstat(descriptor, &info) != 0)
    ThrowDmiError(earlierDetail, "fstat on mem file failed with errno: ", errno);
  std::uint64_t const pageOffset = address % page;
  std::uint64_t const mapStart = address - pageOffset;
  bool const regular = S_ISREG(info.st_mode);
  std::fprintf(
      stderr, "CopyMappedMem: fstat returned size: '%ld'; S_ISREG=%s, memAddress: '%ld', pageOffset: '%ld'\n",
      static_cast<long>(info.st_size), regular ? "TRUE" : "FALSE", static_cast<long>(address),
      static_cast<long>(pageOffset));
  if (regular) {
    // A file standing in for memory gives what it holds from the address on, and nothing
    // when it ends before the address.
    std::uint64_t const size = static_cast<std::uint64_t>(info.st_size);
    if (size <= mapStart)
      throw DmiInspectorFailedError(earlierDetail, "fstat on mem returned size (" + std::to_string(size) +
                                                       ") lower than memAddress - pageOffset (" +
                                                       std::to_string(mapStart) + ")");
    if (size - mapStart <= pageOffset)
      throw DmiInspectorFailedError(earlierDetail, "fstat on mem returned size (" + std::to_string(size) +
                                                       ") lower than pageOffset (" +
                                                       std::to_string(pageOffset) + ")");
    if (size - address < length) length = static_cast<std::size_t>(size - address);
  }
  if (length == 0) return;
  auto const where = [&] { return std::to_string(length) + " bytes at " + std::to_string(address); };
  if (mapStart > static_cast<std::uint64_t>(INT64_MAX))
    throw DmiInspectorFailedError(earlierDetail,
                                  "mmap failed (" + std::to_string(EINVAL) + ") mapping " + where());
  std::size_t const mapped = static_cast<std::size_t>(pageOffset) + length;
  void* const view = ::mmap(nullptr, mapped, PROT_READ, MAP_SHARED, descriptor, static_cast<off_t>(mapStart));
  if (view == MAP_FAILED)
    throw DmiInspectorFailedError(earlierDetail,
                                  "mmap failed (" + std::to_string(errno) + ") mapping " + where());
  std::memcpy(out, static_cast<unsigned char const*>(view) + pageOffset, length);
  if (::munmap(view, mapped) != 0)
    throw DmiInspectorFailedError(earlierDetail,
                                  "munmap failed (" + std::to_string(errno) + ") unmapping " + where());
}

}  // namespace UnixPlatform
