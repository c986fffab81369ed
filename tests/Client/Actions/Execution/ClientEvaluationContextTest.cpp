#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Records/PendingRestarts.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/TimedMessageLocation.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Platform/Settings/SettingStore.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"

namespace client_evaluation_context_test {

namespace {

using context_doubles::FakeSite;
using context_doubles::S;

constexpr char kDate[] = "\"Sat, 01 Jan 2000 00:00:00 +0000\"";
constexpr char kLaterDate[] = "\"Sun, 02 Jan 2000 00:00:00 +0000\"";

class ContextTest : public zln_test::RecordsFolder, public context_doubles::ContextPorts {
 protected:
  void SetUp() override {
    zln_test::RecordsFolder::SetUp();
    content.actionSite = &actionSite;
    content.sites = {&actionSite, &otherSite, &secondSite};
    context.SetAction(&parameters, &actionSite);
    MacintoshPlatform::OptionsManager::SetActionLockController("client");
  }

  // Reads one line into the executor and runs it.
  bool Run(std::string const& line, ActionShellCommand& command) {
    UStringRef<UTF8> text = UTF8Ref(line);
    EXPECT_TRUE(command.GetCommand(text)) << line;
    return context_doubles::ExecuteCurrentCommand(command);
  }
  bool Run(std::string const& line) {
    ActionShellCommand command(context, 1, 3, 9);
    return Run(line, command);
  }
  std::string Log() const {
    std::string all;
    for (std::string const& line : log.lines) all += line + "\n";
    return all;
  }

