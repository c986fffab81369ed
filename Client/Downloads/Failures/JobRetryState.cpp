#include "Client/Downloads/Failures/JobRetryState.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Core/Time.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"

namespace {

constexpr std::uint32_t kFileMode = 0644;

FileLocation Child(FileLocation const& folder, char const* name) { return FileLocation(folder, UTF8Ref(name)); }

std::uint32_t Word(unsigned char const* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

void PutWord(std::string& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char((value >> shift) & 0xff));
}

}  // namespace

JobRetryState::JobRetryState(FileLocation const& folder) : jobFolder(folder) {}

std::uint32_t JobRetryState::NowInMinutes() { return std::uint32_t(Instant::Now().Microseconds() / 60'000'000); }

bool JobRetryState::ReadRetryData() {
  recordSize = kRecordSize;
  retryCount = failureTime = directRetries = 0;
  unsigned char bytes[kFileSize];
  std::size_t done = 0;
  int const fd = ::open(Child(jobFolder, "retry").LocalPath().Get(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  while (done < kFileSize) {
    ssize_t const got = ::read(fd, bytes + done, kFileSize - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += std::size_t(got);
  }
  ::close(fd);
  if (done < kFileSize) return false;
  retryCount = Word(bytes + 4);
  failureTime = Word(bytes + 8);
  directRetries = Word(bytes + 12);
  return true;
}

void JobRetryState::WriteRetryData() {
  recordSize = kRecordSize;
  std::string bytes;
  PutWord(bytes, recordSize);
  PutWord(bytes, retryCount);
  PutWord(bytes, failureTime);
  PutWord(bytes, directRetries);
  try {
    ReplaceFileContents(std::string(Child(jobFolder, "retry").LocalPath().Get()), bytes, kFileMode);
  } catch (...) {
    // A record that cannot be written counts as no retries yet.
  }
}

void JobRetryState::DeleteRetryState() { ForceNonexistence(Child(jobFolder, "retry")); }

bool JobRetryState::TimeToRetry(std::uint32_t interval, std::uint32_t maximum, std::uint32_t& wait) {
  if (!ReadRetryData()) return true;
  std::int64_t const now = NowInMinutes();
  std::uint64_t minutes = interval;
  for (std::uint32_t step = 1; step < retryCount && minutes < maximum; ++step) minutes *= 2;
  if (minutes > maximum) minutes = maximum;
  wait = std::uint32_t(minutes);
  return now - std::int64_t(wait) >= std::int64_t(failureTime) || std::int64_t(failureTime) >= now + std::int64_t(wait);
}

void WriteFailureFile(FileLocation const& jobFolder, std::string_view text) {
  try {
    FileWritingPath failed;
    failed.OpenExistingOrNew(Child(jobFolder, "failed"), FinalLink::Refuse);
    FileWriter writer(failed, FileWriter::WritePositionEndOfFile{});
    writer << ConstData(text);
  } catch (...) {
    // The job ends either way; a failure file that cannot be written leaves it to retry.
  }
}

void WriteLastFailureFile(FileLocation const& jobFolder, std::string_view text) {
  try {
    ReplaceFileContents(std::string(Child(jobFolder, "lastFailure").LocalPath().Get()), text,
                        kFileMode);
  } catch (...) {
    // Only for the record.
  }
}

void HandleRetryFailure(FileLocation const& jobFolder, JobRetryPolicy const& policy, std::string_view retryText,
                        bool doNotCount, std::string_view url) {
  if (!policy.keepsRetryState) return;
  JobRetryState state(jobFolder);
  state.ReadRetryData();
  if (state.retryCount >= policy.maximumRetries) {
    DownloadConfiguration const* const configuration = policy.configuration;
    bool const recover = policy.directRecovery && configuration != nullptr && configuration->IsDownloadDirect(url) &&
                         configuration->directRetries < policy.maximumRetries &&
                         state.directRetries < policy.maximumRetries;
    if (!recover) {
      if (policy.debugOutput) {
        policy.debugOutput("Failing (action " + std::string(AsStringView(jobFolder.Name().Ref())) + ") after " +
                           std::to_string(state.retryCount) + " retries.");
      }
      WriteFailureFile(jobFolder, retryText);
      return;
    }
    state.directRetries = state.retryCount;
    state.retryCount = 0;
  }
  WriteLastFailureFile(jobFolder, retryText);
  if (!doNotCount) ++state.retryCount;
  state.failureTime = JobRetryState::NowInMinutes();
  state.WriteRetryData();
}
