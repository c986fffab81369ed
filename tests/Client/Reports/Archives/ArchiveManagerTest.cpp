#include "Client/Reports/Archives/ArchiveManager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "Client/Downloads/ArchiveStream/ReadArchive.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"

namespace archive_manager_schedule_test {

using namespace archive_manager_test;

Instant g_now(std::int64_t(1800000000) * 1000000);
Instant Now() { return g_now; }
void Advance(std::int64_t seconds) { g_now = Instant(g_now.Microseconds() + seconds * 1000000); }

constexpr char kQueued[] = "Unable to archive now because last archive is still in the UploadManager queue.";

class ArchiveManagerTest : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    g_now = Instant(std::int64_t(1800000000) * 1000000);
    WriteAll(tree / "s/a", "alpha");
    FileSet("s", (tree / "s").string());
  }
  std::unique_ptr<ArchiveManager> Manager() { return std::make_unique<ArchiveManager>(Global(), server, upload, &Now); }
  fs::path Buffer() const { return global / "Upload/sha256"; }
  std::string Submitted() const { return Get("_ZLNClient_ArchiveManager_LastArchive"); }
};

TEST_F(ArchiveManagerTest, LowIntervalIsRaisedAndStored) {
  Set("_ZLNClient_ArchiveManager_IntervalSeconds", "120");
  EXPECT_TRUE(Manager()->ArchiveTimeHasArrived(7));
  EXPECT_TRUE(server.debug.empty());
  Advance(120);
  Set("_ZLNClient_ArchiveManager_IntervalSeconds", "60");
  auto manager = Manager();
  EXPECT_TRUE(manager->ArchiveTimeHasArrived(7));
  EXPECT_TRUE(server.Logged(
      "The value of _ZLNClient_ArchiveManager_IntervalSeconds provided is too low, minimum value allowed is 120 seconds. "
      "The value supplied will be changed to the minimum allowed"));
  EXPECT_EQ(Get("_ZLNClient_ArchiveManager_IntervalSeconds"), "120");
  // N = (now + (120 - 7 % 120) s) / 120 s.
  EXPECT_EQ(Get("__ZLNClient_ArchiveManager_LastIntervalNumber"), std::to_string((1800000000 + 120 + 113) / 120));
}

TEST_F(ArchiveManagerTest, DueOncePerIntervalAndNeverWithoutIdOrInterval) {
  Set("_ZLNClient_ArchiveManager_IntervalSeconds", "1000");
  auto manager = Manager();
  EXPECT_FALSE(manager->ArchiveTimeHasArrived(0));
  EXPECT_TRUE(manager->ArchiveTimeHasArrived(5));
  EXPECT_FALSE(manager->ArchiveTimeHasArrived(5));
  // The interval of computer 5 ends when now + 995 s reaches a multiple of 1000 s.
  Advance(1000 - (1800000000 + 995) % 1000 - 1);
  EXPECT_FALSE(manager->ArchiveTimeHasArrived(5));
  Advance(1);
  EXPECT_TRUE(manager->ArchiveTimeHasArrived(5));
  Set("_ZLNClient_ArchiveManager_IntervalSeconds", "0");
  Advance(5000);
  EXPECT_FALSE(manager->ArchiveTimeHasArrived(5));
  EXPECT_EQ(manager->ArchiveNow(0), "No valid computer id");
  EXPECT_EQ(manager->ArchiveNow(5), "Unable to archive now because ArchiveManager not in Manual Operating Mode");
}

TEST_F(ArchiveManagerTest, ArchiveNowSubmitsUnderTheDigestAndDeliveryResolves) {
  Set("_ZLNClient_ArchiveManager_OperatingMode", "2");
  auto manager = Manager();
  EXPECT_EQ(manager->ArchiveNow(9), "");
  EXPECT_EQ(manager->State(), ArchiveState::Submitted);
  std::vector<std::string> const buffered = Names(Buffer());
  ASSERT_EQ(buffered.size(), 1u);
  EXPECT_EQ(buffered[0], Sha256Hex(ReadAll(Buffer() / buffered[0])));
  EXPECT_EQ(Submitted(), buffered[0]);
  EXPECT_EQ(Names(Next()), (std::vector<std::string>{"Index.txt", "s_0_a"}));
  fs::path const out = fs::path(m_root) / "out";
  fs::create_directories(out);
  ReadArchive(FileLocation(UTF8Ref((Buffer() / buffered[0]).string())), FileLocation(UTF8Ref(out.string())), 1 << 20);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"Index.txt", "s_0_a"}));
  EXPECT_EQ(ReadAll(out / "s_0_a"), "alpha");
  EXPECT_EQ(ReadAll(out / "Index.txt"), ReadAll(Next() / "Index.txt"));

  EXPECT_EQ(manager->ArchiveNow(9), kQueued);
  // Delivery: the upload manager removes the file.
  fs::remove(Buffer() / buffered[0]);
  ArchiveBusyFlag busy;
  manager->DoWork(9, false, busy);
  EXPECT_EQ(manager->State(), ArchiveState::Idle);
  EXPECT_EQ(Names(Last()), (std::vector<std::string>{"Index.txt", "s_0_a"}));
  EXPECT_TRUE(Names(Next()).empty());
  EXPECT_TRUE(server.Logged("ArchiveManager: Resolve: merging next into last"));
}

