#include "Inspectors/Mac/DMI/DmiLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "Core/Overflow.h"
#include "Inspectors/Mac/DmiInfo/DmiInfo.h"
#include "Inspectors/Portable/Client/Settings/SettingInspectors.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"

ConstData DmiInspectorDefinedError::Message() const { return ConstData(std::string_view("dmi inspector is disabled")); }

namespace {

constexpr std::size_t kHeaderSize = 30;
constexpr std::size_t kTocEntrySize = 8;
// Records are at most this long less one.
constexpr std::uint32_t kRecordLimit = 4096;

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

// Reads exactly `count` bytes at `offset`, or answers false.
bool ReadAt(int descriptor, unsigned char* out, std::size_t count, std::uint64_t offset) {
  while (count > 0) {
    ssize_t const n = ::pread(descriptor, out, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    count -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::uint32_t Le32(unsigned char const* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The cache of one structure and the link to the next instance of its type.
struct DmiLoadState {
  std::unique_ptr<unsigned char[]> bytes;
  std::uint32_t count = 0;
  bool loaded = false;
  std::unique_ptr<DmiLoadState> next;
};

constexpr unsigned kLoadArraySize = 45;

unsigned LoadIndex(unsigned type) { return type <= 42 ? type : type == 126 ? 43 : 44; }

struct LoaderState {
  std::unique_ptr<dmi_info> info;
  DmiLoadState heads[kLoadArraySize];
  bool accessed = false;
  bool failed = false;
  std::string failureDetail;
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

DmiInfoCreator& Creator() {
  static DmiInfoCreator creator = &UnixPlatform::CreateDmiInfo;
  return creator;
}

void LoadDMIStructure(DmiLoadState& state, unsigned char type, unsigned instance) {
  state.loaded = true;
  dmi_info const* const info = State().info.get();
  if (info == nullptr || info->entries.empty()) return;
  DmiTocEntry const* found = nullptr;
  for (DmiTocEntry const& entry : info->entries) {
    if (entry.type == type && entry.instance == instance) {
      found = &entry;
      break;
    }
  }
  if (found == nullptr) return;
  if (found->length == 0 || found->length >= kRecordLimit) throw NoSuchObject();
  auto const path = info->location.LocalPath();
  Descriptor file(::open(reinterpret_cast<char const*>(path.begin()), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) throw NoSuchObject();
  auto bytes = std::make_unique<unsigned char[]>(found->length);
  if (!ReadAt(file.Get(), bytes.get(), found->length, found->offset)) throw NoSuchObject();
  state.bytes = std::move(bytes);
  state.count = found->length;
}

// The state of instance `instance` of the type, loading each state on the way that was never
// loaded.
DmiLoadState& ReachState(unsigned char type, unsigned instance) {
  DmiLoadState* state = &State().heads[LoadIndex(type)];
  if (!state->loaded) LoadDMIStructure(*state, type, 0);
  for (unsigned i = 1; i <= instance; ++i) {
    if (!state->next) {
      state->next = std::make_unique<DmiLoadState>();
      LoadDMIStructure(*state->next, type, i);
    }
    state = state->next.get();
  }
  return *state;
}

DmiStructureView ViewOf(DmiLoadState const& state) {
  if (!state.bytes || state.count <= 3) throw NoSuchObject();
  return DmiStructureView{state.bytes.get(), state.count};
}

// The formatted-area length, within the structure.
std::uint32_t FormattedLength(DmiStructureView structure) {
  if (structure.bytes == nullptr || structure.count < 2) throw NoSuchObject();
  return structure.bytes[1];
}

std::uint64_t ReadLittleEndian(DmiStructureView structure, std::uint32_t offset, unsigned width) {
  std::uint64_t const end = std::uint64_t(offset) + width;
  if (end > FormattedLength(structure) || end > structure.count) throw NoSuchObject();
  std::uint64_t value = 0;
  for (unsigned i = width; i-- > 0;) value = value << 8 | structure.bytes[offset + i];
  return value;
}

// The string count of a string-list structure.
std::uint64_t GetUINT8(DmiStructureView structure) {
  if (FormattedLength(structure) <= 4 || structure.count <= 4) throw NoSuchObject();
  return structure.bytes[4];
}

bool Exists(FileLocation const& location) {
  if (location.empty()) return false;
  auto const path = location.LocalPath();
  struct stat info {};
  return ::stat(reinterpret_cast<char const*>(path.begin()), &info) == 0;
}

bool IsFolder(FileLocation const& location) {
  auto const path = location.LocalPath();
  struct stat info {};
  return ::stat(reinterpret_cast<char const*>(path.begin()), &info) == 0 && S_ISDIR(info.st_mode);
}

bool DmiLoaderDisabledBySetting() {
  try {
    setting const found = setting_of_client(inspector_string(UTF8Ref("_ZLNClient_Inspector_DisableDMI")));
    inspector_string const value = value_of(found);
    auto const bytes = UTF8BytesOf(value);
    return bytes.end() - bytes.begin() == 1 && bytes.begin()[0] == '1';
  } catch (...) {
    return false;
  }
}

FileLocation ChooseFolder(InspectorStorageContext const* storage, FileLocation const& fallback) {
  if (storage == nullptr) return fallback;
  FileLocation global;
  try {
    global = storage->GetGlobalLocation();
  } catch (InspectorStorageContextError const&) {
  }
  if (Exists(global)) return global;
  FileLocation executable;
  try {
    executable = storage->GetExecutableLocation();
  } catch (InspectorStorageContextError const&) {
  }
  if (Exists(executable)) {
    if (IsFolder(executable)) return executable;
    return executable.Parent();
  }
  return fallback;
}

void CreateAndLoad(InspectorStorageContext const* storage, FileLocation const& fallback) {
  FileLocation const folder = ChooseFolder(storage, fallback);
  // Without a folder the dump would be named relative to the working directory.
  if (folder.empty()) throw DmiInspectorFailedError("CreateDmiInfo: invalid DMI info file path", "NULL");
  FileLocation const dump(folder, UTF8Ref(cDMI_INFO_FILE));
  Creator()(dump);
  LoadDmiInfo(dump);
}

}  // namespace

void dmi_info::ReadTOC(int descriptor, std::uint64_t fileSize) {
  entries.clear();
  if (tocCount == 0) return;
  // A count that the file cannot hold is corrupt: nothing is allocated for it.
  std::uint64_t const bytes = std::uint64_t(tocCount) * kTocEntrySize;
  if (tocOffset > fileSize || bytes > fileSize - tocOffset) {
    tocCount = 0;
    return;
  }
  std::vector<unsigned char> raw(static_cast<std::size_t>(bytes));
  if (!ReadAt(descriptor, raw.data(), raw.size(), tocOffset)) {
    tocCount = 0;
    return;
  }
  entries.reserve(tocCount);
  for (std::uint32_t i = 0; i < tocCount; ++i) {
    unsigned char const* const p = raw.data() + std::size_t(i) * kTocEntrySize;
    entries.push_back(DmiTocEntry{p[0], p[1], Le32(p + 2), static_cast<std::uint16_t>(p[6] | p[7] << 8)});
  }
}

void SetDmiInfoCreator(DmiInfoCreator creator) { Creator() = creator ? creator : &UnixPlatform::CreateDmiInfo; }

void LoadDmiInfo(FileLocation const& dump) {
  auto const path = dump.LocalPath();
  Descriptor file(::open(reinterpret_cast<char const*>(path.begin()), O_RDONLY | O_CLOEXEC));
  if (file.Get() < 0) throw DmiInspectorFailedError("unclassified error");
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) throw DmiInspectorFailedError("unclassified error");
  std::uint64_t const size = static_cast<std::uint64_t>(info.st_size);
  if (size >= (std::uint64_t(1) << 32)) throw RequiredValueWouldOverflow();
  if (size < kHeaderSize) return;
  unsigned char header[kHeaderSize];
  if (!ReadAt(file.Get(), header, kHeaderSize, 0)) throw DmiInspectorFailedError("unclassified error");
  if (Le32(header) != 1) return;
  auto loaded = std::make_unique<dmi_info>();
  loaded->smbiosVersion = header[20];
  loaded->layoutMode = header[21];
  loaded->tocOffset = Le32(header + 22);
  loaded->tocCount = Le32(header + 26);
  std::memcpy(loaded->headerText, header + 9, 10);
  loaded->headerText[10] = '\0';
  if (loaded->headerText[8] != '\0') {
    bool const digits = loaded->headerText[8] >= '0' && loaded->headerText[8] <= '9' &&
                        loaded->headerText[9] >= '0' && loaded->headerText[9] <= '9';
    if (!digits) loaded->headerText[8] = '\0';
  }
  loaded->location = dump;
  State().info = std::move(loaded);
  State().info->ReadTOC(file.Get(), size);
}

dmi_info const* GetLoadedDmiInfo() { return State().info.get(); }

void ResetDmiLoaderForTesting() {
  LoaderState& state = State();
  state.info.reset();
  for (DmiLoadState& head : state.heads) head = DmiLoadState();
  state.accessed = false;
  state.failed = false;
  state.failureDetail.clear();
}

dmi_info const& DmiInfo_of_world(bool ignoreDisablingSetting, FileLocation const& fallbackFolder) {
  if (!ignoreDisablingSetting && DmiLoaderDisabledBySetting()) throw DmiInspectorDefinedError();
  LoaderState& state = State();
  if (state.failed) throw DmiInspectorFailedError(state.failureDetail);
  if (!state.accessed) {
    auto const* const storage = dynamic_cast<InspectorStorageContext const*>(Get_Generic_Inspector_Context());
    if (storage == nullptr && fallbackFolder.empty()) throw NoInspectorContext();
    state.accessed = true;
    try {
      CreateAndLoad(storage, fallbackFolder);
    } catch (DmiInspectorFailedError const& error) {
      state.failed = true;
      state.failureDetail = error.Detail();
      throw;
    } catch (...) {
      state.failed = true;
      state.failureDetail = "unclassified error";
      throw DmiInspectorFailedError("unclassified error");
    }
  }
  if (!state.info) throw NoSuchObject();
  return *state.info;
}

dmi_info const& Dmi_of_world() { return DmiInfo_of_world(false, FileLocation()); }

bool IsAcceptedDmiType(unsigned type) { return type <= 42 || type == 126 || type == 127; }

DmiStructureView GetDMIStructure(unsigned char type, std::uint64_t number) {
  if (number == 0 || number >= (std::uint64_t(1) << 32) || !IsAcceptedDmiType(type)) throw NoSuchObject();
  // Instance numbers are one byte wide.
  if (number > 256) throw NoSuchObject();
  return ViewOf(ReachState(type, static_cast<unsigned>(number - 1)));
}

std::uint64_t GetBYTE(DmiStructureView structure, std::uint32_t offset) { return ReadLittleEndian(structure, offset, 1); }
std::uint64_t GetWORD(DmiStructureView structure, std::uint32_t offset) { return ReadLittleEndian(structure, offset, 2); }
std::uint64_t GetDWORD(DmiStructureView structure, std::uint32_t offset) {
  return ReadLittleEndian(structure, offset, 4);
}
std::uint64_t GetQWORD(DmiStructureView structure, std::uint32_t offset) {
  return ReadLittleEndian(structure, offset, 8);
}

std::string GetString(DmiStructureView structure, std::uint32_t offset) {
  if (offset >= FormattedLength(structure) || offset >= structure.count) throw NoSuchObject();
  return GetStringBlockString(structure, structure.bytes[offset]);
}

std::string GetStringBlockString(DmiStructureView structure, std::uint64_t number) {
  if (number >= 256) throw NoSuchObject();
  std::uint32_t const start = FormattedLength(structure);
  if (start >= structure.count) throw NoSuchObject();
  unsigned char const* const bytes = structure.bytes;
  std::uint32_t const count = structure.count;
  if (number == 0) {
    if (bytes[start] == 0) return std::string();
    throw NoSuchObject();
  }
  if (bytes[start] == 0) throw NoSuchObject();
  std::uint32_t at = start;
  for (std::uint64_t n = 1; n < number; ++n) {
    while (at < count && bytes[at] != 0) ++at;
    ++at;  // past the NUL
    if (at >= count || bytes[at] == 0) throw NoSuchObject();
  }
  std::uint32_t end = at;
  while (end < count && bytes[end] != 0) ++end;
  return ValidUTF8Of(bytes + at, end - at);
}

std::vector<unsigned char> GetBinary(DmiStructureView structure, std::uint32_t offset, std::uint32_t length) {
  std::uint64_t const end = std::uint64_t(offset) + length;
  if (end > FormattedLength(structure) || end > structure.count) throw NoSuchObject();
  return std::vector<unsigned char>(structure.bytes + offset, structure.bytes + end);
}

std::string GetStringBlockStringFromPosAndType(std::uint64_t position, unsigned char type) {
  if (position == 0 || !IsAcceptedDmiType(type)) throw NoSuchObject();
  for (unsigned instance = 0; instance < 256; ++instance) {
    DmiStructureView const structure = ViewOf(ReachState(type, instance));
    std::uint64_t const count = GetUINT8(structure);
    if (position <= count) return GetStringBlockString(structure, position);
    position -= count;
  }
  throw NoSuchObject();
}

std::string ValidUTF8Of(unsigned char const* bytes, std::size_t count) {
  std::string text;
  text.reserve(count);
  std::size_t i = 0;
  while (i < count) {
    unsigned char const lead = bytes[i];
    std::size_t length = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    if (lead < 0x80) {
      text.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, low = 0x80, high = 0x7FF;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, low = 0x800, high = 0xFFFF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, low = 0x10000, high = 0x10FFFF;
    }
    bool valid = length != 0 && count - i >= length;
    std::uint32_t code = valid ? lead & (0x7F >> length) : 0;
    for (std::size_t k = 1; valid && k < length; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) valid = false;
      code = code << 6 | (bytes[i + k] & 0x3F);
    }
    if (valid && (code < low || code > high || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (valid) {
      text.append(reinterpret_cast<char const*>(bytes + i), length);
      i += length;
    } else {
      text.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return text;
}
