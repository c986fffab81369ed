#pragma once
// What the file operations ask of a path before they act: whether anything is there (a
// dangling link counts) and what it leads to. Read at one moment; the operations that act on
// the answer name the item again at the system call.

#include <sys/stat.h>

#include "Files/FileInfo.h"
#include "Files/FileLocation.h"

namespace FilePathChecks {

// The deepest folder nesting the recursive walks enter: a tree made by somebody else must not
// exhaust the stack or the descriptors, and no path the system can name goes deeper.
inline constexpr unsigned int kMaxFolderDepth = 256;

inline MacFileStats Examine(FileLocation const& location) {
  MacFileStats stats;
  stats.get(location.LocalPath().Get());
  return stats;
}

inline bool Exists(MacFileStats const& stats) { return stats.state != MacFileStats::NotSet; }

// Not dangling: the path leads to an item.
inline bool Leads(MacFileStats const& stats) {
  return stats.state == MacFileStats::Exists || stats.state == MacFileStats::LinkToExisting;
}

inline bool LeadsToDirectory(MacFileStats const& stats) {
  return Leads(stats) && S_ISDIR(stats.followed.st_mode);
}
inline bool LeadsToRegularFile(MacFileStats const& stats) {
  return Leads(stats) && S_ISREG(stats.followed.st_mode);
}

}  // namespace FilePathChecks
