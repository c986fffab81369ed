#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/Failures/JobRetryState.h"
#include "Files/FileLocation.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace job_retry_state_test {

namespace {

std::string Words(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  std::string bytes;
  for (std::uint32_t const word : {a, b, c, d}) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(char((word >> shift) & 0xff));
  }
  return bytes;
}

bool PathExists(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

class RetryRecord : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder.PathOf("actionjob")); }
  std::string Read(std::string const& name) const { return folder.Read("actionjob/" + name); }
  void Write(std::string const& name, std::string const& bytes) const { folder.Write("actionjob/" + name, bytes); }

  zln_test::TemporaryFolder folder;
  FileLocation const job{UTF8Ref(folder.PathOf("actionjob"))};
};

TEST_F(RetryRecord, IsSixteenLittleEndianBytes) {
  JobRetryState state(job);
  state.recordSize = 3;
  state.retryCount = 0x01020304;
  state.failureTime = 29000000;
  state.directRetries = 6;
  state.WriteRetryData();
  EXPECT_EQ(Read("retry"), Words(24, 0x01020304, 29000000, 6));
  JobRetryState read(job);
  ASSERT_TRUE(read.ReadRetryData());
  EXPECT_EQ(read.recordSize, 24u);
  EXPECT_EQ(read.retryCount, 0x01020304u);
  EXPECT_EQ(read.failureTime, 29000000u);
  EXPECT_EQ(read.directRetries, 6u);
}

TEST_F(RetryRecord, AShortOrMissingFileReadsAsNoRetries) {
  JobRetryState state(job);
  state.retryCount = state.failureTime = state.directRetries = 9;
  EXPECT_FALSE(state.ReadRetryData());
  EXPECT_EQ(state.retryCount, 0u);
  Write("retry", Words(24, 5, 5, 5).substr(0, 10));
  state.retryCount = state.failureTime = state.directRetries = 9;
  state.recordSize = 1;
  EXPECT_FALSE(state.ReadRetryData());
  EXPECT_EQ(state.recordSize, 24u);
  EXPECT_EQ(state.retryCount, 0u);
  EXPECT_EQ(state.failureTime, 0u);
  EXPECT_EQ(state.directRetries, 0u);
  std::uint32_t wait = 77;
  EXPECT_TRUE(state.TimeToRetry(1, 480, wait));
  EXPECT_EQ(wait, 77u);
}

TEST_F(RetryRecord, DeletingItLeavesNone) {
  JobRetryState state(job);
  state.DeleteRetryState();
  state.WriteRetryData();
  ASSERT_TRUE(PathExists(folder.PathOf("actionjob/retry")));
  state.DeleteRetryState();
  EXPECT_FALSE(PathExists(folder.PathOf("actionjob/retry")));
}

struct WaitCase {
  char const* name;
  std::uint32_t count;
  std::int64_t failedMinutesAgo;  // negative: ahead
  std::uint32_t interval, maximum;
  std::uint32_t wait;
  bool retry;
};

void PrintTo(WaitCase const& c, std::ostream* out) { *out << c.name; }

