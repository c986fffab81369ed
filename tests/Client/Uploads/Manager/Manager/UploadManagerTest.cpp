#include "Client/Uploads/Manager/Manager/UploadManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/Client/Uploads/Manager/Manager/UploadFixture.h"

namespace upload_manager_test {

using namespace upload_test;
using test_relay::UploadAnswer;
using test_relay::UploadScript;

constexpr char kProgram[] = "/cgi-bin/znenterprise/postfile.exe";

class UploadManagerTest : public UploadFixture {};

TEST_F(UploadManagerTest, PostsAFileInDefaultChunksAndDeletesItOnceTheRelayHoldsIt) {
  std::string const bytes = RandomBytes(300000, 1);
  std::string const name = Sha256Hex(bytes);
  fs::path const path = Put(name, bytes);
  relay->Uploads().SetObserver([](std::string const&, std::uint64_t) { AdvanceSeconds(1); });
  UploadManager& uploads = Make();
  EXPECT_EQ(uploads.GetUploadProgress(), "No Progress");
  EXPECT_EQ(uploads.DoWork(), 1000u);  // the listing
  for (int chunk = 0; chunk < 3; ++chunk) EXPECT_EQ(uploads.DoWork(), 100u);

  auto const requests = relay->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, std::string(kProgram) + "?sha256=" + name + "&range=0,131071,300000");
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"0,131071,300000", "131072,262143,300000", "262144,299999,300000"}));
  EXPECT_FALSE(requests[0].HasHeader("transient"));
  EXPECT_EQ(Sha256Hex(relay->Uploads().Held(name)), name);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(log.ClientCount("Starting upload of file '" + name + "' of size 300000"), 1);
  EXPECT_EQ(log.ClientCount("Successfully uploaded file '" + path.string() + "'"), 1);
  EXPECT_EQ(uploads.GetUploadProgress(), name + ": 300000 of 300000 bytes in 3 seconds");
  // Neither the chunk file nor the response file stays.
  EXPECT_FALSE(fs::exists(fs::path(m_root) / "__upl0"));
  EXPECT_FALSE(fs::exists(fs::path(m_root) / "__upl0_reponse"));
  // The next pass finds nothing and posts nothing.
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(relay->Requests().size(), 3u);
}

TEST_F(UploadManagerTest, NoRelayMeansNoWork) {
  Put("a", "bytes");
  manager = std::make_unique<UploadManager>(log, true, ChunkFile(), FileLocation(UTF8Ref(Buffer().string())),
                                            FakeClock(), scanner.get());
  EXPECT_EQ(manager->DoWork(), 1000u);
  EXPECT_EQ(manager->DoWork(), 1000u);
  EXPECT_TRUE(relay->Requests().empty());
}

TEST_F(UploadManagerTest, ACutConnectionRestartsTheFileFromOffsetZeroAndTheRelaySaysWhereToGoOn) {
  std::string const bytes = RandomBytes(300000, 2);
  std::string const name = Sha256Hex(bytes);
  Put(name, bytes);
  UploadScript cut;
  cut.answer = UploadAnswer::CutHalfway;
  cut.skip = 1;
  cut.times = 1;
  relay->Uploads().Script(name, cut);
  UploadManager& uploads = Make();
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), 100u);
  EXPECT_EQ(uploads.DoWork(), 1000u);  // the cut chunk
  EXPECT_EQ(log.ClientCount("Error uploading file '" + name + "', restarting in 1 second(s)"), 1);
  EXPECT_EQ(uploads.GetUploadProgress().rfind("Error: PostHttp function returned error code -", 0), 0u)
      << uploads.GetUploadProgress();
  while (fs::exists(Queue() / name) && relay->Requests().size() < 10) uploads.DoWork();
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"0,131071,300000", "0,131071,300000", "131072,262143,300000",
                                                "262144,299999,300000"}));
  EXPECT_EQ(relay->Uploads().Held(name), bytes);
  EXPECT_FALSE(fs::exists(Queue() / name));
  EXPECT_EQ(log.ClientCount("Starting upload of file '" + name + "' of size 300000"), 2);
}