  FakeSite actionSite{"actionsite", "http://relay:52311/cgi-bin/zngather/actionsite", true};
  FakeSite otherSite{"Patches", "http://sync.example/cgi-bin/patches", false};
  FakeSite secondSite{"MorePatches", "http://other.example/cgi-bin/PATCHES", false};
  ActionParameterTable parameters;
  ClientEvaluationContext context{{control, report, registration, scanner, manager, content}, log, nullptr};
};

// The message the advice list works on, as the content store names it to the timer.
class NamedMessage final : public TimedMessageLocation {
 public:
  bool GetSiteName(std::string& name) const override {
    name = "actionsite";
    return true;
  }
  std::uint64_t CorvaneId() const override { return 4711; }
  std::string MessageFileName() const override { return "actions.fxf"; }
  std::uint32_t RangeStart() const override { return 16; }
};

// The time a substitution takes is charged to the message being worked on, under its label.
TEST_F(ContextTest, ASubstitutionsTimeIsChargedToTheMessageBeingWorkedOn) {
  std::string const debugLog = m_root + "/debug.log";
  EMsg::Configure(10000, 1 << 20, FileLocation(UTF8Ref(debugLog)));
  NamedMessage message;
  content.evaluating = &message;
  RelevanceSubstitution::TimerFunction const timer = context.GetSetupTimerFunction();
  timer()->EvalLog();
  content.evaluating = nullptr;
  EMsg::Configure(0, 0, FileLocation());
  std::ifstream in(debugLog);
  std::string const written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("actionsite.4711:Relevance Substitution"), std::string::npos) << written;
}

struct ExecuteCase {
  char const* name;
  std::string line;
  bool unregistered;
  bool answer;
  std::string lastError;  // empty: no failure recorded
  std::string logLine;    // empty: nothing logged
};

void PrintTo(ExecuteCase const& c, std::ostream* out) { *out << c.name; }

class ExecuteTableTest : public ContextTest, public ::testing::WithParamInterface<ExecuteCase> {};

TEST_P(ExecuteTableTest, AnswersRecordsTheReasonAndEchoes) {
  ExecuteCase const& c = GetParam();
  control.unregistered = c.unregistered;
  // An earlier failure must never be what a later command reports.
  context.SetFailure("earlier failure", false);
  EXPECT_EQ(Run(c.line), c.answer);
  if (c.lastError.empty()) {
    EXPECT_EQ(context.LastErrorText(), "earlier failure");
  } else {
    EXPECT_EQ(context.LastErrorText(), c.lastError);
    EXPECT_TRUE(context.ErrorFlag());
    EXPECT_FALSE(context.SubstitutionFailureFlag());
  }
  if (c.logLine.empty())
    EXPECT_TRUE(log.lines.empty()) << Log();
  else
    EXPECT_EQ(Log(), c.logLine + "\n");
}

std::string const kSet = std::string(" on ") + kDate + " for client";

ExecuteCase const kExecuteCases[] = {
    {"ForceRefreshUnregistered", "notify client forcerefresh", true, false, "Not registered.",
     "failure|Not registered.|forcerefresh|0"},
    {"ScannerEmptyPayload", "notify client ScannerCommand=", false, true, "", "entry|ScannerCommand received: "},
    {"ScannerLowerCase", "notify client scannercommand=x", false, false, "Invalid notify client command.",
     "failure|Invalid notify client command.|scannercommand=x|0"},
    {"SettingWithoutEquals", "setting \"n\" \"v\"" + kSet, false, false, "Missing setting value",
     "failure|Missing setting value|\"n\" \"v\"" + kSet + "|0"},
    {"SettingNameAgainstEquals", "setting n=v" + kSet, false, false, "Missing setting value",
     "failure|Missing setting value|n=v" + kSet + "|0"},
    {"SettingUpperOn", std::string("setting \"n\"=\"v\" ON ") + kDate + " for client", false, false,
     "Missing 'on' keyword", std::string("failure|Missing 'on' keyword|\"n\"=\"v\" ON ") + kDate + " for client|0"},
    {"SettingBadDate", "setting \"n\"=\"v\" on \"someday\" for client", false, false, "Invalid effective date",
     "failure|Invalid effective date|\"n\"=\"v\" on \"someday\" for client|0"},
    {"SettingNoFor", std::string("setting \"n\"=\"v\" on ") + kDate + " to client", false, false,
     "Missing 'for' keyword", std::string("failure|Missing 'for' keyword|\"n\"=\"v\" on ") + kDate + " to client|0"},
    {"SettingBadTarget", std::string("setting \"n\"=\"v\" on ") + kDate + " for server", false, false,
     "Invalid command syntax", std::string("failure|Invalid command syntax|\"n\"=\"v\" on ") + kDate + " for server|0"},
    {"SettingDeleteEmptyName", "setting delete \"\"" + kSet, false, false, "Missing setting name",
     "failure|Missing setting name|\"\"" + kSet + "|0"},
    {"SettingDeleteLockState", "setting delete \"__LockState\"" + kSet, false, false,
     "invalid setting command for action lock",
     "failure|invalid setting command for action lock|\"__LockState\"" + kSet + "|0"},
    {"LockStateNotConsole", "setting \"__LockState\"=\"true\"" + kSet, false, false,
     "invalid setting command for action lock",
     "failure|invalid setting command for action lock|\"__LockState\"=\"true\"" + kSet + "|0"},
    {"AdministratorEmptyName", std::string("administrator add \"\" on ") + kDate, false, false,
     "Missing setting name", std::string("failure|Missing setting name|\"\" on ") + kDate + "|0"},
    {"ScheduleTooLarge", "site gather schedule seconds 4294967296", false, false, "Invalid numerical parameter",
     "failure|Invalid numerical parameter|4294967296|0"},
    {"ScheduleNegative", "site gather schedule seconds -1", false, false, "Invalid numerical parameter",
     "failure|Invalid numerical parameter|-1|0"},
    {"ScheduleLetters", "site gather schedule seconds 12a", false, false, "Invalid numerical parameter",
     "failure|Invalid numerical parameter|12a|0"},
    {"ScheduleLargest", "site gather schedule seconds 4294967295", false, true, "",
     "success||4294967295|0"},
    {"UnsubscribeActionSite", "unsubscribe", false, false, "Cannot unsubscribe from action site",
     "failure|Cannot unsubscribe from action site||0"},
    {"PluginStore", "plugin store x", false, false, "Command not supported on this platform",
     "failure|Command not supported on this platform|x|0"},
    {"RegSet", "regset \"x\"", false, false, "Command not supported on this platform", ""},
    {"Script64", "script64 x", false, false, "Command not supported on this platform", ""},
    {"RequiresLoginEchoOnly", "action requires login", false, true, "", "success|||0"},
    {"ParameterQueryEchoOnly", "action parameter query \"p\"", false, true, "", "success||\"p\"|0"},
    {"Comment", "// anything", false, true, "", ""},
    {"PrefetchBlockLine", "add prefetch item name=a sha1=b size=1 url=http://x/a", false, true, "", ""},
    {"DownloadNotPrepared", "download http://relay.example/a", false, false,
     "File was not marked for prefetch in download pre-pass 'http://relay.example/a'",
     "failure|File was not marked for prefetch in download pre-pass 'http://relay.example/a'|http://relay.example/a|0"},
    {"SetClock", "set clock", false, true, "", "success|||0"},
};

INSTANTIATE_TEST_SUITE_P(Commands, ExecuteTableTest, ::testing::ValuesIn(kExecuteCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(ContextTest, ASubstitutionFailureSetsBothFlags) {
  EXPECT_FALSE(Run("parameter \"a\"={1 +}"));
  EXPECT_EQ(context.LastErrorText(), "Invalid Relevance Clause");
  EXPECT_EQ(Log(), "subfail||\"a\"={1 +}|0\n");
  EXPECT_TRUE(context.ErrorFlag());
  EXPECT_TRUE(context.SubstitutionFailureFlag());
  EXPECT_FALSE(Run("plugin store x"));
  EXPECT_FALSE(context.SubstitutionFailureFlag());
}

TEST_F(ContextTest, ModhubRequestsAreQueuedWithTheirPercentEncodedPluginList) {
  EXPECT_TRUE(Run("notify client ModhubEnablePlugin \"a b\""));
  EXPECT_TRUE(Run("notify client ModhubDiscovery x/y"));
  EXPECT_TRUE(Run("notify client FORCEREFRESH"));
  // The list is taken by position: after as many characters as the keyword has.
  EXPECT_TRUE(Run("notify client xx ModhubDisablePlugin p"));
  EXPECT_EQ(control.commands, (std::vector<std::string>{
                                  "24/7/0/DynamicRegister?plugins=a%20b&action=ModhubEnablePlugin",
                                  "24/7/0/StartDiscovery?plugins=x%2fy",
                                  "4/7/0/",
                                  "24/7/0/DynamicRegister?plugins=gin%20p&action=ModhubDisablePlugin",
                              }));
  content.actionSite = nullptr;
  EXPECT_FALSE(Run("notify client ModhubRefreshPluginConfig p"));
  EXPECT_EQ(context.LastErrorText(), "No action site.");
  EXPECT_EQ(control.commands.size(), 4u);
  EXPECT_TRUE(Run("notify client ScannerCommand=scan now"));
  EXPECT_EQ(scanner.forwarded, (std::vector<std::string>{"scan now#1"}));
}

// The value stored, "<none>" for none or a deleted one.
std::string Stored(MacintoshPlatform::SettingStore& store, std::string const& section, std::string const& name) {
  MacintoshPlatform::SettingIterator it = store.IteratorForSingleItem(UTF8Ref(section), UTF8Ref(name));
  if (!it.Valid() || it.Done() || it->deleted) return "<none>";
  return S(it->value.Ref());
}

std::string StoredClient(std::string const& name) { return Stored(MacintoshPlatform::ZLNSettingStore(), "Client", name); }
std::string StoredSite(std::string const& site, std::string const& name) {
  return Stored(MacintoshPlatform::ZLNSitesStore(), site, name);
}

TEST_F(ContextTest, AnOlderDatedSettingSucceedsAndLeavesTheStoredValue) {
  ASSERT_TRUE(Run(std::string("setting \"custom_one\"=\"new\" on ") + kLaterDate + " for client"));
  EXPECT_EQ(StoredClient("custom_one"), "new");
  log.lines.clear();
  ASSERT_TRUE(Run(std::string("setting \"custom_one\"=\"old\" on ") + kDate + " for client"));
  EXPECT_EQ(StoredClient("custom_one"), "new");
  EXPECT_EQ(Log(), std::string("success|Not set as timestamp older than current value, no failure reported|"
                               "\"custom_one\"=\"old\" on ") +
                       kDate + " for client|0\n");
  // The name and value are percent-decoded before they are stored.
  ASSERT_TRUE(Run(std::string("setting \"custom%20two\"=\"a%25b\" on ") + kDate + " for client"));
  EXPECT_EQ(StoredClient("custom two"), "a%b");
  EXPECT_FALSE(Run(std::string("setting \"custom\"=\"%FF\" on ") + kDate + " for client"));
  EXPECT_EQ(context.LastErrorText(), "Encoding error in value.");
}

TEST_F(ContextTest, TheLockStateChangesOnlyUnderTheConsolesControlAndOnlyToTrueOrFalse) {
  MacintoshPlatform::OptionsManager::SetActionLockController("console");
  EXPECT_FALSE(Run("setting \"__LockState\"=\"maybe\"" + kSet));
  EXPECT_EQ(context.LastErrorText(), "invalid setting command for action lock");
  EXPECT_TRUE(Run("setting \"__lockstate\"=\"TRUE\"" + kSet));
  EXPECT_EQ(StoredClient("__lockstate"), "TRUE");
}

TEST_F(ContextTest, ASettingTheOptionTableRefusesIsNotWritten) {
  EXPECT_FALSE(Run("setting \"_ZLNClient_PowerHistory_IdleThresholdSeconds\"=\"abc\"" + kSet));
  EXPECT_EQ(context.LastErrorText(), "invalid setting value");
  EXPECT_EQ(StoredClient("_ZLNClient_PowerHistory_IdleThresholdSeconds"), "<none>");
  EXPECT_TRUE(manager.calls.empty());
  EXPECT_TRUE(Run("setting \"_ZLNClient_PowerHistory_IdleThresholdSeconds\"=\"60\"" + kSet));
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"idle 60000000"}));
}

