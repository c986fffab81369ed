#include "Inspectors/Mac/FileSystem/VolumeHelper.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "Core/StringFamily/UStringRef.h"
#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/FileSystem/HFSPaths.h"

namespace MacintoshPlatform {

VolumeHelper::~VolumeHelper() = default;

namespace {

// Reads at most `limit` bytes of a file under the system root; empty when it cannot be opened.
std::string ReadSmallFile(std::string const& path, std::size_t limit) {
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return {};
  std::string text;
  std::array<char, 65536> buffer;
  while (text.size() < limit) {
    ssize_t const got = ::read(fd, buffer.data(), std::min(buffer.size(), limit - text.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

std::string UnderRoot(std::string const& absolutePath) {
  if (absolutePath == "/") return SystemRoot::MachinePath().empty() ? std::string("/") : SystemRoot::MachinePath();
  return SystemRoot::ResolveMachine(absolutePath);
}

// The path with links and "." and ".." resolved as far as it exists; the path itself when even
// that fails. Only device paths the system chose and /sys paths come here, never a mount point.
std::string Canonical(std::string const& path) {
  std::error_code error;
  std::filesystem::path const resolved = std::filesystem::weakly_canonical(path, error);
  return error ? path : resolved.string();
}

// Whether the path names something that is not a folder; false when it cannot be examined.
bool IsOtherThanFolder(std::string const& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

// The udev links of one folder ("/dev/disk/by-label"): the device each leads to, with the
// link's decoded name. A device with several links keeps the first in name order.
std::map<std::string, std::string> DeviceLinks(std::string const& folder) {
  // Far more than a machine has disks; a folder beyond that is not udev's.
  constexpr std::size_t kMaxLinks = 4096;
  std::set<std::string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  for (; !error && it != std::filesystem::directory_iterator() && names.size() < kMaxLinks;
       it.increment(error))
    names.insert(it->path().filename().string());
  std::map<std::string, std::string> links;
  for (std::string const& name : names)
    links.emplace(Canonical(folder + "/" + name), DecodeDeviceLinkName(name));
  return links;
}

struct Probe {
  FileSystemStatistics statistics;
  std::uint64_t device = 0;
  std::int64_t modificationTime = 0;
  std::optional<::FileItem> root;
};

std::optional<Probe> RunProbe(VolumeHelper const& helper, std::string const& path) {
  Probe probe;
  try {
    if (helper.Statistics(path, probe.statistics) != 0) return std::nullopt;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
      probe.device = static_cast<std::uint64_t>(status.st_dev);
      probe.modificationTime = static_cast<std::int64_t>(status.st_mtim.tv_sec);
      probe.root.emplace(::FileLocation(UTF8Ref(path)));
    }
  } catch (std::exception const&) {
    // A root that cannot be examined is examined again when its volume is made, which reports
    // why.
  }
  return probe;
}

// One statistics call on the helper thread.
struct PendingProbe {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::optional<Probe> result;
};

// The calls still running or not yet collected, by mount point under the root.
std::mutex pendingLock;
std::map<std::string, std::shared_ptr<PendingProbe>>& Pending() {
  static auto* const pending = new std::map<std::string, std::shared_ptr<PendingProbe>>();
  return *pending;
}

// A new call for the path; null while an earlier one still waits, or when no thread starts.
std::shared_ptr<PendingProbe> StartProbe(std::shared_ptr<VolumeHelper const> const& helper,
                                         std::string const& path) {
  std::lock_guard const guard(pendingLock);
  auto& pending = Pending();
  if (auto const found = pending.find(path); found != pending.end()) {
    std::lock_guard const probeGuard(found->second->lock);
    if (!found->second->done) return nullptr;
    pending.erase(found);
  }
  auto probe = std::make_shared<PendingProbe>();
  try {
    std::thread([helper, probe, path] {
      std::optional<Probe> result = RunProbe(*helper, path);
      std::lock_guard const probeGuard(probe->lock);
      probe->result = std::move(result);
      probe->done = true;
      probe->finished.notify_all();
    }).detach();
  } catch (std::system_error const&) {
    return nullptr;
  }
  pending.emplace(path, probe);
  return probe;
}

std::optional<Probe> AwaitProbe(std::string const& path, std::shared_ptr<PendingProbe> const& probe,
                                std::chrono::steady_clock::time_point deadline) {
  std::optional<Probe> result;
  {
    std::unique_lock guard(probe->lock);
    if (!probe->finished.wait_until(guard, deadline, [&] { return probe->done; })) return std::nullopt;
    result = std::move(probe->result);
  }
  std::lock_guard const guard(pendingLock);
  if (auto const found = Pending().find(path); found != Pending().end() && found->second == probe)
    Pending().erase(found);
  return result;
}

DriveType DriveTypeOf(MountEntry const& entry, std::string const& device) {
  if (!device.empty()) {
    std::string const name = std::filesystem::path(device).filename().string();
    std::string const sys = UnderRoot("/sys");
    std::string const blockLink = sys + "/class/block/" + name;
    if (::access(blockLink.c_str(), F_OK) == 0) {
      std::filesystem::path const resolved = Canonical(blockLink);
      // Only the part below /sys says anything about the device.
      std::string const inside = resolved.string().substr(std::min(resolved.string().size(), sys.size()));
      bool usb = false;
      for (auto const& component : std::filesystem::path(inside))
        if (component.string().starts_with("usb")) usb = true;
      if (usb || name.starts_with("sr")) return DriveType::Ejectable;
      std::string const parent = resolved.parent_path().filename().string();
      std::string const disk = parent == "block" || parent.empty() ? name : parent;
      std::string const removable = ReadSmallFile(sys + "/block/" + disk + "/removable", 16);
      if (removable.starts_with("1")) return DriveType::Removable;
    }
  }
  if (IsNetworkFileSystem(entry.fileSystemType)) return DriveType::Remote;
  return DriveType::Fixed;
}

std::mutex helperLock;
std::shared_ptr<VolumeHelper const>& InstalledHelper() {
  static auto* const helper = new std::shared_ptr<VolumeHelper const>();
  return *helper;
}

// Fills the record of one mount from its statistics.
void SetVolumeInfoFields(MountEntry const& entry, std::string const& rootPath, std::string const& device,
                         Probe const& probe, std::map<std::string, std::string> const& labels,
                         std::map<std::string, std::string> const& uuids, VolumeInfo& info) {
  FileSystemStatistics const& statistics = probe.statistics;
  // A file system in user space reports what it likes: a product beyond 64 bits is held at the
  // largest size, which no integer of the language holds, instead of wrapping to a small one.
  auto const bytes = [](std::uint64_t blocks, std::uint64_t size) {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(blocks, size, &product) ? UINT64_MAX : product;
  };
  info.totalCapacity = bytes(statistics.blocks, statistics.fragmentSize);
  info.availableCapacity = bytes(statistics.blocksAvailable, statistics.fragmentSize);
  info.allocationBlockCount = statistics.blocks;
  info.mountFlags = statistics.flags;
  info.fileCount = statistics.files >= statistics.filesFree ? statistics.files - statistics.filesFree : 0;
  info.directoryCount = 0;
  info.creationTime = 0;
  info.modificationTime = probe.modificationTime;
  info.volumeURL = rootPath;
  info.volumeName = VolumeName(entry, labels);
  if (auto const uuid = uuids.find(device); !device.empty() && uuid != uuids.end()) {
    info.volumeUUID = uuid->second;
  } else {
    info.volumeUUID = "dev-" + std::to_string(entry.major) + ":" + std::to_string(entry.minor);
  }
  info.driveType = DriveTypeOf(entry, device);
  info.device = probe.device;
  info.root = probe.root;
}

}  // namespace

std::string SystemVolumeHelper::MountTable() const {
  return ReadSmallFile(UnderRoot("/proc/self/mountinfo"), kMountTableMaxBytes);
}

int SystemVolumeHelper::Statistics(std::string const& path, FileSystemStatistics& statistics) const {
  struct statvfs figures {};
  if (::statvfs(path.c_str(), &figures) != 0) return -1;
  statistics.blocks = figures.f_blocks;
  statistics.fragmentSize = figures.f_frsize;
  statistics.blocksAvailable = figures.f_bavail;
  statistics.files = figures.f_files;
  statistics.filesFree = figures.f_ffree;
  statistics.flags = figures.f_flag;
  return 0;
}

void InstallVolumeHelper(std::shared_ptr<VolumeHelper const> helper) {
  std::lock_guard const guard(helperLock);
  InstalledHelper() = std::move(helper);
}

std::shared_ptr<VolumeHelper const> CurrentVolumeHelper() {
  std::lock_guard const guard(helperLock);
  if (!InstalledHelper()) InstalledHelper() = std::make_shared<SystemVolumeHelper>();
  return InstalledHelper();
}

char const* DriveTypeText(DriveType type) {
  switch (type) {
    case DriveType::Ejectable:
      return "DRIVE_EJECTABLE";
    case DriveType::Removable:
      return "DRIVE_REMOVABLE";
    case DriveType::Remote:
      return "DRIVE_REMOTE";
    case DriveType::Fixed:
      break;
  }
  return "DRIVE_FIXED";
}

std::size_t PendingStatisticsCalls() {
  std::lock_guard const guard(pendingLock);
  return Pending().size();
}

bool IsNetworkFileSystem(std::string_view type) {
  for (std::string_view const network : {"nfs", "nfs4", "cifs", "smb3", "9p", "fuse.sshfs", "ceph"})
    if (type == network) return true;
  return false;
}

bool MayWaitWithoutEnd(std::string_view type) {
  // A user-space file system whose daemon hangs leaves its callers waiting like a dead server.
  return IsNetworkFileSystem(type) || type == "fuse" || type == "fuseblk" || type.starts_with("fuse.");
}

bool IsListedMount(MountEntry const& entry) {
  if (entry.mountPoint == "/") return true;
  for (std::string_view const hidden :
       {"tmpfs", "ramfs", "overlay", "proc", "sysfs", "devtmpfs", "devpts", "autofs", "cgroup", "cgroup2",
        "securityfs", "debugfs", "tracefs", "configfs"})
    if (entry.fileSystemType == hidden) return false;
  return entry.source.starts_with("/dev/") || IsNetworkFileSystem(entry.fileSystemType);
}

std::string DecodeDeviceLinkName(std::string_view name) {
  auto const hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
        hex(name[i + 3]) >= 0) {
      decoded += static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3]));
      i += 3;
    } else {
      decoded += name[i];
    }
  }
  return decoded;
}

