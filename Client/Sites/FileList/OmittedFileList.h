#pragma once
// The message files of a site that background evaluation found not meant for this computer, so
// that gathering no longer fetches or extracts them. Kept in the site's data folder under
// "__OmittedFileList", stamped with the computer id: a list copied to another computer, or left
// from an earlier identity, loads empty.

#include <cstdint>
#include <set>
#include <string>

#include "Files/FileLocation.h"

class FileName;

// The header records of the file.
inline constexpr char const kOmittedFileListHeader[] = ">ZaravozureDazuza Omitted Files";
inline constexpr char const kOmittedFileListVersion[] = ">Version 2";

class OmittedFileList {
 public:
  explicit OmittedFileList(FileLocation const& folder);

  bool IsOmittedFile(FileName const& name) const;
  void AddOmittedFile(FileName const& name);

  // Never fail: a missing, foreign or damaged file gives an empty or partly read set.
  void Load(std::uint64_t stamp);
  // Only after a change. A failed save is swallowed and loses the changes since the last one
  // until the next change.
  void Save(std::uint64_t stamp);

  std::set<std::string> const& Names() const { return m_names; }
  bool Changed() const { return m_changed; }

 private:
  std::set<std::string> m_names;
  bool m_changed = false;
  FileLocation m_file;
};