TEST_F(ContextTest, ARelayServerForTheClientSelectsARelayButNotForTheSite) {
  EXPECT_TRUE(Run("setting \"__RelayServer1\"=\"http://r:52311\"" + kSet));
  EXPECT_EQ(control.relaySelects, (std::vector<std::string>{"13 Setting change"}));
  EXPECT_TRUE(Run(std::string("setting \"__RelayServer1\"=\"http://r:52311\" on ") + kDate + " for current site"));
  EXPECT_EQ(control.relaySelects.size(), 1u);
  EXPECT_EQ(StoredSite("actionsite", "__RelayServer1"), "http://r:52311");
  // "site" picks the first listed site whose locator ends with the name, letter case ignored.
  EXPECT_TRUE(Run(std::string("setting \"k\"=\"v\" on ") + kDate + " for site patches"));
  EXPECT_EQ(StoredSite("Patches", "k"), "v");
  EXPECT_EQ(StoredSite("MorePatches", "k"), "<none>");
  EXPECT_FALSE(Run(std::string("setting \"k\"=\"v\" on ") + kDate + " for site nowhere"));
  EXPECT_EQ(context.LastErrorText(), "Invalid command syntax");
}

TEST_F(ContextTest, AFipsSettingThatCannotBeAppliedStopsTheAgent) {
  content.fipsResult = false;
  EXPECT_FALSE(Run("setting \"_ZLNClient_Cryptography_FipsMode\"=\"required\"" + kSet));
  EXPECT_EQ(context.LastErrorText(), "Error reconfiguring fips mode");
  EXPECT_EQ(control.stopReason, 28u);
  EXPECT_EQ(content.fipsRefreshes, 1);
}

TEST_F(ContextTest, DeletingTheFipsSettingReconfiguresFipsModeToo) {
  EXPECT_TRUE(Run("setting delete \"_ZLNClient_Cryptography_FipsMode\"" + kSet));
  EXPECT_EQ(content.fipsRefreshes, 1);
  EXPECT_EQ(control.stopReason, 0u);
  content.fipsResult = false;
  EXPECT_FALSE(Run("setting delete \"_ZLNClient_Cryptography_FipsMode\"" + kSet));
  EXPECT_EQ(context.LastErrorText(), "Error reconfiguring fips mode");
  EXPECT_EQ(control.stopReason, 28u);
}

TEST_F(ContextTest, ACredentialSettingIsStoredButNeverEchoedInClear) {
  EXPECT_TRUE(Run("setting \"_ZLNClient_Comm_ProxyPass\"=\"s3cret\"" + kSet));
  EXPECT_EQ(Log().find("s3cret"), std::string::npos) << Log();
  EXPECT_NE(Log().find("*****"), std::string::npos) << Log();
  EXPECT_NE(StoredClient("_ZLNClient_Comm_ProxyPass"), "<none>");
}

TEST_F(ContextTest, ACredentialSettingThatFailsIsEchoedMaskedToo) {
  EXPECT_FALSE(Run("setting \"_ZLNClient_Comm_ProxyPass\"=\"s3cret\" ON \"x\" for client"));
  EXPECT_EQ(Log(), "failure|Missing 'on' keyword|_ZLNClient_Comm_ProxyPass=*****|0\n");
  log.lines.clear();
  // Written with an escape in its name, the credential is recognised once decoded.
  EXPECT_FALSE(Run("setting \"_ZLNClient_Comm_Proxy%50ass\"=\"s3cret\" ON \"x\" for client"));
  EXPECT_EQ(Log(), "failure|Missing 'on' keyword|_ZLNClient_Comm_Proxy%50ass=*****|0\n");
}

