#pragma once
// The entries of a download list that are one file: under one name (byte for byte) or, for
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
  // Appends the pair unless the name is empty or present already (byte for byte).
  void Add(std::string const& name, std::uint32_t downloadIndex);
  void AddRedirectFilename(std::string const& name);
  // Takes the other's hash, and independently its size, where this one has none.
  void CopyHashAndSizeIfNeeded(RelatedFilenameInfo const& other);
  std::string GetDownloadWorkName() const;

  // Puts the group's content in place under every name in the target folder: true when it is
  // not there and must be fetched. With a source (the verified file) every name gets a copy,
  // the last one the source itself when `moveLast`, and the names are recorded in the group's
  // download-info file in the work folder; without one, what the records vouch for is reused,
  // renamed or copied. Every item is reached through MakeSafeSubLocationNoFollow.
  bool PushTargetFilesIntoPlace(FileLocation const& workFolder, FileLocation const& targetFolder,
                                FileLocation const& source, bool saveList, bool moveLast) const;
  // The name at the position; past the end an empty name whose download index is all ones.
  DownloadNameOfFile const& GetAt(std::size_t position) const;
  // The position of the name (byte for byte), or -1.
  std::int32_t FindName(std::string const& name) const;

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

// The download-info file of a group: a JSON record {"Verno":1716,"IsSyn":...,"Names":[{"Name":...,
// "DLIndex":...}]} of the target names that hold its content. Saving a list without names
// deletes the file; any failure answers false. The list form writes the first name and deletes
// the files of the others.
bool SaveDownloadInfoFileListToFile(RelatedFilenameInfo const& info, FileLocation const& folder,
                                    std::string const& name);
bool SaveDownloadInfoFileListToFile(RelatedFilenameInfo const& info, FileLocation const& folder,
                                    std::vector<std::string> const& names);
// The record read back; a missing file gives an empty list, and so does an invalid one, which is
// deleted when `deleteInvalid` (as is a valid one without names). The list form adds the names of
// every file in order.
RelatedFilenameInfo ReadDownloadInfoFileListFromFile(FileLocation const& folder, std::string const& name,
                                                     bool deleteInvalid);
RelatedFilenameInfo ReadDownloadInfoFileListFromFile(FileLocation const& folder,
                                                     std::vector<std::string> const& names, bool deleteInvalid);
// Takes the group's names away from the records of every other content in the work folder, and
// deletes the target files those records held under them.
void DeleteDefunctRedirections(RelatedFilenameInfo const& info, FileLocation const& workFolder,
                               FileLocation const& targetFolder);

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