class RetryWaits : public RetryRecord, public ::testing::WithParamInterface<WaitCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, RetryWaits,
                         ::testing::Values(WaitCase{"count_3_two_minutes_ago", 3, 2, 1, 480, 4, false},
                                           WaitCase{"count_3_four_minutes_ago", 3, 4, 1, 480, 4, true},
                                           WaitCase{"count_1", 1, 0, 1, 480, 1, false},
                                           WaitCase{"count_0", 0, 1, 1, 480, 1, true},
                                           WaitCase{"count_2", 2, 1, 1, 480, 2, false},
                                           WaitCase{"count_9", 9, 255, 1, 480, 256, false},
                                           WaitCase{"count_10", 10, 255, 1, 480, 480, false},
                                           WaitCase{"count_40", 40, 479, 1, 480, 480, false},
                                           WaitCase{"count_4000000000", 4000000000u, 480, 1, 480, 480, true},
                                           WaitCase{"interval_5", 3, 10, 5, 480, 20, false},
                                           WaitCase{"far_ahead", 40, -600, 1, 480, 480, true},
                                           WaitCase{"slightly_ahead", 40, -100, 1, 480, 480, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_P(RetryWaits, DoubleUpToTheMaximum) {
  std::uint32_t const now = JobRetryState::NowInMinutes();
  Write("retry", Words(24, GetParam().count, std::uint32_t(std::int64_t(now) - GetParam().failedMinutesAgo), 0));
  JobRetryState state(job);
  std::uint32_t wait = 0;
  EXPECT_EQ(state.TimeToRetry(GetParam().interval, GetParam().maximum, wait), GetParam().retry);
  EXPECT_EQ(wait, GetParam().wait);
}

TEST_F(RetryRecord, FailureTextsAppendBackToBack) {
  WriteFailureFile(job, "HttpRestartableDiskLimitExceeded");
  WriteFailureFile(job, "Http_err_PROTOCOL");
  EXPECT_EQ(Read("failed"), "HttpRestartableDiskLimitExceededHttp_err_PROTOCOL");
  WriteLastFailureFile(job, "first");
  WriteLastFailureFile(job, "second");
  EXPECT_EQ(Read("lastFailure"), "second");
}

TEST_F(RetryRecord, WritesToAMissingFolderAreSwallowed) {
  FileLocation const gone(UTF8Ref(folder.PathOf("gone")));
  JobRetryState state(gone);
  EXPECT_NO_THROW(state.WriteRetryData());
  EXPECT_NO_THROW(WriteFailureFile(gone, "x"));
  EXPECT_NO_THROW(WriteLastFailureFile(gone, "x"));
  EXPECT_FALSE(PathExists(folder.PathOf("gone")));
}

struct Recorder {
  std::vector<std::string> lines;
  JobRetryPolicy Policy(std::uint32_t maximum, bool recovery, DownloadConfiguration const* configuration) {
    JobRetryPolicy policy;
    policy.maximumRetries = maximum;
    policy.directRecovery = recovery;
    policy.configuration = configuration;
    policy.debugOutput = [this](std::string const& line) { lines.push_back(line); };
    return policy;
  }
};

JobRetryState ReadState(FileLocation const& job) {
  JobRetryState state(job);
  state.ReadRetryData();
  return state;
}

DownloadConfiguration Direct() {
  DownloadConfiguration configuration;
  configuration.subnetAllowsDirect = true;
  configuration.downloadDirect = true;
  return configuration;
}

TEST_F(RetryRecord, ADirectDownloadAtTheLimitSwitchesToRecoveryOnce) {
  DownloadConfiguration const configuration = Direct();
  std::string const url = "http://origin.example.test/file.bin";
  ASSERT_TRUE(configuration.IsDownloadDirect(url));
  Recorder recorder;
  JobRetryPolicy const policy = recorder.Policy(6, true, &configuration);
  std::uint32_t const before = JobRetryState::NowInMinutes();
  for (std::uint32_t failure = 1; failure <= 6; ++failure) {
    HandleRetryFailure(job, policy, "Http_err_SOCKET_CONNECT", false, url);
    EXPECT_EQ(ReadState(job).retryCount, failure);
    EXPECT_EQ(ReadState(job).directRetries, 0u);
  }
  EXPECT_GE(ReadState(job).failureTime, before);
  EXPECT_LE(ReadState(job).failureTime, JobRetryState::NowInMinutes());
  HandleRetryFailure(job, policy, "Http_err_SOCKET_RECEIVE", false, url);
  EXPECT_EQ(ReadState(job).directRetries, 6u);
  EXPECT_EQ(ReadState(job).retryCount, 1u);
  EXPECT_EQ(Read("lastFailure"), "Http_err_SOCKET_RECEIVE");
  for (std::uint32_t failure = 2; failure <= 6; ++failure) HandleRetryFailure(job, policy, "again", false, url);
  EXPECT_EQ(ReadState(job).retryCount, 6u);
  EXPECT_FALSE(PathExists(folder.PathOf("actionjob/failed")));
  EXPECT_TRUE(recorder.lines.empty());
  HandleRetryFailure(job, policy, "HttpRestartableServerBusy", false, url);
  EXPECT_EQ(Read("failed"), "HttpRestartableServerBusy");
  EXPECT_EQ(recorder.lines, std::vector<std::string>{"Failing (action actionjob) after 6 retries."});
  // The failure for good leaves the record as it was.
  EXPECT_EQ(ReadState(job).retryCount, 6u);
  EXPECT_EQ(Read("lastFailure"), "again");
  HandleRetryFailure(job, policy, "Http_err_SOCKET_SEND", false, url);
  EXPECT_EQ(Read("failed"), "HttpRestartableServerBusyHttp_err_SOCKET_SEND");
}

struct LimitCase {
  char const* name;
  bool recovery;
  bool direct;
  std::uint32_t configurationDirectRetries;
};

void PrintTo(LimitCase const& c, std::ostream* out) { *out << c.name; }

class RetryLimit : public RetryRecord, public ::testing::WithParamInterface<LimitCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, RetryLimit,
                         ::testing::Values(LimitCase{"recovery_off", false, true, 0},
                                           LimitCase{"not_direct", true, false, 0},
                                           LimitCase{"configuration_spent_its_direct_retries", true, true, 3}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_P(RetryLimit, FailsTheJobWhenNoRecoveryApplies) {
  DownloadConfiguration configuration = Direct();
  configuration.downloadDirect = GetParam().direct;
  configuration.directRetries = GetParam().configurationDirectRetries;
  Recorder recorder;
  JobRetryPolicy const policy = recorder.Policy(3, GetParam().recovery, &configuration);
  Write("retry", Words(24, 3, 100, 0));
  HandleRetryFailure(job, policy, "Http_err_SOCKET_CONNECT", false, "http://origin.example.test/f");
  EXPECT_EQ(Read("failed"), "Http_err_SOCKET_CONNECT");
  EXPECT_EQ(recorder.lines, std::vector<std::string>{"Failing (action actionjob) after 3 retries."});
  EXPECT_EQ(Read("retry"), Words(24, 3, 100, 0));
}

TEST_F(RetryRecord, RecoveryIsOffUnlessThePolicySaysSo) {
  DownloadConfiguration const configuration = Direct();
  JobRetryPolicy policy;
  policy.maximumRetries = 2;
  policy.configuration = &configuration;
  Write("retry", Words(24, 2, 100, 0));
  HandleRetryFailure(job, policy, "Http_err_SOCKET_CONNECT", false, "http://origin.example.test/f");
  EXPECT_EQ(Read("failed"), "Http_err_SOCKET_CONNECT");
  EXPECT_EQ(Read("retry"), Words(24, 2, 100, 0));
}

TEST_F(RetryRecord, ABusyPeerKeepsTheCountButNotTheTime) {
  Recorder recorder;
  JobRetryPolicy const policy = recorder.Policy(432, false, nullptr);
  Write("retry", Words(24, 2, 100, 0));
  HandleRetryFailure(job, policy, "HttpRestartableServerBusy", true, "http://peer/f");
  JobRetryState const state = ReadState(job);
  EXPECT_EQ(state.retryCount, 2u);
  EXPECT_GE(state.failureTime, JobRetryState::NowInMinutes() - 1);
  EXPECT_EQ(Read("lastFailure"), "HttpRestartableServerBusy");
}

TEST_F(RetryRecord, AShortRecordCountsFromZero) {
  Recorder recorder;
  Write("retry", "0123456789");
  HandleRetryFailure(job, recorder.Policy(432, false, nullptr), "Http_err_SOCKET_CONNECT", false, "http://x/f");
  EXPECT_EQ(ReadState(job).retryCount, 1u);
  EXPECT_EQ(Read("retry").size(), 16u);
}

TEST_F(RetryRecord, AJobWithoutRetryStateRecordsNothing) {
  Recorder recorder;
  JobRetryPolicy policy = recorder.Policy(0, false, nullptr);
  policy.keepsRetryState = false;
  HandleRetryFailure(job, policy, "Http_err_SOCKET_CONNECT", false, "http://x/f");
  EXPECT_TRUE(std::filesystem::is_empty(folder.PathOf("actionjob")));
}

// A child records failures in a loop until it is killed: whenever that happens, the record is
// whole and holds a count the loop wrote.
TEST_F(RetryRecord, AKilledWriterLeavesAWholeRecord) {
  JobRetryPolicy policy;
  policy.maximumRetries = 0xffffffffu;
  for (int round = 0; round < 30; ++round) {
    Write("retry", Words(24, 1000, 0, 0));
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) HandleRetryFailure(job, policy, "Http_err_SOCKET_CONNECT", false, "http://x/f");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + 700 * round));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    std::string const record = Read("retry");
    ASSERT_EQ(record.size(), 16u) << "round " << round;
    JobRetryState const state = ReadState(job);
    EXPECT_EQ(state.recordSize, 24u);
    EXPECT_GE(state.retryCount, 1000u) << "round " << round;
    EXPECT_LT(state.retryCount, 1000u + 1000000u) << "round " << round;
  }
}

}  // namespace

}  // namespace job_retry_state_test