std::map<std::string, std::string> DeviceLabels() { return DeviceLinks(UnderRoot("/dev/disk/by-label")); }

std::string MountDevice(MountEntry const& entry) {
  // A user mounting a file system in user space writes its source text, which may lead through
  // a mount whose daemon never answers ("/dev/../home/u/mnt/x"): it is not followed.
  if (!entry.source.starts_with("/dev/")) return {};
  return MayWaitWithoutEnd(entry.fileSystemType) ? UnderRoot(entry.source)
                                                 : Canonical(UnderRoot(entry.source));
}

std::string VolumeName(MountEntry const& entry, std::map<std::string, std::string> const& labels) {
  std::string const device = MountDevice(entry);
  if (auto const label = labels.find(device); !device.empty() && label != labels.end()) return label->second;
  return VolumeNameOfMount(entry);
}

std::string MountPointUnderRoot(std::string const& mountPoint) { return UnderRoot(mountPoint); }

std::shared_ptr<VolumeList const> VolumeList::Read() {
  return std::make_shared<VolumeList const>(CurrentVolumeHelper());
}

VolumeList::VolumeList(std::shared_ptr<VolumeHelper const> const& helper) {
  std::vector<MountEntry> const entries = ParseMountTable(helper->MountTable());
  std::map<std::string, std::string> const labels = DeviceLabels();
  std::map<std::string, std::string> const uuids = DeviceLinks(UnderRoot("/dev/disk/by-uuid"));

  struct Candidate {
    MountEntry const* entry;
    std::string rootPath;
    std::string device;
    std::optional<Probe> probe;
    std::shared_ptr<PendingProbe> pending;
  };
  std::vector<Candidate> candidates;
  std::set<std::pair<std::uint32_t, std::uint32_t>> devices;
  for (MountEntry const& entry : entries) {
    if (!IsListedMount(entry)) continue;
    // A file mounted over a file (as a container gets its "/etc/hosts" from a disk) is no
    // volume: its disk is the volume where a folder of it is mounted. A mount that may never
    // answer is not looked at here; its root is seen when its statistics come.
    if (!MayWaitWithoutEnd(entry.fileSystemType) && IsOtherThanFolder(UnderRoot(entry.mountPoint))) continue;
    // A device mounted twice is one volume, seen at its first mount point.
    if (!devices.emplace(entry.major, entry.minor).second) continue;
    std::string device = MountDevice(entry);
    candidates.push_back({&entry, UnderRoot(entry.mountPoint), std::move(device), std::nullopt, nullptr});
  }
  // The waiting calls first, so that they all run while the local ones are read.
  for (Candidate& candidate : candidates)
    if (MayWaitWithoutEnd(candidate.entry->fileSystemType))
      candidate.pending = StartProbe(helper, candidate.rootPath);
  for (Candidate& candidate : candidates)
    if (!MayWaitWithoutEnd(candidate.entry->fileSystemType))
      candidate.probe = RunProbe(*helper, candidate.rootPath);
  auto const deadline = std::chrono::steady_clock::now() + kNetworkStatisticsDeadline;
  for (Candidate& candidate : candidates)
    if (candidate.pending) candidate.probe = AwaitProbe(candidate.rootPath, candidate.pending, deadline);

  for (Candidate const& candidate : candidates) {
    if (!candidate.probe) continue;
    if (candidate.probe->root && !candidate.probe->root->IsDirectory()) continue;
    VolumeInfo info;
    SetVolumeInfoFields(*candidate.entry, candidate.rootPath, candidate.device, *candidate.probe, labels,
                        uuids, info);
    m_volumes.push_back(std::move(info));
  }
  // The list lives on in the values an iteration makes; it needs no room to grow.
  m_volumes.shrink_to_fit();
}

