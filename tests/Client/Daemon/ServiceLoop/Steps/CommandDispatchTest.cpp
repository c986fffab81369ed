#include "Client/Daemon/ServiceLoop/Steps/CommandDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Network/HTTP/AuthenticationHandler.h"

namespace command_dispatch_test {

namespace {

// Records every call as one word (with its argument where it has one) and answers from fields.
class RecordingServices : public DispatchServices {
 public:
  ControlCommand TakeControlCommand() override { return Take(control, "take-control"); }
  ControlCommand TakePolledCommand() override { return Take(polled, "take-polled"); }
  bool GatheringAllowed() override { return allowGather; }
  bool HaveActionSite() override { return haveActionSite; }
  std::uint32_t ActionSiteVersion(bool many) override { return many ? manyChecksum : version; }
  void SetActionSiteVersionToGather(std::uint32_t v, bool many) override {
    calls.push_back("to-gather " + std::to_string(v) + (many ? " mv" : ""));
  }
  void GatherAction() override { calls.push_back("gather-action"); }
  void MarkMailboxToGather() override { calls.push_back("mark-mailbox"); }
  void GatherOpSites() override { calls.push_back("gather-op"); }
  bool GatherMatchingSites(bool& a, bool& o, bool& m, std::uint32_t hash, bool many, std::uint32_t url) override {
    calls.push_back("gather-matching " + std::to_string(hash) + " " + std::to_string(url) + (many ? " mv" : ""));
    // A gather that matched nothing may leave its answers as they came.
    if (leaveAnswers) return false;
    a = matchAction;
    o = matchOther;
    m = matchExists;
    return matchResult;
  }
  void StartEvaluationTimeInterval(std::uint32_t c) override { calls.push_back("category " + std::to_string(c)); }
  void ProcessActionSite() override { calls.push_back("process-action-site"); }
  void RestartNormal() override { calls.push_back("restart-normal"); }
  void RestartIdle() override { calls.push_back("restart-idle"); }
  void ForceReport() override { calls.push_back("force-report"); }
  void ForceRegister(std::uint32_t reason) override { calls.push_back("force-register " + std::to_string(reason)); }
  void SetPingReceived() override { calls.push_back("ping"); }
  void ReceivedHeartbeat(std::uint32_t s) override { calls.push_back("heartbeat " + std::to_string(s)); }
  bool IgnoreForceRefresh() override { return ignoreRefresh; }
  bool HaveModhubService() override {
    calls.push_back("modhub?");
    return modhub;
  }
  void Log(std::string const& line) override { logged.push_back(line); }

  ControlCommand Take(ControlCommand& slot, char const* word) {
    calls.push_back(word);
    ControlCommand taken = slot;
    slot = ControlCommand{};
    return taken;
  }

  ControlCommand control, polled;
  bool allowGather = true, haveActionSite = true, ignoreRefresh = false, modhub = false;
  std::uint32_t version = 7, manyChecksum = 0xABCD;
  bool matchAction = false, matchOther = false, matchExists = false, matchResult = false, leaveAnswers = false;
  std::vector<std::string> calls, logged;
};

ControlCommand Command(ClientCommandID id, std::uint32_t argument = 0, std::uint32_t argument2 = 0) {
  ControlCommand command;
  command.id = id;
  command.argument = argument;
  command.argument2 = argument2;
  return command;
}

class CommandDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing left from another test.
    SetActionCommand(ClientCommandID::None, 0, 0);
    state.auth = &auth;
  }
  void Dispatch(ControlCommand const& command) { DispatchCommand(command, state, services); }

  AuthenticationHandler auth;
  DispatchState state;
  RecordingServices services;
};

using Calls = std::vector<std::string>;

TEST_F(CommandDispatchTest, TheActionCommandGoesFirstAndTheOthersWait) {
  services.control = Command(ClientCommandID::Register);
  services.polled = Command(ClientCommandID::ResendReport);
  SetActionCommand(ClientCommandID::GatherAction, 8, 0, "text");
  ControlCommand const first = TakeNextCommand(services);
  EXPECT_EQ(first.id, ClientCommandID::GatherAction);
  EXPECT_EQ(first.argument, 8u);
  EXPECT_EQ(first.text, "text");
  EXPECT_EQ(PendingActionCommand().id, ClientCommandID::None);
  EXPECT_EQ(services.calls, Calls{});
  EXPECT_EQ(TakeNextCommand(services).id, ClientCommandID::Register);
  EXPECT_EQ(TakeNextCommand(services).id, ClientCommandID::ResendReport);
  EXPECT_EQ(TakeNextCommand(services).id, ClientCommandID::None);
}

TEST_F(CommandDispatchTest, ASecondActionCommandReplacesTheFirst) {
  SetActionCommand(ClientCommandID::GatherAction, 1, 0);
  SetActionCommand(ClientCommandID::ForceRefresh, 2, 3);
  EXPECT_EQ(PendingActionCommand().id, ClientCommandID::ForceRefresh);
  EXPECT_EQ(PendingActionCommand().argument2, 3u);
}

