#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Client/Settings/Storage/StoragePath.h"
#include "tests/Client/Downloads/Jobs/JobSupport.h"

namespace job_thread_test {

namespace {

using job_support::Exists;
using job_support::ReadAll;
using job_support::WriteAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;

// The one action id of these tests; the folder, the mirror and the expected rows are built from
// it.
constexpr std::uint64_t kAction = 31;

class JobThreadRun : public job_support::JobFolders {
 protected:
  // Peers are reached over TLS; the relay's root stands in for the peers' trust.
  std::string PeerUrl(std::string const& path) {
    // The override outlasts this call and changes which servers later transfers accept, so
    // building the address has a side effect. It must happen before the job runs, and TearDown
    // undoes it.
    HttpOverrideHttps(Location(relay.RootCertificateFile()));
    return relay.HttpsBase() + path;
  }
  void TearDown() override {
    // An empty location removes the override, also after a test that stopped at a failed
    // assertion, so that the next test does not inherit it.
    HttpOverrideHttps(FileLocation());
    job_support::JobFolders::TearDown();
  }
  // The mirror with the peer as the first source and the peer statistics switched on.
  DownloadConfiguration WithPeerStatistics(job_support::PeerDouble& peer) {
    DownloadConfiguration configuration = Mirror(kAction);
    // The configuration holds a plain pointer: the peer double must outlive the jobs that use it.
    configuration.kintraSource = &peer;
    configuration.SetKintraConfiguration("https://kintra-relay.invalid:52311/x", true, false, false, true);
    return configuration;
  }
  // Without a name this is the job folder itself; Folder("0") gives "site/31/0" under the storage.
  std::string Folder(std::string const& name = "") const {
    return Storage() + "/site/" + std::to_string(kAction) + (name.empty() ? "" : "/" + name);
  }
};

TEST_F(JobThreadRun, FetchesOrdinalAndHashAddressedFilesAndMarksTheJobComplete) {
  std::string const first = SourceBytes(30000, 1);
  std::string const second = SourceBytes(12345, 2);
  std::string const third = SourceBytes(70001, 3);
  std::string const thirdHash = Sha256Hex(third);
  relay.Downloads().AddActionFile(kAction, "1", first);
  relay.Downloads().AddActionFile(kAction, "2", second);
  // The first two files are served by action and position, this one by its digest, so that one job
  // covers both ways of addressing.
  relay.Downloads().AddHashFile("sha256", thirdHash, third);
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", std::to_string(first.size()), "sha256:" + Sha256Hex(first), "a", true,
                  false);
  list.AddOrdinal("http://origin.invalid/b", std::to_string(second.size()), "sha256:" + Sha256Hex(second), "b", true,
                  false);
  list.AddHashItem("http://origin.invalid/c", std::to_string(third.size()), "sha256:" + thirdHash);

