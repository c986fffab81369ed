/*
 * Checks how a download manager derives a job's status from marker files in the job's folder, and
 * how it starts, limits, collects, cancels and resets jobs. Job folders lie at site/id under the
 * storage path, so a test sets that path before it asks for a status or starts a job. Tests
 * without running jobs write the folders by hand and build their own manager; tests with running
 * jobs share a manager in the fixture and a throttled relay that keeps the jobs alive. Jobs end on
 * their own threads, so a test waits for the thread before it looks at what the job left.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/Client/Downloads/Jobs/JobSupport.h"

namespace download_manager_test {

namespace {

using job_support::Exists;
using job_support::WriteAll;
using transfer_support::SourceBytes;
using Status = DownloadManager::Status;

class ManagerFolders : public job_support::JobFolders {};

// Folders the test writes, against the status the manager reads from them.
struct StatusCase {
  // Becomes part of the test's name through the generator at the end of the suite, so it must be
  // unique and hold only letters, digits and underscores.
  char const* name;
  // Names the folder under "site" and is the id asked for. Zero is refused as an id: its case has
  // a good marker and still expects JobFailed.
  std::uint64_t actionId;
  // Files of the job folder "site/{id}" with their bytes and age in seconds (negative: older).
  std::vector<std::tuple<std::string, std::string, int>> files;
  Status status;
};

// Without this, gtest would print the raw bytes of the struct when a case fails.
void PrintTo(StatusCase const& c, std::ostream* out) { *out << c.name; }

class ManagerStatus : public job_support::JobFolders, public ::testing::WithParamInterface<StatusCase> {};

// No job runs here, so the status can come only from what lies in the folder. With an empty file
// list the loop writes nothing and the folder never exists.
TEST_P(ManagerStatus, IsReadFromTheJobFolder) {
  std::string const folder = Storage() + "/site/" + std::to_string(GetParam().actionId);
  for (auto const& [name, bytes, age] : GetParam().files) {
    WriteAll(folder + "/" + name, bytes);
    // The order of the modification times is what decides between "0" and "failed". Files written
    // back to back could have nearly equal times, so the ages are set explicitly.
    job_support::Age(folder + "/" + name, age);
  }
  DownloadManager manager;
  manager.SetStoragePath(Location(Storage()));
  std::uint32_t wait = 99, direct = 99;
  EXPECT_EQ(manager.DownloadStatus(GetParam().actionId, "site", wait, direct, false), GetParam().status);
}

// The newer marker wins: "0" at -10 with "failed" at -5 gives JobFailed, and the swapped ages give
// JobReady. A marker of "AA" is not the complete marker "A" and leaves the job open. The disk
// texts count only at the start of "failed": trailing words do no harm, but a leading "x" turns
// the status into a plain JobFailed.
INSTANTIATE_TEST_SUITE_P(
    Folders, ManagerStatus,
    ::testing::Values(
        StatusCase{"complete", 12, {{"0", "A", -10}}, Status::JobReady},
        StatusCase{"failed_after_complete", 12, {{"0", "A", -10}, {"failed", "Http_err_HTTP_404", -5}}, Status::JobFailed},
        StatusCase{"complete_after_failed", 12, {{"failed", "Http_err_HTTP_404", -10}, {"0", "A", -5}}, Status::JobReady},
        StatusCase{"two_byte_marker", 12, {{"0", "AA", -10}}, Status::JobOpen},
        StatusCase{"disk_limit", 12, {{"failed", "HttpRestartableDiskLimitExceeded and more", -1}},
                   Status::JobDiskLimited},
        StatusCase{"disk_free", 12, {{"failed", "HttpRestartableDiskFreeExceeded", -1}}, Status::JobDiskFreeLimited},
        StatusCase{"disk_limit_not_first", 12, {{"failed", "xHttpRestartableDiskLimitExceeded", -1}}, Status::JobFailed},
        StatusCase{"no_folder", 12, {}, Status::JobOpen},
        StatusCase{"action_zero", 0, {{"0", "A", -10}}, Status::JobFailed}),
    [](auto const& info) { return std::string(info.param.name); });

// A regular file in the place of the parent folder makes creating the storage fail whatever rights
// the test runs with.
TEST_F(ManagerFolders, StorageThatCannotBeCreatedMakesEveryStatusAConfigurationError) {
  WriteAll(m_root + "/blocked", "a file where the storage folder's parent should be");
  DownloadManager manager;
  manager.SetStoragePath(Location(m_root + "/blocked/__Download"));
  std::uint32_t wait = 0, direct = 0;
  // Zero is among the ids to show that the storage error comes before the check of the id, which
  // would give JobFailed.
  for (std::uint64_t id : {0u, 1u, 12u}) {
    EXPECT_EQ(manager.DownloadStatus(id, "", wait, direct, false), Status::ConfigurationError) << id;
  }
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", "1", "sha256:00", "a", true, false);
  EXPECT_EQ(manager.ProcessJobRequest(5, "", list, DownloadConfiguration(), {}, true, false, 0, 0, false),
            Status::ConfigurationError);
  EXPECT_FALSE(manager.ExistsActiveJob());
  // The error is not sticky: the same manager works once it gets a path that can be created.
  manager.SetStoragePath(Location(Storage()));
  EXPECT_EQ(manager.DownloadStatus(12, "", wait, direct, false), Status::JobOpen);
}

// Jobs kept running by a slow mirror until the test cancels them.
class ManagerSlots : public job_support::JobFolders {
 protected:
  // The base must run first, since it makes the data location. With a single slot, one large job
  // is enough to reach the limit.
  void SetUp() override {
    job_support::JobFolders::SetUp();
    manager.SetStoragePath(Location(Storage()));
    manager.SetMaxJobs(1);
  }
  // Jobs are cancelled and collected before the base takes away the sinks and the settings store
  // they run with.
  void TearDown() override {
    job_support::ResetAndCollect(manager);
    job_support::JobFolders::TearDown();
  }
  // At 20 bytes a second even 100 bytes take about five seconds and 600000 take over eight hours,
  // so a job started with such a list is still running when the assertions look at it.
  DownloadList SlowList(std::uint64_t actionId, std::size_t size) {
    std::string const path = relay.Downloads().AddActionFile(actionId, "1", SourceBytes(size, unsigned(actionId)));
    test_relay::DownloadFault slow;
    slow.bytesPerSecond = 20;
    relay.Downloads().SetFault(path, slow);
    DownloadList list;
    list.AddOrdinal("http://origin.invalid/a", std::to_string(size), "sha256:00", "a", true, false);
    return list;
  }
  // Returns as soon as the manager has answered, without waiting for the job. The id must be the
  // one given to SlowList, because the relay holds the file under that action.
  Status Start(std::uint64_t actionId, DownloadList const& list, std::string const& site = "site") {
    return manager.ProcessJobRequest(actionId, site, list, Mirror(actionId), {}, true, false, 0, 0, false);
  }

  DownloadManager manager;
};

// The fixture sets the thin pipe threshold to 500000 bytes: a list of 100 bytes may use one slot
// beyond the maximum of one, a list of 600000 may not.
TEST_F(ManagerSlots, ASingleSmallFileTakesTheExtraSlotOnce) {
  ASSERT_EQ(Start(1, SlowList(1, 600000)), Status::JobInProgress);
  EXPECT_FALSE(manager.JobOpen());
  DownloadList const small = SlowList(2, 100);
  DownloadList const secondSmall = SlowList(3, 100);
  DownloadList const large = SlowList(4, 600000);
  EXPECT_TRUE(manager.ReadyForJobRequest(small));
  EXPECT_FALSE(manager.ReadyForJobRequest(large));
  std::uint32_t wait = 0, direct = 0;
  // For an action without a folder the answer depends on the slots: JobOpen while the extra slot
  // is free, Busy below once jobs 1 and 2 hold both.
  EXPECT_EQ(manager.DownloadStatus(9, "site", wait, direct, false), Status::JobOpen);
  ASSERT_EQ(Start(2, small), Status::JobInProgress);
  EXPECT_EQ(manager.DownloadStatus(1, "site", wait, direct, false), Status::JobInProgress);
  EXPECT_EQ(manager.DownloadStatus(2, "site", wait, direct, false), Status::JobInProgress);
  EXPECT_EQ(manager.DownloadStatus(9, "site", wait, direct, false), Status::Busy);
  // A true answer here is no promise of a slot. It still holds for a small list when the extra
  // slot is taken, and the request itself then returns Busy.
  EXPECT_TRUE(manager.ReadyForJobRequest(secondSmall));
  EXPECT_EQ(Start(3, secondSmall), Status::Busy);
  EXPECT_EQ(Start(4, large), Status::Busy);
  // A refused request must leave no folder behind.
  EXPECT_FALSE(Exists(Storage() + "/site/3"));
  EXPECT_TRUE(manager.ExistsActiveJob());
}

TEST_F(ManagerSlots, DoWorkCollectsOneFinishedJobPerCall) {
  manager.SetMaxJobs(2);
  DownloadList empty;
  ASSERT_EQ(Start(1, empty), Status::JobInProgress);
  ASSERT_EQ(Start(2, empty), Status::JobInProgress);
  // Both jobs have ended before the first DoWork, so collecting one per call is the manager's rule
  // and not an accident of timing.
  ASSERT_TRUE(job_support::WaitFinished(*manager.RunningJob(1)));
  ASSERT_TRUE(job_support::WaitFinished(*manager.RunningJob(2)));
  // Starts at 99 to show that DoWork writes the id each time, with zero when there was nothing to
  // collect.
  std::uint64_t id = 99;
  manager.DoWork(id);
  EXPECT_EQ(id, 1u);
  manager.DoWork(id);
  EXPECT_EQ(id, 2u);
  manager.DoWork(id);
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(manager.ExistsActiveJob());
}

TEST_F(ManagerSlots, CancelOfARunningJobLetsItRemoveItsFolder) {
  ASSERT_EQ(Start(1, SlowList(1, 600000)), Status::JobInProgress);
  JobThread* const job = manager.RunningJob(1);
  ASSERT_NE(job, nullptr);
  manager.Cancel(1, "site");
  // The folder is removed on the job's own thread, so it can be checked only after that thread has
  // ended.
  ASSERT_TRUE(job_support::WaitFinished(*job));
  EXPECT_FALSE(Exists(Storage() + "/site/1"));
}

// The folder named by the cancel, or found under another site, or none at all.
struct CancelCase {
  char const* name;
  std::vector<std::string> folders;
  std::string site;
  std::vector<std::string> removed;
  std::vector<std::string> kept;
};

void PrintTo(CancelCase const& c, std::ostream* out) { *out << c.name; }

class ManagerCancel : public job_support::JobFolders, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(ManagerCancel, FindsTheFolderOfTheAction) {
  for (std::string const& folder : GetParam().folders) WriteAll(Storage() + "/" + folder + "/1", "x");
  DownloadManager manager;
  manager.SetStoragePath(Location(Storage()));
  // Action 7 has no running job, so the cancel itself has to find and remove the folder.
  manager.Cancel(7, GetParam().site);
  for (std::string const& folder : GetParam().removed) EXPECT_FALSE(Exists(Storage() + "/" + folder)) << folder;
  for (std::string const& folder : GetParam().kept) EXPECT_TRUE(Exists(Storage() + "/" + folder + "/1")) << folder;
}

// With a/7 and b/7 both present, naming "b" removes only b/7. Naming "c", which has no such
// folder, falls back to the site that holds action 7. Folders of other ids stay.
INSTANTIATE_TEST_SUITE_P(
    Folders, ManagerCancel,
    ::testing::Values(CancelCase{"named", {"a/7", "b/7"}, "b", {"b/7"}, {"a/7"}},
                      CancelCase{"other_site", {"a/8", "b/7"}, "c", {"b/7"}, {"a/8"}},
                      CancelCase{"none", {"a/8", "b/9"}, "c", {}, {"a/8", "b/9"}}),
    [](auto const& info) { return std::string(info.param.name); });

// The data location is "data" under the root, so "outside" is its sibling. The call returns
// without an error and leaves it alone.
TEST_F(ManagerFolders, DeleteWithinDataLocDeletesNothingOutside) {
  WriteAll(m_root + "/outside/keep", "x");
  DownloadManager::DeleteWithinDataLoc(Location(m_root + "/outside"));
  EXPECT_TRUE(Exists(m_root + "/outside/keep"));
  WriteAll(Data() + "/inside/drop", "x");
  DownloadManager::DeleteWithinDataLoc(Location(Data() + "/inside"));
  EXPECT_FALSE(Exists(Data() + "/inside"));
}

// A cancelled job clears its own folder while the manager, resetting, deletes it too: whichever
// removes what first, the manager's deletion does not fail.
TEST_F(ManagerFolders, DeleteWithinDataLocRacesAJobClearingItsFolder) {
  std::string const folder = Data() + "/site/4711";
  int failures = 0;
  for (int round = 0; round < 150; ++round) {
    // Spreads 40 files over four subfolders, ten in each (f5 goes to part1), so that both
    // deletions have a tree to walk and can meet inside it.
    for (int i = 0; i < 40; ++i) WriteAll(folder + "/part" + std::to_string(i % 4) + "/f" + std::to_string(i), "x");
    std::thread job([&] {
      // The overload with an error code is needed: an exception leaving the thread's function
      // would end the whole program.
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    // The exception is caught here so that join is still reached; destroying a thread that was not
    // joined ends the program.
    try {
      DownloadManager::DeleteWithinDataLoc(Location(folder));
    } catch (std::exception const& error) {
      ++failures;
      ADD_FAILURE() << "round " << round << ": " << error.what();
    }
    // Must come before the next round, or the old thread could delete the files just written for
    // it.
    job.join();
  }
  EXPECT_EQ(failures, 0);
  EXPECT_FALSE(Exists(folder));
}

TEST_F(ManagerSlots, ResetSparesTheFoldersOfRunningJobsAndDeletesTheRest) {
  ASSERT_EQ(Start(1, SlowList(1, 600000)), Status::JobInProgress);
  JobThread* job = manager.RunningJob(1);
  ASSERT_NE(job, nullptr);
  // Reset drops the job from the manager while its thread may still be running; this reference
  // keeps the object alive for the wait below.
  ThreadableRef const keep(job);
  // One leftover of each kind: another action's folder, another site, and loose files at both
  // levels.
  WriteAll(Storage() + "/site/2/1", "x");
  WriteAll(Storage() + "/other/3/1", "x");
  WriteAll(Storage() + "/loose", "x");
  WriteAll(Storage() + "/site/loose", "x");
  // The running job has not written its file yet when the walk runs, or it is removed with its
  // folder as it ends: either way only its own folder is spared by the walk.
  manager.Reset();
  EXPECT_FALSE(manager.ExistsActiveJob());
  EXPECT_FALSE(Exists(Storage() + "/site/2"));
  EXPECT_FALSE(Exists(Storage() + "/other"));
  EXPECT_FALSE(Exists(Storage() + "/loose"));
  EXPECT_FALSE(Exists(Storage() + "/site/loose"));
  EXPECT_TRUE(Exists(Storage()));
  ASSERT_TRUE(job_support::WaitFinished(*job));
  // The cancelled job removed its own folder as it ended.
  EXPECT_FALSE(Exists(Storage() + "/site/1"));
}

TEST_F(ManagerFolders, ClearFailureKeepsTheRetryState) {
  std::string const folder = Storage() + "/site/4";
  WriteAll(folder + "/failed", "Http_err_HTTP_404");
  // Sixteen bytes is the length a job's retry file has; only its survival is checked here.
  WriteAll(folder + "/retry", std::string(16, '\0'));
  DownloadManager manager;
  manager.SetStoragePath(Location(Storage()));
  manager.ClearFailure(4, "site");
  EXPECT_FALSE(Exists(folder + "/failed"));
  EXPECT_TRUE(Exists(folder + "/retry"));
  // Action 5 has no folder. The call must simply return, since an exception would fail the test.
  manager.ClearFailure(5, "site");
}

}  // namespace

}  // namespace download_manager_test
