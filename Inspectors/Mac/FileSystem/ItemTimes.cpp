#include "Inspectors/Mac/FileSystem/ItemTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

std::optional<Instant> ItemCreationTime(FileLocation const& location) {
  ConstData const path(location.Path());
  if (path.empty() || std::memchr(path.begin(), 0, path.size()) != nullptr) return std::nullopt;
  struct statx status {};
  if (::statx(AT_FDCWD, location.LocalPath().Get(), 0, STATX_BTIME, &status) != 0) return std::nullopt;
  if ((status.stx_mask & STATX_BTIME) == 0) return std::nullopt;
  // A time set beyond what microseconds count wraps, as an item's modification time does.
  return Instant(TimeInterval::FromSeconds(std::int64_t(status.stx_btime.tv_sec)).Microseconds());
}
