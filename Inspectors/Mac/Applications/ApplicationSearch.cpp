#include "Inspectors/Mac/Applications/ApplicationSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <utility>

#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/FileSystem/BundleVersions.h"

namespace MacintoshPlatform {

namespace {

class AutoFd {
 public:
  explicit AutoFd(int fd) : m_fd(fd) {}
  AutoFd(AutoFd const&) = delete;
  AutoFd& operator=(AutoFd const&) = delete;
  ~AutoFd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// Opens a file that others may have planted: never through a link, never waiting on a FIFO or
// device, and only when it is a regular file.
int OpenRegularFile(std::string const& path, int folder = AT_FDCWD) {
  int const fd = ::openat(folder, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::optional<std::string> ReadBoundedFile(int folder, std::string const& name, std::size_t limit) {
  AutoFd const fd(OpenRegularFile(name, folder));
  if (fd.Get() < 0) return std::nullopt;
  std::string text(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    ssize_t const got = ::read(fd.Get(), text.data() + filled, text.size() - filled);
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) return std::nullopt;
  text.resize(filled);
  return text;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value escapes of a desktop entry's strings.
std::string Unescape(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char const next = value[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += next; break;
    }
  }
  return out;
}

bool ApplicationSearchEqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view ParentOf(std::string_view path) {
  std::size_t const slash = path.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return {};
  return path.substr(0, slash);
}

std::string_view ApplicationSearchLastName(std::string_view path) {
  std::size_t const slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The real path, kept only when it stays under the system root: a link must not carry the list
// out of the computer being examined.
std::optional<std::string> RealPathUnderRoot(std::string const& path) {
  std::unique_ptr<char, decltype(&std::free)> const real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  std::string resolved(real.get());
  std::string const& root = SystemRoot::MachinePath();
  if (!root.empty() && resolved.compare(0, root.size() + 1, root + "/") != 0) return std::nullopt;
  return resolved;
}

bool IsExecutableFile(std::string const& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 0111) != 0;
}

std::optional<std::string> ResolveProgram(std::string const& program) {
  if (program.empty()) return std::nullopt;
  if (program.find('/') != std::string::npos) {
    if (program.front() != '/') return std::nullopt;
    std::string const rooted = SystemRoot::ResolveMachine(program);
    if (!IsExecutableFile(rooted)) return std::nullopt;
    return RealPathUnderRoot(rooted);
  }
  // A fixed search path: the agent's own environment must not decide what an entry starts.
  static constexpr std::string_view kSearchPath[] = {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin",
                                                     "/usr/bin",        "/sbin",           "/bin"};
  for (std::string_view folder : kSearchPath) {
    std::string const rooted = SystemRoot::ResolveMachine(std::string(folder) + "/" + program);
    if (IsExecutableFile(rooted)) return RealPathUnderRoot(rooted);
  }
  return std::nullopt;
}

// A folder of desktop entries, opened only when the folder reached is the very one named: the
// users own everything below their home folders, and a link placed anywhere there must not lead
// the index elsewhere. The entries are then read relative to the folder opened, so a link put in
// place after the check changes nothing.
struct DesktopFolder {
  int fd = -1;
  std::vector<std::string> names;
};

DesktopFolder DesktopFilesOf(std::string const& folder) {
  DesktopFolder result;
  int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return result;
  std::unique_ptr<DIR, DirCloser> const dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return result;
  }
  char opened[PATH_MAX];
  std::string const self = "/proc/self/fd/" + std::to_string(fd);
  ssize_t const length = ::readlink(self.c_str(), opened, sizeof opened);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof opened ||
      std::string_view(opened, static_cast<std::size_t>(length)) != folder)
    return result;
  while (dirent const* entry = ::readdir(dir.get())) {
    std::string_view const name(entry->d_name);
    constexpr std::string_view kExtension = ".desktop";
    if (name.size() <= kExtension.size() || name.substr(name.size() - kExtension.size()) != kExtension) continue;
    if (result.names.size() == kDesktopFilesPerFolderLimit) break;
    result.names.emplace_back(name);
  }
  std::sort(result.names.begin(), result.names.end());
  result.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return result;
}

bool InsideScope(std::string_view path, std::string_view scope) {
  if (scope.empty()) return true;
  while (scope.size() > 1 && scope.back() == '/') scope.remove_suffix(1);
  if (scope == "/") return true;
  return path.size() > scope.size() && path.substr(0, scope.size()) == scope && path[scope.size()] == '/';
}

template <typename Visit>
void ForEachIndexedEntry(std::vector<std::string> const& folders, Visit const& visit) {
  for (std::string const& folder : folders) {
    DesktopFolder const found = DesktopFilesOf(folder);
    AutoFd const folderFd(found.fd);
    if (folderFd.Get() < 0) continue;
    for (std::string const& name : found.names) {
      std::optional<std::string> const text = ReadBoundedFile(folderFd.Get(), name, kDesktopFileLimit);
      if (!text) continue;
      DesktopEntry const entry = ParseDesktopEntry(*text);
      std::optional<std::string> const path = ResolveProgram(EntryProgram(entry));
      if (!path) continue;
      if (!visit(*path, entry)) return;
    }
  }
}

std::uint64_t ReadWord(unsigned char const* bytes, unsigned width, bool bigEndian) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    unsigned const at = bigEndian ? i : width - 1 - i;
    value = (value << 8) | bytes[at];
  }
  return value;
}

bool ReadAt(int fd, unsigned char* buffer, std::size_t size, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return false;
  std::size_t filled = 0;
  while (filled < size) {
    ssize_t const got = ::pread(fd, buffer + filled, size - filled, static_cast<off_t>(offset + filled));
    if (got <= 0) return false;
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

bool IsAppBundle(std::string const& path) {
  constexpr std::string_view kExtension = ".app";
  std::string_view const name = ApplicationSearchLastName(path);
  if (name.size() <= kExtension.size() || !ApplicationSearchEqualIgnoringAsciiCase(name.substr(name.size() - 4), kExtension))
    return false;
  try {
    std::optional<std::string> const type = InfoDictionaryString(::FileLocation(UTF8Ref(path)), "CFBundlePackageType");
    return type && *type == "APPL";
  } catch (...) {
    return false;
  }
}

}  // namespace

DesktopEntry ParseDesktopEntry(std::string_view text) {
  DesktopEntry entry;
  bool haveExec = false, haveTryExec = false, haveComment = false;
  bool inMainGroup = false;
  while (!text.empty()) {
    std::size_t const end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    std::size_t const equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view const key = Trim(line.substr(0, equals));
    std::string_view const value = Trim(line.substr(equals + 1));
    auto take = [&](bool& have, std::string& into) {
      if (have) return;
      have = true;
      into = Unescape(value);
    };
    if (key == "Exec") take(haveExec, entry.exec);
    else if (key == "TryExec") take(haveTryExec, entry.tryExec);
    else if (key == "Comment") take(haveComment, entry.comment);
  }
  return entry;
}

std::string FirstCommandWord(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::string raw;
  if (i < line.size() && line[i] == '"') {
    for (++i; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      raw += line[i];
    }
  } else {
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) raw += line[i];
  }
  std::string word;
  for (std::size_t k = 0; k < raw.size(); ++k) {
    if (raw[k] != '%') {
      word += raw[k];
      continue;
    }
    if (k + 1 < raw.size() && raw[k + 1] == '%') word += '%';
    ++k;  // a field code, or the second "%", is consumed
  }
  return word;
}

std::string EntryProgram(DesktopEntry const& entry) {
  std::string program = FirstCommandWord(entry.tryExec);
  return program.empty() ? FirstCommandWord(entry.exec) : program;
}

std::vector<std::string> DesktopEntryFolders(LocalUserList const* users) {
  // Each folder is named by its real path where it exists, as the index opens only the folder
  // that path names. The administrator's links (the system folders, a user's home) are taken as
  // they are; what lies below a home folder is the user's and is not followed.
  std::vector<std::string> folders;
  for (std::string_view folder : {"/usr/share/applications", "/usr/local/share/applications",
                                  "/var/lib/flatpak/exports/share/applications", "/var/lib/snapd/desktop/applications"}) {
    std::string const rooted = SystemRoot::ResolveMachine(folder);
    folders.push_back(RealPathUnderRoot(rooted).value_or(rooted));
  }
  if (!users) return folders;
  for (LocalUser const& user : users->Users()) {
    if (!user.home || user.home->empty() || user.home->front() != '/') break;
    std::string const home = SystemRoot::ResolveMachine(*user.home);
    folders.push_back(RealPathUnderRoot(home).value_or(home) + "/.local/share/applications");
  }
  return folders;
}

std::vector<IndexedApplication> SearchApplicationIndex(std::vector<std::string> const& folders,
                                                       std::string_view scope) {
  std::vector<IndexedApplication> found;
  ForEachIndexedEntry(folders, [&](std::string const& path, DesktopEntry const& entry) {
    if (InsideScope(path, scope)) found.push_back({path, entry.comment});
    return true;
  });
  return found;
}

std::string ApplicationComment(std::vector<std::string> const& folders, std::string_view path) {
  std::string comment;
  ForEachIndexedEntry(folders, [&](std::string const& program, DesktopEntry const& entry) {
    if (program != path) return true;
    comment = entry.comment;
    return false;
  });
  return comment;
}

bool IsExecutableElf(int fd) {
  unsigned char header[64] = {};
  if (!ReadAt(fd, header, 52, 0)) return false;
  if (std::memcmp(header, "\x7f" "ELF", 4) != 0) return false;
  bool const wide = header[4] == 2;
  if (!wide && header[4] != 1) return false;
  bool const big = header[5] == 2;
  if (!big && header[5] != 1) return false;
  if (wide && !ReadAt(fd, header, 64, 0)) return false;
  std::uint64_t const type = ReadWord(header + 16, 2, big);
  constexpr std::uint64_t kExec = 2, kDyn = 3, kInterp = 3;
  if (type == kExec) return true;
  if (type != kDyn) return false;
  std::uint64_t const tableOffset = wide ? ReadWord(header + 32, 8, big) : ReadWord(header + 28, 4, big);
  std::uint64_t const entrySize = ReadWord(header + (wide ? 54 : 42), 2, big);
  std::uint64_t const count = ReadWord(header + (wide ? 56 : 44), 2, big);
  if (entrySize < 4 || count > kProgramHeaderLimit) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    unsigned char word[4];
    if (!ReadAt(fd, word, sizeof word, tableOffset + i * entrySize)) return false;
    if (ReadWord(word, 4, big) == kInterp) return true;
  }
  return false;
}

