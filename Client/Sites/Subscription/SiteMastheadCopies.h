#pragma once
// What every subscription from a masthead file does with the site it made or updated: the
// site folder's masthead copies replaced, the masthead's update frequency as the site's
// publisher repeat, and a failure reported by its kind. Main thread.

#include <cstdint>

#include "Core/Time.h"

class FileLocation;

// The largest masthead file kept as a site's copy; a larger file is refused (FileTooLargeToRead)
// before anything changes.
inline constexpr std::uint64_t kMaxSiteMastheadCopySize = 16 * 1024 * 1024;

// The "Masthead" and "masthead" of the site's data folder (Site::DataFolder, where loading the
// site reads its masthead) become copies of the file. Each is written under a new
// name beside it, synced and renamed over the old one, so that a crash leaves the old copy or
// the new one and never a part of it. On a volume whose names ignore case the two names are one
// file, which is then written once. The new names a killed replacement left are removed first.
// Failures (FileIOError and its family) reach the caller.
void ReplaceSiteMastheadCopies(FileLocation const& masthead, FileLocation const& dataFolder);

// An update frequency in whole seconds, truncated toward zero; a negative one is 0 and one
// beyond 32 bits the largest.
std::uint32_t WholeSecondsOf(TimeInterval interval);

// Inside a catch block: the debug event of the failure in flight while a site was made or
// updated from a masthead (disk full, permission, other file error, format error, anything
// else). Never throws.
void ReportSiteSubscriptionError() noexcept;