TEST_F(ContextTest, KeywordOnlyLoggingLeavesTheSubstitutedTextOut) {
  ActionShellCommand command(context, 1, 3, 9);
  command.loggingState = ActionShellCommand::CommandOnlyLogging;
  EXPECT_TRUE(Run(std::string("setting \"custom\"=\"{\"hidden\"}\"") + kSet, command));
  EXPECT_EQ(StoredClient("custom"), "hidden");
  EXPECT_EQ(Log(), "success|||1\n");
}

TEST_F(ContextTest, SubscribingIsForActionsOfTheActionSiteWithAMastheadThatYieldsASite) {
  std::string const masthead = m_root + "/site.efxm";
  { std::ofstream(masthead) << "masthead"; }
  FakeSite added{"new", "http://x/new", false};
  content.added = &added;
  context.SetAction(&parameters, &otherSite);
  EXPECT_FALSE(Run("subscribe \"" + masthead + "\""));
  EXPECT_TRUE(content.mastheads.empty());
  context.SetAction(&parameters, &actionSite);
  EXPECT_FALSE(Run("subscribe \"" + m_root + "/missing\""));
  EXPECT_EQ(context.LastErrorText(), "Masthead not found");
  content.mastheadThrows = true;
  EXPECT_FALSE(Run("subscribe \"" + masthead + "\""));
  EXPECT_EQ(context.LastErrorText(), "Failed reading masthead");
  EXPECT_EQ(added.gatherFlags, -1);
  content.mastheadThrows = false;
  EXPECT_TRUE(Run("subscribe \"" + masthead + "\""));
  EXPECT_EQ(added.gatherFlags, 1);
  EXPECT_TRUE(control.gatherSelected);
  EXPECT_EQ(content.newContent, 1);
}

TEST_F(ContextTest, UnsubscribeRemovesTheSiteOfTheActionWithIdleEvaluationStopped) {
  context.SetAction(&parameters, &otherSite);
  EXPECT_TRUE(Run("unsubscribe"));
  EXPECT_EQ(report.unsubscribed, (std::vector<std::string>{"Patches"}));
  EXPECT_EQ(content.events, (std::vector<std::string>{"stop-idle", "delete Patches", "modified", "start-idle"}));
  FakeSite stray{"stray", "http://x/stray", false};
  context.SetAction(&parameters, &stray);
  EXPECT_FALSE(Run("unsubscribe"));
  EXPECT_EQ(context.LastErrorText(), "Site not found");
}

TEST_F(ContextTest, RequiresRestartSetsTheNotationBitOnceAndRecordsTheNameEachTime) {
  EXPECT_TRUE(Run("action requires restart R"));
  EXPECT_TRUE(Run("action requires restart R"));
  EXPECT_EQ(content.flags, 0x02u);
  EXPECT_EQ(content.flagWrites, 1);
  EXPECT_TRUE(IsRestartPending(UTF8Ref("R")));
  EXPECT_EQ(S(GetPendingRestartName(0).Ref()), "R");
  // A quoted id is recorded without its quotes.
  EXPECT_TRUE(Run("action requires restart \"Q\""));
  EXPECT_EQ(S(GetPendingRestartName(1).Ref()), "Q");
  content.notationThrows = true;
  EXPECT_FALSE(Run("action requires restart"));
  EXPECT_EQ(context.LastErrorText(), "Error reading notation.");
}

TEST_F(ContextTest, AdministratorsAreAddedAndDeletedWithTheirDates) {
  EXPECT_TRUE(Run(std::string("administrator add \"ops%20team\" on ") + kDate));
  EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "Administrators", "ops team"), "allow");
  EXPECT_EQ(report.columnUpdates, 1);
  EXPECT_EQ(report.pauses, (std::vector<std::uint32_t>{30}));
  EXPECT_FALSE(Run("administrator add \"x\" on \"never\""));
  EXPECT_EQ(context.LastErrorText(), "Error writing setting");
  EXPECT_FALSE(Run("administrator delete \"x\" at " + std::string(kDate)));
  EXPECT_EQ(context.LastErrorText(), "Missing 'on' keyword");
}

TEST_F(ContextTest, ParametersAreAddedOnceToTheActionsTable) {
  EXPECT_TRUE(Run("parameter \"p\"=\"{\"v\"}\""));
  EXPECT_FALSE(Run("parameter \"p\"=\"w\""));
  EXPECT_EQ(context.LastErrorText(), "parameter add exists");
  EXPECT_FALSE(Run("parameter nothing"));
  EXPECT_EQ(context.LastErrorText(), "parameter add syntax");
}

TEST_F(ContextTest, ScheduleCommandsSetTheOptionOfTheActionsSite) {
  EXPECT_TRUE(Run("site gather schedule seconds 600"));
  EXPECT_EQ(actionSite.option, 1);
  EXPECT_EQ(actionSite.repeat, 600);
  EXPECT_TRUE(Run("site gather schedule manual"));
  EXPECT_EQ(actionSite.option, 2);
  EXPECT_TRUE(Run("site gather schedule disable"));
  EXPECT_EQ(actionSite.option, 3);
  EXPECT_TRUE(Run("site gather schedule publisher"));
  EXPECT_EQ(actionSite.option, 0);
}

TEST_F(ContextTest, ArchiveClockAndForcedEvaluationReportTheirManagersFailures) {
  report.archiveError = "archive folder full";
  EXPECT_FALSE(Run("archive now"));
  EXPECT_EQ(context.LastErrorText(), "archive folder full");
  registration.syncResult = false;
  EXPECT_FALSE(Run("set clock"));
  EXPECT_EQ(context.LastErrorText(), "SyncToServerTime failed");
  EXPECT_TRUE(Run("site force evaluation"));
  EXPECT_EQ(content.events.back(), "reevaluate actionsite");
  FakeSite stray{"stray", "http://x/stray", false};
  context.SetAction(&parameters, &stray);
  EXPECT_FALSE(Run("site force evaluation"));
  EXPECT_EQ(context.LastErrorText(), "Site not found");
}

