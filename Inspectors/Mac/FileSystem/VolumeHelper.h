#pragma once
// The mounted volumes as the volume inspectors see them. The list is the kernel's mount table
// in its order: the mount of "/", the mounts of block devices and those of network file
// systems; pseudo file systems, memory file systems, overlays, files mounted over files and
// second mounts of a device are hidden, and so is a mount whose statistics cannot be read,
// before the list is numbered, so that one unreadable mount never hides the ones after it.
//
// A dead network server makes statvfs (and every status call below its mount point) wait
// without end. The statistics of network and user-space mounts are therefore read on a helper
// thread, all of one list at once, against one deadline of two seconds; a mount still waiting
// then is left out, and no second call is started for it while the first still waits. Local
// mounts are read on the calling thread. Nothing is read before a volume phrase asks, and every
// list is read afresh.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileInfo.h"
#include "Inspectors/Mac/FileSystem/MountTable.h"

namespace MacintoshPlatform {

// What statvfs gives of one file system.
struct FileSystemStatistics {
  std::uint64_t blocks = 0;
  std::uint64_t fragmentSize = 0;
  std::uint64_t blocksAvailable = 0;
  std::uint64_t files = 0;
  std::uint64_t filesFree = 0;
  std::uint64_t flags = 0;
};

// The sources of the volume list. The system's reads the table under the system root and calls
// statvfs; tests replace either.
class VolumeHelper {
 public:
  VolumeHelper() = default;
  VolumeHelper(VolumeHelper const&) = delete;
  VolumeHelper& operator=(VolumeHelper const&) = delete;
  virtual ~VolumeHelper();

  // The mount table's text, at most kMountTableMaxBytes of it; empty when it cannot be read.
  virtual std::string MountTable() const = 0;
  // 0 and the figures of the file system mounted at the path, or -1. May be called on a helper
  // thread, and may never return.
  virtual int Statistics(std::string const& path, FileSystemStatistics& statistics) const = 0;
};

class SystemVolumeHelper : public VolumeHelper {
 public:
  // "/proc/self/mountinfo" under the system root.
  std::string MountTable() const override;
  int Statistics(std::string const& path, FileSystemStatistics& statistics) const override;
};

// The helper every list is read through; the system's until another is installed. Installing
// null puts the system's back.
void InstallVolumeHelper(std::shared_ptr<VolumeHelper const> helper);
std::shared_ptr<VolumeHelper const> CurrentVolumeHelper();

enum class DriveType { Fixed, Ejectable, Removable, Remote };
// "DRIVE_FIXED", "DRIVE_EJECTABLE", "DRIVE_REMOVABLE", "DRIVE_REMOTE".
char const* DriveTypeText(DriveType type);

// One listed volume.
struct VolumeInfo {
  std::uint64_t availableCapacity = 0;
  std::uint64_t totalCapacity = 0;
  // Seconds since 1970; the creation time has no source here and stays 0.
  std::int64_t creationTime = 0;
  std::int64_t modificationTime = 0;
  std::uint64_t fileCount = 0;
  std::uint32_t directoryCount = 0;
  std::uint64_t allocationBlockCount = 0;
  std::uint64_t mountFlags = 0;
  // The mount point under the system root.
  std::string volumeURL;
  std::string volumeName;
  std::string volumeUUID;
  DriveType driveType = DriveType::Fixed;
  // The root's device number, to tell the volume of an item; 0 when the root could not be
  // examined.
  std::uint64_t device = 0;
  // The root as examined when the list was read; nothing when it could not be.
  std::optional<::FileItem> root;
};

// The network file systems, whose volumes are DRIVE_REMOTE.
bool IsNetworkFileSystem(std::string_view type);
// The file systems whose statistics are read on the helper thread.
bool MayWaitWithoutEnd(std::string_view type);
// Whether the mount is listed at all (before its statistics are read).
bool IsListedMount(MountEntry const& entry);

// The statistics calls on the helper thread that no list has collected: those still waiting.
std::size_t PendingStatisticsCalls();

// How long one list waits for the statistics of its network mounts.
inline constexpr std::chrono::milliseconds kNetworkStatisticsDeadline{2000};

// The volumes at one moment.
class VolumeList {
 public:
  // Reads the table and the statistics through the current helper.
  static std::shared_ptr<VolumeList const> Read();
  explicit VolumeList(std::shared_ptr<VolumeHelper const> const& helper);

  std::size_t Count() const { return m_volumes.size(); }
  std::vector<VolumeInfo> const& Volumes() const { return m_volumes; }

  // 0 and the volume at the position counted from 0, or -1.
  int GetVolumeInfoByIndex(std::int32_t position, VolumeInfo& info) const;
  // 0 and the first volume whose UUID text is exactly the wanted one, or -1 (also for "").
  int GetVolumeInfoByUUID(std::string_view uuid, VolumeInfo& info) const;
  // The position of the volume holding the item: the one with the longest mount point that
  // contains the item's real path and has the item's device. Nothing when none does or the
  // item cannot be examined.
  std::optional<std::size_t> PositionOfItem(std::string const& path) const;

 private:
  std::vector<VolumeInfo> m_volumes;
};

// The labels the system's device links give ("/dev/disk/by-label" under the system root): each
// device's resolved path and its label.
std::map<std::string, std::string> DeviceLabels();
// The device a mount's source names, resolved as the volume list resolves it; empty when the
// source names no device.
std::string MountDevice(MountEntry const& entry);
// The name of the volume a mount shows, one rule for the volumes' "name" and for the first
// component of the colon form of their items: the label of its device, else the last component
// of its mount point, and for the root, which has none, that of its device or source.
std::string VolumeName(MountEntry const& entry, std::map<std::string, std::string> const& labels);
// A mount point as the volume list looks for it: under the system root.
std::string MountPointUnderRoot(std::string const& mountPoint);

// The byte text of a udev link name: "\x20" and the like decoded.
std::string DecodeDeviceLinkName(std::string_view name);

}  // namespace MacintoshPlatform
