#pragma once
// The "volume" values: a mounted volume is its root folder, so every folder phrase applies to
// it, together with the volume's name, capacities, counts, dates, mount flags and drive type
// as they were when the value was made. Volumes are found by position in the volume list, by
// name, and as the volume that holds a file or folder; "drive" and "filesystem" name the same
// phrases.

#include <cstdint>
#include <memory>

#include "Inspectors/Mac/FileSystem/VolumeHelper.h"
#include "Inspectors/Portable/FileSystem/FolderInspectors.h"

class volume : public folder {
 public:
  // The root examined when the list was read, or now (FileIOError when it cannot be).
  explicit volume(MacintoshPlatform::VolumeInfo info);

  MacintoshPlatform::VolumeInfo const& Info() const { return m_info; }

  // "volume".
  static char const* TypeName();

 private:
  MacintoshPlatform::VolumeInfo m_info;
};

// Two volumes are equal when their UUID texts are.
bool operator==(volume const& a, volume const& b);

// A walk over one volume list, read when the walk starts and kept to its end.
class VolumeIterator {
 public:
  volume First();
  volume Next();
  volume FirstWithName(inspector_string const& name);
  volume NextWithName(inspector_string const& name);

 private:
  std::shared_ptr<MacintoshPlatform::VolumeList const> m_list;
  std::int16_t m_position = 0;
};

// The positions beyond which no volume is looked for.
inline constexpr std::int32_t kLastVolumePosition = 32'767;

volume volume_of_index(unsigned long long position);
volume volume_of_file(file const& item);
volume volume_of_folder(folder const& item);
std::uint64_t percent_free_of(MacintoshPlatform::VolumeInfo const& info);
std::uint64_t percent_used_of(MacintoshPlatform::VolumeInfo const& info);
