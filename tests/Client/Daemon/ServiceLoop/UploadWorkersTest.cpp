#include "Client/Daemon/ServiceLoop/UploadWorkers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Client/InspectorContexts/ClientInspectorStatusContext.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"
#include "tests/Client/Uploads/Scanner/QueuedLogLines.h"

namespace upload_workers_test {

namespace fs = std::filesystem;

void FastTicks(std::uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// A settings store and a global folder of their own for each test.
class UploadWorkersTest : public archive_manager_test::ArchiveFixture {
 protected:
  void TearDown() override {
    worker.reset();
    ArchiveFixture::TearDown();
  }
  UploadManagerWorker& Make() {
    UploadManagerClock clock;
    clock.tickSleep = &FastTicks;
    worker = std::make_unique<UploadManagerWorker>(queue, FileLocation(UTF8Ref(m_root + "/__upl0")),
                                                   FileLocation(UTF8Ref(m_root + "/global/Upload")), clock);
    return *worker;
  }
  static UploadRelayAccess Access(std::string const& base) {
    UploadRelayAccess access;
    access.relayBase = base;
    return access;
  }

  UIDataQueue queue;
  std::unique_ptr<UploadManagerWorker> worker;
};

TEST_F(UploadWorkersTest, TheManagerStartsPausedWithTheDefaultsWhenNothingIsSet) {
  UploadManager& manager = Make().Manager();
  EXPECT_TRUE(manager.IsPaused());
  EXPECT_EQ(manager.UploadProgram(), "/cgi-bin/znenterprise/postfile.exe");
  EXPECT_EQ(manager.ChunkSize(), 131072u);
  EXPECT_EQ(manager.ThrottleKBPS(), 0u);
  EXPECT_EQ(manager.CleanupHours(), 72u);
  EXPECT_EQ(manager.BufferFolder().Path(), UTF8Ref(m_root + "/global/Upload"));
  EXPECT_EQ(UploadManager::Current(), &manager);
  EXPECT_EQ(ClientInspectorStatusContext::uploadManager, static_cast<UploadProgressPort*>(&manager));
  AutoUString<UTF8> status;
  EXPECT_TRUE(ClientInspectorStatusContext().GetUploadStatusString(status));
  EXPECT_EQ(std::string(AsStringView(status.Ref())), "No Progress");
  worker.reset();
  EXPECT_EQ(ClientInspectorStatusContext::uploadManager, static_cast<UploadProgressPort*>(nullptr));
  EXPECT_EQ(UploadManager::Current(), nullptr);
}

TEST_F(UploadWorkersTest, TheSettingsAreAppliedAtCreation) {
  Set("_ZLNClient_UploadManager_ParentURL", "/up.exe");
  Set("_ZLNClient_UploadManager_ChunkSize", "4096");
  Set("_ZLNClient_UploadManager_ThrottleKBPS", "8");
  Set("_ZLNClient_UploadManager_CleanupHours", "5");
  UploadManager& manager = Make().Manager();
  EXPECT_EQ(manager.UploadProgram(), "/up.exe");
  EXPECT_EQ(manager.ChunkSize(), 4096u);
  EXPECT_EQ(manager.ThrottleKBPS(), 8u);
  EXPECT_EQ(manager.CleanupHours(), 5u);
}

TEST_F(UploadWorkersTest, TheManagerRunsOnceRegisteredAndTakesNewSettingsOnlyAroundAPause) {
  UploadManagerWorker& uploads = Make();
  EXPECT_FALSE(uploads.Step(false, Access("http://relay.example:1")));
  EXPECT_TRUE(uploads.Manager().IsPaused());
  EXPECT_EQ(uploads.Manager().RelayBaseURL(), "");
  EXPECT_TRUE(uploads.Step(true, Access("http://relay.example:1")));
  EXPECT_FALSE(uploads.Manager().IsPaused());
  EXPECT_EQ(uploads.Manager().RelayBaseURL(), "http://relay.example:1");
  Set("_ZLNClient_UploadManager_ChunkSize", "2048");
  // A running manager keeps its settings; the step does not apply them again.
  EXPECT_TRUE(uploads.Step(true, Access("http://relay.example:2")));
  EXPECT_EQ(uploads.Manager().ChunkSize(), 131072u);
  EXPECT_EQ(uploads.Manager().RelayBaseURL(), "http://relay.example:1");
  uploads.BeginPause();
  EXPECT_TRUE(uploads.Manager().IsPaused());
  EXPECT_FALSE(uploads.Running());
  uploads.EndPause(Access("http://relay.example:2"));
  EXPECT_TRUE(uploads.Running());
  EXPECT_FALSE(uploads.Manager().IsPaused());
  EXPECT_EQ(uploads.Manager().ChunkSize(), 2048u);
  EXPECT_EQ(uploads.Manager().RelayBaseURL(), "http://relay.example:2");
}

TEST_F(UploadWorkersTest, AManagerPausedByATriggerIsConfiguredAgainAndResumedOnceRegistered) {
  UploadManagerWorker& uploads = Make();
  ASSERT_TRUE(uploads.Step(true, Access("http://relay.example:1")));
  Set("_ZLNClient_UploadManager_ChunkSize", "2048");
  ASSERT_TRUE(uploads.Manager().Pause(1));
  // Unregistered: it stays paused.
  EXPECT_FALSE(uploads.Step(false, Access("http://relay.example:2")));
  EXPECT_TRUE(uploads.Manager().IsPaused());
  EXPECT_EQ(uploads.Manager().ChunkSize(), 131072u);
  EXPECT_TRUE(uploads.Step(true, Access("http://relay.example:2")));
  EXPECT_FALSE(uploads.Manager().IsPaused());
  EXPECT_EQ(uploads.Manager().ChunkSize(), 2048u);
  EXPECT_EQ(uploads.Manager().RelayBaseURL(), "http://relay.example:2");
}

TEST_F(UploadWorkersTest, APauseWindowBeforeRegistrationLeavesTheManagerPaused) {
  UploadManagerWorker& uploads = Make();
  uploads.BeginPause();
  uploads.EndPause(Access("http://relay.example:1"));
  EXPECT_FALSE(uploads.Running());
  EXPECT_TRUE(uploads.Manager().IsPaused());
  EXPECT_EQ(uploads.Manager().RelayBaseURL(), "");
}

TEST_F(UploadWorkersTest, TheRelayAccessComesFromTheSettingsFacade) {
  Set("_ZLNClient_Comm_ProxyUser", "proxy-user");
  Set("_ZLNClient_Comm_ProxyServer", "proxy.example");
  MacintoshPlatform::OptionsManager::RefreshCommunicationControls();
  UploadRelayAccess const access = UploadRelayAccess::FromAgent();
  EXPECT_EQ(access.proxyUser, "proxy-user");
  EXPECT_EQ(access.proxyServer, MacintoshPlatform::OptionsManager::GetProxyServer());
  EXPECT_EQ(access.proxyPort, MacintoshPlatform::OptionsManager::GetProxyPort());
  EXPECT_EQ(access.requireTls13, MacintoshPlatform::OptionsManager::GetRequireTLS13());
  EXPECT_TRUE(access.credentials.certificate.IsEmpty());
}

TEST_F(UploadWorkersTest, TheLogQueuesItsLinesForTheMainThread) {
  ClientUploadManagerLog log(queue);
  log.LogMessage(UTF8Ref("Starting upload of file 'f' of size 5"));
  log.LogDebugMessage(UTF8Ref("detail"));
  EXPECT_EQ(zln_test::QueuedLogLines(queue),
            (std::vector<std::string>{"Starting upload of file 'f' of size 5", "D:UploadManager: detail"}));
}

TEST_F(UploadWorkersTest, TheScannerWorkerHandsChangedSettingsOn) {
  ScannerContext context(ScannerHelper::The());
  ScannerCpuBudget budget(context);
  ScannerManager scanner(queue, FileLocation(UTF8Ref(m_root + "/global")), budget);
  Set("_ZLNClient_Scanner_CoolDown", "300");
  Set("_ZLNClient_Scanner_SleepTime", "1000");
  MacintoshPlatform::OptionsManager::RefreshScannerControls();
  ScannerWorkerStep(scanner, false);
  EXPECT_EQ(scanner.CoolDownLength(), 0);
  ScannerWorkerStep(scanner, true);
  EXPECT_EQ(scanner.CoolDownLength(), 300000);
  EXPECT_EQ(context.GetWorkTime().Microseconds(),
            std::int64_t(MacintoshPlatform::OptionsManager::GetScannerWorkTime()) * 1000);
  EXPECT_EQ(context.GetInterruptInterval().Microseconds(), 60000000);
}

}  // namespace upload_workers_test