TEST_F(UploadManagerTest, AManagerShutDownMidPostIsFollowedByOneThatResumesTheSameWay) {
  std::string const bytes = RandomBytes(300000, 3);
  std::string const name = Sha256Hex(bytes);
  Put(name, bytes);
  UploadScript stall;
  stall.skip = 1;
  stall.times = 1;
  stall.stall = std::chrono::milliseconds(60000);
  relay->Uploads().Script(name, stall);
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::uint64_t> starts;
  relay->Uploads().SetObserver([&](std::string const&, std::uint64_t start) {
    std::lock_guard const lock(mutex);
    starts.push_back(start);
    changed.notify_all();
  });
  auto const startsSeen = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return starts.size() >= count; });
  };
  ASSERT_TRUE(Make().Resume(5));
  ASSERT_TRUE(startsSeen(2));  // the second chunk is held by the relay
  auto const before = std::chrono::steady_clock::now();
  manager.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(20));
  EXPECT_TRUE(fs::exists(Queue() / name));
  ASSERT_TRUE(Make().Resume(5));
  for (int step = 0; step < 2000 && fs::exists(Queue() / name); ++step) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(fs::exists(Queue() / name));
  manager.reset();
  std::lock_guard const lock(mutex);
  // The relay kept the held chunk although its answer never arrived: the new manager starts at
  // offset 0 and the relay's answer takes it past both chunks.
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 131072, 0, 262144}));
  EXPECT_EQ(relay->Uploads().Held(name), bytes);
}

TEST_F(UploadManagerTest, APauseEndsAPostInProgressAsATransportFailure) {
  std::string const bytes = RandomBytes(3000, 14);
  Put("f", bytes);
  UploadScript stall;
  stall.times = 1;
  stall.stall = std::chrono::milliseconds(60000);
  relay->Uploads().Script("f", stall);
  std::atomic<bool> posted{false};
  relay->Uploads().SetObserver([&](std::string const&, std::uint64_t) { posted = true; });
  UploadManager& uploads = Make();
  ASSERT_TRUE(uploads.Resume(5));
  for (int step = 0; step < 2000 && !posted; ++step) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(posted);
  EXPECT_TRUE(uploads.Pause(20));
  EXPECT_EQ(uploads.GetUploadProgress().rfind("Error: PostHttp function returned error code -", 0), 0u)
      << uploads.GetUploadProgress();
  EXPECT_EQ(log.ClientCount("Error uploading file 'f', restarting in 1 second(s)"), 1);
  EXPECT_TRUE(fs::exists(Queue() / "f"));
}

TEST_F(UploadManagerTest, ARelayThatNeverMovesOnGetsTheFirstChunkAgainAndAgain) {
  std::string const bytes = RandomBytes(5000, 4);
  Put("f", bytes);
  UploadScript stuck;
  stuck.answer = UploadAnswer::Given;
  relay->Uploads().Script("f", stuck);
  UploadManager& uploads = Make();
  uploads.DoWork();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(uploads.DoWork(), 100u);
  EXPECT_EQ(Ranges(), (std::vector<std::string>(3, "0,4999,5000")));
  EXPECT_EQ(log.ClientCount("Starting upload of file 'f' of size 5000"), 3);
  EXPECT_EQ(uploads.GetUploadProgress(), "f: 0 of 5000 bytes in 0 seconds");
}

TEST_F(UploadManagerTest, ChunkSizesBelowOneKibibyteAreTakenAsOne) {
  Put("f", RandomBytes(5000, 5));
  UploadScript small;
  small.answer = UploadAnswer::Given;
  small.next = 1024;
  small.chunk = 500;
  small.times = 1;
  relay->Uploads().Script("f", small);
  UploadManager& uploads = Make();
  uploads.DoWork();
  uploads.DoWork();
  uploads.DoWork();
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"0,4999,5000", "1024,2047,5000"}));

  relay->ClearRequests();
  Put("g", RandomBytes(3000, 6));
  UploadManager& configured = Make();
  configured.SetChunkSize(100);
  EXPECT_EQ(configured.ChunkSize(), 100u);
  configured.DoWork();
  while (fs::exists(Queue() / "g") && relay->Requests().size() < 10) configured.DoWork();
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"0,1023,3000", "1024,2047,3000", "2048,2999,3000"}));
}

