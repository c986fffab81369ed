#include "Client/Actions/Manager/Services/ClientActionServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Downloads/RelayQueries/RelayQueries.h"
#include "Client/Downloads/RelayQueries/RelayQueryControl.h"
#include "Client/Logging/Log.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Network/Address/IPAddressText.h"
#include "tests/Client/Downloads/ClientManager/ClientManagerSupport.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/TestRoot.h"
#include "tests/support/Relay/RelayQueryRoutes.h"

namespace client_action_services_test {
namespace {

using job_support::Exists;
using job_support::ReadAll;
using job_support::WriteAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;
using Status = DownloadManager::Status;

constexpr std::uint64_t kAction = 61;

std::uint32_t Number(Status status) { return static_cast<std::uint32_t>(status); }

class Control final : public RelayQueryControl {
 public:
  bool IsUnregistered() const override { return false; }
  IPAddressUnified ConnectedAddress() const override {
    char const text[] = "192.0.2.9";
    return TextToIPAddress(ConstData(reinterpret_cast<unsigned char const*>(text),
                                     reinterpret_cast<unsigned char const*>(text) + sizeof text - 1));
  }
  ClientAuthenticationCredentials ClientCredentials() const override { return ClientAuthenticationCredentials(); }
  bool StopRequested() const override { return false; }
  void StopForFatalCommunicationError() override {}
};

// The relay queries keep their exchange files in the storage folder, fixed at its first use.
void FixStorageFolder() {
  // One folder for the whole program, removed when it ends.
  static zln_test::TestRoot const root("action-services");
  static bool const fixed = [] {
    std::string const& path = root.Path();
    if (path.empty()) throw std::runtime_error("no temporary folder");
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(path)));
    std::filesystem::create_directories(std::string(AsStringView(StoragePath::GetDataLocation().Path())));
    return true;
  }();
  (void)fixed;
}

// The real download manager over the job folders and caches of its suites, the real relay
// queries against the stand-in relay, and the action manager's port over both.
class ActionDownloadsOverManagers : public client_manager_support::ClientManagerFolders {
 protected:
  void SetUp() override {
    ClientManagerFolders::SetUp();
    FixStorageFolder();
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    m_routes = std::make_unique<test_relay::RelayQueryRoutes>(relay);
    RelayQueryUrls urls;
    std::string const mirror = MirrorUrl();
    urls.downloadMirror = [mirror] { return mirror; };
    urls.downloadRequest = [this] { return relay.HttpBase() + "/DownloadRequest"; };
    urls.dynamicDownloadMirror = [this] { return relay.HttpBase() + "/dynamic"; };
    m_queries = std::make_unique<RelayQueries>(m_control, std::move(urls));
    m_port = std::make_unique<ClientActionDownloads>(manager, *m_queries, nullptr);
    activity.active.insert(kAction);
    list.AddOrdinal("http://origin.invalid/first.pkg", std::to_string(first.size()), "sha256:" + Sha256Hex(first),
                    "first.pkg", true, false);
    list.complete = true;
  }
  void TearDown() override {
    m_port.reset();
    m_queries.reset();
    m_routes.reset();
    Log::SetEnvironment(nullptr);
    m_log.reset();
    ClientManagerFolders::TearDown();
  }
  std::string MirrorUrl() const { return relay.HttpBase() + "/mirror"; }
  FileLocation ActionFolder() const { return Location(JobFolder(kAction)); }
  FileLocation NamedFolder() const { return Location(JobFolder(kAction) + "/named"); }

  Control m_control;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  std::unique_ptr<test_relay::RelayQueryRoutes> m_routes;
  std::unique_ptr<RelayQueries> m_queries;
  std::unique_ptr<ClientActionDownloads> m_port;
  std::string const first = SourceBytes(40000, 21);
  DownloadList list;
};

