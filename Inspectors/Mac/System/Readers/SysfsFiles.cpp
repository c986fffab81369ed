/*
 * Lists folders and reads small attribute files of the tree under /sys, refusing a path whose
 * links lead elsewhere. StaysInsideSysfs resolves both the tree's root and the target and compares
 * them; Entries and ReadSysfsFile ask it before they open anything. The two listing functions
 * differ only in the test they pass to Entries, and ReadSysfsValue trims what ReadSysfsFile
 * returns. No state is kept between calls, so each call resolves its path afresh.
 */
#include "Inspectors/Mac/System/Readers/SysfsFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "Files/SystemRoot.h"

namespace MacintoshPlatform {

namespace {

// With a null buffer realpath allocates the result by malloc, so free must release it. It resolves
// only paths that exist; a missing one gives nothing.
std::optional<std::string> RealPath(std::string const& path) {
  std::unique_ptr<char, decltype(&::free)> const real(::realpath(path.c_str(), nullptr), &::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool IsInside(std::string const& path, std::string const& folder) {
  // The '/' test keeps out a sibling with the same prefix: for the folder "/sys", "/sys/bus"
  // passes, while "/sysfoo" has 'f' at index 4 and fails.
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

bool SysfsFilesIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Entries of the folder whose target (followed) satisfies the test.
template <typename Test>
std::vector<std::string> Entries(std::string_view absoluteFolder, Test const& wanted) {
  std::vector<std::string> names;
  if (!StaysInsideSysfs(absoluteFolder)) return names;
  std::string const folder = SystemRoot::ResolveMachine(absoluteFolder);
  std::unique_ptr<DIR, decltype(&::closedir)> const dir(::opendir(folder.c_str()), &::closedir);
  if (!dir) return names;
  while (dirent const* entry = ::readdir(dir.get())) {
    std::string_view const name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    // Flag 0 makes fstatat follow links, so a link to a folder counts as a folder and a dangling
    // link is skipped.
    if (::fstatat(::dirfd(dir.get()), entry->d_name, &info, 0) != 0 || !wanted(info)) continue;
    names.emplace_back(name);
    // The cap counts accepted names and applies before the sort, so in a larger folder the
    // directory's own order decides which names are kept.
    if (names.size() == kSysfsFolderEntries) break;
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

bool StaysInsideSysfs(std::string_view absolutePath) {
  std::optional<std::string> const sys = RealPath(SystemRoot::ResolveMachine("/sys"));
  std::optional<std::string> const target = RealPath(SystemRoot::ResolveMachine(absolutePath));
  return sys && target && IsInside(*target, *sys);
}

std::vector<std::string> SysfsSubfolders(std::string_view absoluteFolder) {
  return Entries(absoluteFolder, [](struct stat const& info) { return S_ISDIR(info.st_mode); });
}

std::vector<std::string> SysfsFiles(std::string_view absoluteFolder) {
  return Entries(absoluteFolder, [](struct stat const& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) != 0;
  });
}

std::optional<std::string> ReadSysfsFile(std::string_view absolutePath) {
  if (!StaysInsideSysfs(absolutePath)) return std::nullopt;
  std::string const path = SystemRoot::ResolveMachine(absolutePath);
  // O_NONBLOCK keeps the open from waiting on a FIFO before fstat can turn it away.
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, void (*)(int*)> const closer(new int(fd), [](int* held) {
    ::close(*held);
    delete held;
  });
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // One byte beyond the bound tells a file that is too large from one that just fits.
  std::string text(kSysfsAttributeBytes + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    ssize_t const n = ::read(fd, text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kSysfsAttributeBytes) return std::nullopt;
  text.resize(used);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::optional<std::string> ReadSysfsValue(std::string_view absolutePath) {
  std::optional<std::string> text = ReadSysfsFile(absolutePath);
  if (!text) return text;
  std::string_view trimmed(*text);
  while (!trimmed.empty() && SysfsFilesIsBlank(trimmed.front())) trimmed.remove_prefix(1);
  while (!trimmed.empty() && SysfsFilesIsBlank(trimmed.back())) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

}  // namespace MacintoshPlatform
