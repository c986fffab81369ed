#pragma once
// One site's row of "SITEDATA_INFO" in its stored form, and the check value that ties a site's
// rows together: a CRC-32 over the covered columns and the sum of its message files' values.
// Older agents read and write the same rows, so the column order, the value forms and the
// check are a fixed format.

#include <cstdint>
#include <string>

#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class ChecksumReceiver;
struct sqlite3;

// The row layout versions.
inline constexpr char const kSiteVersion[] = ">Version 1.1.8";
inline constexpr char const kSiteVersion117[] = ">Version 1.1.7";

struct SiteDataRow {
  std::string name;
  std::string version;
  std::string type;
  std::string url;
  std::uint32_t position = 0;
  std::string replyTo;
  std::uint32_t startDate = 0;
  std::uint32_t lastDate = 0;
  std::uint32_t lastScheduled = 0;
  std::int32_t scheduleOption = 0;
  std::uint32_t userRepeat = 0;
  std::uint32_t publisherRepeat = 0;
  std::uint32_t currentVersion = 0;
  ManyVersion manyVersion;
  std::int64_t totalEvaluationTime = 0;
  std::uint32_t numberOfEvaluations = 0;
  std::int32_t lastStatus = 0;
  std::int32_t protect = 0;
  std::uint32_t failuresCount = 0;
  std::uint32_t skipGatheringCount = 0;
  std::string originatingClientVersion;
  std::uint8_t xform115Faults = 0;
  std::uint32_t lastCountedTag = 0;
  std::uint32_t siteFlagsTag = 0;
  std::uint32_t checkValue = 0;
};

// File_Bits of a message file row.
inline constexpr std::uint32_t kFileBitRefreshPending = 1;
inline constexpr std::uint32_t kFileBitSideLined = 2;
inline constexpr std::uint32_t kFileBitUnprocessed = 4;

// A message file's name as a row or an older site data file may hold it names a file in the
// site's folder only when it is one path component: not empty, not "." or "..", and without "/"
// or NUL.
bool IsPlainFileName(std::string const& name);

// The covered columns of the row, in the order of the check.
void CalculateSiteCrc(ChecksumReceiver& checksum, SiteDataRow const& row);
void CalculateMsgFileCrc(ChecksumReceiver& checksum, std::string const& fileName, std::uint32_t fileId,
                         std::uint32_t size, std::uint32_t date, std::uint32_t bits);
// The 64-bit sum of the message files' values, as the check takes it.
void FeedMessageFileSum(ChecksumReceiver& checksum, std::uint64_t sum);

// Replaces the site's row with the 25 values.
void UpdateSiteDataInfo(sqlite3* database, SiteDataRow const& row);
// The site's row; a missing row reads as empty texts and zeros. A number out of its column's
// range throws std::out_of_range, a damaged many-component version its reader's error.
SiteDataRow ReadSiteDataRow(sqlite3* database, std::string const& name);
// The SiteVersion column; empty when there is no row.
std::string ReadSiteVersion(sqlite3* database, std::string const& name);

// "pragma cache_size=" and the number.
std::string GenerateCacheSizePragma(std::uint32_t pages);
// A date no agent wrote: 1 through 883,007,999 seconds (before 1997-12-25 UTC); 0 is no date.
bool IsBadSiteDate(std::uint64_t seconds);
