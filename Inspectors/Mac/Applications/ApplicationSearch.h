#pragma once
// The installed applications, found without running anything. The index lists the programs that
// the desktop entries of the system and of each local user start; the folder walk lists the
// bundles and executable ELF files below a folder. Both give real paths under the system root.
// The machine-wide list is kept for a day in `ApplicationListCache`.
//
// Desktop entries are written by whoever installs software, users included: they are read
// through O_NOFOLLOW|O_NONBLOCK, only when regular and at most `kDesktopFileLimit` bytes, and
// their commands are only parsed for the program's name, never run.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace MacintoshPlatform {

inline constexpr std::size_t kDesktopFileLimit = 64 * 1024;
// Desktop entries read from one folder; a folder holding more is cut short.
inline constexpr std::size_t kDesktopFilesPerFolderLimit = 65536;
// Folders below a walk's root deeper than this are not entered.
inline constexpr unsigned kWalkDepthLimit = 64;
// Program headers examined for an interpreter in one ELF file.
inline constexpr unsigned kProgramHeaderLimit = 256;

// The keys of a desktop entry's "[Desktop Entry]" group that name and describe its program;
// empty when absent. The first of a repeated key holds.
struct DesktopEntry {
  std::string exec;
  std::string tryExec;
  std::string comment;
};

DesktopEntry ParseDesktopEntry(std::string_view text);
// The first word of a command line: its quoting undone, field codes ("%u", "%F"...) dropped and
// "%%" kept as "%". Empty when the line has no word.
std::string FirstCommandWord(std::string_view commandLine);
// The program of the entry: TryExec's first word, else Exec's.
std::string EntryProgram(DesktopEntry const& entry);

// One account of the computer, for the users' own application folders. A user whose directory
// record has no home folder has none.
struct LocalUser {
  std::string name;
  std::optional<std::string> home;
};

// The computer's local users, in the directory's order.
class LocalUserList {
 public:
  LocalUserList() = default;
  LocalUserList(LocalUserList const&) = delete;
  LocalUserList& operator=(LocalUserList const&) = delete;
  virtual ~LocalUserList() = default;
  virtual std::vector<LocalUser> Users() const = 0;
};

// The folders of desktop entries under the system root: the system's, the flatpak and snapd
// export folders, then "~/.local/share/applications" of each user in order, each by its real path
// where it exists. A user without a home folder ends the users' folders. The index reads a folder
// only when that path leads to it without a link, so a user's link below the home is not followed.
std::vector<std::string> DesktopEntryFolders(LocalUserList const* users);

struct IndexedApplication {
  std::string path;  // the program's real path, under the system root
  std::string comment;
};

// The applications of the desktop entries in the folders (each folder's "*.desktop" files in
// name order); an entry whose program is missing is left out. With a scope, only paths inside
// that folder are kept. A program without "/" is looked for on a fixed PATH.
std::vector<IndexedApplication> SearchApplicationIndex(std::vector<std::string> const& folders,
                                                       std::string_view scope = {});
// The comment of the first desktop entry in the folders whose program is the path; empty when
// none has it.
std::string ApplicationComment(std::vector<std::string> const& folders, std::string_view path);

// What the walk does with one item.
enum class WalkAnswer : int { Skip = 0, Descend = 1, List = 2 };

// A folder: listed when it is a ".app" bundle of package type "APPL", else descended unless it
// is a link. A file: listed when it is a regular ELF file of type ET_EXEC, or ET_DYN with an
// interpreter (a position-independent program, not a shared library).
WalkAnswer AppFilter(std::string const& path);
// The ELF test alone, over the bytes of a file opened for reading.
bool IsExecutableElf(int fd);

// The applications below the folder, depth first, each user's "Applications" folder (the last
// user's first, and none that is a link) before the folder itself when users are given. The
// check runs after each item and may throw to end the walk.
std::vector<std::string> ScanForApps(std::string const& folder, LocalUserList const* users,
                                     std::function<void()> const& check = {});

// The bundle folder of an executable inside its "Contents/MacOS" folder (names compared
// ignoring case); empty for any other path.
std::string ApplicationLocation(std::string_view executablePath);

// The version of the Debian package whose file list names the path (a path as the system sees
// it, not under the root); empty when no package has it.
std::string DebianPackageVersion(std::string_view systemPath);

// The machine-wide list and when it was filled. An empty list is not loaded, so a search that
// found nothing is made again on the next use.
class ApplicationListCache {
 public:
  static constexpr std::int64_t kValidMicroseconds = 86'400'000'000;

  // Fills the list with the search when it is empty.
  std::vector<std::string> const& Load(std::function<std::vector<std::string>()> const& search, std::int64_t now);
  // Empties the list when it was filled a day or more before the instant.
  void Clear(std::int64_t now);
  bool Loaded() const { return !m_list.empty(); }

 private:
  std::vector<std::string> m_list;
  std::int64_t m_lastScan = 0;
};

}  // namespace MacintoshPlatform
