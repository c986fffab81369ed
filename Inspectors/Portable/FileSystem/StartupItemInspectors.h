#pragma once
// The items of the four folder pairs whose place says whether they are in use: extensions,
// control panels, startup items and shutdown items, each an enabled folder and a disabled
// twin of the system domain. Every item is an "enableable_file": a file that remembers which
// folder of its pair it came from. A walk of a pair lists the enabled folder's files and then
// the disabled folder's; a missing folder holds nothing.

#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

class EnableableFile : public file {
 public:
  EnableableFile(file const& value, bool enabled) : file(value), m_enabled(enabled) {}
  bool Enabled() const { return m_enabled; }
  // "enableable_file".
  static char const* TypeName();

 private:
  bool m_enabled;
};