WalkAnswer AppFilter(std::string const& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return WalkAnswer::Skip;
  if (S_ISDIR(status.st_mode)) return IsAppBundle(path) ? WalkAnswer::List : WalkAnswer::Descend;
  if (S_ISLNK(status.st_mode)) {
    // A link to a folder is never entered; a link to a file is not opened through it.
    return IsAppBundle(path) ? WalkAnswer::List : WalkAnswer::Skip;
  }
  if (!S_ISREG(status.st_mode)) return WalkAnswer::Skip;
  AutoFd const fd(OpenRegularFile(path));
  if (fd.Get() < 0) return WalkAnswer::Skip;
  return IsExecutableElf(fd.Get()) ? WalkAnswer::List : WalkAnswer::Skip;
}

std::vector<std::string> ScanForApps(std::string const& folder, LocalUserList const* users,
                                     std::function<void()> const& check) {
  std::vector<std::string> found;
  std::vector<std::pair<std::string, unsigned>> stack{{folder, 0}};
  if (users) {
    for (LocalUser const& user : users->Users()) {
      if (!user.home || user.home->empty() || user.home->front() != '/') break;
      std::string const home = SystemRoot::ResolveMachine(*user.home);
      struct stat status {};
      if (::stat(home.c_str(), &status) != 0) break;
      std::string const own = home + "/Applications";
      if (::lstat(own.c_str(), &status) != 0) break;
      // The folder is the user's to replace: a link there would take the walk anywhere.
      if (S_ISLNK(status.st_mode)) continue;
      stack.emplace_back(own, 0);
    }
  }
  // Each open folder keeps its sorted names and a cursor; a subfolder is walked as soon as it is
  // met, before the rest of its parent.
  struct Level {
    std::string path;
    unsigned depth;
    std::vector<std::string> names;
    std::size_t next = 0;
  };
  // Only the caller's folder may be reached through a link: any other was found to be a folder
  // of its own, and is not entered should a link have taken its place since.
  auto open = [&folder](std::string const& path, unsigned depth) {
    Level level{path, depth, {}};
    int const flags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (path == folder ? 0 : O_NOFOLLOW);
    int const fd = ::open(path.c_str(), flags);
    if (fd < 0) return level;
    std::unique_ptr<DIR, DirCloser> const dir(::fdopendir(fd));
    if (!dir) {
      ::close(fd);
      return level;
    }
    while (dirent const* entry = ::readdir(dir.get())) {
      std::string_view const name(entry->d_name);
      if (name != "." && name != "..") level.names.emplace_back(name);
    }
    std::sort(level.names.begin(), level.names.end());
    return level;
  };
  std::vector<Level> levels;
  while (!stack.empty() || !levels.empty()) {
    if (levels.empty()) {
      levels.push_back(open(stack.back().first, stack.back().second));
      stack.pop_back();
      continue;
    }
    Level& level = levels.back();
    if (level.next == level.names.size()) {
      levels.pop_back();
      continue;
    }
    std::string const path = level.path + "/" + level.names[level.next++];
    unsigned const depth = level.depth;
    switch (AppFilter(path)) {
      case WalkAnswer::List: found.push_back(path); break;
      case WalkAnswer::Descend:
        if (depth < kWalkDepthLimit) levels.push_back(open(path, depth + 1));
        break;
      case WalkAnswer::Skip: break;
    }
    if (check) check();
  }
  return found;
}

