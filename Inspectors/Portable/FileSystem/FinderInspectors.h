#pragma once
// The facts of a file that file servers keep beside its data: whether it is locked, visible,
// an alias or a stationery pad, its data and resource forks, and the four-character type and
// creator codes with the values that compare them.

#include <cstdint>

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/FileSystem/FileTypeCodes.h"

// A file's data fork or resource fork. Each keeps a copy of the file's examined item, so that
// it outlives the file value it was taken from; its length is asked for when needed.
class datafork {
 public:
  explicit datafork(FileItem item) : m_item(std::move(item)) {}
  FileItem const& Item() const { return m_item; }
  // "datafork".
  static char const* TypeName();

 private:
  FileItem m_item;
};

class resfork {
 public:
  explicit resfork(FileItem item) : m_item(std::move(item)) {}
  FileItem const& Item() const { return m_item; }
  // "resfork".
  static char const* TypeName();

 private:
  FileItem m_item;
};

namespace MacintoshPlatform {
// The item's type and creator codes as they are now; 0 when it has none.
file_type type_of(file const& value);
file_signature creator_of(file const& value);
}  // namespace MacintoshPlatform