TEST_F(ActionDownloadsOverManagers, TheRelaysAnswerDecidesTheCallersSources) {
  m_routes->MarkAvailable(kAction, true);
  DownloadConfiguration configuration;
  std::vector<RelevantDownloadItem> const items{{"http://origin.example/a.pkg", "", "", 1, "a.pkg", true, 0}};
  std::uint32_t status = Number(Status::JobOpen);
  EXPECT_TRUE(m_port->DownloadsAvailable(kAction, configuration, items, status));
  EXPECT_EQ(status, Number(Status::JobOpen));
  EXPECT_EQ(configuration.mirrorUrl, MirrorUrl()) << "the decision reaches the action's configuration";
  EXPECT_EQ(configuration.mirrorActionId, kAction);
  EXPECT_EQ(m_routes->AvailabilityChecks(kAction).size(), 1u);
}

TEST_F(ActionDownloadsOverManagers, ARelayWithoutRoomAnswersTheNoSpaceStatus) {
  m_routes->MarkNoSpace(kAction + 1);
  DownloadConfiguration configuration;
  std::vector<RelevantDownloadItem> const items{{"http://origin.example/a.pkg", "", "", 1, "a.pkg", true, 0}};
  std::uint32_t status = Number(Status::JobOpen);
  EXPECT_FALSE(m_port->DownloadsAvailable(kAction + 1, configuration, items, status));
  EXPECT_EQ(status, Number(Status::ActiveDownloadsNoSpace));
}

TEST_F(ActionDownloadsOverManagers, TheExpiryNoticeReachesTheRelay) {
  m_routes->AcceptExpiry(kAction + 2);
  m_port->NotifyActionExpiration(kAction + 2);
  EXPECT_EQ(m_routes->Expiries(kAction + 2).size(), 1u);
  // Without a peer cache there is nothing to forget, and nothing fails.
  m_port->DeleteActionFromCache(kAction + 2);
}

TEST_F(ActionDownloadsOverManagers, AJobRunsFromRequestToMovedFilesThroughThePorts) {
  std::vector<RelevantDownloadItem> needed;
  m_port->BuildNeedToDownloadFiles(list, ActionFolder(), NamedFolder(), needed, 0);
  ASSERT_EQ(needed.size(), 1u);
  EXPECT_EQ(needed[0].name, "first.pkg");
  EXPECT_EQ(m_port->GetActualDownloadSize(list, 0), first.size());
  EXPECT_TRUE(m_port->JobOpen());

  relay.Downloads().AddActionFile(kAction, "1", first);
  DownloadList toFetch;
  ASSERT_EQ(m_port->ProcessJobRequest(kAction, "site", list, toFetch, Mirror(kAction), true, false, 0, 0, 0, {}, false),
            Number(Status::JobInProgress));
  EXPECT_EQ(toFetch.GetCount(), 1u);
  EXPECT_EQ(m_port->DownloadStatus(kAction, "site", false), Number(Status::JobInProgress));
  FinishJob(kAction);

  std::uint32_t retryMinutes = 0;
  std::uint32_t retries = 0;
  DownloadHashMismatchErrorInfo mismatch;
  EXPECT_EQ(m_port->ClientDownloadStatus(kAction, "site", list, retryMinutes, mismatch, false, 0, false, retries),
            Number(Status::JobReady));
  EXPECT_TRUE(mismatch.Empty());
  needed.clear();
  m_port->BuildNeedToDownloadFiles(list, ActionFolder(), NamedFolder(), needed, 0);
  EXPECT_TRUE(needed.empty()) << "everything is in the named folder";

  ClientActionFiles files(manager);
  std::string const destination = m_root + "/site-downloads";
  ASSERT_TRUE(files.MoveFiles(kAction, "site", Location(destination)));
  EXPECT_EQ(ReadAll(destination + "/first.pkg"), first);
  EXPECT_FALSE(Exists(JobFolder(kAction)));
}