// The loop's busy state, as the archive step sees it: every change kept in order.
class RecordingBusy final : public ArchiveBusyPort {
 public:
  bool IsBusy() const override { return busy; }
  void SetBusy(bool value) override {
    busy = value;
    changes.push_back(value);
  }
  bool busy = false;
  std::vector<bool> changes;
};

// A build raises the busy state for its run and lowers it after, unless someone else had raised it.
TEST_F(ArchiveManagerTest, ABuildRaisesTheBusyStateOnlyWhenNobodyElseHad) {
  Set("_ZLNClient_ArchiveManager_OperatingMode", "1");
  Set("_ZLNClient_ArchiveManager_IntervalSeconds", "120");
  auto manager = Manager();
  RecordingBusy busy;
  manager->DoWork(9, false, busy);
  ASSERT_EQ(manager->State(), ArchiveState::Submitted);
  EXPECT_EQ(busy.changes, (std::vector<bool>{true, false}));
  EXPECT_FALSE(busy.busy);

  fs::remove(Buffer() / Submitted());
  Advance(121);
  manager->DoWork(9, false, busy);  // delivered: merged, nothing built
  ASSERT_EQ(manager->State(), ArchiveState::Idle);
  busy.changes.clear();
  busy.busy = true;
  Advance(121);
  manager->DoWork(9, false, busy);
  EXPECT_EQ(manager->State(), ArchiveState::Submitted);
  EXPECT_TRUE(busy.changes.empty());
  EXPECT_TRUE(busy.busy) << "the state raised by another stays raised";
}

TEST_F(ArchiveManagerTest, PeriodicArchiveReplacesAWaitingFileButNotAnUploadingOne) {
  Set("_ZLNClient_ArchiveManager_OperatingMode", "1");
  Set("_ZLNClient_ArchiveManager_IntervalSeconds", "120");
  auto manager = Manager();
  ArchiveBusyFlag busy;
  manager->DoWork(9, false, busy);
  EXPECT_FALSE(busy.busy);
  ASSERT_EQ(manager->State(), ArchiveState::Submitted);
  std::string const first = Submitted();
  // Within the check period nothing happens, even when the next interval has come.
  WriteAll(tree / "s/b", "beta");
  Advance(59);
  manager->DoWork(9, false, busy);
  EXPECT_EQ(Names(Buffer()), std::vector<std::string>{first});
  // Uploading: the progress names the file.
  upload.progress = first;
  Advance(121);
  manager->DoWork(9, false, busy);
  EXPECT_EQ(Names(Buffer()), std::vector<std::string>{first});
  // Waiting: dropped for a new build.
  upload.progress.clear();
  Advance(121);
  manager->DoWork(9, false, busy);
  std::string const second = Submitted();
  EXPECT_NE(second, first);
  EXPECT_EQ(Names(Buffer()), std::vector<std::string>{second});
  // Paused or another mode: nothing is built.
  fs::remove(Buffer() / second);
  Advance(121);
  manager->DoWork(9, true, busy);
  EXPECT_EQ(manager->State(), ArchiveState::Idle);
  Advance(121);
  manager->DoWork(9, true, busy);
  EXPECT_TRUE(Names(Buffer()).empty());
}

