/*
 * Checks the scanner manager apart from archive building: the folders it prepares, the
 * notifications it passes to connected slots, the lines it logs and the pacing values it hands to
 * the processor budget. Each test makes its own manager over a queue, a recording helper and a
 * budget with a fake clock and fake processor time, so pauses are recorded instead of slept. The
 * last test turns to the process-wide helper and the ControlManager's stop request.
 */
#include "Client/Uploads/Scanner/ScannerManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Client/Uploads/Scanner/ScannerNotificationForwarder.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"
#include "tests/Client/Uploads/Scanner/QueuedLogLines.h"

namespace scanner_manager_test {

namespace fs = std::filesystem;

// Takes the place of the real helper: it notes each requested sleep in milliseconds and returns at
// once, and it reports no stop request, so the budget's pauses can be compared as numbers.
class RecordingHelper : public TimingInspectorInterrupterPortHelper {
 public:
  void DoSleep(unsigned milliseconds) override { sleeps.push_back(milliseconds); }
  bool GetStopRequest() const override { return false; }
  void ThrowIfMessage() override {}
  void ThrowControlAction() override { throw ControlAction(); }
  std::vector<unsigned> sleeps;
};

// The processor time in microseconds that the budget sees. Tests move it by hand to play work
// done.
std::int64_t g_cpu = 0;
bool FakeCpu(std::int64_t& microseconds) {
  microseconds = g_cpu;
  return true;
}
// The wall clock stands still, so the results depend on the fake processor time alone.
TimeMark FixedClock() { return TimeMark(1000000); }

// A settings store and a global folder of their own for each test.
class ScannerManagerTest : public archive_manager_test::ArchiveFixture {
 protected:
  // Tests call this themselves because the constructor already acts on the folder and the
  // settings, which some of them must prepare first.
  std::unique_ptr<ScannerManager> Make() {
    return std::make_unique<ScannerManager>(queue, FileLocation(UTF8Ref(global.string())), budget);
  }