int VolumeList::GetVolumeInfoByIndex(std::int32_t position, VolumeInfo& info) const {
  if (position < 0 || static_cast<std::size_t>(position) >= m_volumes.size()) return -1;
  info = m_volumes[static_cast<std::size_t>(position)];
  return 0;
}

int VolumeList::GetVolumeInfoByUUID(std::string_view uuid, VolumeInfo& info) const {
  if (uuid.empty()) return -1;
  for (VolumeInfo const& volume : m_volumes) {
    if (volume.volumeUUID == uuid) {
      info = volume;
      return 0;
    }
  }
  return -1;
}

std::optional<std::size_t> VolumeList::PositionOfItem(std::string const& path) const {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  struct stat status {};
  if (::stat(resolved, &status) != 0) return std::nullopt;
  std::string_view const real(resolved);
  std::optional<std::size_t> best;
  std::size_t bestLength = 0;
  for (std::size_t i = 0; i < m_volumes.size(); ++i) {
    VolumeInfo const& volume = m_volumes[i];
    if (volume.device == 0 || volume.device != static_cast<std::uint64_t>(status.st_dev)) continue;
    std::string_view const mount = volume.volumeURL;
    bool const contains =
        mount == "/" || real == mount ||
        (real.starts_with(mount) && real.size() > mount.size() && real[mount.size()] == '/');
    if (contains && (!best || mount.size() > bestLength)) {
      best = i;
      bestLength = mount.size();
    }
  }
  return best;
}

}  // namespace MacintoshPlatform