TEST_F(CommandDispatchTest, OnePassTakesAndCarriesOutOneCommand) {
  SetActionCommand(ClientCommandID::Register, 0, 0);
  services.control = Command(ClientCommandID::ResendReport);
  CommandIntakeStep(state, services);
  EXPECT_EQ(services.calls, Calls{"force-register 3"});
  EXPECT_EQ(services.control.id, ClientCommandID::ResendReport);
}

struct DispatchCase {
  char const* what;
  ControlCommand command;
  ClientCommandID deferredBefore;
  bool allowGather;
  bool ignoreRefresh;
  Calls calls;
  std::vector<std::string> logged;
  ClientCommandID deferredAfter;
};

void PrintTo(DispatchCase const& c, std::ostream* out) { *out << c.what; }

class Dispatching : public CommandDispatchTest, public ::testing::WithParamInterface<DispatchCase> {};

TEST_P(Dispatching, CallsLogsAndSetsTheDeferredCommand) {
  DispatchCase const& c = GetParam();
  state.deferred = Command(c.deferredBefore, 77);
  services.allowGather = c.allowGather;
  services.ignoreRefresh = c.ignoreRefresh;
  Dispatch(c.command);
  EXPECT_EQ(services.calls, c.calls);
  EXPECT_EQ(services.logged, c.logged);
  EXPECT_EQ(state.deferred.id, c.deferredAfter);
  // Every new deferred command is a whole record of its own; one left alone keeps its argument.
  EXPECT_EQ(state.deferred.argument, c.deferredAfter == c.deferredBefore ? 77u : 0u);
}

using ID = ClientCommandID;

INSTANTIATE_TEST_SUITE_P(
    Commands, Dispatching,
    ::testing::Values(
        DispatchCase{"gather action up to date", Command(ID::GatherAction, 7), ID::ForceRefresh, true, false, {},
                     {"GatherAction command received.  Version up to date, gathering skipped."}, ID::ForceRefresh},
        DispatchCase{"gather action new version", Command(ID::GatherAction, 8), ID::None, true, false,
                     {"category 3", "to-gather 8", "gather-action", "process-action-site"},
                     {"GatherAction command received.  Version difference, gathering action site."}, ID::GatherAction},
        DispatchCase{"gather action many-part", Command(ID::GatherActionMV, 0xABCE), ID::None, true, false,
                     {"category 3", "to-gather 43982 mv", "gather-action", "process-action-site"},
                     {"GatherActionMV command received.  Version difference, gathering action site."},
                     ID::GatherAction},
        DispatchCase{"gather action many-part up to date", Command(ID::GatherActionMV, 0xABCD), ID::None, true, false,
                     {}, {"GatherActionMV command received.  Version up to date, gathering skipped."}, ID::None},
        DispatchCase{"gather action while registering", Command(ID::GatherAction, 8), ID::ForceRefresh, false, false,
                     {}, {"GatherAction command ignored while registering."}, ID::ForceRefresh},
        DispatchCase{"force refresh while deferred 2", Command(ID::ForceRefresh, 7), ID::GatherAction, true, false,
                     {"category 3", "mark-mailbox", "gather-op", "restart-normal", "force-report"},
                     {"ForceRefresh command received.  Version up to date, gather skipped",
                      "Gathering all operator/mailbox sites."},
                     ID::ForceRefresh},
        DispatchCase{"force refresh new version", Command(ID::ForceRefreshMV, 5), ID::None, true, false,
                     {"category 3", "to-gather 5 mv", "gather-action", "mark-mailbox", "gather-op", "restart-normal",
                      "force-report"},
                     {"ForceRefreshMV command received.  Version difference, gathering action site.",
                      "Gathering all operator/mailbox sites."},
                     ID::ForceRefresh},
        DispatchCase{"force refresh ignored via setting", Command(ID::ForceRefresh, 7), ID::GatherAction, false, true,
                     {}, {"ForceRefresh command ignored via setting."}, ID::None},
        DispatchCase{"force refresh while registering", Command(ID::ForceRefreshMV, 7), ID::GatherAction, false,
                     false, {}, {"ForceRefreshMV command ignored while registering."}, ID::GatherAction},
        DispatchCase{"register while deferred 4", Command(ID::Register), ID::ForceRefresh, true, false,
                     {"force-register 3"}, {"Register command received"}, ID::None},
        DispatchCase{"resend report", Command(ID::ResendReport), ID::GatherHash, false, false, {"force-register 2"},
                     {"ResendReport command received"}, ID::None},
        DispatchCase{"gather hash while registering", Command(ID::GatherHash, 1, 2), ID::GatherAction, false, false,
                     {}, {"GatherHash command ignored while registering."}, ID::GatherAction},
        DispatchCase{"gather hash no matching site", Command(ID::GatherHash, 11, 22), ID::GatherAction, true, false,
                     {"category 3", "gather-matching 11 22"}, {"GatherHash command received.", "No matching site."},
                     ID::None},
        DispatchCase{"gather hash many-part", Command(ID::GatherHashMV, 11, 22), ID::GatherAction, true, false,
                     {"category 3", "gather-matching 11 22 mv"},
                     {"GatherHashMV command received.", "No matching site."}, ID::None},
        DispatchCase{"reachability ping", Command(ID::ReachabilityPing), ID::ForceRefresh, true, false, {"ping"},
                     {"IsReachable ping received."}, ID::None},
        DispatchCase{"heartbeat", Command(ID::PersistentHeartbeat, 90), ID::ForceRefresh, true, false,
                     {"heartbeat 90"}, {}, ID::None},
        DispatchCase{"a command without a meaning here", Command(ID::DownloadAvailable, 3), ID::ForceRefresh, true,
                     false, {}, {}, ID::ForceRefresh},
        DispatchCase{"no command", Command(ID::None), ID::GatherHash, true, false, {}, {}, ID::GatherHash}));