struct ThrottleCase {
  char const* name;
  std::uint64_t throttle;
  std::uint64_t relayRate;
  std::uint32_t wait;
};
void PrintTo(ThrottleCase const& c, std::ostream* out) { *out << c.name; }

class UploadThrottleTest : public UploadFixture, public ::testing::WithParamInterface<ThrottleCase> {};

TEST_P(UploadThrottleTest, TheNextCallWaitsUntilTheRateAllowsTheBytesSent) {
  ThrottleCase const c = GetParam();
  Put("f", RandomBytes(300000, 7));
  UploadScript rate;
  rate.answer = UploadAnswer::Given;
  rate.next = 131072;
  rate.rate = c.relayRate;
  relay->Uploads().Script("f", rate);
  relay->Uploads().SetObserver([](std::string const&, std::uint64_t) { AdvanceSeconds(1); });
  UploadManager& uploads = Make();
  uploads.SetThrottleKBPS(c.throttle);
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), c.wait);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, UploadThrottleTest,
    ::testing::Values(ThrottleCase{"RelayRateBelowThrottle", 4, 2048, 63000},
                      ThrottleCase{"NoThrottleNoWaitWhateverTheRelaySays", 0, 2048, 100},
                      ThrottleCase{"ThrottleAloneWithoutRelayRate", 64, 0, 1000},
                      ThrottleCase{"RelayRateAboveThrottleKeepsThrottle", 64, 1 << 30, 1000},
                      ThrottleCase{"LongWaitsAreCut", 1, 100, 100000}));

TEST_F(UploadManagerTest, FailuresInARowBackOffUpToThirtySecondsThenTheQueueMovesOn) {
  Put("f", RandomBytes(2000, 8));
  UploadScript failing;
  failing.answer = UploadAnswer::Status;
  failing.status = 500;
  relay->Uploads().Script("f", failing);
  UploadManager& uploads = Make();
  uploads.DoWork();
  std::vector<std::uint32_t> waits;
  for (int i = 0; i < 7; ++i) waits.push_back(uploads.DoWork());
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
  for (char const* seconds : {"1", "2", "4", "8", "16", "30"}) {
    EXPECT_EQ(log.ClientCount(std::string("Error uploading file 'f', restarting in ") + seconds + " second(s)"), 1)
        << seconds;
  }
  EXPECT_EQ(log.ClientCount("Error uploading file 'f', moving to next file in 30 second(s)"), 1);
  EXPECT_EQ(uploads.GetUploadProgress(), "Error: PostHttp function returned HTTP status code 500");
  // The queue moved on: the next call lists again instead of posting.
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(relay->Requests().size(), 7u);
  // Later failing files are skipped after their first failure.
  EXPECT_EQ(uploads.DoWork(), 30000u);
  EXPECT_EQ(log.ClientCount("Error uploading file 'f', moving to next file in 30 second(s)"), 2);
}

TEST_F(UploadManagerTest, ASuccessAfterTheFirstChunkEndsTheBackOff) {
  Put("f", RandomBytes(3000, 9));
  UploadScript failing;
  failing.answer = UploadAnswer::Status;
  failing.times = 2;
  relay->Uploads().Script("f", failing);
  UploadManager& uploads = Make();
  uploads.SetChunkSize(1024);
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(uploads.DoWork(), 2000u);
  EXPECT_EQ(uploads.DoWork(), 100u);  // the first chunk: the back-off stays
  EXPECT_EQ(uploads.DoWork(), 100u);  // a later chunk: the back-off ends
  relay->Uploads().Script("f", failing);
  failing.times = 1;
  relay->Uploads().Script("f", failing);
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(log.ClientCount("Error uploading file 'f', restarting in 1 second(s)"), 2);
}