struct DynamicCase {
  char const* name;
  std::string setting;
  std::string value;
  std::string call;  // what the action manager, the control manager or the usage refresh saw
};

void PrintTo(DynamicCase const& c, std::ostream* out) { *out << c.name; }

class DynamicSettingEffectTest : public ContextTest, public ::testing::WithParamInterface<DynamicCase> {};

TEST_P(DynamicSettingEffectTest, TakesEffectAtOnceWithItsUnitConverted) {
  DynamicCase const& c = GetParam();
  ASSERT_TRUE(Run("setting \"" + c.setting + "\"=\"" + c.value + "\"" + kSet)) << context.LastErrorText();
  std::vector<std::string> seen = manager.calls;
  if (control.polling >= 0) seen.push_back("polling " + std::to_string(control.polling));
  if (control.usageRefreshes != 0) seen.push_back("usage " + std::to_string(control.usageRefreshes));
  for (std::string const& r : control.relaySelects) seen.push_back("relay " + r);
  EXPECT_EQ(seen, (std::vector<std::string>{c.call}));
}

DynamicCase const kDynamicCases[] = {
    {"Idle", "_ZLNClient_PowerHistory_IdleThresholdSeconds", "70", "idle 70000000"},
    {"Window", "_ZLNClient_PowerHistory_TrackingWindowDays", "3", "window 259200000000"},
    {"Poll", "_ZLNClient_PowerHistory_MonitorPollPeriodSeconds", "90", "poll 90000000"},
    {"Cleanup", "_ZLNClient_PowerHistory_ForcedCleanupPeriodMinutes", "7", "cleanup 420000000"},
    {"Events", "_ZLNClient_PowerHistory_MaximumNumberOfEvents", "500", "events 500"},
    {"Enable", "_ZLNClient_PowerHistory_EnablePowerHistory", "1", "enable 1"},
    {"Disable", "_ZLNClient_PowerHistory_EnablePowerHistory", "0", "enable 0"},
    {"Tray", "_ZLNClient_ActionManager_TrayMode", "OffersTray", "tray OffersTray"},
    {"Balloon", "_ZLNClient_ActionManager_BalloonMode", "HalfBalloon", "balloon HalfBalloon"},
    {"MainDialog", "_ZLNClient_ActionManager_HasMainDialog", "1", "dialog 1"},
    {"RunningTray", "_ZLNClient_ActionManager_ActionRunningTray", "1", "runtray 1"},
    {"Topmost", "_ZLNClient_ActionManager_UIActionRunningTopmost", "1", "topmost 1"},
    {"DialogTimeout", "_ZLNClient_ActionManager_CompletionDialogTimeoutSeconds", "45", "timeout 45"},
    {"Suppress", "_ZLNClient_ActionManager_SuppressCompletionDialog", "1", "suppress 1"},
    {"Polling", "_ZLNClient_ClientAPI_PollingIntervalMilliseconds", "1500", "polling 1500"},
    {"Usage", "_ZLNClient_UsageManager_EnableAppUsageSummary", "1", "usage 1"},
    {"RelayAutomatic", "__RelaySelect_Automatic", "1", "relay 13 Setting change"},
};

INSTANTIATE_TEST_SUITE_P(Settings, DynamicSettingEffectTest, ::testing::ValuesIn(kDynamicCases),
                         [](auto const& info) { return std::string(info.param.name); });

struct DeletedCase {
  char const* name;
  std::string setting;
  std::string value;  // written first
  std::string call;   // what the setter saw after the delete: the option's default
};

void PrintTo(DeletedCase const& c, std::ostream* out) { *out << c.name; }

class DeletedSettingEffectTest : public ContextTest, public ::testing::WithParamInterface<DeletedCase> {};

TEST_P(DeletedSettingEffectTest, PutsTheDefaultBackIntoTheSetter) {
  DeletedCase const& c = GetParam();
  ASSERT_TRUE(Run("setting \"" + c.setting + "\"=\"" + c.value + "\"" + kSet)) << context.LastErrorText();
  manager.calls.clear();
  control.polling = -1;
  ASSERT_TRUE(Run("setting delete \"" + c.setting + "\" on " + kLaterDate + " for client")) << context.LastErrorText();
  EXPECT_EQ(StoredClient(c.setting), "<none>");
  std::vector<std::string> seen = manager.calls;
  if (control.polling >= 0) seen.push_back("polling " + std::to_string(control.polling));
  EXPECT_EQ(seen, (std::vector<std::string>{c.call}));
}

DeletedCase const kDeletedCases[] = {
    {"Idle", "_ZLNClient_PowerHistory_IdleThresholdSeconds", "70", "idle 600000000"},
    {"Window", "_ZLNClient_PowerHistory_TrackingWindowDays", "3", "window 1209600000000"},
    {"Poll", "_ZLNClient_PowerHistory_MonitorPollPeriodSeconds", "90", "poll 60000000"},
    {"Cleanup", "_ZLNClient_PowerHistory_ForcedCleanupPeriodMinutes", "7", "cleanup 3600000000"},
    {"Events", "_ZLNClient_PowerHistory_MaximumNumberOfEvents", "500", "events 20000"},
    {"Enable", "_ZLNClient_PowerHistory_EnablePowerHistory", "1", "enable 0"},
    {"Tray", "_ZLNClient_ActionManager_TrayMode", "NoTray", "tray OffersTray"},
    {"Balloon", "_ZLNClient_ActionManager_BalloonMode", "NoBalloon", "balloon HalfBalloon"},
    {"MainDialog", "_ZLNClient_ActionManager_HasMainDialog", "0", "dialog 1"},
    {"RunningTray", "_ZLNClient_ActionManager_ActionRunningTray", "1", "runtray 0"},
    {"Topmost", "_ZLNClient_ActionManager_UIActionRunningTopmost", "1", "topmost 0"},
    {"DialogTimeout", "_ZLNClient_ActionManager_CompletionDialogTimeoutSeconds", "45", "timeout 15"},
    {"Suppress", "_ZLNClient_ActionManager_SuppressCompletionDialog", "1", "suppress 0"},
    {"Polling", "_ZLNClient_ClientAPI_PollingIntervalMilliseconds", "1500", "polling 200"},
};