  UIDataQueue queue;
  RecordingHelper helper;
  // The context refers to the helper and the budget to the context, so these three must stay
  // declared in this order: each is built after, and destroyed before, what it refers to.
  ScannerContext context{helper, &FixedClock, &FakeCpu};
  ScannerCpuBudget budget{context};
};

TEST_F(ScannerManagerTest, BuildingEmptiesTheScannerFolderOfFilesButKeepsFolders) {
  fs::path const folder = global / "Scanner";
  fs::create_directories(folder / "kept");
  std::ofstream(folder / "Archive.dat") << "old";
  std::ofstream(folder / "kept" / "inner") << "stays";
  fs::path const outside = fs::path(m_root) / "outside";
  std::ofstream(outside) << "not ours";
  // A link to a file outside the folder: the cleaning must remove the link itself and leave its
  // target alone.
  fs::create_symlink(outside, folder / "link");
  auto const manager = Make();
  EXPECT_FALSE(fs::exists(folder / "Archive.dat"));
  EXPECT_FALSE(fs::is_symlink(folder / "link"));
  EXPECT_TRUE(fs::exists(outside));
  // The cleaning does not go down into subfolders, so the file inside "kept" survives with its
  // folder.
  EXPECT_TRUE(fs::exists(folder / "kept" / "inner"));
  EXPECT_EQ(manager->ArchiveDatFileLocation().Path(), UTF8Ref((folder / "Archive.dat").string()));
  EXPECT_EQ(manager->ArchiveIndexFileLocation().Path(), UTF8Ref((folder / "Index.txt").string()));
  EXPECT_EQ(manager->ArchiveTmpIndexFileLocation().Path(), UTF8Ref((folder / "Index.tmp").string()));
  // No buffer directory is set in this test, and the manager can be built all the same, with an
  // empty path.
  EXPECT_TRUE(manager->UploadManagerDirectory().Path().empty());
}

TEST_F(ScannerManagerTest, TheScannerFolderInTheUploadBufferFollowsTheArchiveManagersSetting) {
  ASSERT_TRUE(MacintoshPlatform::SetSettingValueFileLocation("_ZLNClient_UploadManager_BufferDirectory",
                                                             FileLocation(UTF8Ref((global / "Upload").string()))));
  auto const manager = Make();
  EXPECT_EQ(manager->UploadManagerDirectory().Path(), UTF8Ref((global / "Upload").string()));
  EXPECT_EQ(manager->ScannerInUploadManagerDirectory().Path(), UTF8Ref((global / "Upload/sha256/Scanner").string()));
}

TEST_F(ScannerManagerTest, AFolderThatCannotBeMadeFailsTheConstruction) {
  // With a plain file in the place of the global folder, the Scanner folder below it cannot be
  // created, and the constructor must throw.
  fs::remove_all(global);
  std::ofstream(global) << "the global folder is a file";
  EXPECT_THROW(Make(), ScannerManagerException);
}

TEST_F(ScannerManagerTest, BeforeConfigureANotificationIsLoggedAndDropped) {
  auto const manager = Make();
  int calls = 0;
  // The slot is connected before Configure, so a count of 0 shows that the notification was
  // dropped for the missing configuration and not for want of a listener.
  auto const connection = manager->Connect([&](UStringRef<UTF8> const&, ScannerNotificationSource) { ++calls; });
  EXPECT_FALSE(manager->Configured());
  manager->ForwardScannerNotification(UTF8Ref("hello"), ScannerNotificationSource::RelayCommand);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(zln_test::QueuedLogLines(queue), std::vector<std::string>{"ScannerManager: Not configured, discard notification: hello"});
}

TEST_F(ScannerManagerTest, SlotsAreCalledInConnectionOrderAndAThrowingOneStopsTheRest) {
  auto const manager = Make();
  ScannerConfiguration configuration;
  configuration.uniqueId = 42;
  configuration.haveAuthenticationCertificate = true;
  manager->Configure(configuration, ClientAuthenticationCredentials{});
  EXPECT_TRUE(manager->Configured());
  EXPECT_EQ(manager->Configuration().uniqueId, 42u);
  EXPECT_TRUE(manager->Configuration().haveAuthenticationCertificate);
  std::vector<std::string> calls;
  // Selects what the second slot does after noting its call: 0 returns, 1 throws a standard
  // exception, 2 throws an int.
  int mode = 0;
  auto const first = manager->Connect([&](UStringRef<UTF8> const& text, ScannerNotificationSource source) {
    calls.push_back("1:" + std::string(AsStringView(text)) + ":" + ScannerNotificationEventName(source));
  });
  auto const second = manager->Connect([&](UStringRef<UTF8> const&, ScannerNotificationSource) {
    calls.push_back("2");
    if (mode == 1) throw std::runtime_error("stream gone");
    if (mode == 2) throw 7;
  });
  auto third = manager->Connect([&](UStringRef<UTF8> const&, ScannerNotificationSource) { calls.push_back("3"); });
  // The text holds a colon of its own and must arrive unchanged, hence "1:a:3:RelayNotification".
  manager->ForwardScannerNotification(UTF8Ref("a:3"), ScannerNotificationSource::Relay);
  EXPECT_EQ(calls, (std::vector<std::string>{"1:a:3:RelayNotification", "2", "3"}));
  calls.clear();
  mode = 1;
  // The exception must not leave this call. The first slot has run, the third is skipped, and the
  // next notification starts again with the first.
  manager->ForwardScannerNotification(UTF8Ref("b"), ScannerNotificationSource::Server);
  EXPECT_EQ(calls, (std::vector<std::string>{"1:b:ServerNotification", "2"}));
  calls.clear();
  mode = 2;
  manager->ForwardScannerNotification(UTF8Ref("c"), ScannerNotificationSource::Client);
  EXPECT_EQ(calls, (std::vector<std::string>{"1:c:ClientNotification", "2"}));
  // A standard exception is logged with its text; anything else has no text to show and gets the
  // general line.
  EXPECT_EQ(zln_test::QueuedLogLines(queue), (std::vector<std::string>{"ScannerManager: Error in signal emission: stream gone",
                                                    "ScannerManager: Unknown error in signal emission"}));
  // A released connection takes its slot away.
  calls.clear();
  mode = 0;
  third.reset();
  manager->ForwardScannerNotification(UTF8Ref("d"), ScannerNotificationSource::ActionScript);
  EXPECT_EQ(calls, (std::vector<std::string>{"1:d:ActionScriptNotification", "2"}));
  // The handles of the first two slots are still held here, so it is this call and not their
  // release that silences them.
  manager->DisconnectAll();
  calls.clear();
  manager->ForwardScannerNotification(UTF8Ref("e"), ScannerNotificationSource::RelayCommand);
  EXPECT_TRUE(calls.empty());
}

TEST_F(ScannerManagerTest, TheForwarderTellsRelayCommandsFromActionScripts) {
  auto const manager = Make();
  manager->Configure(ScannerConfiguration{}, ClientAuthenticationCredentials{});
  std::vector<std::string> calls;
  auto const connection = manager->Connect([&](UStringRef<UTF8> const& text, ScannerNotificationSource source) {
    calls.push_back(std::string(AsStringView(text)) + ":" + ScannerNotificationEventName(source));
  });
  ScannerNotificationForwarder forwarder(manager.get());
  // Called through the port's interface, as the forwarder's users would see it. The number selects
  // the source: 0 gives the RestApi event and 1 the ActionScript event.
  ScannerNotificationPort& port = forwarder;
  port.ForwardScannerNotification("x", 0);
  port.ForwardScannerNotification("y", 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"x:RestApiNotification", "y:ActionScriptNotification"}));
}

