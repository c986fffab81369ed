#pragma once
// Turns a downloaded full-site or difference archive into files in a site's gather folder, each
// checked against the site's new file list as it is written: a file the list does not vouch for
// is removed at once. The archive is streamed front to back, one record at a time; each produced
// file is settled (kept with the list's modification time, or removed) before the next record.
//
// Archives come unsigned, possibly over plain HTTP. A record whose name is not a single path
// component, or that the new list does not name, is read past without anything being opened; so
// is a whole file whose length is not the listed size, and a file the agent keeps decoded (an
// agent transform), which the file-by-file pass fetches. No file grows past its listed size, no
// listed file is produced by more than one record (later records of its name are read past), and
// the archive is refused once it holds more records or expands further than the site's limits
// allow. A produced file stays only once it is settled as kept: whatever ends its record earlier
// (a failure, or the CPU budget's Balance throwing) removes it too, since a file left in the
// gather folder counts as staged for the file-by-file pass.

#include "Client/Sites/Archives/ArchiveSite.h"

class CompressedFileReader;
class STDFileList;

class ArchiveExtractor {
 public:
  explicit ArchiveExtractor(ArchiveSite const& site) : m_site(site) {}

  // A full-site archive: every record is a whole file; the marker "1" (8-byte lengths) is
  // allowed. Throws on a malformed archive or a failing file operation; files settled before
  // the failing record stay.
  void ExtractFiles(FileLocation const& archive, STDFileList const& list) const;
  // A difference archive: records named "__dif_{name}" (any case) rebuild {name} from its copy
  // in the current folder (the site folder); the others are whole files. Throws as above, and
  // ArchiveFileLongerThanListed when a rebuilt file outgrows its listed size.
  void ApplyDiffFile(FileLocation const& archive, FileLocation const& currentFolder, STDFileList const& list) const;

 private:
  void Extract(FileLocation const& archive, FileLocation const* currentFolder, STDFileList const& list) const;
  void Balance() const;

  ArchiveSite const& m_site;
};