INSTANTIATE_TEST_SUITE_P(Settings, DeletedSettingEffectTest, ::testing::ValuesIn(kDeletedCases),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(ContextTest, ADeletedRelaySettingSelectsARelayAndAnUnknownOneActsOnNothing) {
  EXPECT_TRUE(Run("setting delete \"__RelayServer2\"" + kSet));
  EXPECT_EQ(control.relaySelects, (std::vector<std::string>{"13 Setting change"}));
  EXPECT_TRUE(Run("setting delete \"custom_unknown\"" + kSet));
  EXPECT_EQ(control.relaySelects.size(), 1u);
  EXPECT_TRUE(manager.calls.empty());
}

TEST_F(ContextTest, TheManagerOperationsForwardToTheirPorts) {
  control.sleepLeft = 750;
  EXPECT_EQ(context.Sleep(5000), 750u);
  EXPECT_EQ(control.sleeps, (std::vector<std::string>{"5000/250/early"}));
  context.ForceRelaySelectCommand();
  EXPECT_EQ(control.relaySelects, (std::vector<std::string>{"4 Relay select command"}));
  context.EvalSetActionCommand(ClientCommandID::ForceRefresh, 3);
  EXPECT_EQ(control.commands, (std::vector<std::string>{"4/7/3/"}));
  content.actionSite = nullptr;
  context.EvalSetActionCommand(ClientCommandID::ForceRefresh, 3);
  EXPECT_EQ(control.commands.size(), 1u);

  context.SetGatherAllPending(true);
  EXPECT_TRUE(control.gatherAll);
  context.SetGatherSelectedPending(true);
  EXPECT_TRUE(control.gatherSelected);
  context.SaveChangedSites();
  EXPECT_EQ(control.savedSites, 1);
  context.SetForceColumnUpdate();
  EXPECT_EQ(report.columnUpdates, 1);
  context.SetPendingLogin();
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"login"}));
  RelevanceSubstitution::BeforeEvaluation const before = context.GetUpdateProcessTableFlagFunction();
  ASSERT_TRUE(before);
  before();
  EXPECT_EQ(control.processTableFlags, 1);

  context.StopIdle();
  context.StartIdle();
  context.SetModified(true);
  context.InvalidateFingerprints();
  context.EvalResolveOperatorSites();
  context.EvalResolveCustomSites();
  EXPECT_EQ(context.EvalAddSiteFromMasthead(FileLocation(UTF8Ref("/m/actionsite.avkm")), true), nullptr);
  EXPECT_EQ(content.events, (std::vector<std::string>{"stop-idle", "start-idle", "modified", "fingerprints",
                                                      "operator-sites", "custom-sites"}));
  EXPECT_EQ(content.mastheads, (std::vector<std::string>{"/m/actionsite.avkm#action"}));
}

TEST_F(ContextTest, TheStopFunctionReadsTheStopRequestOfTheAgentsContext) {
  EvaluationContext::StopFunction const stop = context.GetStopFunction();
  ASSERT_NE(stop, nullptr);
  EXPECT_FALSE(stop());
  control.SetStopRequest(28, "Failed setting up FIPS compatible OpenSSL");
  EXPECT_TRUE(stop());
  EXPECT_TRUE(ClientEvaluationContext::GetStop());
  {
    // A context that goes leaves no stop source behind.
    context_doubles::FakeControl other;
    auto later = std::make_unique<ClientEvaluationContext>(
        ClientEvaluationContext::Ports{other, report, registration, scanner, manager, content}, log, nullptr);
    EXPECT_FALSE(ClientEvaluationContext::GetStop());
  }
  EXPECT_FALSE(ClientEvaluationContext::GetStop());
}

TEST_F(ContextTest, TheOptionsAreTheOptionsManagers) {
  context.SetActionLockController("console");
  EXPECT_EQ(context.GetActionLockController(), 1u);
  context.SetActionLockController("nobody");
  EXPECT_EQ(context.GetActionLockController(), 2u);
  std::uint64_t const before = MacintoshPlatform::OptionsManager::ComputerId();
  MacintoshPlatform::OptionsManager::SetComputerId(4242);
  EXPECT_EQ(context.ComputerId(), 4242u);
  // Without a throttle group of its own the agent's group is its computer id.
  EXPECT_EQ(context.GetThrottleGroup(), "4242");
  MacintoshPlatform::OptionsManager::SetComputerId(before);
  EXPECT_EQ(context.GetProxyPort(), MacintoshPlatform::OptionsManager::GetProxyPort());
  EXPECT_FALSE(context.GetEncryptedProxyCredInUse());
  EXPECT_EQ(&context.GetFileRetryLog(), &ClientFileRetryLog::The());
}

