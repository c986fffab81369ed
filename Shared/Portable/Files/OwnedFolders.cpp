#include "Files/OwnedFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace OwnedFolders {

namespace {

constexpr int kOwnedFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string JoinOwnedPath(std::string const& folder, std::string const& name) {
  if (folder.empty() || folder.back() != '/') return folder + "/" + name;
  return folder + name;
}

bool OthersMayWrite(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return true;
  return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 || !IsTrustedOwner(info.st_uid);
}

std::string CauseOf(int parent, std::string const& name) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return "gone while it was examined";
  if (S_ISLNK(info.st_mode)) return "a link";
  if (!S_ISDIR(info.st_mode)) return "not a folder";
  return "a folder of user id " + std::to_string(info.st_uid);
}

std::string FreshName(std::string const& name) {
  std::uint32_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != ssize_t(sizeof random)) random ^= std::uint32_t(::getpid());
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random));
  return name + ".refused." + suffix;
}

// Moves the item at `name` aside to a fresh name in the same folder; the name it got, or "".
std::string MoveAside(int parent, std::string const& name) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    std::string const aside = FreshName(name);
    if (::renameat2(parent, name.c_str(), parent, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno != EEXIST) return "";
  }
  return "";
}

// One refused item: recorded, and removed or moved aside where that is safe. Whether the name
// is free again.
bool Refuse(int parent, std::string const& parentPath, std::string const& name, std::vector<Refusal>& refusals) {
  Refusal refusal{JoinOwnedPath(parentPath, name), CauseOf(parent, name), "left in place"};
  struct stat info {};
  bool freed = false;
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    refusal.outcome = "gone";
    freed = errno == ENOENT;
  } else if ((S_ISLNK(info.st_mode) || (!S_ISDIR(info.st_mode) && IsTrustedOwner(info.st_uid))) &&
             ::unlinkat(parent, name.c_str(), 0) == 0) {
    refusal.outcome = "removed";
    freed = true;
  } else if (OthersMayWrite(parent)) {
    std::string const aside = MoveAside(parent, name);
    if (!aside.empty()) {
      refusal.outcome = "moved aside to " + JoinOwnedPath(parentPath, aside);
      freed = true;
    }
  }
  refusals.push_back(std::move(refusal));
  return freed;
}

bool EmptyFolderAt(int folder, int depth) {
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return false;
  std::vector<std::string> names;
  while (dirent const* entry = ::readdir(listing)) {
    std::string_view const name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  bool empty = true;
  for (std::string const& name : names) {
    if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    int const child = depth < kMaxDepth ? ::openat(folder, name.c_str(), kOwnedFolderFlags) : -1;
    if (child < 0) {
      empty = false;
      continue;
    }
    EmptyFolderAt(child, depth + 1);
    ::close(child);
    if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) empty = false;
  }
  return empty;
}

}  // namespace

std::string Describe(Refusal const& refusal) {
  return "Refused " + refusal.path + ": it is " + refusal.cause + "; " + refusal.outcome + ".";
}

bool IsTrustedOwner(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

int OpenChild(int parent, std::string const& parentPath, std::string const& name, mode_t mode, bool setMode,
              std::vector<Refusal>& refusals) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool made = ::mkdirat(parent, name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) return -1;
    int const folder = ::openat(parent, name.c_str(), kOwnedFolderFlags);
    // Only a link or something other than a folder is refused for what it is; any other failure
    // (no descriptors left, no permission) is the caller's.
    if (folder < 0 && errno != ELOOP && errno != ENOTDIR) return -1;
    if (folder >= 0) {
      struct stat info {};
      if (::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && IsTrustedOwner(info.st_uid)) {
        if ((!made && !setMode) || ::fchmod(folder, mode) == 0) return folder;
        int const error = errno;
        ::close(folder);
        errno = error;
        return -1;
      }
      ::close(folder);
    }
    if (!Refuse(parent, parentPath, name, refusals)) {
      errno = EACCES;
      return -1;
    }
  }
  errno = EACCES;
  return -1;
}

int OpenPath(std::string const& base, std::string_view relative, bool create, mode_t madeMode,
             std::vector<Refusal>& refusals) {
  int folder = ::open(base.empty() ? "/" : base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  std::string path = base.empty() ? "/" : base;
  std::size_t at = 0;
  while (at <= relative.size()) {
    std::size_t end = relative.find('/', at);
    if (end == std::string_view::npos) end = relative.size();
    std::string const name(relative.substr(at, end - at));
    at = end + 1;
    if (name.empty() || name == ".") continue;
    int next = -1;
    if (name == "..") {
      errno = EINVAL;
    } else {
      struct stat info {};
      bool const present = ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
      // A link that only root or the running user could have put here is the system's own.
      if (present && S_ISLNK(info.st_mode) && IsTrustedOwner(info.st_uid) && !OthersMayWrite(folder)) {
        next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat target {};
        if (next >= 0 && (::fstat(next, &target) != 0 || !IsTrustedOwner(target.st_uid))) {
          ::close(next);
          next = -1;
          refusals.push_back({JoinOwnedPath(path, name), "a link to a folder of user id " + std::to_string(target.st_uid),
                              "left in place"});
          errno = EACCES;
        }
      } else if (present || create) {
        next = OpenChild(folder, path, name, madeMode, false, refusals);
      } else {
        errno = ENOENT;
      }
    }
    int const error = errno;
    ::close(folder);
    if (next < 0) {
      errno = error;
      return -1;
    }
    folder = next;
    path = JoinOwnedPath(path, name);
  }
  return folder;
}

bool EmptyFolder(int folder) { return EmptyFolderAt(folder, 0); }

}  // namespace OwnedFolders