struct AnswerCase {
  char const* name;
  UploadAnswer answer;
  std::string text;
  std::uint64_t next;
  std::string progress;
};
void PrintTo(AnswerCase const& c, std::ostream* out) { *out << c.name; }

class UploadAnswerTest : public UploadFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UploadAnswerTest, AnAnswerThatIsNoUsableSuccessIsShownAndTheFileStartsAgain) {
  AnswerCase const c = GetParam();
  Put("f", RandomBytes(3000, 10));
  UploadScript script;
  script.answer = c.answer;
  script.text = c.text;
  script.next = c.next;
  script.times = 1;
  relay->Uploads().Script("f", script);
  UploadManager& uploads = Make();
  uploads.SetChunkSize(1024);
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(uploads.GetUploadProgress(), c.progress);
  EXPECT_EQ(log.Debug().back(), c.progress);
  EXPECT_EQ(log.ClientCount("Error uploading file 'f', restarting in 1 second(s)"), 1);
  uploads.DoWork();
  EXPECT_EQ(Ranges(), (std::vector<std::string>{"0,1023,3000", "0,1023,3000"}));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, UploadAnswerTest,
    ::testing::Values(
        AnswerCase{"NoComma", UploadAnswer::ResultText, "100", 0,
                   "Error: invalid result header in server response (first comma not found)"},
        AnswerCase{"OneComma", UploadAnswer::ResultText, "100,5", 0,
                   "Error: invalid result header in server response (second comma not found)"},
        AnswerCase{"ShortBody", UploadAnswer::BodyOnly, "  relay busy, come back later\r\n", 0,
                   "relay busy, come back later"},
        AnswerCase{"EmptyBody", UploadAnswer::BodyOnly, " \r\n", 0,
                   "Error: invalid or missing result header in server response"},
        AnswerCase{"LongBody", UploadAnswer::BodyOnly, std::string(512, 'x'), 0,
                   "Error: invalid or missing result header in server response"},
        AnswerCase{"Status500", UploadAnswer::Status, "", 0, "Error: PostHttp function returned HTTP status code 500"},
        AnswerCase{"OffsetPastTheEnd", UploadAnswer::Given, "", 3001,
                   "Error: invalid result header in server response (offset 3001 beyond the file's length 3000)"}));

TEST_F(UploadManagerTest, AnOffsetAtTheEndFinishesAFileWhoseLastChunkWasNeverSent) {
  Put("f", RandomBytes(3000, 11));
  UploadScript done;
  done.answer = UploadAnswer::Given;
  done.next = 3000;
  relay->Uploads().Script("f", done);
  UploadManager& uploads = Make();
  uploads.SetChunkSize(1024);
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), 100u);
  EXPECT_FALSE(fs::exists(Queue() / "f"));
  EXPECT_EQ(uploads.GetUploadProgress(), "f: 3000 of 3000 bytes in 0 seconds");
}

TEST_F(UploadManagerTest, ListingKeepsYoungUnderscoreFilesDeletesOldOnesAndPostsScannerArchives) {
  fs::path const young = Put("_young", "x", 2 * 86400);
  fs::path const old = Put("_old", "x", 4 * 86400);
  fs::path const scannerArchive = Put("_scan.tar", "scanner bytes", 4 * 86400, "sha256/SCANNER/sha256");
  fs::create_directories(Queue() / "other");
  Put("inner", "ignored", 0, "sha256/other");
  UploadManager& uploads = Make();
  uploads.DoWork();
  EXPECT_TRUE(fs::exists(young));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(uploads.DoWork(), 100u);
  auto const requests = relay->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, std::string(kProgram) + "?sha256=_scan.tar&range=0,12,13");
  EXPECT_EQ(requests[0].Header("transient"), "1");
  EXPECT_FALSE(fs::exists(scannerArchive));
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(relay->Requests().size(), 1u);
}