TEST_F(ScannerManagerTest, LogLinesGoToTheQueueWithTheirKind) {
  auto const manager = Make();
  FileLocation const a(UTF8Ref("/x/a")), b(UTF8Ref("/x/b"));
  manager->LogMessage(UTF8Ref("plain"));
  manager->LogDebugMessage(UTF8Ref("detail"));
  // A retry that succeeded is a debug line, one that failed is a normal line. A null second
  // location leaves a single path in the brackets.
  manager->LogRetrySuccess(UTF8Ref("MoveFile"), &a, &b, 3);
  manager->LogRetryFailure(UTF8Ref("DeleteFile"), &a, nullptr, 9);
  EXPECT_EQ(zln_test::QueuedLogLines(queue), (std::vector<std::string>{
                              "plain", "D:detail",
                              "D:ScannerManager: Retry warning, attempt 3 succeeded for MoveFile (/x/a ,/x/b)",
                              "ScannerManager: Retry error, attempt 9 failed for DeleteFile (/x/a)"}));
}

// One entitlement with the sleep time it must give and the pause in milliseconds after 20 ms of
// work.
struct PacingCase {
  char const* name;
  std::uint32_t entitlement;
  std::int64_t sleepMicroseconds;
  unsigned paused;
};
void PrintTo(PacingCase const& c, std::ostream* out) { *out << c.name; }

class ScannerPacingTest : public ScannerManagerTest, public ::testing::WithParamInterface<PacingCase> {};

TEST_P(ScannerPacingTest, TheSettingsReachTheBudgetsPort) {
  PacingCase const c = GetParam();
  auto const manager = Make();
  ScannerPacing pacing;
  pacing.entitlement = c.entitlement;
  pacing.interruptSeconds = 7;
  pacing.coolDown = 250;
  manager->SetCPUBadgetParams(pacing);
  // Against 10000 microseconds of work, full entitlement sleeps 480000, a cycle of 490000. Half of
  // it sleeps 970000, a cycle of 980000: the cycle doubles, while the work in it stays the same.
  EXPECT_EQ(context.GetSleepTime().Microseconds(), c.sleepMicroseconds);
  EXPECT_EQ(context.GetWorkTime().Microseconds(), 10000);
  EXPECT_EQ(context.GetInterruptInterval().Microseconds(), 7000000);
  // The cool-down is given in milliseconds and kept in microseconds, so 250 becomes 250000; the
  // interrupt interval above goes from 7 seconds to 7000000.
  EXPECT_EQ(manager->CoolDownLength(), 250000);
  EXPECT_EQ(&manager->Budget(), &budget);
  // A build that worked 20 ms of processor time pauses in proportion.
  TimingInspectorInterrupterPort::CpuWorkStartTime() = TimingInspectorInterrupterPort::kCpuWorkStartUnset;
  g_cpu = 1000000;
  // The first call has no start to measure from: it takes the mark and does not sleep.
  budget.Balance();
  EXPECT_TRUE(helper.sleeps.empty());
  g_cpu += 20000;
  budget.Balance();
  // 20000 microseconds of work are two work periods of 10000, so the pause is twice the sleep
  // time: 2 x 480 ms = 960 ms, or 2 x 970 ms = 1940 ms at half entitlement.
  EXPECT_EQ(helper.sleeps, std::vector<unsigned>{c.paused});
  budget.Sleep(5);
  EXPECT_EQ(helper.sleeps.back(), 5u);
}

// An entitlement of 0 gives the same values as 100, so an unset value does not stop the work.
INSTANTIATE_TEST_SUITE_P(Entitlements, ScannerPacingTest,
                         ::testing::Values(PacingCase{"NoneCountsAsAll", 0, 480000, 960},
                                           PacingCase{"All", 100, 480000, 960},
                                           PacingCase{"Half", 50, 970000, 1940}));

TEST(ScannerHelperTest, StopsOnlyForTheControlManagersStopRequest) {
  ScannerHelper& helper = ScannerHelper::The();
  EXPECT_EQ(&helper, &ScannerHelper::The());
  helper.DoSleep(0);
  EXPECT_FALSE(helper.GetStopRequest());
  // With no stop requested this returns quietly, whereas ThrowControlAction below throws without
  // asking.
  EXPECT_NO_THROW(helper.ThrowIfMessage());
  try {
    helper.ThrowControlAction();
    FAIL() << "no control action";
  } catch (ControlAction const& action) {
    EXPECT_EQ(action.Code(), 10);
  }
  // The request goes to the process-wide ControlManager, so it comes after the checks that need
  // none to be pending. The action thrown then carries code 10, not the 15 given here.
  ControlManager::The().SetStopRequest(15u);
  EXPECT_TRUE(helper.GetStopRequest());
  try {
    helper.ThrowIfMessage();
    FAIL() << "no control action";
  } catch (ControlAction const& action) {
    EXPECT_EQ(action.Code(), 10);
  }
  EXPECT_EQ(&ScannerCpuBudget::The(), &ScannerCpuBudget::The());
}

}  // namespace scanner_manager_test
