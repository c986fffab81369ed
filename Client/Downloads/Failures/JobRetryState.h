#pragma once
// A download job's record of its retryable failures, in the job folder:
//   "retry"        16 bytes, four unsigned 32-bit little-endian words: 24 (the record size),
//                  the retry count, the last failure in minutes since 1970-01-01 00:00 UTC, and
//                  the retries spent on direct downloads before the switch to the relay's
//                  recovery source (0 when it never switched);
//   "lastFailure"  the retry text of the last recorded failure, UTF-8, no line end;
//   "failed"       the failure texts, appended back to back; its presence fails the job.
// From the record the download manager decides when the next job may start (TimeToRetry).
// The retry file is replaced as a whole (a new file renamed over it), so that a crash leaves
// the old record or the new one, never a short file that would reset the count and the wait.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"

class DownloadConfiguration;

class JobRetryState {
 public:
  static constexpr std::uint32_t kRecordSize = 24;
  static constexpr std::size_t kFileSize = 16;

  // The initial values; reads nothing.
  explicit JobRetryState(FileLocation const& jobFolder);

  // Reads the four words; a missing, short or unreadable file gives (24, 0, 0, 0) and false.
  bool ReadRetryData();
  // Writes the four words, the record size as 24. Errors are swallowed.
  void WriteRetryData();
  // Deletes "retry" when present; errors propagate.
  void DeleteRetryState();
  // Reads the file; true at once when there is none (the wait untouched). Otherwise the wait is
  // the interval doubled for every counted failure after the first, never above the maximum;
  // true when it has passed since the failure, or when the failure lies at least a wait ahead
  // (the clock was set back).
  bool TimeToRetry(std::uint32_t intervalMinutes, std::uint32_t maximumMinutes, std::uint32_t& waitMinutes);

  // The current time in whole minutes since 1970.
  static std::uint32_t NowInMinutes();

  FileLocation const& jobFolder;
  std::uint32_t recordSize = kRecordSize;
  std::uint32_t retryCount = 0;
  std::uint32_t failureTime = 0;
  std::uint32_t directRetries = 0;
};

// Appends the text at the end of "failed", creating it. Errors are swallowed.
void WriteFailureFile(FileLocation const& jobFolder, std::string_view text);
// Replaces "lastFailure" with the text. Errors are swallowed.
void WriteLastFailureFile(FileLocation const& jobFolder, std::string_view text);

// What the job thread's retry policy needs to know of its job.
struct JobRetryPolicy {
  // Jobs that keep no retry state record nothing.
  bool keepsRetryState = true;
  std::uint32_t maximumRetries = 432;
  // Whether a direct download that reached the limit may go on from the recovery source.
  bool directRecovery = false;
  // The job's source policy: whether the URL may be fetched directly, and the direct retries it
  // was given. Null counts as a URL that may not.
  DownloadConfiguration const* configuration = nullptr;
  // The job's debug output.
  std::function<void(std::string const&)> debugOutput;
};

// Records a retryable failure of the job: the retry count (unless doNotCount, as for a busy
// peer), the time and the text; at the limit, switches a direct download to the recovery source
// once, or fails the job with the text in "failed".
void HandleRetryFailure(FileLocation const& jobFolder, JobRetryPolicy const& policy, std::string_view retryText,
                        bool doNotCount, std::string_view url);