TEST_F(ArchiveManagerTest, RestartsRecoverFromTheNextFolder) {
  Set("_ZLNClient_ArchiveManager_OperatingMode", "2");
  {
    auto manager = Manager();
    ASSERT_EQ(manager->ArchiveNow(9), "");
  }
  std::string const submitted = Submitted();
  // Only "Index.txt" in "Next": submitted while the buffer holds it, resolved once it is gone.
  EXPECT_EQ(Manager()->State(), ArchiveState::Submitted);
  fs::remove(Buffer() / submitted);
  {
    auto manager = Manager();
    EXPECT_EQ(manager->State(), ArchiveState::Delivered);
    ArchiveBusyFlag busy;
    manager->DoWork(9, false, busy);
    EXPECT_EQ(manager->State(), ArchiveState::Idle);
    EXPECT_EQ(Names(Last()), (std::vector<std::string>{"Index.txt", "s_0_a"}));
  }
  // An interrupted build.
  WriteAll(Next() / "Index.tmp", "partial");
  WriteAll(Next() / "s_0_a", "copy");
  EXPECT_EQ(Manager()->State(), ArchiveState::Idle);
  EXPECT_TRUE(Names(Next()).empty());
  // A finished build that was never submitted.
  WriteAll(Next() / "Index.txt", "index");
  WriteAll(Next() / "Archive.dat", "data");
  EXPECT_EQ(Manager()->State(), ArchiveState::Idle);
  EXPECT_TRUE(Names(Next()).empty());
}

TEST_F(ArchiveManagerTest, LastArchiveSettingLeadingOutsideTheBufferTouchesNothing) {
  Set("_ZLNClient_ArchiveManager_OperatingMode", "1");
  Set("_ZLNClient_ArchiveManager_IntervalSeconds", "120");
  WriteAll(global / "Upload/victim", "keep");
  WriteAll(Next() / "Index.txt", "index");
  for (std::string const value : {"../victim", "..", "x/y", "a\\b"}) {
    Set("_ZLNClient_ArchiveManager_LastArchive", value);
    auto manager = Manager();
    EXPECT_EQ(manager->GetLastPost(), "") << value;
    EXPECT_FALSE(manager->UploadManagerHasLastArch("sha256")) << value;
  }
  EXPECT_EQ(ReadAll(global / "Upload/victim"), "keep");
}

TEST_F(ArchiveManagerTest, BuildFailureEmptiesNextAndSaysSo) {
  Set("_ZLNClient_ArchiveManager_OperatingMode", "2");
  server.encryptionMode = "required";
  auto manager = Manager();
  EXPECT_EQ(manager->ArchiveNow(9),
            "Unable to archive now; failure while building archive: Not sending archive; encryption required and server "
            "is not compatible");
  EXPECT_EQ(manager->State(), ArchiveState::Idle);
  EXPECT_TRUE(Names(Next()).empty());
  EXPECT_TRUE(Names(Buffer()).empty());
}

}  // namespace archive_manager_schedule_test


namespace archive_manager_kill_test {

using namespace archive_manager_test;

class ArchiveManagerKilled : public ArchiveFixture {};

// A child builds and submits while the parent kills it at varying points; every restart finds
// a state it can go on from, and a file under its final name in the buffer always has the
// digest it is named after.
TEST_F(ArchiveManagerKilled, RestartsAfterAKillReachAUsableState) {
  for (int i = 0; i < 40; ++i) WriteAll(tree / "s" / ("f" + std::to_string(i)), std::string(2000 + i * 37, char('a' + i % 26)));
  FileSet("s", (tree / "s").string());
  Set("_ZLNClient_ArchiveManager_OperatingMode", "2");
  fs::path const buffer = global / "Upload/sha256";
  for (int round = 0; round < 24; ++round) {
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ArchiveManager manager(Global(), server, upload);
      manager.ArchiveNow(9);
      ::_exit(0);
    }
    ::usleep(useconds_t(500 + (round * 7919) % 40000));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ArchiveManager manager(Global(), server, upload);
    EXPECT_TRUE(manager.State() == ArchiveState::Idle || manager.State() == ArchiveState::Submitted ||
                manager.State() == ArchiveState::Delivered)
        << "round " << round << " state " << manager.State();
    for (std::string const& name : Names(buffer)) {
      if (name.front() == '_') continue;
      EXPECT_EQ(name, Sha256Hex(ReadAll(buffer / name))) << "round " << round;
    }
    // Delivery of whatever was submitted, then the next round starts from the merged baseline.
    for (std::string const& name : Names(buffer)) fs::remove(buffer / name);
    ArchiveBusyFlag busy;
    manager.DoWork(9, false, busy);
    EXPECT_EQ(manager.State(), ArchiveState::Idle) << "round " << round;
  }
}

}  // namespace archive_manager_kill_test