class RecordingTranscodeLog final : public TranscodeErrorLog {
 public:
  void Queue(std::string const& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

// Content files in a set without the euro sign, and no substitution, so that it fails to convert.
class AsciiTranscodeEnvironment final : public ClientTranscodeEnvironment {
 public:
  void EncodingNamesFromMasthead(std::string& report, std::string& vkf) const override {
    report = "ISO-8859-1";
    vkf = "ISO-8859-1";
  }
  std::optional<std::string> TextSetting(std::string const&) const override { return std::nullopt; }
  std::optional<bool> BooleanSetting(std::string const& name) const override {
    if (name == "_ZLNClient_Transcoding_EnableSubstitution") return false;
    return std::nullopt;
  }
  void DebugMessage(std::string_view) const override {}
};

TEST_F(ContextTest, ConversionsAnswerSuccessAndLabelTheirFailures) {
  ClientTranscode::Reset();
  AsciiTranscodeEnvironment const environment;
  ClientTranscode::Configure(environment);
  RecordingTranscodeLog errors;
  ClientTranscode::SetErrorLog(&errors);
  AutoUString<IANANamedTextEncoding> encoded;
  EXPECT_TRUE(context.UTF8ToVkf(UTF8Ref("plain"), encoded, "test"));
  AutoUString<UTF8> decoded;
  EXPECT_TRUE(context.VkfToUTF8(encoded.Ref(), decoded, "test"));
  EXPECT_EQ(S(decoded.Ref()), "plain");
  EXPECT_TRUE(errors.lines.empty());

  EXPECT_FALSE(context.UTF8ToVkf(UTF8Ref("\xE2\x82\xAC"), encoded, "the setting"));
  ASSERT_FALSE(errors.lines.empty());
  EXPECT_EQ(errors.lines.back(), "transcoding UTF8ToVkf in the setting");
  std::string vkf;
  context.GetVKFSetName(vkf);
  std::string expected;
  GetClientTranscodeVkfSetName(expected);
  EXPECT_EQ(vkf, expected);
  EXPECT_FALSE(vkf.empty());
  ClientTranscode::SetErrorLog(nullptr);
  ClientTranscode::Reset();
}

TEST(DynamicSettingTest, TheNameMapHoldsEverySettingThatActsAtOnce) {
  ClientEvaluationContext::SettingNameMap const& map = ClientEvaluationContext::GetSettingNameMap();
  EXPECT_EQ(map.size(), 21u);
  EXPECT_EQ(&map, &ClientEvaluationContext::GetSettingNameMap());
  auto const found = map.find(std::string_view("_zlnclient_cryptography_fipsmode"));
  ASSERT_NE(found, map.end());
  EXPECT_EQ(found->second, ClientEvaluationContext::kFipsMode);
  auto const automatic = map.find(std::string_view("__relayselect_automatic"));
  ASSERT_NE(automatic, map.end());
  EXPECT_EQ(automatic->second, ClientEvaluationContext::kRelaySelect);
}

TEST_F(ContextTest, ASettingWhoseRelevanceFailsIsNotWritten) {
  EXPECT_FALSE(Run("setting \"custom\"=\"{1 +}\"" + kSet));
  EXPECT_EQ(context.LastErrorText(), "Invalid Relevance Clause");
  EXPECT_EQ(StoredClient("custom"), "<none>");
  EXPECT_FALSE(Run(std::string("administrator add \"{1 +}\" on ") + kDate));
  EXPECT_TRUE(context.SubstitutionFailureFlag());
}

TEST_F(ContextTest, ANameOrValueThatDecodesToAnythingButUTF8IsRefused) {
  for (std::string const bytes : {"%C0%AF", "%ED%A0%80", "%F4%90%80%80", "%E2%82", "%80"}) {
    EXPECT_FALSE(Run("setting \"custom\"=\"" + bytes + "\"" + kSet)) << bytes;
    EXPECT_EQ(context.LastErrorText(), "Encoding error in value.") << bytes;
  }
  EXPECT_TRUE(Run("setting \"custom\"=\"%E2%82%AC%7F\"" + kSet));
  EXPECT_EQ(StoredClient("custom"), "\xE2\x82\xAC\x7F");
}

TEST_F(ContextTest, RequiresLoginSetsThePendingLoginBitOnce) {
  std::uint32_t index = 3;
  EXPECT_TRUE(context.ActionRequiresLoginCommand(UTF8Ref(""), index, ActionShellParser::CmdActionRequiresLogin, 0));
  EXPECT_TRUE(context.ActionRequiresLoginCommand(UTF8Ref(""), index, ActionShellParser::CmdActionRequiresLogin, 0));
  EXPECT_EQ(content.flags, 0x04u);
  EXPECT_EQ(content.flagWrites, 1);
  EXPECT_EQ(Log(), "success|Pending login set||0\nsuccess|Pending login already set||0\n");
  EXPECT_EQ(manager.calls, (std::vector<std::string>{"login", "login"}));
  content.notationThrows = true;
  EXPECT_FALSE(context.ActionRequiresLoginCommand(UTF8Ref(""), index, ActionShellParser::CmdActionRequiresLogin, 0));
  EXPECT_EQ(context.LastErrorText(), "Error reading notation.");
}

TEST(SiteTagTest, TagsAreOneToSixtyFourLettersDigitsOrHyphens) {
  EXPECT_TRUE(ClientEvaluationContext::ValidSiteTag(std::string(64, 'a')));
  EXPECT_TRUE(ClientEvaluationContext::ValidSiteTag("Az09-"));
  EXPECT_FALSE(ClientEvaluationContext::ValidSiteTag(std::string(65, 'a')));
  EXPECT_FALSE(ClientEvaluationContext::ValidSiteTag(""));
  EXPECT_FALSE(ClientEvaluationContext::ValidSiteTag("a_b"));
  EXPECT_FALSE(ClientEvaluationContext::ValidSiteTag("a b"));
}

TEST(DynamicSettingTest, NamesAreComparedIgnoringCase) {
  EXPECT_EQ(ClientEvaluationContext::GetDynamicClientSettingChanged("__relayserver2"),
            ClientEvaluationContext::kRelaySelect);
  EXPECT_EQ(ClientEvaluationContext::GetDynamicClientSettingChanged("_ZLNClient_ActionManager_SuppressCompletionDialog"),
            ClientEvaluationContext::kSuppressCompletionDialog);
  EXPECT_EQ(ClientEvaluationContext::GetDynamicClientSettingChanged("__RelayServer"), ClientEvaluationContext::kNotDynamic);
  // Every character counts, the first too.
  EXPECT_EQ(ClientEvaluationContext::GetDynamicClientSettingChanged("X_RelayServer1"),
            ClientEvaluationContext::kNotDynamic);
}

struct ConditionCase {
  char const* name;
  std::string condition;
  bool holds;
};

void PrintTo(ConditionCase const& c, std::ostream* out) { *out << c.name; }

class ConditionTest : public ContextTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, HoldsOnlyForTheWordTrue) {
  ActionShellCommand command(context, 1, 3, 9);
  EXPECT_EQ(command.EvaluateCondition(CopiedUString<UTF8>(UTF8Ref(GetParam().condition))), GetParam().holds);
}

ConditionCase const kConditions[] = {
    {"BracedTrue", "{\"true\"}", true}, {"SpacedUpper", " TRUE ", true},   {"Yes", "yes", false},
    {"BracedFalse", "{false}", false},  {"Empty", "", false},             {"TrueAndMore", "true x", false},
    {"BracedTrueValue", "{true}", true},
};

INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTest, ::testing::ValuesIn(kConditions),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(ContextTest, AConditionThatCannotBeEvaluatedThrowsTheSubstitutionError) {
  ActionShellCommand command(context, 1, 3, 9);
  command.lineNumber = 5;
  try {
    command.EvaluateCondition(CopiedUString<UTF8>(UTF8Ref("{name of file \"/nope\"}")));
    ADD_FAILURE() << "no exception";
  } catch (ActionSyntaxError const& e) {
    EXPECT_STREQ(e.what(), "Relevance substitution error.");
    EXPECT_EQ(e.LineNumber(), 5);
  }
}

TEST_F(ContextTest, PathsAreUnderTheSiteFolderUnlessAbsoluteWhichAreUnderTheSystemRoot) {
  ActionShellCommand command(context, 1, 3, 9);
  command.siteFolder = FileLocation(UTF8Ref("/data/sites/s"));
  EXPECT_EQ(S(command.ActionLocation(UTF8Ref("a/b")).Path()), "/data/sites/s/a/b");
  EXPECT_EQ(S(command.ActionLocation(UTF8Ref("/etc/x")).Path()), m_root + "/etc/x");
  EXPECT_EQ(command.ActionLocationPathForLogging(UTF8Ref("")), "<no path>");
  EXPECT_EQ(command.ActionLocationPathForLogging(UTF8Ref("c")), "/data/sites/s/c");
}

UStringRef<Binary8Bit> BytePath(std::string const& bytes) {
  auto const* p = reinterpret_cast<unsigned char const*>(bytes.data());
  return UStringRef<Binary8Bit>(p, p + bytes.size());
}

TEST_F(ContextTest, BytePathsAreUnderTheSiteFolderUnlessAbsoluteAndUnreadableOnesAreNamedInHex) {
  ActionShellCommand command(context, 1, 3, 9);
  command.siteFolder = FileLocation(UTF8Ref("/data/sites/s"));
  std::string const relative = "a/b";
  std::string const absolute = "/etc/x";
  std::string const empty;
  std::string const broken = "\xff\xfe";
  EXPECT_EQ(S(command.ActionLocation(BytePath(relative)).Path()), "/data/sites/s/a/b");
  EXPECT_EQ(S(command.ActionLocation(BytePath(absolute)).Path()), m_root + "/etc/x");
  EXPECT_EQ(command.ActionLocationPathForLogging(BytePath(empty)), "<no path>");
  EXPECT_EQ(command.ActionLocationPathForLogging(BytePath(relative)), "/data/sites/s/a/b");
  EXPECT_EQ(command.ActionLocationPathForLogging(BytePath(broken)), "FFFE");
}

TEST_F(ContextTest, AResetWritesFilesInTheMachinesCharacterSet) {
  ActionShellCommand command(context, 1, 3, 9);
  command.fileEncoding = IANANamedTextEncoding(std::string_view("UTF-16"));
  command.ResetShellCommand();
  EXPECT_TRUE(command.fileEncoding == GetLocalEncoding());
}

TEST_F(ContextTest, AnAdministratorChangeResolvesTheOperatorSites) {
  EXPECT_TRUE(Run(std::string("administrator add \"jdoe\" on ") + kDate));
  EXPECT_EQ(content.events, (std::vector<std::string>{"operator-sites"}));
  EXPECT_TRUE(Run(std::string("administrator delete \"jdoe\" on ") + kLaterDate));
  EXPECT_EQ(content.events, (std::vector<std::string>{"operator-sites", "operator-sites"}));
}

TEST_F(ContextTest, TheEchoIsTheKeywordAndTheArguments) {
  ActionShellCommand command(context, 1, 3, 9);
  UStringRef<UTF8> text = UTF8Ref("Site Gather Schedule Seconds 5");
  ASSERT_TRUE(command.GetCommand(text));
  EXPECT_EQ(command.Echo(), "site gather schedule seconds 5");
  ActionEchoContext echo(nullptr, nullptr, LoggedSite{"actionsite", "http://r/actionsite"});
  EXPECT_EQ(echo.CommandKeyword(ActionShellParser::CmdSubscribe), std::optional<std::string>("subscribe"));
  EXPECT_EQ(echo.CommandKeyword(81), std::nullopt);
  EXPECT_EQ(echo.ActionAt(0), std::nullopt);
  EXPECT_EQ(echo.ActionSite().name, "actionsite");
}

TEST_F(ContextTest, TheTimeoutRuleComesFromTheSettings) {
  ActionShellCommand command(context, 1, 3, 9);
  EXPECT_TRUE(command.SetGlobalOverrides());
  EXPECT_EQ(command.waitTimeoutSeconds, 0u);
  MacintoshPlatform::ZLNSettingStore().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_ActionManager_OverrideDisposition"),
                                           UTF8Ref("Terminate"), Instant(1));
  EXPECT_FALSE(command.SetGlobalOverrides());
  EXPECT_TRUE(command.terminateOnTimeout);
  MacintoshPlatform::ZLNSettingStore().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_ActionManager_OverrideTimeoutSeconds"),
                                           UTF8Ref("30"), Instant(1));
  EXPECT_TRUE(command.SetGlobalOverrides());
  EXPECT_EQ(command.waitTimeoutSeconds, 30u);
}

}  // namespace

}  // namespace client_evaluation_context_test
