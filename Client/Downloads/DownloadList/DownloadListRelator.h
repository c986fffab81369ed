#pragma once
// The entries of a download list that are one file: under one name (ignoring case) or, for
// required entries, under several names with one hash. One RelatedFilenameInfo per entry, at
// the entry's index; the first entry of a group (neither flag set) stands for the group and
// holds every name the content must appear under.

#include <cstdint>
#include <string>
#include <vector>

#include "Files/FileLocation.h"

class DownloadList;

struct DownloadNameOfFile {
  std::string name;
  std::uint32_t downloadIndex = 0xFFFFFFFFu;
};

class RelatedFilenameInfo {
 public:
  // Appends the pair unless the name is empty or present already (as a file name, ignoring case).
  void Add(std::string const& name, std::uint32_t downloadIndex);
  void AddRedirectFilename(std::string const& name);
  // Takes the other's hash, and independently its size, where this one has none.
  void CopyHashAndSizeIfNeeded(RelatedFilenameInfo const& other);
  std::string GetDownloadWorkName() const;

  // Puts the verified content at `source` in place under every name of the group, in the
  // target folder: true when the content is not there and must be fetched. Every name is
  // written through MakeSafeSubLocationNoFollow and replaces what stood there; the source
  // stays where it is, so that a later pass finds it and checks it again.
  bool PushTargetFilesIntoPlace(FileLocation const& workFolder, FileLocation const& targetFolder,
                                FileLocation const& source, bool saveList, bool moveLast) const;

  std::vector<DownloadNameOfFile> names;
  std::vector<std::uint32_t> sameNameIndices;
  std::vector<std::string> redirectNames;
  bool synonym = false;
  bool sameName = false;
  std::int32_t entryIndex = -1;
  bool required = false;
  bool sizeKnown = false;
  bool hashKnown = false;
  std::uint64_t size = 0;
  std::string hashValue;
  std::string hashAlgorithm;
  std::int32_t ordinal = -1;
};

class DownloadListRelator {
 public:
  // The list must outlive the relator.
  explicit DownloadListRelator(DownloadList& list);

  // Marks as hash-verified every entry named by the row and every entry of its same-name group.
  void SetHashVerified(std::uint32_t row);

  std::vector<RelatedFilenameInfo> infos;

 private:
  DownloadList& m_list;
};