  DownloadManager manager;
  manager.SetStoragePath(Location(Storage()));
  // Goes through the manager instead of RunJob, to cover the path from the request over the
  // running job to its collection.
  ASSERT_EQ(manager.ProcessJobRequest(kAction, "site", list, Mirror(kAction), {}, true, false, 0, 0, true),
            DownloadManager::Status::JobInProgress);
  JobThread* const job = manager.RunningJob(kAction);
  ASSERT_NE(job, nullptr);
  ASSERT_TRUE(job_support::WaitFinished(*job));
  EXPECT_TRUE(job->GetSuccess());
  std::uint64_t finished = 0;
  // Takes the finished job out of the manager, so that the status asked for below comes from the
  // folder.
  manager.DoWork(finished);
  EXPECT_EQ(finished, kAction);
  EXPECT_EQ(ReadAll(Folder("0")), "A");
  std::uint32_t wait = 0, direct = 0;
  EXPECT_EQ(manager.DownloadStatus(kAction, "site", wait, direct, false), DownloadManager::Status::JobReady);
  EXPECT_EQ(Sha256Hex(ReadAll(Folder("1"))), Sha256Hex(first));
  EXPECT_EQ(Sha256Hex(ReadAll(Folder("2"))), Sha256Hex(second));
  // A hash-addressed file is stored under its algorithm and digest, not under its position in the
  // list.
  EXPECT_EQ(Sha256Hex(ReadAll(Folder("__dsha256_" + thirdHash))), thirdHash);
  EXPECT_FALSE(Exists(Folder("failed")));
  std::uint64_t total = 0;
  // The reports are increments, so their sum must be the size of the three files: 30000 + 12345 +
  // 70001 = 112346. No lock is needed, since the job's thread has ended.
  for (auto const& [id, bytes] : progress.transferred) {
    EXPECT_EQ(id, kAction);
    total += bytes;
  }
  EXPECT_EQ(total, first.size() + second.size() + third.size());
  // Pending progress is not reported by a job that succeeds; the failing jobs further down report
  // it once.
  EXPECT_TRUE(progress.pending.empty());
}

// Entries the job must not fetch, and where the marker goes.
struct EntryCase {
  char const* name;
  // Builds the list; files already in the job folder.
  void (*build)(DownloadList& list);
  // Created empty before the job starts, under the names the job would give them.
  std::vector<std::string> present;
  // Whether the job writes "0" and reports success. When false, the job still leaves no "failed"
  // marker.
  bool complete;
};

void PrintTo(EntryCase const& c, std::ostream* out) { *out << c.name; }

class JobEntries : public JobThreadRun, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(JobEntries, SkipsWhatIsNotNeededWithoutAskingTheRelay) {
  // The relay does offer the file, with exactly the 21 bytes the lists declare, so a job that
  // asked by mistake would succeed and show up in the recorded requests.
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", "should not be fetched");
  for (std::string const& name : GetParam().present) WriteAll(Folder(name), "");
  DownloadList list;
  GetParam().build(list);
  ThreadableRef const job = RunJob(NewJob(kAction, list, Folder(), Mirror(kAction)));
  EXPECT_TRUE(relay.Downloads().Requests(path).empty());
  // A job that finds nothing to do is neither complete nor failed: it ends without either marker.
  EXPECT_EQ(Exists(Folder("0")), GetParam().complete);
  EXPECT_EQ(static_cast<JobThread*>(job.GetThreadable())->GetSuccess(), GetParam().complete);
  EXPECT_FALSE(Exists(Folder("failed")));
  if (GetParam().complete) EXPECT_EQ(ReadAll(Folder("0")), "A");
}

// A list whose only entry is not required, or is cached, gives no marker. A required entry whose
// file is present completes the job, even when that file is empty and the list says 21 bytes:
// presence alone counts.
INSTANTIATE_TEST_SUITE_P(
    Lists, JobEntries,
    ::testing::Values(
        EntryCase{"not_required",
                  [](DownloadList& l) { l.AddOrdinal("http://origin.invalid/a", "21", "sha256:00", "a", false, false); },
                  {}, false},
        EntryCase{"cached",
                  [](DownloadList& l) { l.AddOrdinal("http://origin.invalid/a", "21", "sha256:00", "a", true, true); },
                  {}, false},
        EntryCase{"present_even_empty",
                  [](DownloadList& l) { l.AddOrdinal("http://origin.invalid/a", "21", "sha256:00", "a", true, false); },
                  {"1"}, true},
        EntryCase{"later_entries_not_required",
                  [](DownloadList& l) {
                    // Only the first entry is needed, and its file "1" is there. The other two are
                    // not required and must not hold the marker back.
                    l.AddOrdinal("http://origin.invalid/a", "21", "sha256:00", "a", true, false);
                    l.AddOrdinal("http://origin.invalid/b", "21", "sha256:00", "b", false, false);
                    l.AddOrdinal("http://origin.invalid/c", "21", "sha256:00", "c", false, true);
                  },
                  {"1"}, true}),
    [](auto const& info) { return std::string(info.param.name); });

// A relay fault against the job folder it leaves.
struct OutcomeCase {
  char const* name;
  // Applied to the relay's only file; an empty fault lets the relay serve it normally.
  test_relay::DownloadFault fault;
  // Switches on the disk allowance, which the test sets to zero, so that 20000 bytes are already
  // too many.
  bool checkDisk;
  std::string failedPrefix;  // empty: no "failed"
  std::string lastFailure;   // empty: not looked at
  // One for a failure that is to be tried again, zero for one that is final.
  std::uint32_t retryCount;
  DownloadManager::Status status;
};

void PrintTo(OutcomeCase const& c, std::ostream* out) { *out << c.name; }

class JobOutcomes : public JobThreadRun, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(JobOutcomes, LeaveTheirStateInTheJobFolder) {
  std::string const bytes = SourceBytes(20000, 4);
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", bytes);
  relay.Downloads().SetFault(path, GetParam().fault);
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + Sha256Hex(bytes), "a", true,
                  false);
  // The allowance is zero in each case, but it takes effect only with the disk check on; the other
  // cases fail for the relay's reason.
  ThreadableRef const job = RunJob(NewJob(kAction, list, Folder(), Mirror(kAction), GetParam().checkDisk, 0));
  EXPECT_FALSE(static_cast<JobThread*>(job.GetThreadable())->GetSuccess());
  EXPECT_FALSE(Exists(Folder("0")));
  if (GetParam().failedPrefix.empty()) {
    EXPECT_FALSE(Exists(Folder("failed")));
  } else {
    // Compares only the beginning, so the job may add details after the name of the failure.
    EXPECT_EQ(ReadAll(Folder("failed")).rfind(GetParam().failedPrefix, 0), 0u) << ReadAll(Folder("failed"));
  }
  if (!GetParam().lastFailure.empty()) EXPECT_EQ(ReadAll(Folder("lastFailure")), GetParam().lastFailure);
  EXPECT_EQ(RetryCount(Folder()), GetParam().retryCount);
  // A new manager that never ran the job, so its answer rests on the folder alone.
  DownloadManager manager;
  manager.SetStoragePath(Location(Storage()));
  std::uint32_t wait = 0, direct = 0;
  EXPECT_EQ(manager.DownloadStatus(kAction, "site", wait, direct, false), GetParam().status);
  EXPECT_EQ(progress.pending.size(), 1u);
}