TEST_F(UploadManagerTest, TheCleanupAgeIsASetting) {
  fs::path const stale = Put("_stale", "x", 2 * 3600);
  UploadManager& uploads = Make();
  uploads.SetCleanupHours(1);
  uploads.DoWork();
  EXPECT_FALSE(fs::exists(stale));
}

TEST_F(UploadManagerTest, EmptyFilesAreSkippedAndDeletedOnceTenMinutesOld) {
  fs::path const fresh = Put("fresh", "", 590);
  fs::path const stale = Put("stale", "", 610);
  UploadManager& uploads = Make();
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(relay->Requests().empty());
}

TEST_F(UploadManagerTest, OldestFilesGoFirst) {
  Put("b", "second", 100);
  Put("a", "third", 50);
  Put("c", "first", 200);
  UploadManager& uploads = Make();
  uploads.DoWork();
  for (int i = 0; i < 3; ++i) uploads.DoWork();
  auto const requests = relay->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[0].target.find("sha256=c&"), std::string::npos);
  EXPECT_NE(requests[1].target.find("sha256=b&"), std::string::npos);
  EXPECT_NE(requests[2].target.find("sha256=a&"), std::string::npos);
}

TEST_F(UploadManagerTest, LinksInTheBufferAreNeverFollowed) {
  fs::path const secret = fs::path(m_root) / "secret";
  WriteAll(secret, "not for the relay");
  fs::create_directories(Queue());
  fs::create_symlink(secret, Queue() / "link");
  fs::create_symlink(secret, Queue() / "_link");
  fs::path const outside = fs::path(m_root) / "outside";
  WriteAll(outside / "sha256/leak", "not for the relay either");
  fs::create_symlink(outside, Queue() / "Scanner");
  UploadManager& uploads = Make();
  uploads.DoWork();
  uploads.DoWork();
  EXPECT_TRUE(relay->Requests().empty());
  EXPECT_TRUE(fs::is_symlink(Queue() / "link"));
  EXPECT_TRUE(fs::exists(secret));
  EXPECT_TRUE(fs::exists(outside / "sha256/leak"));
}

// A link is taken for what it is, never for its target: a link to an old file is no stale file to
// clean up, and a link to a regular file is never queued (so no failing post is logged for it).
TEST_F(UploadManagerTest, ALinkIsListedAsALinkNotAsItsTarget) {
  fs::path const old = Put("old", "x", 4 * 86400, "elsewhere");
  fs::create_directories(Queue());
  fs::create_symlink(old, Queue() / "_old");
  fs::create_symlink(old, Queue() / "f");
  Age(Queue() / "_old", 4 * 86400);
  UploadManager& uploads = Make();
  uploads.DoWork();
  uploads.DoWork();
  EXPECT_TRUE(fs::is_symlink(Queue() / "_old"));
  EXPECT_TRUE(relay->Requests().empty());
  EXPECT_EQ(log.ClientCount("Error uploading file 'f' at position 0"), 0);
}

TEST_F(UploadManagerTest, AFileReplacedByALinkAfterListingIsSkipped) {
  Put("f", RandomBytes(3000, 12));
  fs::path const secret = fs::path(m_root) / "secret";
  WriteAll(secret, RandomBytes(3000, 13));
  UploadManager& uploads = Make();
  uploads.DoWork();
  fs::remove(Queue() / "f");
  fs::create_symlink(secret, Queue() / "f");
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_TRUE(relay->Requests().empty());
  EXPECT_EQ(log.ClientCount("Error uploading file 'f' at position 0"), 1);
  EXPECT_EQ(log.Debug().front(),
            "Caught exception from UploadChunk: the file " + (Queue() / "f").string() + " is gone or no regular file");
  // The work back-off doubles with each failing pass and ends with a good one.
  fs::remove(Queue() / "f");
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), 1000u);
}

