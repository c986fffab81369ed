#pragma once
// Several leaf lists combined into one "multipart/mixed" file, newest first, each kept only while
// the leaves before it do not already cover its source versions. A collection of one leaf is
// written as that leaf unchanged.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Strings/IANANamedTextEncoding.h"

class FileLocation;

class FileListCollection {
 public:
  // Combined files nest no deeper (StackFull beyond).
  static constexpr std::size_t kMaximumNesting = 10;
  // More leaves than any combined file holds (FileListValueTooLarge beyond).
  static constexpr std::size_t kMaximumLeaves = 4096;

  void Clear();
  // Reads the leaf's source versions with the list reader (failing with its errors) first.
  bool AddLeafList(std::string const& bytes);
  // False, and nothing changes, when the leaves before its place already dominate its versions.
  bool AddLeafList(std::string const& bytes, ManyVersion const& versions);
  // Every leaf of a combined file, or the file itself when it is no combined file; true when one
  // was added.
  bool AddMultipartList(std::string const& bytes);
  bool AddMultipartList(FileLocation const& location);

  void WriteCombinedList(DataReceiver& receiver, IANANamedTextEncoding const& encoding) const;

  std::vector<std::pair<ManyVersion, std::string>> const& Leaves() const { return m_leaves; }
  ManyVersion const& CombinedVersions() const { return m_combined; }

 private:
  std::vector<std::pair<ManyVersion, std::string>> m_leaves;
  ManyVersion m_combined;
};