// A 503 can pass: it goes to "lastFailure", counts one retry and leaves the job waiting. An answer
// of "bytes 0-10/20000" offers 11 of the 20000 bytes and is final: it goes to "failed" and counts
// no retry. The exceeded allowance is also written to "failed", but the manager reports it with a
// status of its own.
INSTANTIATE_TEST_SUITE_P(
    RelayFaults, JobOutcomes,
    ::testing::Values(OutcomeCase{"busy", transfer_support::StatusFault(503), false, "", "HttpRestartableServerBusy", 1,
                                  DownloadManager::Status::JobWaitingForRetry},
                      OutcomeCase{"bad_range", transfer_support::RangeFault("bytes 0-10/20000"), false,
                                  "HttpRestartableBadRangeSpecifier", "", 0, DownloadManager::Status::JobFailed},
                      OutcomeCase{"disk_allowance", {}, true, "HttpRestartableDiskLimitExceeded", "", 0,
                                  DownloadManager::Status::JobDiskLimited}),
    [](auto const& info) { return std::string(info.param.name); });

// A complete marker that cannot be written fails the job with its cause: here a folder with a
// file in it stands where the marker goes, so nothing can be renamed over it.
TEST_F(JobThreadRun, AMarkerThatCannotBeWrittenFailsTheJob) {
  std::string const bytes = SourceBytes(2000, 7);
  relay.Downloads().AddActionFile(kAction, "1", bytes);
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + Sha256Hex(bytes), "a", true,
                  false);
  std::filesystem::create_directories(Folder("0"));
  WriteAll(Folder("0") + "/in the way", "x");
  // The relay serves the 2000 bytes without a fault, so the transfer is not what fails here.
  ThreadableRef const job = RunJob(NewJob(kAction, list, Folder(), Mirror(kAction)));
  EXPECT_FALSE(static_cast<JobThread*>(job.GetThreadable())->GetSuccess());
  // The text lands in "failed", which makes the failure final instead of one to retry.
  EXPECT_EQ(ReadAll(Folder("failed")), "Unable to write success file.");
}

TEST_F(JobThreadRun, ARetryWaitPassesIntoAnOpenJob) {
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", "x");
  relay.Downloads().SetFault(path, transfer_support::StatusFault(503));
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", "1", "sha256:00", "a", true, false);
  // The 503 is recorded as a failure to retry, which starts the wait examined below.
  RunJob(NewJob(kAction, list, Folder(), Mirror(kAction)));
  DownloadManager manager;
  manager.SetStoragePath(Location(Storage()));
  std::uint32_t wait = 0, direct = 0;
  ASSERT_EQ(manager.DownloadStatus(kAction, "site", wait, direct, false), DownloadManager::Status::JobWaitingForRetry);
  // One minute, the retry interval the fixture sets for the first failure.
  EXPECT_EQ(wait, 1u);
  // The recorded failure two minutes back: the one-minute wait has passed.
  FileLocation const jobFolder = Location(Folder());
  JobRetryState state(jobFolder);
  // The state is read before it is changed, so that writing it back alters only the time of the
  // failure.
  ASSERT_TRUE(state.ReadRetryData());
  state.failureTime -= 2;
  state.WriteRetryData();
  EXPECT_EQ(manager.DownloadStatus(kAction, "site", wait, direct, false), DownloadManager::Status::JobOpen);
  // The last argument makes no difference once the wait has passed.
  EXPECT_EQ(manager.DownloadStatus(kAction, "site", wait, direct, true), DownloadManager::Status::JobOpen);
}

TEST_F(JobThreadRun, WithoutAnySourceTheFailureNamesTheMissingConfiguration) {
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", "1", "sha256:00", "a", true, false);
  // An empty configuration has no mirror, no peer source and no permission for direct downloads.
  // The job treats this as final and writes "failed", not "lastFailure".
  RunJob(NewJob(kAction, list, Folder(), DownloadConfiguration()));
  EXPECT_EQ(ReadAll(Folder("failed")), "DownloadManager provided with no source configuration");
  EXPECT_FALSE(Exists(Folder("0")));
}

// A peer that says it is busy keeps its place and costs no retry; one that fails otherwise is
// dropped and the retry counts. A busy peer that says when to come back is asked again then,
// within the same job: the file arrives without the job's retry, which waits for the next whole
// minute. The busy peer is named to the peer source at each later ask, once however often it
// refused, so that the source can pick another that offers the file; one that refuses again
// (every peer had refused) is given twice the wait it said.
struct PeerCase {
  char const* name;
  test_relay::DownloadFault fault;
  // Whether the job tells the peer source to drop the peer.
  bool removed;
  std::uint32_t retryCount;
  // Whether the file arrives within this one job. If not, "lastFailure" must exist instead.
  bool arrives = false;
  // Counted on the path that the peer's address and the relay's copy share, so a fetch of the
  // relay's copy would be counted too.
  std::size_t requests = 1;
  // The client ids of the busy peers named at each ask, and the seconds waited between asks.
  std::vector<std::vector<std::uint64_t>> busyAtAsk = {{}};
  // In order, as read from the job's debug log. Empty when the job never waited for a peer.
  std::vector<int> waits = {};
};