std::string ApplicationLocation(std::string_view path) {
  std::string_view const macos = ParentOf(path);
  if (!ApplicationSearchEqualIgnoringAsciiCase(ApplicationSearchLastName(macos), "MacOS")) return {};
  std::string_view const contents = ParentOf(macos);
  if (!ApplicationSearchEqualIgnoringAsciiCase(ApplicationSearchLastName(contents), "Contents")) return {};
  return std::string(ParentOf(contents));
}

std::string DebianPackageVersion(std::string_view systemPath) {
  std::string const info = SystemRoot::ResolveMachine("/var/lib/dpkg/info");
  std::string package;
  {
    std::unique_ptr<DIR, DirCloser> const dir(::opendir(info.c_str()));
    if (!dir) return {};
    std::vector<std::string> lists;
    while (dirent const* entry = ::readdir(dir.get())) {
      std::string_view const name(entry->d_name);
      if (name.size() > 5 && name.substr(name.size() - 5) == ".list") lists.emplace_back(name);
    }
    std::sort(lists.begin(), lists.end());
    for (std::string const& name : lists) {
      AutoFd const fd(OpenRegularFile(info + "/" + name));
      if (fd.Get() < 0) continue;
      std::ifstream in("/proc/self/fd/" + std::to_string(fd.Get()));
      std::string line;
      bool match = false;
      while (std::getline(in, line)) {
        if (line == systemPath) {
          match = true;
          break;
        }
      }
      if (match) {
        package = name.substr(0, name.size() - 5);
        break;
      }
    }
  }
  if (package.empty()) return {};
  // "name:arch.list" belongs to a multi-arch package.
  std::string const bare = package.substr(0, package.find(':'));
  AutoFd const fd(OpenRegularFile(SystemRoot::ResolveMachine("/var/lib/dpkg/status")));
  if (fd.Get() < 0) return {};
  std::ifstream in("/proc/self/fd/" + std::to_string(fd.Get()));
  std::string line;
  bool inPackage = false;
  while (std::getline(in, line)) {
    if (line.rfind("Package: ", 0) == 0) inPackage = line.substr(9) == bare;
    else if (inPackage && line.rfind("Version: ", 0) == 0) return line.substr(9);
  }
  return {};
}

std::vector<std::string> const& ApplicationListCache::Load(std::function<std::vector<std::string>()> const& search,
                                                           std::int64_t now) {
  if (!m_list.empty()) return m_list;
  m_list = search();
  m_lastScan = now;
  return m_list;
}

void ApplicationListCache::Clear(std::int64_t now) {
  if (now - m_lastScan >= kValidMicroseconds) m_list.clear();
}

}  // namespace MacintoshPlatform
