// A job killed with SIGKILL at random moments and started again: every restart resumes from
// what the partial file proves, and no marker appears before the file is complete. The job runs
// in a child process: this same program, run with the variables below, runs JobKillChild.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/Client/Downloads/Jobs/JobSupport.h"

namespace job_kill_test {

namespace {

using job_support::Exists;
using job_support::ReadAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;

// Used by parent and child alike: the relay file, the mirror address and the job folder must agree
// on the id.
constexpr std::uint64_t kKillAction = 41;
// These three variables carry the job's parameters from StartChild to the child, which has no
// other input.
constexpr char kMirrorVariable[] = "ZLN_TEST_JOB_MIRROR";
constexpr char kFolderVariable[] = "ZLN_TEST_JOB_FOLDER";
constexpr char kSizeVariable[] = "ZLN_TEST_JOB_SIZE";

// A missing file counts as length 0, so before a partial file exists only a request from byte 0 is
// accepted.
std::uint64_t KillSizeOf(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

// The job of the child process; does nothing in an ordinary run.
TEST(JobKillChild, RunsOneJob) {
  char const* const mirror = ::getenv(kMirrorVariable);
  char const* const folder = ::getenv(kFolderVariable);
  char const* const size = ::getenv(kSizeVariable);
  // The test is part of the same program and is also picked up by an ordinary run, where it has to
  // skip.
  if (mirror == nullptr || folder == nullptr || size == nullptr) GTEST_SKIP() << "run by JobKill only";
  // Puts the data location at the parent of the job folder, so that the job works inside it.
  JobThread::SetDataLoc(FileLocation(UTF8Ref(std::string(folder) + "/..")));
  JobThread::SetDownloadInactivityTimeout(10);
  DownloadConfiguration configuration;
  configuration.SetMirrorUrl(mirror, kKillAction);
  DownloadList list;
  // The listed hash is not that of the content; the parent compares the digests itself at the end.
  list.AddOrdinal("http://origin.invalid/big", size, "sha256:00", "big", true, false);
  ThreadableRef const job(new JobThread(kKillAction, list, FileLocation(UTF8Ref(folder)), configuration, {}, true,
                                        false, 0, 0, false, nullptr));
  // Starts the job's thread and returns at once. The wait keeps the process alive until the job
  // ends or 60 seconds pass.
  job.GetThreadable()->Run();
  ASSERT_TRUE(job_support::WaitFinished(*job.GetThreadable(), 60));
}

pid_t StartChild(std::string const& mirror, std::string const& folder, std::uint64_t size) {
  return job_support::StartThisProgram("JobKillChild.RunsOneJob",
                                       {std::string(kMirrorVariable) + "=" + mirror,
                                        std::string(kFolderVariable) + "=" + folder,
                                        std::string(kSizeVariable) + "=" + std::to_string(size)});
}

// The start of "bytes=N-"; -1 for another text, -2 for none.
std::int64_t RangeStart(std::string const& range) {
  if (range.empty()) return -2;
  if (range.rfind("bytes=", 0) != 0 || range.back() != '-') return -1;
  // Cuts six characters in front and the dash behind: "bytes=20000-" has 12 characters, so 5 are
  // taken from position 6, giving "20000".
  std::string const digits = range.substr(6, range.size() - 7);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(digits);
}

class JobKill : public job_support::JobFolders {};

TEST_F(JobKill, RestartsAfterKillsResumeFromProvenBlocks) {
  // 64 MiB at 6 MiB a second take more than ten seconds, so a child killed within 900 ms cannot
  // fetch the file alone and progress has to add up over restarts.
  std::uint64_t const size = std::uint64_t(64) << 20;
  std::string const source = SourceBytes(size, 9);
  std::string const path = relay.Downloads().AddActionFile(kKillAction, "1", source);
  test_relay::DownloadFault throttled;
  throttled.bytesPerSecond = 6u << 20;
  relay.Downloads().SetFault(path, throttled);
  std::string const folder = Storage() + "/site/" + std::to_string(kKillAction);
  // The child reaches its data location through "folder/..", a path that resolves only when the
  // folder exists.
  std::filesystem::create_directories(folder);
  std::string const mirror = relay.HttpBase() + test_relay::RelayDownloads::kMirror;
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delay(150, 900);

  std::uint64_t proven = 0;  // the partial file's length when the last child died
  // The relay records requests across children; this is the index of the first one not yet
  // checked.
  std::size_t seen = 0;
  bool complete = false;
  int kills = 0;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(100);
  for (int round = 0; round < 40 && !complete && std::chrono::steady_clock::now() < deadline; ++round) {
    pid_t const child = StartChild(mirror, folder, size);
    ASSERT_GT(child, 0);
    int status = 0;
    // The first 30 rounds kill the child at a random moment; later rounds let it finish, so the
    // test can end even if the kills left much to fetch.
    if (round < 30) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
      ::kill(child, SIGKILL);
      // Once the child is reaped nothing writes to the folder any more, and the lengths read below
      // are final.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // A child that ended by itself before the signal is not counted as a kill.
      if (WIFSIGNALED(status)) ++kills;
    } else {
      // The last child runs the job to its end, within a minute.
      auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (::waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
    }
    std::vector<test_relay::RecordedRequest> const requests = relay.Downloads().Requests(path);
    for (std::size_t k = seen; k < requests.size(); ++k) {
      // A resume must start on a 10000 byte block boundary within what the previous child left:
      // with 34567 bytes on disk, 30000 passes while 34567 and 40000 do not.
      std::int64_t const start = RangeStart(requests[k].Header("range"));
      if (start == -2) continue;
      ASSERT_GE(start, 0) << requests[k].Header("range");
      EXPECT_EQ(start % 10000, 0) << start;
      EXPECT_LE(std::uint64_t(start), proven) << "round " << round;
    }
    seen = requests.size();
    // Updated only after the requests were checked, because this child's requests must be held
    // against the length it found at its start.
    proven = KillSizeOf(folder + "/1_tmp");
    if (Exists(folder + "/0")) {
      ASSERT_EQ(KillSizeOf(folder + "/1"), size) << "a marker beside an incomplete file";
      complete = true;
    }
    // A kill must not leave a half written retry file, which would show as another length.
    if (Exists(folder + "/retry")) EXPECT_EQ(KillSizeOf(folder + "/retry"), 16u);
  }
  ASSERT_TRUE(complete) << "the job did not finish";
  // Guards the test itself: with few kills landing, a completed job would prove little about
  // resuming.
  EXPECT_GE(kills, 10) << "too few kills landed before the job completed";
  EXPECT_EQ(ReadAll(folder + "/0"), "A");
  EXPECT_EQ(Sha256Hex(ReadAll(folder + "/1")), Sha256Hex(source));
}

}  // namespace

}  // namespace job_kill_test
