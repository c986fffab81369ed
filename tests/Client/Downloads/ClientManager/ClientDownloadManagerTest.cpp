/*
 * Runs the download manager through the life of a job: a request, the transfer from a test relay,
 * the proof of the hashes and the hand-over of the files. ProcessJobRequest fills the job folder
 * from the caches and starts a job for what is left; ClientDownloadStatus then proves the files
 * and gives them their target names, and MoveFiles delivers them and removes the job folder.
 * DoClientWork does the periodic work, driven here by a settable clock. Other tests cover progress
 * records, cancelling by route and file names that must be refused. Several of them set
 * process-wide flags, which they have to reset themselves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Core/Threadable.h"
#include "Network/Sockets/HttpHandlerBase.h"
#include "tests/Client/Downloads/ClientManager/ClientManagerSupport.h"

namespace client_download_manager_test {

namespace {

using client_manager_support::kDay;
using client_manager_support::ModifiedSeconds;
using client_manager_support::NowSeconds;
using job_support::Exists;
using job_support::ReadAll;
using job_support::WriteAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;
using Status = DownloadManager::Status;

constexpr std::uint64_t kAction = 31;

// An action with two ordinal downloads, first.pkg and second.pkg, and their bytes.
class ManagerRoad : public client_manager_support::ClientManagerFolders {
 protected:
  void SetUp() override {
    client_manager_support::ClientManagerFolders::SetUp();
    // The action counts as active from the start, because DoClientWork drops the progress records
    // of inactive actions.
    activity.active.insert(kAction);
    list.AddOrdinal("http://origin.invalid/first.pkg", std::to_string(first.size()),
                    "sha256:" + Sha256Hex(first), "first.pkg", true, false);
    list.AddOrdinal("http://origin.invalid/second.pkg", std::to_string(second.size()),
                    "sha256:" + Sha256Hex(second), "second.pkg", true, false);
    list.complete = true;
  }
  Status Request() {
    return manager.ProcessJobRequest(kAction, "site", list, jobList, Mirror(kAction), true, false, 0, 0, 0,
                                     {});
  }
  // Asks for the proof of the downloaded files, not merely for a state: the call can rename,
  // delete or copy files of the job folder. The wait and direct outputs are of no interest to
  // these tests.
  Status Ready(DownloadHashMismatchErrorInfo& mismatch) {
    std::uint32_t wait = 0, direct = 0;
    return manager.ClientDownloadStatus(kAction, "site", list, wait, mismatch, false, 0, direct);
  }
  // The job of the action with its second file served as these bytes, fetched and then proved,
  // with failed downloads kept for troubleshooting: the proof's status.
  Status ProveWithSecondServed(std::string const& served, DownloadHashMismatchErrorInfo& mismatch) {
    Setting("_ZLNClient_Download_DebugFailedDownloads", "1");
    relay.Downloads().AddActionFile(kAction, "1", first);
    relay.Downloads().AddActionFile(kAction, "2", served);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_EQ(Request(), Status::JobInProgress);
    FinishJob(kAction);
    return Ready(mismatch);
  }
  // The requests that reached the mirror for the action's ordinal.
  std::size_t MirrorRequests(std::string const& ordinal) const {
    std::size_t count = 0;
    for (test_relay::RecordedRequest const& request : relay.Requests())
      if (request.target.find("/" + std::to_string(kAction) + "/" + ordinal) != std::string::npos) ++count;
    return count;
  }
  // The path a file of these bytes has in the download cache: the sha256 prefix and the hash in
  // lower case.
  std::string Cached(std::string const& bytes) const {
    return DownloadCache() + "/sha256_" + Sha256Hex(bytes);
  }

  // Lengths and contents differ, so a mix-up of the two files shows both in the byte counts and in
  // the hashes.
  std::string const first = SourceBytes(70000, 11);
  std::string const second = SourceBytes(50000, 12);
  DownloadList list;
  DownloadList jobList;
};

// Files already in the job folder are hashed during the request. As both are right there is
// nothing to transfer, no job is made, and the estimate answers zeros with an invalid total.
TEST_F(ManagerRoad, EverythingPresentAndRightIsReadyWithoutAJob) {
  WriteAll(JobFolder(kAction) + "/1", first);
  WriteAll(JobFolder(kAction) + "/2", second);
  EXPECT_EQ(Request(), Status::JobReady);
  EXPECT_FALSE(manager.ExistsActiveJob());
  ClientDownloadManager::TransferProgress const progress = manager.GetTransferProgressEstimate(kAction);
  EXPECT_EQ(progress.totalBytes, 0u) << "no progress record";
  EXPECT_FALSE(progress.totalIsValid);
  ASSERT_EQ(jobList.GetCount(), 2u);
  // The job list is filled although no job was started, with the files that were present marked as
  // cached.
  EXPECT_TRUE(jobList.GetDownloadFileInfo(0).Cached());
  EXPECT_TRUE(jobList.complete);
}

TEST_F(ManagerRoad, ServesACachedFileAndFetchesTheRestThenHandsBothOver) {
  WriteAll(Cached(first), first);
  job_support::Age(Cached(first), -3 * int(kDay));
  relay.Downloads().AddActionFile(kAction, "2", second);
  ASSERT_EQ(Request(), Status::JobInProgress);
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/1"), first) << "the cached copy is in the job folder";
  EXPECT_GE(ModifiedSeconds(Cached(first)), NowSeconds() - 5) << "its cache time is now";
  ASSERT_EQ(jobList.GetCount(), 2u);
  EXPECT_TRUE(jobList.GetDownloadFileInfo(0).Cached());
  EXPECT_FALSE(jobList.GetDownloadFileInfo(1).Cached());
  ClientDownloadManager::TransferProgress progress = manager.GetTransferProgressEstimate(kAction);
  // A file served from the cache counts as done at once: 70,000 of 120,000 bytes before the
  // transfer has brought anything.
  EXPECT_EQ(progress.doneBytes, first.size());
  EXPECT_EQ(progress.totalBytes, first.size() + second.size());
  EXPECT_TRUE(progress.totalIsValid);
  FinishJob(kAction);
  EXPECT_EQ(MirrorRequests("1"), 0u) << "the cached file is not requested";
  EXPECT_GE(MirrorRequests("2"), 1u);
  progress = manager.GetTransferProgressEstimate(kAction);
  EXPECT_EQ(progress.doneBytes, first.size() + second.size());

  DownloadHashMismatchErrorInfo mismatch;
  // The transfer has left the work files "1" and "2" in the job folder. This call proves their
  // hashes, after which they are found under their target names in "named".
  EXPECT_EQ(Ready(mismatch), Status::JobReady);
  EXPECT_TRUE(mismatch.Empty());
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/named/first.pkg"), first);
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/named/second.pkg"), second);
  std::string const action = m_root + "/action";
  // The hand-over ends the job: the files are in the action's folder and the whole job folder is
  // gone.
  ASSERT_TRUE(manager.MoveFiles(kAction, "site", Location(action)));
  EXPECT_EQ(ReadAll(action + "/first.pkg"), first);
  EXPECT_EQ(ReadAll(action + "/second.pkg"), second);
  EXPECT_FALSE(Exists(JobFolder(kAction)));
}

TEST_F(ManagerRoad, ACachedCopyWithTheWrongHashIsDeletedAndFetched) {
  // The name promises the hash of the first file but the bytes do not hold it, so the copy has to
  // be hashed before it is used.
  WriteAll(Cached(first), first + "tampered");
  relay.Downloads().AddActionFile(kAction, "1", first);
  relay.Downloads().AddActionFile(kAction, "2", second);
  ASSERT_EQ(Request(), Status::JobInProgress);
  EXPECT_FALSE(Exists(Cached(first)));
  EXPECT_FALSE(jobList.GetDownloadFileInfo(0).Cached());
  // The rejected copy must not count as progress; otherwise the estimate would start at 70,000
  // bytes.
  EXPECT_EQ(manager.GetTransferProgressEstimate(kAction).doneBytes, 0u);
  FinishJob(kAction);
  EXPECT_GE(MirrorRequests("1"), 1u);
  DownloadHashMismatchErrorInfo mismatch;
  EXPECT_EQ(Ready(mismatch), Status::JobReady);
}

TEST_F(ManagerRoad, ASecondFileWithOneByteChangedFailsTheJobWithItsHash) {
  std::string changed = second;
  // One bit is flipped and the length stays at 50,000, so a size check would pass and only the
  // hash tells the difference.
  changed[100] = char(changed[100] ^ 1);
  DownloadHashMismatchErrorInfo mismatch;
  EXPECT_EQ(ProveWithSecondServed(changed, mismatch), Status::JobHashMismatch);
  EXPECT_EQ(mismatch.CalculatedHashes(), Sha256Hex(changed));
  // The number is the ordinal of the failed download, counted from 1.
  EXPECT_EQ(mismatch.DownloadNumbers(), "2");
  EXPECT_FALSE(Exists(JobFolder(kAction)));
  std::string const debug = Storage() + "/__DebugDownload/site/" + std::to_string(kAction);
  EXPECT_EQ(ReadAll(debug + "/2"), changed) << "the failed job's copy for troubleshooting";
  std::string const action = m_root + "/action";
  // With the job folder already gone the move still succeeds: it makes the action's folder and
  // puts nothing in it.
  EXPECT_TRUE(manager.MoveFiles(kAction, "site", Location(action)));
  EXPECT_TRUE(std::filesystem::is_empty(action));
}

// The agent's download folder lies in the global folder: the copy of a failed job goes beside its
// job folders, where start-up removes it unless failed downloads are kept.
TEST_F(ManagerRoad, AFailedJobsCopyLiesInTheDownloadFolderOfTheJobs) {
  std::string const downloads = Data() + "/__Global/__Download";
  // Set before the request, so the whole job runs in the new place. The paths below are therefore
  // built from this folder.
  manager.SetStoragePath(Location(downloads));
  std::string changed = second;
  changed[7] = char(changed[7] ^ 1);
  DownloadHashMismatchErrorInfo mismatch;
  EXPECT_EQ(ProveWithSecondServed(changed, mismatch), Status::JobHashMismatch);
  EXPECT_FALSE(Exists(downloads + "/site/" + std::to_string(kAction)));
  EXPECT_EQ(ReadAll(downloads + "/__DebugDownload/site/" + std::to_string(kAction) + "/2"), changed);
  EXPECT_FALSE(Exists(Data() + "/__Download/__DebugDownload"));
}

TEST_F(ManagerRoad, AStopDuringTheProofLeavesAGoodJobAsItWas) {
  relay.Downloads().AddActionFile(kAction, "1", first);
  relay.Downloads().AddActionFile(kAction, "2", second);
  ASSERT_EQ(Request(), Status::JobInProgress);
  FinishJob(kAction);
  DownloadHashMismatchErrorInfo mismatch;
  // The flag is shared by the whole process. It is set only around the one call and cleared before
  // the checks, so that the second proof and later tests can run.
  ThreadKiller::m_kill = true;
  Status const stopped = Ready(mismatch);
  ThreadKiller::m_kill = false;
  // A stopped check says nothing about the files. Were it reported as a mismatch, the good job
  // would be deleted and fetched again.
  EXPECT_EQ(stopped, Status::Busy);
  EXPECT_TRUE(mismatch.Empty()) << "no mismatch is recorded for a check cut short";
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/2"), second);
  EXPECT_EQ(Ready(mismatch), Status::JobReady);
}

TEST_F(ManagerRoad, AReadyJobWhoseListIsNotCompleteIsStillOpen) {
  WriteAll(JobFolder(kAction) + "/0", "A");
  list.complete = false;
  DownloadHashMismatchErrorInfo mismatch;
  EXPECT_EQ(Ready(mismatch), Status::JobOpen);
}

TEST_F(ManagerRoad, AHashlessOrdinalFileInTheJobFolderIsStillNeeded) {
  DownloadList hashless;
  hashless.AddOrdinal("http://origin.invalid/x", "3", "", "x.pkg", true, false);
  hashless.complete = true;
  WriteAll(JobFolder(kAction) + "/0", "A");
  // The file is there with the stated length of 3 bytes. Without a hash nothing can prove its
  // content, so presence and size are not enough to make the job ready.
  WriteAll(JobFolder(kAction) + "/1", "xyz");
  DownloadHashMismatchErrorInfo mismatch;
  std::uint32_t wait = 0, direct = 0;
  EXPECT_EQ(manager.ClientDownloadStatus(kAction, "site", hashless, wait, mismatch, false, 0, direct),
            Status::JobOpen);
}

// Entries of the two kinds are mixed on purpose. The hash-addressed ones come out backwards, "b"
// before "a", then the ordinals forwards. "c" has the flag after its name set to false and is left
// out, so five entries give four items.
TEST_F(ManagerRoad, ItemsListHashAddressedFilesFirstInReverseThenOrdinalsInOrder) {
  DownloadList mixed;
  mixed.AddOrdinal("http://o/1", "10", "sha256:11", "one", true, false);
  mixed.AddHashItem("http://o/a", "20", "sha256:aa", "a", true, false);
  mixed.AddOrdinal("http://o/2", "", "sha1:22", "two", true, false);
  mixed.AddHashItem("http://o/b", "40", "sha1:bb", "b", true, false);
  mixed.AddHashItem("http://o/c", "50", "sha1:cc", "c", false, false);
  std::vector<RelevantDownloadItem> items;
  std::string const job = JobFolder(kAction);
  manager.BuildNeedToDownloadFiles(Location(job), Location(job + "/named"), mixed, items, 0);
  std::vector<std::string> names;
  for (RelevantDownloadItem const& item : items) names.push_back(item.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "one", "two"}));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].url, "http://o/b");
  EXPECT_EQ(items[0].hash, "bb");
  // The text "sha1:bb" is split at the colon: the value goes into hash and the algorithm into
  // hash2.
  EXPECT_EQ(items[0].hash2, "sha1");
  EXPECT_EQ(items[0].size, 40u);
  EXPECT_FALSE(items[0].byAction);
  EXPECT_EQ(items[0].count, 0u);
  EXPECT_TRUE(items[3].byAction);
  // The count is the position among the ordinal entries alone: "two" is the third entry of the
  // list but the second ordinal. Hash-addressed items have 0.
  EXPECT_EQ(items[3].count, 2u);
  EXPECT_EQ(items[2].hash, "11");
  EXPECT_EQ(items[2].hash2, "sha256");
}

// In these cases the answer is the larger of the given estimate and the sum of the sizes not yet
// cached: 5 gives way to 70,000 + 50,000 = 120,000, while 2^30 stands. With the first file cached
// the sum falls to 50,000.
TEST_F(ManagerRoad, TheActualSizeLeavesOutCachedFilesAndKnowsWhenItCannotTell) {
  constexpr std::uint64_t kUnknown = ~std::uint64_t(0);
  EXPECT_EQ(manager.GetActualDownloadSize(list, kUnknown), kUnknown);
  EXPECT_EQ(manager.GetActualDownloadSize(list, 5), first.size() + second.size());
  EXPECT_EQ(manager.GetActualDownloadSize(list, 1u << 30), 1u << 30);
  WriteAll(Cached(first), first);
  EXPECT_EQ(manager.GetActualDownloadSize(list, 5), second.size());
  // One uncached entry without a size makes the sum meaningless, so the answer becomes unknown
  // instead of a figure that is too low.
  list.AddOrdinal("http://o/x", "", "sha256:ee", "x", true, false);
  EXPECT_EQ(manager.GetActualDownloadSize(list, 5), kUnknown);
}

TEST_F(ManagerRoad, MoveFilesTakesRegularFilesOnly) {
  // An empty site name is refused with false before anything is moved.
  EXPECT_FALSE(manager.MoveFiles(kAction, "", Location(m_root + "/action")));
  std::string const named = JobFolder(kAction) + "/named";
  WriteAll(named + "/file", "bytes");
  WriteAll(m_root + "/outside", "not the action's");
  // The link leads to a file outside the job folder. Following it would hand over, or take away, a
  // file that does not belong to the action.
  std::filesystem::create_symlink(m_root + "/outside", named + "/link");
  std::filesystem::create_directories(named + "/folder");
  std::string const action = m_root + "/action";
  ASSERT_TRUE(manager.MoveFiles(kAction, "site", Location(action)));
  EXPECT_EQ(ReadAll(action + "/file"), "bytes");
  // symlink_status looks at the link itself, so a link that was moved would be noticed even if its
  // target did not exist.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(action + "/link")));
  EXPECT_FALSE(Exists(action + "/folder"));
  EXPECT_EQ(ReadAll(m_root + "/outside"), "not the action's");
  EXPECT_FALSE(Exists(JobFolder(kAction)));
}

TEST_F(ManagerRoad, ProgressRecordsFollowTheJobsAndTheActiveActions) {
  relay.Downloads().AddActionFile(kAction, "1", first);
  relay.Downloads().AddActionFile(kAction, "2", second);
  ASSERT_EQ(Request(), Status::JobInProgress);
  // The pending bytes belong to the transfer still under way. They do not add to the final figure,
  // which is 120,000 and not 120,077.
  manager.SetPendingProgress(kAction, 77);
  manager.SetPendingProgress(kAction + 1, 5);
  manager.AddToTransferProgress(kAction + 1, 5);
  EXPECT_EQ(manager.GetTransferProgressEstimate(kAction + 1).doneBytes, 0u) << "no record, nothing recorded";
  FinishJob(kAction);
  EXPECT_EQ(manager.GetTransferProgressEstimate(kAction).doneBytes, first.size() + second.size());
  activity.active.clear();
  // Both outputs start with values the call should not return, so the checks show that
  // DoClientWork sets them itself.
  std::uint64_t finished = 99;
  bool collected = true;
  manager.DoClientWork(finished, collected);
  EXPECT_FALSE(collected);
  EXPECT_EQ(finished, 0u);
  EXPECT_EQ(manager.GetTransferProgressEstimate(kAction).totalBytes, 0u)
      << "an inactive action's record goes";
}

// A second thread reads the estimate without pause while records come into being, grow and
// disappear. The bound on the bytes done holds at each read, also when no record exists and the
// answer is 0.
TEST_F(ManagerRoad, TheProgressOfARunningJobIsReadSafelyFromAnotherThread) {
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", first);
  relay.Downloads().AddActionFile(kAction, "2", second);
  test_relay::DownloadFault slow;
  // At 200,000 bytes a second the 70,000 bytes of the first file take about a third of a second,
  // which leaves time for reads during the transfer.
  slow.bytesPerSecond = 200000;
  relay.Downloads().SetFault(path, slow);
  std::atomic<bool> done{false};
  std::atomic<std::uint64_t> reads{0};
  std::thread reader([&] {
    while (!done.load()) {
      ClientDownloadManager::TransferProgress const progress = manager.GetTransferProgressEstimate(kAction);
      EXPECT_LE(progress.doneBytes, first.size() + second.size());
      ++reads;
    }
  });
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(Request(), Status::JobInProgress);
    FinishJob(kAction);
    // Cancel also has to discard the fetched files: with both still in the job folder the next
    // request would answer JobReady and start no transfer.
    manager.Cancel(kAction, "site");
  }
  // The reader loops until it sees this flag, so it is set before the join; the other way round
  // the join would never return.
  done = true;
  reader.join();
  EXPECT_GT(reads.load(), 0u);
}

TEST_F(ManagerRoad, CachesAreCleanedOnceAnHourAndAgainWhenTheClockGoesBack) {
  Setting("_ZLNClient_Download_DownloadsCacheLimitMB", "0");
  // Each cleaning deletes the files, so they are planted anew before every step that needs
  // something to delete.
  auto oldFiles = [&] {
    for (char const* name : {"sha256_01", "sha256_02"}) {
      WriteAll(DownloadCache() + "/" + name, "cached");
      job_support::Age(DownloadCache() + "/" + name, -int(3 * kDay));
    }
  };
  // All times below are relative to this start, and the first pass cleans at once because no
  // cleaning came before it.
  Instant const start = Instant::Now();
  clock = start;
  std::uint64_t finished = 0;
  bool collected = false;
  oldFiles();
  manager.DoClientWork(finished, collected);
  EXPECT_FALSE(Exists(DownloadCache() + "/sha256_01"));
  oldFiles();
  clock = start + TimeInterval::FromSeconds(3599);
  manager.DoClientWork(finished, collected);
  EXPECT_TRUE(Exists(DownloadCache() + "/sha256_01")) << "within the hour nothing is cleaned";
  // This cleaning, one second before the start, becomes the new base for the hour.
  clock = start - TimeInterval::FromSeconds(1);
  manager.DoClientWork(finished, collected);
  EXPECT_FALSE(Exists(DownloadCache() + "/sha256_01")) << "a clock set back cleans again";
  oldFiles();
  // 3,598 seconds after the start is 3,599 after the last cleaning, one second short of the hour.
  clock = start + TimeInterval::FromSeconds(3598);
  manager.DoClientWork(finished, collected);
  EXPECT_TRUE(Exists(DownloadCache() + "/sha256_01")) << "the hour counts from the last cleaning";
  // Now 3,602 seconds have passed since the last cleaning, so it is due again.
  clock = start + TimeInterval::FromSeconds(3601);
  manager.DoClientWork(finished, collected);
  EXPECT_FALSE(Exists(DownloadCache() + "/sha256_01"));
}

TEST_F(ManagerRoad, PeerStatisticsAreCleanedDailyAndRetriedAfterAnError) {
  Instant const start = Instant::Now();
  clock = start;
  std::uint64_t finished = 0;
  bool collected = false;
  manager.DoClientWork(finished, collected);
  EXPECT_TRUE(kintra.cleanups.empty()) << "not while the statistics are off";
  kintra.statisticsEnabled = true;
  kintra.failCleanup = true;
  // The clock stands still between these two passes, so the second attempt happens only because
  // the first failed and was not counted as done.
  manager.DoClientWork(finished, collected);
  manager.DoClientWork(finished, collected);
  EXPECT_EQ(kintra.cleanups.size(), 2u) << "a failed clean-up is tried again on the next pass";
  kintra.failCleanup = false;
  // The first of these passes succeeds and starts the day; the second finds the work done, which
  // makes three calls and not four.
  manager.DoClientWork(finished, collected);
  manager.DoClientWork(finished, collected);
  ASSERT_EQ(kintra.cleanups.size(), 3u);
  EXPECT_EQ(kintra.cleanups.back(), TimeInterval::FromSeconds(7 * kDay)) << "the default expiration, 7 days";
  // One second more than a day after the successful clean-up, the next one is due.
  clock = start + TimeInterval::FromSeconds(kDay + 1);
  manager.DoClientWork(finished, collected);
  EXPECT_EQ(kintra.cleanups.size(), 4u);
}

TEST_F(ManagerRoad, AFatalCommunicationErrorStopsTheAgent) {
  // A process-wide flag, cleared right after the call so that it cannot stop the agent in later
  // tests.
  HttpHandlerBase::m_fatalCommunicationsError = true;
  std::uint64_t finished = 5;
  bool collected = true;
  manager.DoClientWork(finished, collected);
  HttpHandlerBase::m_fatalCommunicationsError = false;
  EXPECT_EQ(stop.reasons, std::vector<std::uint32_t>{31});
  EXPECT_FALSE(collected);
}

}  // namespace

}  // namespace client_download_manager_test

namespace client_download_manager_test {

namespace {

// Jobs kept running by a slow mirror: one fetching from the origin, one through the relay, and
// the thin-pipe job with a single small file.
class CancelAfterRelaySelect : public client_manager_support::ClientManagerFolders {
 protected:
  // Offers a file that arrives at 50 bytes a second: 600,000 bytes would take over three hours and
  // 1,000 bytes 20 seconds, so the job is still running when it is cancelled. The hash is a dummy,
  // as the file is not expected to be completed. The address is the relay's own, so a direct
  // download is slowed down too.
  DownloadList SlowList(std::uint64_t actionId, std::size_t size, std::string& path) {
    path = relay.Downloads().AddActionFile(actionId, "1", SourceBytes(size, unsigned(actionId)));
    test_relay::DownloadFault slow;
    slow.bytesPerSecond = 50;
    relay.Downloads().SetFault(path, slow);
    DownloadList list;
    list.AddOrdinal(relay.HttpBase() + path, std::to_string(size), "sha256:00", "a", true, false);
    list.complete = true;
    return list;
  }
  // Looks every 10 milliseconds, at most 1,000 times, so a condition that never comes true gives
  // false after about 10 seconds instead of hanging the test.
  static bool WaitFor(std::function<bool()> const& condition) {
    for (int i = 0; i < 1000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

TEST_F(CancelAfterRelaySelect, CancelsTheJobsOfTheChangedRouteOnly) {
  // Jobs 41 and 42 take up the two ordinary places. The third can run beside them because it is
  // small enough for the thin pipe.
  manager.SetMaxJobs(2);
  std::string path;
  DownloadList direct = SlowList(41, 600000, path);
  DownloadList relayed = SlowList(42, 600000, path);
  DownloadList small = SlowList(43, 1000, path);
  DownloadConfiguration origin;
  origin.downloadDirect = true;
  origin.subnetAllowsDirect = true;
  DownloadList jobList;
  ASSERT_EQ(manager.ProcessJobRequest(41, "site", direct, jobList, origin, true, false, 0, 0, 0, {}),
            Status::JobInProgress);
  ASSERT_EQ(manager.ProcessJobRequest(42, "site", relayed, jobList, Mirror(42), true, false, 0, 0, 0, {}),
            Status::JobInProgress);
  ASSERT_EQ(manager.ProcessJobRequest(43, "site", small, jobList, Mirror(43), true, false, 0, 0, 0, {}),
            Status::JobInProgress);
  // Cancelling goes by the source a job is using at that moment, so both jobs must have begun
  // fetching. Without the waits a job could be passed over because it has no source yet.
  ASSERT_TRUE(WaitFor([&] { return manager.RunningJob(41)->IsCurrentSourceDirect(); }));
  ASSERT_TRUE(WaitFor([&] { return manager.RunningJob(42)->GetCurrentFileProgress() > 0; }));
  // True cancels the jobs that fetch directly, and the call with false further down those that go
  // through the relay.
  manager.CancelOngoingDownloads(true);
  EXPECT_TRUE(job_support::WaitFinished(*manager.RunningJob(41)));
  EXPECT_FALSE(manager.RunningJob(42)->GetFinished());
  manager.CancelOngoingDownloads(false);
  EXPECT_TRUE(job_support::WaitFinished(*manager.RunningJob(42)));
  // A wrongly cancelled job needs a moment to end; checked at once, it could still look as if it
  // were running.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(manager.RunningJob(43)->GetFinished()) << "the thin-pipe job runs on";
  // Ended here: a job thread left running reads the settings while the program exits.
  manager.RunningJob(43)->Cancel();
  EXPECT_TRUE(job_support::WaitFinished(*manager.RunningJob(43)));
}

}  // namespace

}  // namespace client_download_manager_test

namespace client_download_manager_test {

namespace {

// A hash value is the action's text: one that holds a "/" gives a work name of several components,
// which names no file, so no file of the job folder is taken for the work file (and deleted as
// one with the wrong hash).
TEST_F(ManagerRoad, AHashValueOfSeveralComponentsNamesNoWorkFile) {
  list.Reset();
  // Joined to the job folder, "ab/../victim" would lead to the file "victim" there. It does not
  // have the expected hash, so it would be deleted as a bad work file.
  list.AddHashItem("http://origin.invalid/x.pkg", "5", "sha256:ab/../victim", "x.pkg", true, false);
  list.complete = true;
  WriteAll(JobFolder(kAction) + "/victim", "keep!");
  bool refused = false;
  try {
    Request();
  } catch (UnsafeDownloadName const&) {
    refused = true;
  }
  // The refusal is an exception out of the request, thrown before a job was started, and not a
  // status.
  EXPECT_TRUE(refused);
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/victim"), "keep!");
  EXPECT_FALSE(manager.ExistsActiveJob());
}

TEST_F(ManagerRoad, AReadyJobWhoseListedTargetHasTheWrongHashIsAMismatch) {
  // The work file went into its target name on an earlier pass; that file has changed since.
  WriteAll(JobFolder(kAction) + "/0", "A");
  WriteAll(JobFolder(kAction) + "/2", second);
  WriteAll(JobFolder(kAction) + "/named/first.pkg", first + "changed");
  DownloadListRelator const relator(list);
  // The work file "1" is missing, so the first download can only be proved through the target
  // names saved for it. The list has to be on disk before the proof, as that is where the names
  // are read from.
  RelatedFilenameInfo listed;
  listed.Add("first.pkg", 0);
  ASSERT_TRUE(SaveDownloadInfoFileListToFile(listed, Location(JobFolder(kAction)), relator.infos[0].redirectNames[0]));
  DownloadHashMismatchErrorInfo mismatch;
  EXPECT_EQ(Ready(mismatch), Status::JobHashMismatch);
  // The second file is right and is not named; only the first is reported, although its wrong
  // bytes lay under a target name and not in a work file.
  EXPECT_EQ(mismatch.DownloadNumbers(), "1");
  EXPECT_EQ(mismatch.CalculatedHashes(), Sha256Hex(first + "changed"));
  EXPECT_FALSE(Exists(JobFolder(kAction)));
}

// A total is valid only if the size of each file is known beforehand. The hash-addressed case
// states a size of 10 and is still invalid, which shows that the kind of entry counts as well as
// the size.
TEST_F(ManagerRoad, TheTotalIsValidOnlyForSizedOrdinalFiles) {
  struct Case {
    char const* name;
    bool ordinal;
    char const* size;
    bool valid;
  };
  for (Case const c : {Case{"sized ordinal", true, "10", true}, Case{"hash-addressed", false, "10", false},
                       Case{"unsized ordinal", true, "", false}}) {
    DownloadList one;
    if (c.ordinal)
      one.AddOrdinal("http://o/x", c.size, "sha256:" + Sha256Hex("x"), "x", true, false);
    else
      one.AddHashItem("http://o/x", c.size, "sha256:" + Sha256Hex("x"), "x", true, false);
    DownloadList jobs;
    ASSERT_EQ(manager.ProcessJobRequest(kAction, "site", one, jobs, Mirror(kAction), true, false, 0, 0, 0, {}),
              Status::JobInProgress)
        << c.name;
    EXPECT_EQ(manager.GetTransferProgressEstimate(kAction).totalIsValid, c.valid) << c.name;
    // The relay has none of the files: the job ends without them.
    ASSERT_TRUE(job_support::WaitFinished(*manager.RunningJob(kAction)));
    std::uint64_t finished = 0;
    bool collected = false;
    // The three cases share one action number. The ended job is collected here and its remains are
    // cancelled below, so that the next case starts its own job.
    manager.DoClientWork(finished, collected);
    EXPECT_TRUE(collected);
    manager.Cancel(kAction, "site");
  }
}

// "blocked" is a regular file, so no folder can be made beneath it and the move fails. The job
// folder is dropped even so: after a false answer the files are gone and have to be downloaded
// again.
TEST_F(ManagerRoad, MoveFilesThatCannotReachTheDestinationAnswersFalseAndDropsTheJobFolder) {
  WriteAll(JobFolder(kAction) + "/named/file", "bytes");
  WriteAll(m_root + "/blocked", "a file where the action folder's parent should be");
  EXPECT_FALSE(manager.MoveFiles(kAction, "site", Location(m_root + "/blocked/action")));
  EXPECT_FALSE(Exists(JobFolder(kAction)));
}

}  // namespace

}  // namespace client_download_manager_test

namespace client_download_manager_test {

namespace {

// Combines two repairs in one request: the work file with the wrong hash is discarded, and the
// right copy from the cache takes its place. With the second file already right nothing is left to
// fetch, so the answer is ready at once and no job is started.
TEST_F(ManagerRoad, AWrongWorkFileIsReplacedFromTheCache) {
  WriteAll(JobFolder(kAction) + "/1", first + "wrong");
  WriteAll(JobFolder(kAction) + "/2", second);
  WriteAll(Cached(first), first);
  EXPECT_EQ(Request(), Status::JobReady);
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/1"), first);
  EXPECT_FALSE(manager.ExistsActiveJob());
}

}  // namespace

}  // namespace client_download_manager_test
