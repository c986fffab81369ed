#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Settings/Facade/ControlManagerPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

// Keeps what the facade writes to the client log and the debug message log.
class RecordingSink : public LogSink {
 public:
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view, std::string_view message) override { messages.emplace_back(message); }
  std::vector<std::string> messages;
};

class CoreCount : public CpuCoreCountSource {
 public:
  explicit CoreCount(std::optional<std::string> answer) : m_answer(std::move(answer)) {}
  std::string Evaluate() const override {
    if (!m_answer) throw std::runtime_error("no cpu package inspector");
    return *m_answer;
  }

 private:
  std::optional<std::string> m_answer;
};

template <typename Base = ::testing::Test>
class Facade : public zln_test::SettingStoreFolder<Base> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<Base>::SetUp();
    m_stores = std::make_unique<AgentSettingStores>();
    OptionCache::The().MarkForReload();
    OptionsManager::ResetForTesting();
    m_previousSink = SetLogSink(&m_log);
    EMsg::Configure(10, 1 << 20, DebugLogFile());
    StoragePath::SetStorageLocation(::FileLocation(UTF8Ref(this->m_root + "/storage")));
  }
  void TearDown() override {
    StoragePath::StoragePathMemManager();
    EMsg::Configure(0, 0, ::FileLocation());
    SetLogSink(m_previousSink);
    m_stores.reset();
    zln_test::SettingStoreFolder<Base>::TearDown();
  }
  void Store(char const* name, std::string const& value, Instant date = Instant::Now()) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), date);
    OptionCache::The().MarkForReload();
  }
  std::optional<std::string> Stored(char const* section, char const* name, Instant* date = nullptr) {
    CFPreferenceSettingStore& store =
        std::string_view(section) == "GlobalOptions" ? m_stores->Options() : m_stores->Settings();
    CFPreferenceSetting const* setting = store.Find(section, name);
    if (setting == nullptr || setting->deleted) return std::nullopt;
    if (date != nullptr) *date = setting->date;
    return setting->value;
  }
  void StoreGlobal(char const* name, std::string const& value) {
    m_stores->Options().Set(UTF8Ref("GlobalOptions"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }

  ::FileLocation DebugLogFile() const { return ::FileLocation(UTF8Ref(this->m_root + "/debug.log")); }
  std::string DebugLog() const {
    std::ifstream in(this->m_root + "/debug.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::unique_ptr<AgentSettingStores> m_stores;
  RecordingSink m_log;
  LogSink* m_previousSink = nullptr;
};

using OptionsManagerTest = Facade<>;

// ---- core scaling -------------------------------------------------------------------------------

struct ScalingCase {
  char const* name;
  char const* work;
  char const* sleep;
  char const* workSetting;
  char const* sleepSetting;
  char const* cores;
  char const* cap;
  std::uint32_t (*getWork)();
  std::uint32_t (*getSleep)();
  std::uint32_t expectedWork;
  std::uint32_t expectedSleep;
};
void PrintTo(ScalingCase const& c, std::ostream* out) { *out << c.name; }

class CoreScaling : public Facade<::testing::TestWithParam<ScalingCase>> {};

TEST_P(CoreScaling, SpreadsWorkOverTheCoresUnderTheCap) {
  ScalingCase const& c = GetParam();
  Store("_ZLNClient_Resource_ScaleWorkTimeWithCPUCores", "1");
  Store("_ZLNClient_Resource_MaxCoreUtilization", c.cap);
  Store(c.workSetting, c.work);
  Store(c.sleepSetting, c.sleep);
  OptionsManager::InitNumCpuCores(CoreCount(c.cores));
  OptionsManager::RefreshRealtimeControls();
  EXPECT_EQ(c.getWork(), c.expectedWork);
  EXPECT_EQ(c.getSleep(), c.expectedSleep);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, CoreScaling,
    ::testing::Values(
        ScalingCase{"Idle4Cores", "10", "480", "_ZLNClient_Resource_WorkIdle", "_ZLNClient_Resource_SleepIdle", "4",
                    "100", &OptionsManager::GetWorkIdle, &OptionsManager::GetSleepIdle, 40, 450},
        ScalingCase{"NormalCapped", "50", "50", "_ZLNClient_Resource_WorkNormal", "_ZLNClient_Resource_SleepNormal",
                    "4", "10", &OptionsManager::GetWorkNormal, &OptionsManager::GetSleepNormal, 10, 90},
        ScalingCase{"WholeCycle", "500", "1", "_ZLNClient_Resource_WorkUI", "_ZLNClient_Resource_SleepUI", "2", "100",
                    &OptionsManager::GetWorkUI, &OptionsManager::GetSleepUI, 500, 1},
        ScalingCase{"OneCore", "10", "480", "_ZLNClient_Resource_WorkIdle", "_ZLNClient_Resource_SleepIdle", "1",
                    "100", &OptionsManager::GetWorkIdle, &OptionsManager::GetSleepIdle, 10, 480}),
    [](auto const& info) { return std::string(info.param.name); });

class Accelerator : public ControlManagerPort {
 public:
  bool UpdateAccelerateForPendingMessage() override { return ++calls == 1; }
  int calls = 0;
};

TEST_F(OptionsManagerTest, QueryAndScannerPairsScaleByTheirOwnMaskBits) {
  Store("_ZLNClient_Resource_ScaleWorkTimeWithCPUCores", "1");
  Store("_ZLNClient_Resource_WorkTypeScalar", "16");
  Store("_ZLNClient_Query_WorkTime", "10");
  Store("_ZLNClient_Query_SleepTime", "480");
  Store("_ZLNClient_Scanner_WorkTime", "10");
  Store("_ZLNClient_Scanner_SleepTime", "480");
  OptionsManager::InitNumCpuCores(CoreCount("4"));
  Accelerator accelerator;
  OptionsManager::SetControlManager(&accelerator);
  EXPECT_TRUE(OptionsManager::RefreshRealtimeControls());
  EXPECT_FALSE(OptionsManager::RefreshRealtimeControls());
  OptionsManager::SetControlManager(nullptr);
  EXPECT_TRUE(OptionsManager::RefreshQueryControls());
  EXPECT_EQ(OptionsManager::GetQCWorkTime(), 40u);
  EXPECT_EQ(OptionsManager::GetQCSleepTime(), 480u);
  EXPECT_FALSE(OptionsManager::RefreshQueryControls());
  OptionsManager::RefreshScannerControls();
  EXPECT_EQ(OptionsManager::GetScannerWorkTime(), 10u);
  EXPECT_EQ(OptionsManager::GetWorkIdle(), 10u);
}

TEST_F(OptionsManagerTest, AnActionAlwaysGetsSomeWorkTime) {
  Store("_ZLNClient_Resource_WorkIdle", "4");
  Store("_ZLNClient_Resource_SleepIdle", "480");
  Store("_ZLNClient_Resource_ActionPercent", "20");
  OptionsManager::RefreshRealtimeControls();
  EXPECT_EQ(OptionsManager::GetActionWork(), 1u);
  EXPECT_EQ(OptionsManager::GetActionSleep(), 96u);
}

TEST_F(OptionsManagerTest, CoreCountFallsBackToOneCoreWithItsReason) {
  OptionsManager::InitNumCpuCores(CoreCount("8"));
  EXPECT_EQ(OptionsManager::GetNumCpuCores(), 8u);
  OptionsManager::InitNumCpuCores(CoreCount("eight"));
  EXPECT_EQ(OptionsManager::GetNumCpuCores(), 1u);
  OptionsManager::InitNumCpuCores(CoreCount(std::nullopt));
  EXPECT_EQ(OptionsManager::GetNumCpuCores(), 1u);
  EXPECT_EQ(m_log.messages,
            (std::vector<std::string>{
                "Succesfully identified \"8\" CPU cores.",
                "Failed to determine the total number of CPU cores. Could not convert \"eight\" to a number. Will "
                "assume this is a single core machine.",
                "Relevance substitution failed when trying to determine total CPU cores. Will assume this is a "
                "single core machine."}));
  OptionsManager::InitNumCpuCores();
  EXPECT_GE(OptionsManager::GetNumCpuCores(), 1u);
}

TEST_F(OptionsManagerTest, CoreCountComesFromTheProcessorPackages) {
  auto const write = [this](std::string const& name, std::string const& text) {
    std::filesystem::create_directories(std::filesystem::path(m_root + name).parent_path());
    std::ofstream(m_root + name) << text;
  };
  // Two packages of six cores, each core with two threads.
  write("/sys/devices/system/cpu/present", "0-23\n");
  write("/proc/cpuinfo", "processor\t: 0\nsiblings\t: 12\ncpu cores\t: 6\n\nprocessor\t: 1\n");
  EXPECT_EQ(CpuPackageCoreCount().Evaluate(), "12");
  OptionsManager::InitNumCpuCores();
  EXPECT_EQ(OptionsManager::GetNumCpuCores(), 12u);
  write("/proc/cpuinfo", "processor\t: 0\nsiblings\t: 12\n");
  EXPECT_THROW(CpuPackageCoreCount().Evaluate(), std::exception);
  OptionsManager::InitNumCpuCores();
  EXPECT_EQ(OptionsManager::GetNumCpuCores(), 1u);
}

// ---- pass-through and cached options ------------------------------------------------------------

TEST_F(OptionsManagerTest, PassThroughGettersApplyTheirRules) {
  EXPECT_EQ(OptionsManager::The().GetLogDays(), 10u);
  EXPECT_EQ(OptionsManager::GetRestartTimeoutMinutes(), 60u);
  Store("_ZLNClient_ActionManager_ForceShutdownAbandonMinutes", "0");
  EXPECT_EQ(OptionsManager::GetRestartTimeoutMinutes(), 4294967295u);
  EXPECT_EQ(OptionsManager::GetThrottleGroup(), "0");
  Store("_ZLNClient_Register_AttemptMinDelaySeconds", "100");
  Store("_ZLNClient_Register_AttemptMaxDelaySeconds", "50");
  EXPECT_EQ(OptionsManager::GetMaxRegisterAttemptDelaySeconds(), 100u);
  Store("_ZLNClient_Report_Encryption", "REQUIRED");
  EXPECT_EQ(OptionsManager::GetReportEncryption(), 0u);
}

TEST_F(OptionsManagerTest, TheMastheadRootServerFlagIsReadOnceThenSet) {
  OptionsManager::SetRelaySelectUseMastheadRootServer(true);
  EXPECT_FALSE(OptionsManager::GetRelaySelectUseMastheadRootServer());
  OptionsManager::SetRelaySelectUseMastheadRootServer(true);
  EXPECT_TRUE(OptionsManager::GetRelaySelectUseMastheadRootServer());
}

TEST_F(OptionsManagerTest, CommunicationRefreshReportsAChangedProxyServer) {
  OptionsManager::RefreshCommunicationControls();
  EXPECT_FALSE(OptionsManager::RefreshCommunicationControls());
  Store("_ZLNClient_Comm_ProxyServer", "proxy.corp.example");
  EXPECT_TRUE(OptionsManager::RefreshCommunicationControls());
  EXPECT_EQ(OptionsManager::GetManualProxyServer(), "proxy.corp.example");
}

TEST_F(OptionsManagerTest, APathDifferingOnlyInLetterCaseIsAChange) {
  Store("_ZLNClient_Kintra_DebugOutPath", "/tmp/peer.log");
  OptionsManager::RefreshPeerControls();
  EXPECT_FALSE(OptionsManager::RefreshPeerControls());
  Store("_ZLNClient_Kintra_DebugOutPath", "/tmp/Peer.log");
  EXPECT_TRUE(OptionsManager::RefreshPeerControls());
  EXPECT_EQ(AsStringView(OptionsManager::GetKintraDebugOutPath().Path()), "/tmp/Peer.log");
}

TEST_F(OptionsManagerTest, TheKeyLogPathIsHonouredOnlyInDebugBuilds) {
  Store("_ZLNClient_HTTPServer_SSLPreMasterSecretPath", "/tmp/keys.log");
  OptionsManager::RefreshHttpServerControls();
#ifdef NDEBUG
  EXPECT_TRUE(OptionsManager::GetHttpServerPreMasterSecretPath().empty());
#else
  EXPECT_EQ(AsStringView(OptionsManager::GetHttpServerPreMasterSecretPath().Path()), "/tmp/keys.log");
#endif
}

// ---- persistent records -------------------------------------------------------------------------

TEST_F(OptionsManagerTest, AnOutOfRangeListenPortLeavesTheDefault) {
  StoreGlobal("ListenPort", "70000");
  EXPECT_EQ(OptionsManager::ListenPort(), 6603);
  StoreGlobal("ListenPort", "6603");
  EXPECT_EQ(OptionsManager::ListenPort(), 6603);
  StoreGlobal("ListenPort", "7000");
  EXPECT_EQ(OptionsManager::ListenPort(), 7000);
  StoreGlobal("ListenPort", "7001");
  EXPECT_EQ(OptionsManager::ListenPort(), 7000);
}

TEST_F(OptionsManagerTest, AClockShiftIsKeptInWholeSecondsTowardZero) {
  OptionsManager::SetLastKnownClockShift(TimeInterval(-1'500'000));
  EXPECT_EQ(OptionsManager::GetLastKnownClockShift().Microseconds(), -1'000'000);
  OptionsManager::SetLastKnownClockShift(TimeInterval(2'900'000));
  EXPECT_EQ(Stored("GlobalOptions", "LastKnownClockShift"), "2");
}

TEST_F(OptionsManagerTest, RecordsHaveTheirDefaultsAndRoundTrip) {
  EXPECT_EQ(OptionsManager::GetReportSequenceNumber(), 1u);
  EXPECT_EQ(OptionsManager::GatherUserPeriodEnd(), 79200u);
  Instant time;
  EXPECT_FALSE(OptionsManager::GetLastRelaySelectTime(time));
  OptionsManager::SetLastRelaySelectTime(Instant(1'700'000'000'123'456));
  EXPECT_TRUE(OptionsManager::GetLastRelaySelectTime(time));
  EXPECT_EQ(time, Instant(1'700'000'000'000'000));
  OptionsManager::SetComputerId(12345);
  EXPECT_EQ(OptionsManager::GetThrottleGroup(), "12345");
  EXPECT_NE(DebugLog().find("Computer ID 12345 \n"), std::string::npos);
  OptionsManager::SetActiveActionLastWaitExitCode(-2, true);
  EXPECT_EQ(OptionsManager::GetActiveActionLastWaitExitCode(), -2);
  EXPECT_TRUE(OptionsManager::GetActiveActionLastWaitExitCodeValid());
}

// A stored count of seconds beyond what an instant holds reads as none stored, as a time before
// 1970 set through the unsigned count does.
TEST_F(OptionsManagerTest, AStoredTimeNoInstantCanHoldIsNone) {
  Instant time(5);
  StoreGlobal("LastRelaySelectTime", "18446744073709551615");
  EXPECT_FALSE(OptionsManager::GetLastRelaySelectTime(time));
  StoreGlobal("PostponedActionRemindTime", "9223372036855");
  EXPECT_FALSE(OptionsManager::GetPostponedActionRemindTime(time));
  OptionsManager::SetPostponedActionRemindTime(Instant(-5'000'000));
  EXPECT_FALSE(OptionsManager::GetPostponedActionRemindTime(time));
  EXPECT_EQ(time, Instant(5));
  StoreGlobal("PostponedActionRemindTime", "9223372036854");
  EXPECT_TRUE(OptionsManager::GetPostponedActionRemindTime(time));
  EXPECT_EQ(time, Instant(9'223'372'036'854'000'000));
}

// Forwards to the real Options store, but its flushes, and when asked its writes, fail.
class FailingOptionStore : public SettingStore {
 public:
  FailingOptionStore(SettingStore& real, bool failWrites) : m_real(real), m_failWrites(failWrites) {}
  SettingIterator IteratorForSection(UStringRef<UTF8> const& s) override { return m_real.IteratorForSection(s); }
  SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& s, UStringRef<UTF8> const& n) override {
    return m_real.IteratorForSingleItem(s, n);
  }
  bool Set(UStringRef<UTF8> const& s, UStringRef<UTF8> const& n, UStringRef<UTF8> const& v, Instant d,
           bool* refused) override {
    return !m_failWrites && m_real.Set(s, n, v, d, refused);
  }
  bool SetValueOnly(UStringRef<UTF8> const& s, UStringRef<UTF8> const& n, UStringRef<UTF8> const& v) override {
    return !m_failWrites && m_real.SetValueOnly(s, n, v);
  }
  bool SetDateOnly(UStringRef<UTF8> const& s, UStringRef<UTF8> const& n, Instant d) override {
    return m_real.SetDateOnly(s, n, d);
  }
  bool Clear(UStringRef<UTF8> const& s, UStringRef<UTF8> const& n, Instant d, bool* refused) override {
    return m_real.Clear(s, n, d, refused);
  }
  bool Flush(UStringRef<UTF8> const&, UStringRef<UTF8> const&) override { return false; }
  bool Flush(UStringRef<UTF8> const&) override { return false; }
  bool Flush() override { return false; }
  bool ResetDates(UStringRef<UTF8> const& s) override { return m_real.ResetDates(s); }
  bool ResetDates() override { return m_real.ResetDates(); }
  bool RemoveSetting(UStringRef<UTF8> const& s, UStringRef<UTF8> const& n) override {
    return m_real.RemoveSetting(s, n);
  }
  bool RemoveSettingsWithPrefix(UStringRef<UTF8> const& s, UStringRef<UTF8> const& p) override {
    return m_real.RemoveSettingsWithPrefix(s, p);
  }
  bool RemoveSettings(UStringRef<UTF8> const& s) override { return m_real.RemoveSettings(s); }
  bool RemoveSettings() override { return m_real.RemoveSettings(); }
  void RenameSection(UStringRef<UTF8> const& o, UStringRef<UTF8> const& n) override { m_real.RenameSection(o, n); }
  bool ResetDate(UStringRef<UTF8> const& s, UStringRef<UTF8> const& n) override { return m_real.ResetDate(s, n); }

 private:
  SettingStore& m_real;
  bool m_failWrites;
};

struct RegCountCase {
  char const* name;
  bool failWrites;
  bool stopOnFlushError;
  bool raises;
  std::vector<std::string> log;
};
void PrintTo(RegCountCase const& c, std::ostream* out) { *out << c.name; }

class RegistrationCount : public Facade<::testing::TestWithParam<RegCountCase>> {};

TEST_P(RegistrationCount, AFailedFlushIsCheckedByReadingTheCountBack) {
  RegCountCase const& c = GetParam();
  if (c.stopOnFlushError) Store("_ZLNClient_Register_StopOnFlushError", "1");
  FailingOptionStore failing(m_stores->Options(), c.failWrites);
  InstallZLNOptionStore(&failing);
  if (c.raises) {
    EXPECT_THROW(OptionsManager::SetRegistrationCount(7), GlobalOptionStoreError);
  } else {
    EXPECT_NO_THROW(OptionsManager::SetRegistrationCount(7));
  }
  InstallZLNOptionStore(&m_stores->Options());
  EXPECT_EQ(m_log.messages, c.log);
}

INSTANTIATE_TEST_SUITE_P(
    Flushes, RegistrationCount,
    ::testing::Values(
        RegCountCase{"WrittenButNotFlushed",
                     false,
                     false,
                     false,
                     {"Unable to flush RegCount to GlobalOptions",
                      "Reading RegCount value from registry indicates value was updated properly."}},
        RegCountCase{"StopOnFlushError",
                     false,
                     true,
                     true,
                     {"Unable to flush RegCount to GlobalOptions",
                      "_ZLNClient_Register_StopOnFlushError option set stop registration"}},
        RegCountCase{"NotWritten",
                     true,
                     false,
                     true,
                     {"Error writing RegCount to GlobalOptions.", "Unable to flush RegCount to GlobalOptions",
                      "Error is confirmed.  Reading RegCount value from registry indicates value was not updated."}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(OptionsManagerTest, SequenceNumbersReportFailuresToTheDebugLogOnly) {
  FailingOptionStore failing(m_stores->Options(), true);
  InstallZLNOptionStore(&failing);
  EXPECT_NO_THROW(OptionsManager::SetReportSequenceNumber(3));
  EXPECT_THROW(OptionsManager::SetComputerId(9), GlobalOptionStoreError);
  InstallZLNOptionStore(&m_stores->Options());
  EXPECT_EQ(m_log.messages, std::vector<std::string>{"Error writing computer id to GlobalOptions."});
  EXPECT_NE(DebugLog().find("ReportSequenceNumber set failed. \n"), std::string::npos);
}

TEST_F(OptionsManagerTest, TheFullReportMarkerIsAFileInTheGlobalFolder) {
  std::filesystem::create_directories(m_root + "/storage/__ZLNData/__Global");
  EXPECT_FALSE(OptionsManager::GetFullReportNeeded());
  OptionsManager::SetFullReportNeeded(true);
  EXPECT_TRUE(std::filesystem::exists(m_root + "/storage/__ZLNData/__Global/__fullReportNeeded"));
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
  OptionsManager::SetFullReportNeeded(false);
  EXPECT_FALSE(OptionsManager::GetFullReportNeeded());
}

TEST_F(OptionsManagerTest, LocationsFollowTheStoredStoragePathOnce) {
  StoreGlobal("StoragePath", m_root + "/custom");
  EXPECT_EQ(AsStringView(OptionsManager::KeyStorageLocation().Path()), m_root + "/custom/KeyStorage");
  StoreGlobal("StoragePath", m_root + "/moved");
  EXPECT_EQ(AsStringView(OptionsManager::ScannerLocation().Path()), m_root + "/custom/tools/scanner");
  EXPECT_TRUE(OptionsManager::GetCarbonCopyLocation().empty());
  StoreGlobal("CarbonCopyPath", m_root + "/copies");
  EXPECT_EQ(AsStringView(OptionsManager::GetCarbonCopyLocation().Path()), m_root + "/copies");
}

TEST_F(OptionsManagerTest, OnlyANonEmptyMastheadReplacesTheActionMasthead) {
  ::FileLocation const actionMasthead = ActionMasthead();
  EXPECT_EQ(AsStringView(actionMasthead.Path()), m_root + "/var/lib/Zelnor/ZLN Agent/actionsite.avkm");
  std::string const empty = m_root + "/empty.avkm";
  std::ofstream(empty).close();
  EXPECT_FALSE(OptionsManager::SetActionMasthead(::FileLocation(UTF8Ref(empty))));
  std::string const masthead = m_root + "/new.avkm";
  std::ofstream(masthead) << "masthead";
  EXPECT_TRUE(OptionsManager::SetActionMasthead(::FileLocation(UTF8Ref(masthead))));
  EXPECT_TRUE(std::filesystem::exists(std::string(AsStringView(actionMasthead.Path()))));
  std::filesystem::remove(std::string(AsStringView(actionMasthead.Path())));
  EXPECT_TRUE(SetActionMasthead(actionMasthead));
  EXPECT_FALSE(std::filesystem::exists(std::string(AsStringView(actionMasthead.Path()))));
  // A name differing only in letter case is another file, so it is copied over.
  ::FileLocation const otherCase = actionMasthead.Sibling(UTF8Ref("ACTIONSITE.avkm"));
  std::ofstream(std::string(AsStringView(otherCase.Path()))) << "other";
  EXPECT_TRUE(SetActionMasthead(otherCase));
  std::ifstream copied(std::string(AsStringView(actionMasthead.Path())));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copied), {}), "other");
  // The masthead itself reached through a linked folder is left as it is, not removed.
  std::string const alias = m_root + "/alias";
  std::filesystem::create_directory_symlink(m_root + "/var/lib/Zelnor/ZLN Agent", alias);
  EXPECT_TRUE(SetActionMasthead(::FileLocation(UTF8Ref(alias + "/actionsite.avkm"))));
  std::ifstream kept(std::string(AsStringView(actionMasthead.Path())));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "other");
}

// ---- action lock --------------------------------------------------------------------------------

struct LockCase {
  char const* name;
  std::string stored;
  bool read;
  Instant expiry;
};
void PrintTo(LockCase const& c, std::ostream* out) { *out << c.name; }

class LockState : public Facade<::testing::TestWithParam<LockCase>> {};

TEST_P(LockState, ReadsAsLockedUnlockedOrADate) {
  Store("__LockState", GetParam().stored);
  Instant expiry(42);
  EXPECT_EQ(OptionsManager::GetActionLockExpireDate(expiry), GetParam().read);
  EXPECT_EQ(expiry, GetParam().read ? GetParam().expiry : Instant(42));
}

INSTANTIATE_TEST_SUITE_P(
    Values, LockState,
    ::testing::Values(LockCase{"True", "TRUE", true, Instant(0)}, LockCase{"False", "false", true, Instant(1)},
                      LockCase{"Date", "Sat, 01 Jan 2000 00:00:10 +0000", true, Instant(946'684'810'000'000)},
                      LockCase{"Garbage", "soon", false, Instant()}, LockCase{"Empty", "", false, Instant()},
                      LockCase{"TooLong", std::string(64, 'x'), false, Instant()}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(OptionsManagerTest, ATooLongLockStateIsCleared) {
  Store("__LockState", std::string(64, 'x'));
  Instant expiry;
  EXPECT_FALSE(OptionsManager::GetActionLockExpireDate(expiry));
  EXPECT_EQ(Stored("Client", "__LockState"), "");
}

TEST_F(OptionsManagerTest, TheInitialLockAppliesOnlyWithoutAStoredState) {
  Instant const now(1'000'000'000'000'000);
  OptionsManager::SetActionLockInitialMastheadValue("600");
  OptionsManager::SetActionLockInitial(now);
  Instant expiry;
  ASSERT_TRUE(OptionsManager::GetActionLockExpireDate(expiry));
  EXPECT_EQ(expiry, now + TimeInterval::FromSeconds(600));
  OptionsManager::SetActionLockInitialMastheadValue("on");
  OptionsManager::SetActionLockInitial(now);
  ASSERT_TRUE(OptionsManager::GetActionLockExpireDate(expiry));
  EXPECT_EQ(expiry, now + TimeInterval::FromSeconds(600));
}

TEST_F(OptionsManagerTest, TheLockControllerFallsBackToNobody) {
  OptionsManager::SetActionLockController("Console");
  EXPECT_EQ(OptionsManager::GetActionLockController(), OptionsManager::kConsole);
  OptionsManager::SetActionLockController("somebody");
  EXPECT_EQ(OptionsManager::GetActionLockController(), OptionsManager::kNobody);
  EXPECT_EQ(Stored("GlobalOptions", "ActionLockController"), "nobody");
}

// ---- relay and server URLs ----------------------------------------------------------------------

std::string Text(void (*build)(URL&)) {
  URL url;
  build(url);
  return std::string(AsStringView(url.UText()));
}

TEST_F(OptionsManagerTest, RelayUrlsFollowTheActionSiteAndTheControlServer) {
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref("http://r2:8080/cgi-bin/actionsite")));
  URL url;
  OptionsManager::BuildManualRelayUrl("r1", url);
  EXPECT_EQ(AsStringView(url.UText()), "http://r1:8080/znmirror/downloads/");
  EXPECT_EQ(Text(&OptionsManager::BuildUploadParentRelay), "http://r2:8080");
  OptionsManager::BuildGatherUrl(false, "http://site.example/gather", url);
  EXPECT_EQ(AsStringView(url.UText()), "http://site.example/gather");

  OptionsManager::SetRelayControlServer("r1:8080");
  EXPECT_EQ(OptionsManager::RelayControlServer(), "r1:8080/");
  EXPECT_NE(DebugLog().find("Setting control server r1:8080 \n"), std::string::npos);
  EXPECT_EQ(Text(&OptionsManager::BuildReportUrl), "http://r1:8080/cgi-bin/znenterprise/PostResults.exe");
  EXPECT_EQ(Text(&OptionsManager::BuildUploadParentRelay), "http://r1:8080");
  OptionsManager::BuildGatherUrl(false, "http://site.example/gather", url);
  EXPECT_EQ(AsStringView(url.UText()),
            "http://r1:8080/cgi-bin/znenterprise/ZLNGatherMirror.exe?url=http://site.example/gather");
}

TEST_F(OptionsManagerTest, RegistrationGoesToTheParentOrThroughTheLocalRelay) {
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref("http://root.example:8080/actionsite")));
  OptionsManager::SetConfiguration(false, std::string("relay.example:8080"));
  EXPECT_EQ(Text(&OptionsManager::GetRegistrationUrl),
            "http://relay.example:8080/cgi-bin/znenterprise/clientregister.exe");
  EXPECT_EQ(Stored("Client", "__Relay_Control_Server1"), "http://relay.example:8080");
  EXPECT_EQ(Text(&OptionsManager::GetLastAttemptedRegistrationUrl),
            "http://relay.example:8080/cgi-bin/znenterprise/clientregister.exe");

  OptionsManager::SetConfigurationMain(true);
  EXPECT_TRUE(OptionsManager::IsControlledThroughLocalRelay());
  EXPECT_EQ(Text(&OptionsManager::GetRegistrationUrl),
            "http://127.0.0.1:8080/cgi-bin/znenterprise/clientregister.exe");
  EXPECT_NE(DebugLog().find("Attempting to register via local relay to potential parent. http://root.example:8080"),
            std::string::npos);
  OptionsManager::SetConfigurationRoot();
  EXPECT_EQ(Text(&OptionsManager::BuildDynamicDownloadRequestUrl), "http://127.0.0.1:8080/DownloadRequest");
  EXPECT_EQ(Text(&OptionsManager::GetRegistrationUrl),
            "http://127.0.0.1:8080/cgi-bin/znenterprise/clientregister.exe");
  EXPECT_EQ(Stored("Client", "__Relay_Control_Server1"), "");
}

TEST_F(OptionsManagerTest, AutomaticSelectionAloneRewritesTheDownloadRelays) {
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref("http://root.example:8080/actionsite")));
  Store("__RelayServer1", "http://manual.example/");
  OptionsManager::SetConfiguration(false, std::string("relay.example:8080"));
  EXPECT_EQ(OptionsManager::PrimaryDownloadRelayUrl(), "http://manual.example/");

  Instant const selected(1'600'000'000'000'000);
  Store("__RelaySelect_Automatic", "1", selected);
  OptionsManager::SetConfiguration(false, std::string("relay.example:8080"));
  EXPECT_EQ(OptionsManager::PrimaryDownloadRelayUrl(), "http://relay.example:8080/znmirror/downloads");
  EXPECT_EQ(OptionsManager::SecondaryDownloadRelayUrl(), "");
  EXPECT_EQ(Stored("Client", "__RelayServer1"), "http://relay.example:8080/znmirror/downloads");
}

}  // namespace
}  // namespace MacintoshPlatform
