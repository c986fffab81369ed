#pragma once
// One archive build: the file sets of the settings turned into the files of the "Next" folder:
// the index ("Index.tmp", renamed "Index.txt" at the end), a "multipart/x-directory2" document
// listing every chosen file with its source, archive name, size, digests and time, signed when
// the agent can sign; the copies of the files that changed since the last delivered archive;
// and the data file "Archive.dat", a compressed (and, when asked, encrypted) container holding
// an archive stream of the index and the copies. The baseline of the last delivered archive is
// the "Last" folder with its own index.

#include <cstdint>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"

class ArchiveServerPort;
class DataReceiver;
class ArchiveWriter;
class STDFileList;

// A stop was requested during a build.
class ArchiveManagerAbort : public DebuggableException {};
// A build failed; its text says why.
class ArchiveManagerBuildArchiveError : public DebuggableException {
 public:
  explicit ArchiveManagerBuildArchiveError(std::string text) : m_text(std::move(text)) {}
  char const* what() const noexcept override { return m_text.c_str(); }

 private:
  std::string m_text;
};

// The states the manager tracks; the build moves it to Selecting and Indexed.
enum ArchiveState : std::int32_t { Selecting = 0, Indexed = 1, Submitting = 2, Submitted = 3, Delivered = 4, Idle = 5 };

// The folders and files of the work area, under the agent's global data folder.
struct ArchiveFolders {
  explicit ArchiveFolders(FileLocation const& global);
  FileLocation root;
  FileLocation last;
  FileLocation next;
  FileLocation lastList;
  FileLocation nextList;
  FileLocation tempList;
  FileLocation archiveFile;
  FileLocation buffer;
};

// One chosen file.
struct ChosenFile {
  FileLocation source;
  URL url;
  std::string name;
  Instant modified;
  std::uint64_t size = 0;
  std::vector<OpenSSLHashValue> digests;
};

// The most files one build chooses; a watched folder that users fill cannot make more.
inline constexpr std::size_t kMaxChosenFiles = 10000;

class ArchiveBuilder {
 public:
  using Clock = Instant (*)();
  ArchiveBuilder(ArchiveFolders const& folders, ArchiveServerPort& server, std::function<void(ArchiveState)> setState,
                 Clock clock = &Instant::Now);

  // Leaves "Index.txt", "Archive.dat" and the copies in "Next"; on failure empties "Last" and
  // "Next", sets Idle and throws ArchiveManagerBuildArchiveError.
  void BuildArchive(std::uint64_t computerId, std::vector<std::string> const& algorithms);

  // Adds one source file to the chosen list under its archive name.
  void ArchiveSelectedFile(STDFileList const& last, std::vector<ChosenFile>& chosen, std::string const& setName,
                           FileLocation const& source);
  // Lowers the bound on chosen files (kMaxChosenFiles).
  void SetMaxChosenFiles(std::size_t count) { m_maxChosen = count; }
  // The entries of the data file and its end marker.
  void BuildArchiveFile(ArchiveWriter& writer, bool sendAll, std::vector<ChosenFile> const& chosen);

 private:
  void Build(std::uint64_t computerId, std::vector<std::string> const& algorithms);
  void CopyChanged(STDFileList const& last, ChosenFile& entry, std::vector<std::string> const& algorithms);
  void WriteDataFile(bool sendAll, std::vector<ChosenFile> const& chosen, struct x509_st* certificate);

  ArchiveFolders const& m_folders;
  ArchiveServerPort& m_server;
  std::function<void(ArchiveState)> m_setState;
  Clock m_clock;
  std::size_t m_maxChosen = kMaxChosenFiles;
};

// Deletes every file directly in the folder (folders stay); nothing when it does not exist.
void EmptyFolder(FileLocation const& folder);
// "Archive", "Last" and "Next" when missing.
void CreateDirectories(ArchiveFolders const& folders);
// Deletes every file of the folder whose name is neither reserved nor listed in its
// "Index.txt"; any failure ends the cleanup silently.
void ArchiveCleanupFolder(FileLocation const& folder);
// The names of the regular files directly in the folder (no links), in name order.
std::vector<std::string> RegularFilesIn(FileLocation const& folder);

// The UTC time text of index lines and archive entries ("Sun, 01 Jan 2006 00:00:00 +0000").
std::string ArchiveTimeText(Instant when);

// The lines of an index: each written with CR LF, or as it stands.
class IndexWriter {
 public:
  explicit IndexWriter(DataReceiver& out) : m_out(out) {}
  void Line(std::string_view text);
  void Raw(std::string_view text);

 private:
  DataReceiver& m_out;
};
// One part per chosen file after the header's delimiter, each ending in the delimiter "--===".
void WriteIndexParts(IndexWriter& index, std::vector<ChosenFile> const& chosen);