TEST_F(ActionDownloadsOverManagers, AFileWithTheWrongBytesIsFetchedAgain) {
  WriteAll(JobFolder(kAction) + "/1", SourceBytes(40000, 22));
  relay.Downloads().AddActionFile(kAction, "1", first);
  DownloadList toFetch;
  ASSERT_EQ(m_port->ProcessJobRequest(kAction, "site", list, toFetch, Mirror(kAction), true, false, 0, 0, 0, {}, false),
            Number(Status::JobInProgress));
  EXPECT_EQ(toFetch.GetCount(), 1u);
  EXPECT_FALSE(toFetch.GetDownloadFileInfo(0).Cached());
  FinishJob(kAction);
  EXPECT_EQ(ReadAll(JobFolder(kAction) + "/1"), first);
}

TEST_F(ActionDownloadsOverManagers, CancelDropsWhatTheActionLeftAndStatusIsTheJobSlots) {
  WriteAll(JobFolder(kAction) + "/1", first);
  m_port->Cancel(kAction, "site");
  EXPECT_FALSE(Exists(JobFolder(kAction)));
  m_port->ClearFailure(kAction, "site");
  std::uint32_t wait = 0;
  std::uint32_t direct = 0;
  Status const answer = manager.DownloadStatus(kAction, "site", wait, direct, false);
  EXPECT_EQ(m_port->DownloadStatus(kAction, "site", false), Number(answer));
}

TEST_F(ActionDownloadsOverManagers, JobSettingsBecomeTheJobThreadsSettings) {
  DownloadJobSettings settings;
  settings.thinPipeThreshold = 12345;
  settings.retryLimit = 7;
  settings.retryMinutes = 9;
  settings.bytesPerSecond = 4096;
  settings.throttleGroup = "slow";
  settings.dynamicThrottle = true;
  settings.dynamicThrottleMaximum = std::uint64_t(1) << 40;
  settings.dynamicThrottleMinimum = 100;
  settings.dynamicThrottlePercentage = 30;
  settings.inactivityTimeout = 33;
  settings.directRecovery = true;
  m_port->SetJobSettings(settings);
  EXPECT_EQ(DownloadManager::GetThinPipeThreshHold(), 12345u);
  EXPECT_EQ(JobThread::GetMaxRetries(), 7u);
  EXPECT_EQ(JobThread::GetRetryIntervalMinutes(), 9u);
  EXPECT_EQ(JobThread::GetDownloadLimitBytesPerSecond(), 4096u);
  EXPECT_EQ(JobThread::GetThrottleGroup(), "slow");
  EXPECT_TRUE(JobThread::GetDynamicThrottleEnabled());
  EXPECT_EQ(JobThread::GetDynamicMaxBytesPerSecond(), 0xFFFFFFFFu) << "a maximum beyond 32 bits is clamped";
  EXPECT_EQ(JobThread::GetDynamicMinBytesPerSecond(), 100u);
  EXPECT_EQ(JobThread::GetDynamicPercentage(), 30u);
  EXPECT_EQ(JobThread::GetInactivityTimeout(), TimeInterval(33'000'000));
  EXPECT_TRUE(JobThread::GetDownloadDirectRecovery());
  settings = DownloadJobSettings();
  settings.retryMinutes = 1;
  settings.retryLimit = 432;
  settings.inactivityTimeout = 10;
  settings.thinPipeThreshold = 500000;
  m_port->SetJobSettings(settings);
}

TEST(ReportManagerActionServices, ForceAndPendingReachTheReportManager) {
  ReportServices services;
  ReportManager reports(services);
  ReportManagerActionServices port(reports);
  EXPECT_FALSE(reports.ForcePending());
  port.ForceReport();
  EXPECT_TRUE(reports.ForcePending());
  EXPECT_FALSE(reports.IsReportPending());
  port.SetReportPending();
  EXPECT_TRUE(reports.IsReportPending());
}

}  // namespace
}  // namespace client_action_services_test
