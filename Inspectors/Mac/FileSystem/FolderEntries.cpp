#include "Inspectors/Mac/FileSystem/FolderEntries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>

namespace {

// How many names are read between two calls of the caller's check.
constexpr std::size_t kCheckStride = 4096;

FolderEntries::Kind KindOfType(unsigned char type) {
  switch (type) {
    case DT_REG:
      return FolderEntries::Regular;
    case DT_DIR:
      return FolderEntries::Directory;
    case DT_LNK:
      return FolderEntries::Link;
    case DT_UNKNOWN:
      return FolderEntries::Unknown;
    default:
      return FolderEntries::Other;
  }
}

struct DirCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

FolderEntries::Identity IdentityOf(struct stat const& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

}  // namespace

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // The classic greedy match with one remembered star: linear in practice, and never
  // exponential, whatever the pattern holds.
  std::size_t n = 0, p = 0, starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string_view FolderEntries::Name(std::size_t index) const {
  char const* const start = m_names.data() + m_offsets[index];
  return std::string_view(start, std::strlen(start));
}

FolderHandle& FolderHandle::operator=(FolderHandle&& other) noexcept {
  if (this != &other) {
    Close();
    m_descriptor = other.m_descriptor;
    other.m_descriptor = -1;
  }
  return *this;
}

void FolderHandle::Close() {
  if (m_descriptor >= 0) ::close(m_descriptor);
  m_descriptor = -1;
}

FolderHandle FolderHandle::Open(char const* path, int& error) {
  int const fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  error = fd < 0 ? errno : 0;
  return FolderHandle(fd);
}

FolderHandle FolderHandle::OpenInside(std::string_view name, int& error) const {
  // Names come from a folder read: one component, without "/" or NUL.
  if (m_descriptor < 0 || name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    error = ENOENT;
    return FolderHandle();
  }
  std::string const text(name);
  int const fd =
      ::openat(m_descriptor, text.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
  error = fd < 0 ? errno : 0;
  return FolderHandle(fd);
}

std::optional<FolderEntries::Identity> FolderIdentity(FolderHandle const& folder) {
  struct stat status {};
  if (!folder.IsOpen() || ::fstat(folder.Get(), &status) != 0) return std::nullopt;
  return IdentityOf(status);
}

void FolderEntries::Clear() {
  m_names.clear();
  m_offsets.clear();
  m_kinds.clear();
  m_folder.reset();
}

void FolderEntries::Read(char const* path, std::string_view pattern, bool usePattern, Check check) {
  Clear();
  int const fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  ReadOpened(fd, pattern, usePattern, check);
}

int FolderEntries::Read(FolderHandle const& folder, std::string_view pattern, bool usePattern, Check check) {
  Clear();
  if (!folder.IsOpen()) return EBADF;
  // The read takes a descriptor of its own, which the folder read closes; the folder stays open
  // for what the caller opens inside it.
  int const fd = ::fcntl(folder.Get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return errno;
  return ReadOpened(fd, pattern, usePattern, check);
}

int FolderEntries::ReadOpened(int fd, std::string_view pattern, bool usePattern, Check check) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    int const error = errno;
    ::close(fd);
    return error;
  }
  std::unique_ptr<DIR, DirCloser> const folder(::fdopendir(fd));
  if (!folder) {
    int const error = errno;
    ::close(fd);
    return error;
  }
  // A duplicate shares the position of the descriptor it was made from.
  ::rewinddir(folder.get());
  std::string names;
  std::vector<std::uint32_t> offsets;
  std::vector<unsigned char> kinds;
  for (std::size_t seen = 1;; ++seen) {
    if (check && seen % kCheckStride == 0) check();
    dirent const* const entry = ::readdir(folder.get());
    if (entry == nullptr) break;
    std::string_view const name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (usePattern && !MatchesPattern(name, pattern)) continue;
    if (offsets.size() >= kMaxEntries || names.size() + name.size() + 1 > kMaxNameBytes) break;
    offsets.push_back(static_cast<std::uint32_t>(names.size()));
    names.append(name);
    names.push_back('\0');
    kinds.push_back(KindOfType(entry->d_type));
  }
  std::vector<std::uint32_t> order(offsets.size());
  std::iota(order.begin(), order.end(), 0u);
  char const* const base = names.data();
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::strcoll(base + offsets[a], base + offsets[b]) < 0;
  });
  m_offsets.reserve(order.size());
  m_kinds.reserve(order.size());
  for (std::uint32_t i : order) {
    m_offsets.push_back(offsets[i]);
    m_kinds.push_back(kinds[i]);
  }
  m_names = std::move(names);
  m_folder = IdentityOf(status);
  return 0;
}