TEST_F(UploadManagerTest, FailingPassesInARowDoubleTheWorkBackOff) {
  Put("a", "one", 20);
  Put("b", "two", 10);
  fs::path const secret = fs::path(m_root) / "secret";
  WriteAll(secret, "not for the relay");
  UploadManager& uploads = Make();
  uploads.DoWork();
  for (char const* name : {"a", "b"}) {
    fs::remove(Queue() / name);
    fs::create_symlink(secret, Queue() / name);
  }
  EXPECT_EQ(uploads.DoWork(), 1000u);
  EXPECT_EQ(uploads.DoWork(), 2000u);
  EXPECT_EQ(log.ClientCount("Error uploading file 'b' at position 0"), 1);
  EXPECT_TRUE(relay->Requests().empty());
}

// The worker thread's ticks wait at this gate, so that a request stays pending for the test.
std::atomic<bool> g_gateClosed{false};
std::atomic<bool> g_atGate{false};
void GatedTick(std::uint32_t) {
  g_atGate = true;
  while (g_gateClosed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(UploadManagerTest, APendingPauseInterruptsAPassAndThePassEndsWithoutBackOff) {
  Put("f", "bytes");
  g_gateClosed = true;
  g_atGate = false;
  UploadManagerClock clock = FakeClock();
  clock.tickSleep = &GatedTick;
  manager = std::make_unique<UploadManager>(log, true, ChunkFile(), FileLocation(UTF8Ref(Buffer().string())), clock,
                                            scanner.get());
  manager->SetRelayBaseURL(UTF8Ref(relay->HttpBase()));
  for (int step = 0; step < 2000 && !g_atGate; ++step) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(g_atGate);
  EXPECT_FALSE(manager->Pause(0));
  EXPECT_TRUE(UploadManager::AbortFlagChecker());
  EXPECT_THROW(manager->DoWork(), InterruptWorkException);
  g_gateClosed = false;
  EXPECT_TRUE(manager->Pause(5));
  // The interrupted listing left nothing queued and no back-off: the next pass lists again.
  EXPECT_EQ(manager->DoWork(), 1000u);
  EXPECT_EQ(manager->DoWork(), 100u);
  EXPECT_EQ(Ranges(), std::vector<std::string>{"0,4,5"});
  EXPECT_EQ(log.ClientCount("Error building file list for upload"), 1);
}

TEST_F(UploadManagerTest, SettingsChangeOnlyWhilePaused) {
  UploadManager& uploads = Make();
  ASSERT_TRUE(uploads.Resume(5));
  uploads.SetChunkSize(100);
  uploads.SetThrottleKBPS(7);
  uploads.SetCleanupHours(1);
  uploads.SetParentURL(UTF8Ref("/other"));
  EXPECT_EQ(uploads.ChunkSize(), UploadManager::kDefaultChunkSize);
  EXPECT_EQ(uploads.ThrottleKBPS(), 0u);
  EXPECT_EQ(uploads.CleanupHours(), UploadManager::kDefaultCleanupHours);
  EXPECT_EQ(uploads.UploadProgram(), kProgram);
  ASSERT_TRUE(uploads.Pause(5));
  uploads.SetChunkSize(100);
  uploads.SetThrottleKBPS(7);
  uploads.SetCleanupHours(1);
  uploads.SetParentURL(UTF8Ref("/other"));
  EXPECT_EQ(uploads.ChunkSize(), 100u);
  EXPECT_EQ(uploads.ThrottleKBPS(), 7u);
  EXPECT_EQ(uploads.CleanupHours(), 1u);
  EXPECT_EQ(uploads.UploadProgram(), "/other");
}

TEST_F(UploadManagerTest, AWholeURLAsProgramIsPostedToAsItStands) {
  Put("f", "12345");
  UploadManager& uploads = Make();
  uploads.SetParentURL(UTF8Ref(relay->HttpBase() + kProgram));
  uploads.SetRelayBaseURL(UTF8Ref("http://127.0.0.1:1"));
  uploads.DoWork();
  EXPECT_EQ(uploads.DoWork(), 100u);
  EXPECT_EQ(Ranges(), std::vector<std::string>{"0,4,5"});
}

TEST_F(UploadManagerTest, AFileNameIsEscapedInTheQueryOutsideTheUnreservedBytes) {
  Put("a b+c&d=~e", "12345");
  UploadManager& uploads = Make();
  uploads.DoWork();
  uploads.DoWork();
  auto const requests = relay->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, std::string(kProgram) + "?sha256=a%20b%2bc%26d%3d~e&range=0,4,5");
}

TEST_F(UploadManagerTest, TheCurrentManagerIsRegisteredWhileItLivesAndAbortsOnPause) {
  EXPECT_EQ(UploadManager::Current(), nullptr);
  EXPECT_FALSE(UploadManager::AbortFlagChecker());
  UploadManager& first = Make();
  EXPECT_EQ(UploadManager::Current(), &first);
  EXPECT_FALSE(UploadManager::AbortFlagChecker());
  {
    UploadManager second(log, true, ChunkFile(), FileLocation(UTF8Ref(Buffer().string())), FakeClock(), scanner.get());
    EXPECT_EQ(UploadManager::Current(), &second);
  }
  EXPECT_EQ(UploadManager::Current(), &first);
  ASSERT_TRUE(first.Resume(5));
  ASSERT_TRUE(first.Pause(5));
  // Served: no longer pending.
  EXPECT_FALSE(UploadManager::AbortFlagChecker());
  manager.reset();
  EXPECT_EQ(UploadManager::Current(), nullptr);
}

// ---- notices to the scanner

TEST_F(UploadManagerTest, WithTheScannerConfiguredAFailureIsSentAsFiveFromTheClient) {
  ConfigureScanner();
  Put("f.tar", "12345");
  UploadScript failing;
  failing.answer = UploadAnswer::Status;
  relay->Uploads().Script("f.tar", failing);
  UploadManager& uploads = Make();
  uploads.DoWork();
  uploads.DoWork();
  EXPECT_EQ(Notices(), (std::vector<Notice>{{"f.tar:5", ScannerNotificationSource::Client}}));
}

struct TransientCase {
  char const* name;
  std::string result;
  std::vector<Notice> notices;
  std::string logged;
};
void PrintTo(TransientCase const& c, std::ostream* out) { *out << c.name; }

class UploadTransientTest : public UploadFixture, public ::testing::WithParamInterface<TransientCase> {};

TEST_P(UploadTransientTest, TheRelaysTransientResultBecomesANoticeByItsSuffix) {
  TransientCase const c = GetParam();
  ConfigureScanner();
  Put("abc.tar", "12345", 0, "sha256/Scanner/sha256");
  relay->Uploads().SetTransientResult(c.result);
  UploadManager& uploads = Make();
  uploads.DoWork();
  uploads.DoWork();
  EXPECT_EQ(Notices(), c.notices);
  if (!c.logged.empty()) { EXPECT_EQ(log.ClientCount(c.logged), 1); }
}

INSTANTIATE_TEST_SUITE_P(
    Suffixes, UploadTransientTest,
    ::testing::Values(
        TransientCase{"Relay", "3:relay", {{"abc:3", ScannerNotificationSource::Relay}}, ""},
        TransientCase{"Server", "7:server", {{"abc:7", ScannerNotificationSource::Server}}, ""},
        TransientCase{"Client", "2:client", {{"abc:2", ScannerNotificationSource::Client}}, ""},
        TransientCase{"Other", "3:other", {}, "UploadManager: transientResponse 3:other does not end with a valid suffix"},
        TransientCase{"SuffixNotAtTheEnd", "3:relay:x", {},
                      "UploadManager: transientResponse 3:relay:x does not end with a valid suffix"}));

TEST_F(UploadManagerTest, BeforeTheScannerIsConfiguredNothingIsSent) {
  Put("f.tar", "12345", 0, "sha256/scanner/sha256");
  UploadManager& uploads = Make();
  uploads.DoWork();
  uploads.DoWork();
  EXPECT_TRUE(Notices().empty());
  EXPECT_TRUE(zln_test::QueuedLogLines(scannerQueue).empty());
}

}  // namespace upload_manager_test