void PrintTo(PeerCase const& c, std::ostream* out) { *out << c.name; }

class PeerOutcomes : public JobThreadRun, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerOutcomes, DecideTheCountAndThePeerList) {
  std::string const bytes = SourceBytes(20000, 5);
  std::string const hash = Sha256Hex(bytes);
  std::string const path = relay.Downloads().AddHashFile("sha256", hash, bytes);
  relay.Downloads().SetFault(path, GetParam().fault);
  // The peer's address is the relay's own path over HTTPS, so the fault set above is what the peer
  // answers with.
  job_support::PeerDouble peer(PeerUrl(path));
  DownloadConfiguration configuration = Mirror(kAction);
  configuration.kintraSource = &peer;
  DownloadList list;
  list.AddHashItem("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + hash);
  std::string const log = m_root + "/jobs.log";
  // The waits can be seen only in the debug log, so it has to be named before the job starts.
  ASSERT_TRUE(SetSettingValueFileLocation("_ZLNClient_JobThread_DebugOutPath", Location(log)));
  RunJob(NewJob(kAction, list, Folder(), configuration));
  {
    std::lock_guard<std::mutex> hold(peer.mutex);
    EXPECT_EQ(peer.busyAtAsk, GetParam().busyAtAsk);
  }
  std::string const lines = ReadAll(log);
  std::vector<int> waits;
  // The number follows this text directly; atoi reads it and stops at the first character that is
  // not a digit.
  std::string const again = "Asking the peers again after ";
  for (std::size_t at = lines.find(again); at != std::string::npos; at = lines.find(again, at + 1))
    waits.push_back(std::atoi(lines.c_str() + at + again.size()));
  EXPECT_EQ(waits, GetParam().waits) << lines;
  EXPECT_EQ(Exists(Folder("0")), GetParam().arrives);
  EXPECT_EQ(Exists(Folder("lastFailure")), !GetParam().arrives);
  EXPECT_EQ(relay.Downloads().Requests(path).size(), GetParam().requests);
  EXPECT_FALSE(Exists(Folder("failed")));
  // A busy peer costs nothing, a cut transfer costs one retry.
  EXPECT_EQ(RetryCount(Folder()), GetParam().retryCount) << ReadAll(Folder("lastFailure"));
  ASSERT_EQ(peer.removed.size(), GetParam().removed ? 1u : 0u);
  if (GetParam().removed) {
    EXPECT_EQ(peer.removed[0].first, PeerUrl(path));
    EXPECT_EQ(peer.removed[0].second, hash);
  }
}

test_relay::DownloadFault CutFault() {
  test_relay::DownloadFault fault;
  // Closes the connection after 5000 of the file's 20000 bytes, a failure that is not a busy
  // answer.
  fault.closeAfter = 5000;
  return fault;
}

// Busy for the first `times` requests, saying to come back in that many seconds.
test_relay::DownloadFault BusyFor(std::string const& seconds, int times = -1) {
  test_relay::DownloadFault fault = transfer_support::StatusFault(503);
  fault.retryAfter = seconds;
  fault.times = times;
  return fault;
}

// In "busy_twice_then_served" the first ask names no busy peer. The peer says one second, so the
// job waits 1 and asks again naming 77. The peer refuses once more, the wait doubles to 2, and the
// third ask names 77 still only once and is served: three requests, three asks, no retry counted.
// A plain 503 gives no time to come back, so there is one request and no wait.
INSTANTIATE_TEST_SUITE_P(Peers, PeerOutcomes,
                         ::testing::Values(PeerCase{"busy", transfer_support::StatusFault(503), false, 0},
                                           // Back later than the job waits for busy peers: the job's retry at once.
                                           PeerCase{"busy_past_the_patience", BusyFor("46"), false, 0},
                                           PeerCase{"busy_twice_then_served", BusyFor("1", 2), false, 0, true, 3,
                                                    {{}, {77}, {77}}, {1, 2}},
                                           PeerCase{"cut", CutFault(), true, 1}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(JobThreadRun, APeerTransferRecordsOneStatisticsRowPerFetchedFile) {
  std::string const bytes = SourceBytes(15000, 6);
  std::string const hash = Sha256Hex(bytes);
  std::string const path = relay.Downloads().AddHashFile("sha256", hash, bytes);
  job_support::PeerDouble peer(PeerUrl(path));
  DownloadConfiguration configuration = Mirror(kAction);
  configuration.kintraSource = &peer;
  configuration.SetKintraConfiguration("https://kintra-relay.invalid:52311/x", true, false, false, true);
  DownloadList list;
  list.AddHashItem("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + hash);
  list.AddHashItem("http://origin.invalid/b", "4", "sha256:" + std::string(64, 'b'));
  // Puts the second file in place beforehand, with the 4 bytes the list declares. It is not
  // fetched, and so must get no statistics row.
  WriteAll(Folder("__dsha256_" + std::string(64, 'b')), "bbbb");
  RunJob(NewJob(kAction, list, Folder(), configuration));
  EXPECT_EQ(ReadAll(Folder("0")), "A") << ReadAll(Folder("failed")) << ReadAll(Folder("lastFailure"));
  // One row for two listed files: the one that was transferred.
  ASSERT_EQ(statistics.rows.size(), 1u);
  KintraPrefetchRow const& row = statistics.rows[0];
  EXPECT_EQ(row.actionId, kAction);
  EXPECT_EQ(row.hashValue, hash);
  EXPECT_EQ(row.size, bytes.size());
  EXPECT_EQ(row.sourceHost, "127.0.0.1");
  // The client id that the peer double hands out with its address.
  EXPECT_EQ(row.peerId, 77u);
  // With a peer as source, this is the host of the configured address, without scheme, port and
  // path.
  EXPECT_EQ(row.relayHost, "kintra-relay.invalid");
}

// A file from the relay is recorded with the relay as its source and no peer's id.
TEST_F(JobThreadRun, ARelayTransferRecordsTheRelayWithoutAPeer) {
  std::string const bytes = SourceBytes(12000, 4);
  std::string const hash = Sha256Hex(bytes);
  relay.Downloads().AddHashFile("sha256", hash, bytes);
  // No peer source is set, so the mirror serves the file although the statistics are on.
  DownloadConfiguration configuration = Mirror(kAction);
  configuration.SetKintraConfiguration("https://kintra-relay.invalid:52311/x", true, false, false, true);
  DownloadList list;
  list.AddHashItem("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + hash);
  RunJob(NewJob(kAction, list, Folder(), configuration));
  EXPECT_EQ(ReadAll(Folder("0")), "A") << ReadAll(Folder("lastFailure"));
  ASSERT_EQ(statistics.rows.size(), 1u);
  // Zero stands for no peer.
  EXPECT_EQ(statistics.rows[0].peerId, 0u);
  EXPECT_EQ(statistics.rows[0].sourceHost, "127.0.0.1");
  // Without a peer the relay host is the mirror's own host, not the one in the configured address.
  EXPECT_EQ(statistics.rows[0].relayHost, "127.0.0.1");
}

// A peer that serves other bytes under the file's name is never recorded as the file's source:
// the job refuses it and takes the relay's copy (here the same wrong bytes, which the hash proof
// of the manager refuses), and no statistics row credits that peer.
TEST_F(JobThreadRun, APeersWrongBytesRecordNoStatisticsRow) {
  std::string const bytes = SourceBytes(15000, 6);
  // Other bytes of the same length under the expected digest: the size gives nothing away, only
  // hashing the content does.
  std::string const path = relay.Downloads().AddHashFile("sha256", Sha256Hex(bytes), SourceBytes(15000, 8));
  job_support::PeerDouble peer(PeerUrl(path));
  DownloadConfiguration configuration = Mirror(kAction);
  configuration.kintraSource = &peer;
  configuration.SetKintraConfiguration("https://kintra-relay.invalid:52311/x", true, false, false, true);
  DownloadList list;
  list.AddHashItem("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + Sha256Hex(bytes));
  RunJob(NewJob(kAction, list, Folder(), configuration));
  // The job does not check the relay's bytes against the hash, so it completes with the wrong
  // content.
  EXPECT_EQ(ReadAll(Folder("0")), "A") << "the transfer itself succeeded";
  // A row for the relay's copy is allowed; a row with a peer's id is not.
  for (KintraPrefetchRow const& row : statistics.rows) EXPECT_EQ(row.peerId, 0u) << "a row names the peer";
  EXPECT_EQ(peer.refused.size(), 1u);
}

// A peer that serves other bytes under the hash, or whose handshake fails, is refused: its bytes
// go, the peer source drops it, and the relay serves the whole file in the same job (no range
// that would keep the liar's bytes). Without the peer statistics too.
TEST_F(JobThreadRun, ARefusedPeerGivesWayToTheRelayInTheSameJob) {
  std::string const bytes = SourceBytes(20000, 11);
  std::string const hash = Sha256Hex(bytes);
  std::string const path = relay.Downloads().AddHashFile("sha256", hash, bytes);
  // The wrong bytes get a path of their own, so that requests to the peer do not mix with those
  // for the relay's copy counted below.
  std::string const liePath =
      relay.Downloads().AddHashFile("sha256", std::string(64, 'e'), SourceBytes(20000, 12));
  struct Case {
    char const* name;
    std::string url;
  };
  // PeerUrl also installs the certificate override. The next line takes it away again, and the
  // loop sets it only for the case that needs it.
  std::string const lying = PeerUrl(liePath);
  HttpOverrideHttps(FileLocation());
  // Nothing this job trusts signed the relay's certificate: the handshake fails.
  std::string const untrusted = relay.HttpsBase() + path;
  for (Case const& c : {Case{"lying", lying}, Case{"untrusted", untrusted}}) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "lying") HttpOverrideHttps(Location(relay.RootCertificateFile()));
    // The first case leaves a complete file and marker; without this the second job would find its
    // file present and fetch nothing.
    std::filesystem::remove_all(Folder());
    job_support::PeerDouble peer(c.url);
    DownloadConfiguration configuration = Mirror(kAction);
    configuration.kintraSource = &peer;
    DownloadList list;
    list.AddHashItem("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + hash);
    // The relay keeps its record across both cases, so only the difference belongs to this job.
    std::size_t const before = relay.Downloads().Requests(path).size();
    RunJob(NewJob(kAction, list, Folder(), configuration));
    // Removed before the next case, whose handshake must fail.
    HttpOverrideHttps(FileLocation());
    EXPECT_EQ(ReadAll(Folder("0")), "A") << ReadAll(Folder("lastFailure")) << ReadAll(Folder("failed"));
    EXPECT_EQ(Sha256Hex(ReadAll(Folder("__dsha256_" + hash))), hash);
    ASSERT_EQ(peer.refused.size(), 1u);
    EXPECT_EQ(peer.refused[0].first, c.url);
    EXPECT_EQ(peer.refused[0].second, hash);
    // Refusing and removing are separate reports: a lying peer or a failed handshake is only
    // refused.
    EXPECT_TRUE(peer.removed.empty());
    std::vector<test_relay::RecordedRequest> const requests = relay.Downloads().Requests(path);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Header("range"), "bytes=0-") << "the relay's copy is taken whole";
    // A failed handshake never gets as far as a request, so in the second case too this counts
    // only the relay's copy.
    EXPECT_EQ(requests.size() - before, 1u) << "one request of the relay's copy";
  }
}

// The bytes that credit a peer are digested as they arrive: the finished file is not read for
// it, and a transfer resumed from the partial file is credited too.
TEST_F(JobThreadRun, APeersBytesAreCreditedWithoutReadingTheFinishedFile) {
  std::string const bytes = SourceBytes(40000, 9);
  std::string const hash = Sha256Hex(bytes);
  std::string const work = "__dsha256_" + hash;
  std::string const path = relay.Downloads().AddHashFile("sha256", hash, bytes);
  test_relay::DownloadFault cut;
  // The first transfer ends after 25000 of 40000 bytes; the fault applies once, so the second job
  // is served in full.
  cut.closeAfter = 25000;
  cut.times = 1;
  relay.Downloads().SetFault(path, cut);
  job_support::PeerDouble peer(PeerUrl(path));
  DownloadConfiguration const configuration = WithPeerStatistics(peer);
  DownloadList list;
  list.AddHashItem("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + hash);
  // Has to exist before the first job, since it sees only reads made after its construction. It
  // also creates the folder, which then stays in place for both jobs.
  job_support::ReadCounter reads(Folder());

  RunJob(NewJob(kAction, list, Folder(), configuration));
  EXPECT_FALSE(Exists(Folder("0"))) << "the first transfer was cut";
  // A partial transfer credits nobody, though it did come from the peer.
  EXPECT_TRUE(statistics.rows.empty());
  // The double only notes that a peer was removed and goes on offering it, so the second job gets
  // the same peer.
  RunJob(NewJob(kAction, list, Folder(), configuration));
  EXPECT_EQ(ReadAll(Folder("0")), "A") << ReadAll(Folder("lastFailure"));
  std::vector<test_relay::RecordedRequest> const requests = relay.Downloads().Requests(path);
  ASSERT_EQ(requests.size(), 2u);
  // Only whole blocks of 10000 are kept: of the 25000 bytes two blocks count, and the transfer
  // goes on at 20000.
  EXPECT_EQ(requests[1].Header("range"), "bytes=20000-") << "the second job resumes";
  ASSERT_EQ(statistics.rows.size(), 1u);
  EXPECT_EQ(statistics.rows[0].peerId, 77u);
  EXPECT_EQ(statistics.rows[0].hashValue, hash);
  // Passes are counted by file name, so this speaks of the finished file only.
  EXPECT_EQ(reads.Passes(work), 0) << "the job never reads the finished file";
}

// Only a peer's bytes are digested on the job's thread, with the statistics on or off (a lying
// peer is refused there): a file from the relay is proved by the manager alone.
TEST_F(JobThreadRun, OnlyAPeersBytesForTheStatisticsAreDigested) {
  std::string const bytes = SourceBytes(12000, 10);
  std::string const hash = Sha256Hex(bytes);
  std::string const path = relay.Downloads().AddHashFile("sha256", hash, bytes);
  job_support::PeerDouble peer(PeerUrl(path));
  DownloadList list;
  list.AddHashItem("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:" + hash);
  struct Run {
    char const* name;
    DownloadConfiguration configuration;
    // Whether the job is expected to hold a digest of the file at its end.
    bool digested;
  };
  DownloadConfiguration relayOnly = WithPeerStatistics(peer);
  // Keeps the statistics on and takes only the peer away, so the source is the one difference.
  relayOnly.kintraSource = nullptr;
  DownloadConfiguration quietPeer = WithPeerStatistics(peer);
  // This is the last of the four flags given to SetKintraConfiguration, the one that turns the
  // statistics on.
  quietPeer.kintraSwitches[3] = false;
  for (Run const& run : {Run{"relay", relayOnly, false}, Run{"peer without statistics", quietPeer, true},
                         Run{"peer with statistics", WithPeerStatistics(peer), true}}) {
    SCOPED_TRACE(run.name);
    // Each run has to fetch the file anew; a file left in place would be skipped and nothing would
    // be digested.
    std::filesystem::remove_all(Folder());
    // The reference is kept because the digest is read from the job object after its thread has
    // ended.
    ThreadableRef const job = RunJob(NewJob(kAction, list, Folder(), run.configuration));
    EXPECT_EQ(ReadAll(Folder("0")), "A") << ReadAll(Folder("lastFailure"));
    EXPECT_EQ(static_cast<JobThread*>(job.GetThreadable())->TransferHandler().FileDigest(),
              run.digested ? hash : "");
  }
}

TEST_F(JobThreadRun, DebugOutputGoesToTheNamedFileOnlyWhenSet) {
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", "x");
  relay.Downloads().SetFault(path, transfer_support::StatusFault(503));
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", "1", "sha256:00", "a", true, false);
  RunJob(NewJob(kAction, list, Folder(), Mirror(kAction)));
  EXPECT_TRUE(Exists(Folder("lastFailure")));
  std::string const log = m_root + "/job.log";
  // The 503 left its "lastFailure", so there was something to log; without the setting no log
  // appears.
  EXPECT_FALSE(Exists(log));

  ASSERT_TRUE(SetSettingValueFileLocation("_ZLNClient_JobThread_DebugOutPath", Location(log)));
  // Clears the first run's failure and retry state, so that the second job starts afresh.
  std::filesystem::remove_all(Folder());
  RunJob(NewJob(kAction, list, Folder(), Mirror(kAction)));
  std::string const text = ReadAll(log);
  std::string const retry = " -- Retrying (action " + std::to_string(kAction) + "): HttpRestartableServerBusy\n";
  std::size_t const at = text.find(retry);
  ASSERT_NE(at, std::string::npos) << text;
  // Finds the start of the line that holds the retry text, so that what lies between is the time
  // stamp. With no line break before it, the line is the first one and starts at 0.
  std::size_t const lineStart = text.rfind('\n', at);
  std::string const stamp = text.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                        at - (lineStart == std::string::npos ? 0 : lineStart + 1));
  // "Sat, 01 Jan 2000 12:34:56 +0000"
  ASSERT_EQ(stamp.size(), 31u) << stamp;
  // In the 31 characters the comma and the blank are at 3 and 4 and the sign of the time zone is
  // at 26; only the shape is checked, since the time itself varies.
  EXPECT_EQ(stamp.substr(3, 2), ", ") << stamp;
  EXPECT_TRUE(stamp[26] == '+' || stamp[26] == '-') << stamp;
  // The address asked for is logged in full, ending with its line.
  EXPECT_NE(text.find(" -- Download debug Http request for " + relay.HttpBase() + path + "\n"), std::string::npos);
}

// A direct HTTPS download to a server that only an administrator's certificate vouches for: the
// job's bundle holds that certificate for every transfer of the job and is gone once it ends.
TEST_F(JobThreadRun, DirectHttpsTransfersTrustTheAdministratorsBundleForTheWholeJob) {
  std::string const storage = m_root + "/storage";
  std::filesystem::create_directories(storage + "/TrustedDownloadCerts");
  std::filesystem::create_directories(storage + "/__ZLNData/ZLN Support");
  // The relay's root certificate is copied twice: here as the administrator's addition and below
  // as the stock bundle that the job's own bundle must differ from.
  std::filesystem::copy_file(relay.RootCertificateFile(), storage + "/TrustedDownloadCerts/relay.pem");
  std::filesystem::copy_file(relay.RootCertificateFile(), storage + "/__ZLNData/ZLN Support/ca-bundle.crt");
  // Applies beyond this test's objects, so it is set back to an empty location after the job.
  StoragePath::SetStorageLocation(Location(storage));
  std::string const log = m_root + "/job.log";
  ASSERT_TRUE(SetSettingValueFileLocation("_ZLNClient_JobThread_DebugOutPath", Location(log)));
  std::string const first = SourceBytes(9000, 8);
  std::string const second = SourceBytes(7000, 9);
  DownloadList list;
  // Two files, so that the second transfer shows the bundle is still there after the first.
  for (std::string const* bytes : {&first, &second}) {
    std::string const hash = Sha256Hex(*bytes);
    std::string const path = relay.Downloads().AddHashFile("sha256", hash, *bytes);
    // The listed address is the relay itself over HTTPS, and no mirror is configured, so the job
    // has to go there directly.
    list.AddHashItem(relay.HttpsBase() + path, std::to_string(bytes->size()), "sha256:" + hash);
  }
  DownloadConfiguration configuration;
  // Both switches are set: the subnet must allow direct downloads and the configuration must ask
  // for them.
  configuration.subnetAllowsDirect = true;
  configuration.downloadDirect = true;
  // The job object lives on until its manager collects it; its bundle goes when the job ends.
  ThreadableRef const job = RunJob(NewJob(kAction, list, Folder(), configuration));
  StoragePath::SetStorageLocation(FileLocation());
  std::string const text = ReadAll(log);
  EXPECT_EQ(ReadAll(Folder("0")), "A") << ReadAll(Folder("lastFailure")) << ReadAll(Folder("failed")) << text;
  EXPECT_EQ(Sha256Hex(ReadAll(Folder("__dsha256_" + Sha256Hex(first)))), Sha256Hex(first));
  EXPECT_EQ(Sha256Hex(ReadAll(Folder("__dsha256_" + Sha256Hex(second)))), Sha256Hex(second));
  EXPECT_NE(text.find(" -- Added " + storage + "/TrustedDownloadCerts/relay.pem to the ca bundle\n"),
            std::string::npos)
      << text;
  std::string const marker = " -- caCert path: ";
  std::size_t const at = text.find(marker);
  ASSERT_NE(at, std::string::npos) << text;
  // Takes the rest of the log line after the marker, up to the line break, as the path of the
  // bundle.
  std::string const bundle = text.substr(at + marker.size(), text.find('\n', at) - at - marker.size());
  EXPECT_NE(bundle, storage + "/__ZLNData/ZLN Support/ca-bundle.crt");
  // The reference above still holds the job object, so the file went when the job ended and not
  // with the object.
  EXPECT_FALSE(Exists(bundle)) << bundle;
}

TEST_F(JobThreadRun, PauseEndsTheTransferWithTheRetryText) {
  std::string const bytes = SourceBytes(400000, 7);
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", bytes);
  test_relay::DownloadFault slow;
  // 400000 bytes at 40000 a second take about ten seconds, which leaves time to pause in the
  // middle.
  slow.bytesPerSecond = 40000;
  relay.Downloads().SetFault(path, slow);
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:00", "a", true, false);
  // RunJob would wait for the end of the job; here it must be paused while it runs, so it is
  // started by hand.
  JobThread* const job = NewJob(kAction, list, Folder(), Mirror(kAction));
  ThreadableRef const reference(job);
  reference.GetThreadable()->Run();
  // Waits up to about ten seconds for the first bytes, so that the pause meets a transfer that is
  // under way.
  for (int i = 0; i < 2000 && job->GetCurrentFileProgress() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GT(job->GetCurrentFileProgress(), 0u);
  job->Pause();
  ASSERT_TRUE(job_support::WaitFinished(*job));
  // A pause is kept as a failure to retry: the folder stays and the job can go on later, whereas a
  // cancel removes the folder.
  EXPECT_EQ(ReadAll(Folder("lastFailure")), "HttpHandlerPAUSE");
  EXPECT_TRUE(Exists(Folder()));
  EXPECT_FALSE(Exists(Folder("0")));
}

// A cancel during a stalled transfer removes the folder only inside the data location.
struct CancelCase {
  char const* name;
  // Whether the job folder lies under the data location. It decides whether the cancel may delete
  // it.
  bool inside;
};

void PrintTo(CancelCase const& c, std::ostream* out) { *out << c.name; }

class JobCancel : public JobThreadRun, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(JobCancel, RemovesTheFolderOnlyInsideTheDataLocation) {
  std::string const bytes = SourceBytes(400000, 8);
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", bytes);
  test_relay::DownloadFault slow;
  // At this rate the transfer would take about twenty seconds, so it cannot finish before the
  // cancel.
  slow.bytesPerSecond = 20000;
  relay.Downloads().SetFault(path, slow);
  DownloadList list;
  list.AddOrdinal("http://origin.invalid/a", std::to_string(bytes.size()), "sha256:00", "a", true, false);
  // The outside folder is a sibling of the data location under the same test root.
  std::string const folder = GetParam().inside ? Folder() : m_root + "/outside/" + std::to_string(kAction);
  JobThread* const job = NewJob(kAction, list, folder, Mirror(kAction));
  ThreadableRef const reference(job);
  reference.GetThreadable()->Run();
  for (int i = 0; i < 2000 && job->GetCurrentFileProgress() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  job->Cancel();
  ASSERT_TRUE(job_support::WaitFinished(*job));
  // The folder must be gone when inside and still be there when outside, although the job itself
  // was cancelled in both cases.
  EXPECT_EQ(Exists(folder), !GetParam().inside);
  EXPECT_FALSE(Exists(folder + "/0"));
  // A cancel is neither a success nor a failure, so the folder that stays must hold neither
  // marker.
  EXPECT_FALSE(Exists(folder + "/failed"));
}

INSTANTIATE_TEST_SUITE_P(Folders, JobCancel, ::testing::Values(CancelCase{"inside", true}, CancelCase{"outside", false}),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace job_thread_test