TEST_F(CommandDispatchTest, AGatherByHashThatLeavesItsAnswersFoundNoSite) {
  services.leaveAnswers = true;
  Dispatch(Command(ID::GatherHash, 5, 6));
  EXPECT_EQ(services.logged, (std::vector<std::string>{"GatherHash command received.", "No matching site."}));
}

TEST_F(CommandDispatchTest, GatherActionWithoutActionSiteDoesNothing) {
  services.haveActionSite = false;
  state.deferred = Command(ID::ForceRefresh);
  Dispatch(Command(ID::GatherAction, 8));
  EXPECT_EQ(services.calls, Calls{});
  EXPECT_EQ(services.logged, std::vector<std::string>{});
  EXPECT_EQ(state.deferred.id, ID::ForceRefresh);
}

TEST_F(CommandDispatchTest, ForceRefreshWithoutActionSiteStillRestartsAndReports) {
  services.haveActionSite = false;
  Dispatch(Command(ID::ForceRefresh, 8));
  EXPECT_EQ(services.calls, (Calls{"restart-normal", "force-report"}));
  EXPECT_EQ(state.deferred.id, ID::ForceRefresh);
}

struct HashCase {
  char const* what;
  bool result, action, other, exists;
  char const* line;
  std::vector<std::string> calls;
  ClientCommandID deferred;
};

void PrintTo(HashCase const& c, std::ostream* out) { *out << c.what; }

class GatheringByHash : public CommandDispatchTest, public ::testing::WithParamInterface<HashCase> {};

TEST_P(GatheringByHash, TellsWhatWasGathered) {
  HashCase const& c = GetParam();
  services.matchResult = c.result;
  services.matchAction = c.action;
  services.matchOther = c.other;
  services.matchExists = c.exists;
  state.deferred = Command(ID::ForceRefresh);
  Dispatch(Command(ID::GatherHash, 5, 6));
  std::vector<std::string> expectedLog{"GatherHash command received."};
  if (*c.line != '\0') expectedLog.push_back(c.line);
  EXPECT_EQ(services.logged, expectedLog);
  Calls expected{"category 3", "gather-matching 5 6"};
  expected.insert(expected.end(), c.calls.begin(), c.calls.end());
  EXPECT_EQ(services.calls, expected);
  EXPECT_EQ(state.deferred.id, c.deferred);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, GatheringByHash,
    ::testing::Values(
        HashCase{"already have it", false, false, false, true, "Already have this version of site.", {}, ID::None},
        HashCase{"the action site", true, true, true, true, "Processing action site.", {"process-action-site"},
                 ID::GatherHash},
        HashCase{"another site", true, false, true, true, "Processing corvane site.", {"restart-idle"},
                 ID::GatherHash},
        HashCase{"neither", true, false, false, true, "", {}, ID::ForceRefresh}));

struct ForwardCase {
  char const* text;
  bool modhub;
  std::vector<std::string> logged;
  bool asked;
};

void PrintTo(ForwardCase const& c, std::ostream* out) { *out << c.text; }

class Forwarding : public CommandDispatchTest, public ::testing::WithParamInterface<ForwardCase> {};

TEST_P(Forwarding, OnlyRegisterAndDiscoveryTextsAreForwarded) {
  ForwardCase const& c = GetParam();
  services.modhub = c.modhub;
  state.deferred = Command(ID::ForceRefresh);
  ControlCommand command = Command(ID::PushNotification);
  command.text = c.text;
  Dispatch(command);
  EXPECT_EQ(services.logged, c.logged);
  EXPECT_EQ(!services.calls.empty(), c.asked);
  EXPECT_EQ(state.deferred.id, ID::ForceRefresh);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Forwarding,
    ::testing::Values(
        ForwardCase{"StartDiscovery", false, {"No Modhub found; the discovery request cannot be forwarded."}, true},
        ForwardCase{"DynamicRegister?x=1", false, {"No Modhub found; the register request cannot be forwarded."},
                    true},
        ForwardCase{"SomethingElse", true, {}, false}, ForwardCase{"startdiscovery", true, {}, false},
        ForwardCase{"", true, {}, false}));

}  // namespace

}  // namespace command_dispatch_test
