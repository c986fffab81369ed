#include "Client/Sites/Subscription/SiteMastheadCopies.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Exceptions/Exceptions.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"

namespace {

std::string LocalPathText(FileLocation const& location) { return std::string(location.LocalPath().Get()); }

void Replace(FileLocation const& copy, std::string const& bytes) {
  int const error = ReplaceFileContents(LocalPathText(copy), bytes, 0644);
  if (error != 0) throw FileIOError(copy, error);
}

// The new names an earlier replacement killed half-way left beside the copies.
void RemoveLeftovers(FileLocation const& dataFolder) {
  std::string const folder = LocalPathText(dataFolder);
  DIR* const listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> leftovers;
  while (dirent const* entry = ::readdir(listing)) {
    std::string_view const name(entry->d_name);
    for (std::string_view const prefix : {"Masthead.new-", "masthead.new-"})
      if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix) leftovers.emplace_back(name);
  }
  ::closedir(listing);
  for (std::string const& name : leftovers) ::unlink((folder + "/" + name).c_str());
}

// Whether the two names denote one file (a volume that ignores case).
bool SameFile(FileLocation const& a, FileLocation const& b) {
  struct stat first {}, second {};
  if (::lstat(LocalPathText(a).c_str(), &first) != 0 || ::lstat(LocalPathText(b).c_str(), &second) != 0)
    return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

void ReplaceSiteMastheadCopies(FileLocation const& masthead, FileLocation const& dataFolder) {
  std::string const bytes = ReadFileIntoRawString(masthead, kMaxSiteMastheadCopySize);
  FileLocation const copy = StoragePath::SiteMastheadLocation(dataFolder);
  FileLocation const alternate = StoragePath::SiteAlternateMastheadLocation(dataFolder);
  RemoveLeftovers(dataFolder);
  Replace(copy, bytes);
  if (!SameFile(copy, alternate)) Replace(alternate, bytes);
}

std::uint32_t WholeSecondsOf(TimeInterval interval) {
  std::int64_t const seconds = interval.Microseconds() / TimeInterval::kMicrosecondsPerSecond;
  if (seconds < 0) return 0;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(seconds, std::numeric_limits<std::uint32_t>::max()));
}

void ReportSiteSubscriptionError() noexcept {
  try {
    throw;
  } catch (DiskFullError const&) {
    EMsg::DiskFullError();
  } catch (FilePermissionError const&) {
    EMsg::FilePermissionError();
  } catch (FileIOError const&) {
    EMsg::FileIOError();
  } catch (FormatError const&) {
    EMsg::FormatError();
  } catch (...) {
    EMsg::UnexpectedError();
  }
}
