// The network-change and registration steps over recording services; the child-UI skip counter
// is the real one on a clock of the test.
#include "Client/Daemon/ServiceLoop/Steps/NetworkRegistrationStep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Reports/SkipForChildUI.h"

namespace network_registration_step_test {

namespace {

using Calls = std::vector<std::string>;

class RecordingServices : public NetworkRegistrationServices {
 public:
  Instant IPChanged() override { return ipChanged; }
  void GetConnectedToZLNNetwork() override { Call("connected?"); }
  void TriggerConnectionEvent() override { Call("connection-event"); }
  // Counted in communicationReads instead of being recorded, so the exact sequences stay free of
  // it while the resume tests can still see that the settings were read.
  bool RefreshCommunicationControls() override {
    ++communicationReads;
    return communicationChanged;
  }
  void RefreshQueryControls() override { Call("refresh-query"); }
  void RebuildAuthenticationHandler() override { Call("rebuild-auth"); }
  bool UploadRunning() override { return uploadRunning; }
  bool FastQueryRunning() override { return fastQueryRunning; }
  // Clears the running flag as well, so a later pass finds the upload already paused.
  // PauseFastQuery does the same for its worker.
  void PauseUpload() override {
    Call("pause-upload");
    uploadRunning = false;
  }
  void PauseFastQuery() override {
    Call("pause-fast-query");
    fastQueryRunning = false;
  }
  void PauseHttpServer() override { Call("pause-http"); }
  std::uint32_t RelaySelectorState() override { return selectorState; }
  // Both out parameters are filled even when due is false. The question mark in the entry sets a
  // question apart from a command.
  bool NeedToRegister(bool& needRelaySelect, bool& delay) override {
    Call("need-to-register?");
    needRelaySelect = needSelect;
    delay = delayForIP;
    return due;
  }
  bool AccelerateForChildUI() override { return childUI; }
  bool Registered() override { return registered; }
  void DelayReRegistration(std::uint32_t seconds) override { Call("delay " + std::to_string(seconds)); }
  RelayIdentity SelectedRelay() override { return selected; }
  std::string RelayControlServer() override { return controlServer; }
  std::string ConnectedAddress() override { return connectedAddress; }
  bool PersistentConnectionSetting() override { return persistentSetting; }
  bool PersistentConnectionEnabled() override { return persistentEnabled; }
  void SetPersistentConnectionEnabled(bool e) override { Call(std::string("persistent-enabled ") + (e ? "1" : "0")); }
  void ConfigurePersistentConnection(bool r) override { Call(std::string("persistent-configure ") + (r ? "1" : "0")); }
  // Plays the outcome of an attempt: the "After" fields become the current ones, so the step can
  // see a difference between before and after. The result is false only for a stop during the
  // attempt; an attempt that merely fails to register returns true and leaves registered false
  // through registersTo. With tryCurrent false and delayed true the entry reads "register select
  // delayed".
  bool RegisterAgent(bool tryCurrent, bool delayed) override {
    Call(std::string("register ") + (tryCurrent ? "current" : "select") + (delayed ? " delayed" : ""));
    registered = registersTo;
    selected = selectedAfter;
    connectedAddress = connectedAfter;
    controlServer = controlServerAfter;
    return !stopped;
  }
  void SetStopRequest(std::uint32_t reason) override { Call("stop " + std::to_string(reason)); }
  bool DirectSubnetDownloads() override { return directSubnet; }
  bool DownloadResetOnRelaySwitch() override { return resetOnSwitch; }
  void CancelOngoingDownloads(bool all) override { Call(std::string("cancel-downloads ") + (all ? "all" : "relay")); }
  bool KintraEnabled() override { return kintra; }
  void ReconfigurePeerCache() override { Call("reconfigure-peers"); }
  void ReadComputerId() override {}
  bool AllowGather() override { return allowGather; }
  void ClearAllowGather() override { Call("clear-allow-gather"); }
  void SetGatherActionAndMailboxPending() override { Call("gather-action-mailbox"); }
  void SetGatherAllPending() override { Call("gather-all"); }
  bool ViaLocalRelay() override { return viaLocalRelay; }
  void PollForCommands() override { Call("poll"); }
  void ClearIPResetCount() override {}
  void UpdateAllowedHashAlgorithms() override {}
  void RescanHighPriorityActions() override { Call("rescan-high-priority"); }
  bool ProxyConfigChanged() override { return proxyChanged; }
  bool AuthenticationConfigurationChanged() override { return authChanged; }
  std::string BuildUploadParentRelay() override { return parentRelay; }
  std::string BuildReportUrl() override { return reportUrl; }
  std::string BaseRelayUrl() override { return baseUrl; }
  bool FastEvalCompatible() override { return fastEvalCompatible; }

  void Call(std::string const& what) { calls.push_back(what); }
  bool Has(std::string const& what) const { return std::find(calls.begin(), calls.end(), what) != calls.end(); }

  // SetUp copies this into the state, so a test starts without an address change until it assigns
  // another value.
  Instant ipChanged;
  // Both workers start out running; a pause could not be noticed otherwise.
  bool communicationChanged = false, uploadRunning = true, fastQueryRunning = true;
  std::uint32_t selectorState = 0;
  // The default is a registered agent whose registration is due and succeeds. Tests change only
  // the flags they are about.
  bool due = true, needSelect = false, delayForIP = false, childUI = false, registered = true, registersTo = true;
  // Equal before and after, so by default the attempt ends at the relay it started from. The same
  // holds for the control server and the connected address below.
  RelayIdentity selected{"relay.example", "v4|10.0.0.1||52311"}, selectedAfter{"relay.example", "v4|10.0.0.1||52311"};
  std::string controlServer = "http://relay.example:52311/", controlServerAfter = "http://relay.example:52311/";
  std::string connectedAddress = "10.0.0.9", connectedAfter = "10.0.0.9";
  bool persistentSetting = false, persistentEnabled = false, stopped = false, directSubnet = false;
  bool resetOnSwitch = false, kintra = false, allowGather = true, viaLocalRelay = false;
  bool proxyChanged = false, authChanged = false, fastEvalCompatible = true;
  // The URLs are only compared for equality with those remembered in the state, so short
  // placeholders do.
  std::string parentRelay = "http://relay.example:52311", reportUrl = "r", baseUrl = "b";
  int communicationReads = 0;
  Calls calls;
};

// Not constant, because the child-UI test moves it forward. Nothing sets it back between tests, so
// a test should rely on differences from gNow and not on its absolute value.
Instant gNow = Instant(std::int64_t{1'800'000'000} * 1'000'000);
// A plain function, since SetClock takes its address.
Instant TestClock() { return gNow; }

class NetworkRegistrationStepTest : public ::testing::Test {
 protected:
  // Seeds the state with exactly what the services report. Without this the remembered URLs would
  // differ from the reported ones in each test, and the step would pause workers for a change no
  // test had made.
  void SetUp() override {
    // The clock is set on the class and not on m_skipper, so it outlives this fixture. The
    // previous one is kept for TearDown to put back.
    m_previousClock = SkipForChildUI::SetClock(&TestClock);
    state.lastIPChange = services.ipChanged;
    state.uploadParentRelay = services.parentRelay;
    state.reportUrl = services.reportUrl;
    state.baseRelayUrl = services.baseUrl;
  }
  void TearDown() override { SkipForChildUI::SetClock(m_previousClock); }
  // True means the loop may go on, also when nothing was due or the registration failed; the tests
  // see false only for a stop.
  bool Register() { return RegistrationStep(state, services, m_skipper); }

  NetworkRegistrationState state;
  RecordingServices services;
  // One counter per test, as each test gets a new fixture, but shared by all Register() calls
  // within that test, so skips add up over the passes.
  SkipForChildUI m_skipper{"registration test", kRegistrationSkipLimit, kRegistrationSkipMinutes};
  SkipForChildUI::Clock m_previousClock = nullptr;
};

// The changed communication settings are there to show that they have no effect while the address
// time equals the remembered one.
TEST_F(NetworkRegistrationStepTest, WithoutAnAddressChangeOnlyTheConnectionIsAskedAbout) {
  services.communicationChanged = true;
  NetworkChangeStep(state, services);
  EXPECT_EQ(services.calls, Calls{"connected?"});
}

// The comparison is of the whole sequence, so it also shows that the connection question is not
// asked in a pass that handles a change. The second pass finds the time already remembered and
// goes back to asking.
TEST_F(NetworkRegistrationStepTest, AnAddressChangeAloneTriggersTheConnectionEventAndPausesOnlyTheHttpServer) {
  services.ipChanged = gNow;
  NetworkChangeStep(state, services);
  EXPECT_EQ(services.calls, (Calls{"connection-event", "pause-http"}));
  EXPECT_EQ(state.lastIPChange, gNow);
  services.calls.clear();
  NetworkChangeStep(state, services);
  EXPECT_EQ(services.calls, Calls{"connected?"});
}

// The order matters here: the handler is rebuilt before the upload is paused, the query controls
// are refreshed before the fast query is paused, and the connection event and the HTTP server come
// last.
TEST_F(NetworkRegistrationStepTest, AnAddressChangeWithNewCommunicationSettingsPausesUploadAndFastQueryToo) {
  services.ipChanged = gNow;
  services.communicationChanged = true;
  NetworkChangeStep(state, services);
  EXPECT_EQ(services.calls, (Calls{"rebuild-auth", "pause-upload", "refresh-query", "pause-fast-query",
                                   "connection-event", "pause-http"}));
}

// Nothing due is not a stop, so the step still answers true, having asked its one question.
TEST_F(NetworkRegistrationStepTest, NothingDueNothingDone) {
  services.due = false;
  EXPECT_TRUE(Register());
  EXPECT_EQ(services.calls, Calls{"need-to-register?"});
}

// With due set to false, only the selector state can lead to this registration. As the control
// manager is not asked, nobody requests a new selection and the current relay is tried first.
TEST_F(NetworkRegistrationStepTest, ASelectionInProgressRegistersWithoutAsking) {
  services.selectorState = 5;
  services.due = false;
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("need-to-register?"));
  EXPECT_TRUE(services.Has("register current"));
}

// needSelect reaches RegisterAgent inverted: a needed selection means the current relay is not
// tried first. delayForIP is passed on as the delayed argument.
TEST_F(NetworkRegistrationStepTest, TheFlagsOfTheControlManagerChooseHowToRegister) {
  services.needSelect = true;
  services.delayForIP = true;
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("register select delayed"));
}

// Traced by minutes: the passes at 0, 1, 2, 3 and 4 are put off, and the pass at 5 registers. Five
// skips alone or five minutes alone are not what the name promises, so both counts are checked at
// the end.
TEST_F(NetworkRegistrationStepTest, AChildUIPutsARegisteredAgentOffUntilFiveSkipsAndFiveMinutes) {
  services.childUI = true;
  int attempts = 0;
  int skips = 0;
  // One pass a minute: the sixth pass lies five minutes after the first skip.
  for (int pass = 0; pass < 10 && attempts == 0; ++pass) {
    // Leaves only the current pass in calls, so a delay or registration of an earlier pass is not
    // counted twice.
    services.calls.clear();
    EXPECT_TRUE(Register());
    if (services.Has("delay 60")) {
      ++skips;
      EXPECT_FALSE(services.Has("register current"));
    }
    if (services.Has("register current")) ++attempts;
    // The clock moves after the pass, so the first skip happens at the starting time.
    gNow = gNow + TimeInterval::FromSeconds(60);
  }
  EXPECT_EQ(skips, 5);
  EXPECT_EQ(attempts, 1);
  // The loop ends before another clear, so this looks at the pass that registered: the delay was
  // taken back to 0.
  EXPECT_TRUE(services.Has("delay 0"));
}

// An agent without a registration has nothing to fall back on, so not even the first pass is put
// off.
TEST_F(NetworkRegistrationStepTest, AnUnregisteredAgentRegistersAtOnceDespiteAChildUI) {
  services.childUI = true;
  services.registered = false;
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("delay 60"));
  EXPECT_TRUE(services.Has("delay 0"));
  EXPECT_TRUE(services.Has("register current"));
}

// RegisterAgent returns false here. The stop must be the last entry: none of the work that follows
// a finished registration may happen after it.
TEST_F(NetworkRegistrationStepTest, AStopDuringTheAttemptRaisesReasonFive) {
  services.stopped = true;
  EXPECT_FALSE(Register());
  EXPECT_EQ(services.calls.back(), "stop 5");
}

// The agent goes from unregistered to registered within one step, and that transition sets off the
// gathering.
TEST_F(NetworkRegistrationStepTest, TheFirstRegistrationGathersTheActionSiteAndMailboxAndPolls) {
  services.registered = false;
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("gather-action-mailbox"));
  EXPECT_TRUE(services.Has("poll"));
  EXPECT_FALSE(services.Has("gather-all"));
}

// The gather of everything comes on top of the action site and mailbox; it is the poll that it
// replaces.
TEST_F(NetworkRegistrationStepTest, ThroughALocalRelayItGathersEverythingInstead) {
  services.registered = false;
  services.viaLocalRelay = true;
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("gather-action-mailbox"));
  EXPECT_TRUE(services.Has("gather-all"));
  EXPECT_FALSE(services.Has("poll"));
}

// The opposite transition, from registered to unregistered. The step still returns true, because a
// lost registration does not end the loop.
TEST_F(NetworkRegistrationStepTest, LosingTheRegistrationStopsGathering) {
  services.registersTo = false;
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("clear-allow-gather"));
  EXPECT_FALSE(services.Has("gather-action-mailbox"));
}

// The relay selected after the attempt, set against the default one selected before it, and
// whether the difference calls for a rescan.
struct RelayCase {
  char const* what;
  RelayIdentity after;
  bool rescan;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RelayCase. It makes a failure show the description instead of the raw bytes of the struct.
void PrintTo(RelayCase const& c, std::ostream* out) { *out << c.what; }

// The fixture already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class RelayChanges : public NetworkRegistrationStepTest, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(RelayChanges, RescanHighPriorityActions) {
  services.selectedAfter = GetParam().after;
  EXPECT_TRUE(Register());
  EXPECT_EQ(services.Has("rescan-high-priority"), GetParam().rescan);
}

// Each case after the first changes one part of the identity: the port from 52311 to 52312, the
// address, or the name. Any one of them is enough to make it another relay.
INSTANTIATE_TEST_SUITE_P(
    Relays, RelayChanges,
    ::testing::Values(RelayCase{"the same relay", {"relay.example", "v4|10.0.0.1||52311"}, false},
                      RelayCase{"the same name on another port", {"relay.example", "v4|10.0.0.1||52312"}, true},
                      RelayCase{"the same name at another address", {"relay.example", "v4|10.0.0.2||52311"}, true},
                      RelayCase{"another relay", {"other.example", "v4|10.0.0.1||52311"}, true}));

// Unregistered before and after the attempt. The second pass works on the flags cleared by the
// first, so the workers are left alone, while the HTTP server has no such flag here and is paused
// again.
TEST_F(NetworkRegistrationStepTest, UnregisteredKeepsUploadAndFastQueryPausedAndPausesTheHttpServer) {
  services.registered = false;
  services.registersTo = false;
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("pause-upload"));
  EXPECT_TRUE(services.Has("pause-fast-query"));
  EXPECT_EQ(services.calls.back(), "pause-http");
  services.calls.clear();
  EXPECT_TRUE(Register());
  // Already paused: nothing more to pause but the HTTP server.
  EXPECT_FALSE(services.Has("pause-upload"));
  EXPECT_FALSE(services.Has("pause-fast-query"));
  EXPECT_EQ(services.calls.back(), "pause-http");
}

// The baseline for WorkerPauses: with nothing changed neither worker is paused, so a pause seen
// there comes from the change of the case.
TEST_F(NetworkRegistrationStepTest, ARegisteredAgentWithUnchangedUrlsKeepsItsWorkersRunning) {
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("pause-upload"));
  EXPECT_FALSE(services.Has("pause-fast-query"));
  EXPECT_TRUE(services.Has("pause-http"));
}

// One change applied to the services before the step, and which of the two workers it must pause.
struct WorkerCase {
  char const* what;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*change)(RecordingServices&);
  bool upload, fastQuery;
};

void PrintTo(WorkerCase const& c, std::ostream* out) { *out << c.what; }

class WorkerPauses : public NetworkRegistrationStepTest, public ::testing::WithParamInterface<WorkerCase> {};

// The change comes after SetUp has filled the state, so a new URL differs from the remembered one.
// Both workers are checked in each case, which also catches a pause too many.
TEST_P(WorkerPauses, FollowWhatChanged) {
  GetParam().change(services);
  EXPECT_TRUE(Register());
  EXPECT_EQ(services.Has("pause-upload"), GetParam().upload);
  EXPECT_EQ(services.Has("pause-fast-query"), GetParam().fastQuery);
}

// Settings, proxy and credentials concern both workers. The parent relay concerns only the upload;
// the report URL, the base URL and fast-query compatibility concern only the fast query.
INSTANTIATE_TEST_SUITE_P(
    Triggers, WorkerPauses,
    ::testing::Values(WorkerCase{"communication settings", [](RecordingServices& s) { s.communicationChanged = true; },
                                 true, true},
                      WorkerCase{"proxy", [](RecordingServices& s) { s.proxyChanged = true; }, true, true},
                      WorkerCase{"credentials", [](RecordingServices& s) { s.authChanged = true; }, true, true},
                      WorkerCase{"parent relay", [](RecordingServices& s) { s.parentRelay = "other"; }, true, false},
                      WorkerCase{"report URL", [](RecordingServices& s) { s.reportUrl = "other"; }, false, true},
                      WorkerCase{"base URL", [](RecordingServices& s) { s.baseUrl = "other"; }, false, true},
                      WorkerCase{"not fast-query compatible", [](RecordingServices& s) { s.fastEvalCompatible = false; },
                                 false, true}));

TEST_F(NetworkRegistrationStepTest, AnotherConnectedAddressCancelsDownloadsUnlessTheSubnetIsDirect) {
  services.connectedAfter = "10.0.0.10";
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("cancel-downloads all"));
  services.calls.clear();
  services.connectedAfter = "10.0.0.11";
  services.directSubnet = true;
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("cancel-downloads all"));
}

// The first pass switches servers with the setting off and must cancel nothing.
TEST_F(NetworkRegistrationStepTest, AnotherControlServerCancelsDownloadsWhenSoConfigured) {
  services.controlServerAfter = "http://other.example:52311/";
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("cancel-downloads relay"));
  services.calls.clear();
  services.resetOnSwitch = true;
  // A third server is needed, because the first pass has already made the other one current.
  services.controlServerAfter = "http://third.example:52311/";
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("cancel-downloads relay"));
}

// The setting stays off throughout; only the enabled flag differs between the passes. Both entries
// are looked up singly, so their order is not checked.
TEST_F(NetworkRegistrationStepTest, ThePersistentConnectionIsTouchedOnlyWhenInUse) {
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("persistent-enabled 0"));
  EXPECT_FALSE(services.Has("persistent-configure 1"));
  services.calls.clear();
  services.persistentEnabled = true;
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("persistent-enabled 0"));
  EXPECT_TRUE(services.Has("persistent-configure 1"));
}

// kintra stays on in both passes, so the lost registration alone accounts for the difference.
TEST_F(NetworkRegistrationStepTest, PeersAreReconfiguredOnlyWhenRegisteredWithKintra) {
  services.kintra = true;
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("reconfigure-peers"));
  services.calls.clear();
  services.registersTo = false;
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("reconfigure-peers"));
}

// ---- The loop's resume of the upload and fast-query managers

// A resume reads the communication settings whatever changed, rebuilds the handler and takes the
// URLs as they are now.
TEST_F(NetworkRegistrationStepTest, AResumeReadsTheSettingsRebuildsTheHandlerAndTakesTheUrlsOfNow) {
  // All three differ from what SetUp stored, so each assignment to the state can be seen.
  services.parentRelay = "http://relay2.example:52311";
  services.reportUrl = "http://relay2.example:52311/cgi-bin/report";
  services.baseUrl = "http://relay2.example:52311";
  PrepareUploadResume(state, services);
  EXPECT_EQ(services.communicationReads, 1);
  EXPECT_EQ(services.calls, Calls{"rebuild-auth"});
  EXPECT_EQ(state.uploadParentRelay, services.parentRelay);
  EXPECT_EQ(state.reportUrl, "r") << "the upload resume leaves the fast-query URLs";
  // Clears the recorded calls but not communicationReads, which is why the second resume is
  // expected to bring the count to 2.
  services.calls.clear();
  PrepareFastQueryResume(state, services);
  EXPECT_EQ(services.communicationReads, 2);
  EXPECT_EQ(services.calls, Calls{"rebuild-auth"});
  EXPECT_EQ(state.reportUrl, services.reportUrl);
  EXPECT_EQ(state.baseRelayUrl, services.baseUrl);
}

// The relay changes: the registration step pauses both workers once; their resumes take the new
// relay's URLs; the next registration with the same relay pauses neither.
TEST_F(NetworkRegistrationStepTest, AfterARelayChangeTheResumedWorkersUseTheNewRelayAndStayRunning) {
  services.parentRelay = "http://relay2.example:52311";
  services.reportUrl = "http://relay2.example:52311/cgi-bin/report";
  services.baseUrl = "http://relay2.example:52311";
  // The selected relay is left as it was; the changed URLs alone make the step pause the workers.
  EXPECT_TRUE(Register());
  EXPECT_TRUE(services.Has("pause-upload"));
  EXPECT_TRUE(services.Has("pause-fast-query"));
  PrepareUploadResume(state, services);
  PrepareFastQueryResume(state, services);
  // Preparing a resume does not start anything in the fake, so the flags are set by hand. Left
  // false, the checks below would hold even with stale URLs, as a paused worker is not paused
  // again.
  services.uploadRunning = services.fastQueryRunning = true;
  services.calls.clear();
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("pause-upload"));
  EXPECT_FALSE(services.Has("pause-fast-query"));
}

// Start-up ended unregistered: nothing is remembered. The first resume after the registration
// gives the workers the relay, where they would otherwise stay without one.
TEST_F(NetworkRegistrationStepTest, ARegistrationAfterStartUpGivesTheWorkersTheirRelay) {
  // Undoes the seeding of SetUp, so the state remembers no relay.
  state.uploadParentRelay.clear();
  state.reportUrl.clear();
  state.baseRelayUrl.clear();
  services.registered = false;
  // The workers have not been started yet, so there is nothing for the registration step to pause.
  services.uploadRunning = services.fastQueryRunning = false;
  EXPECT_TRUE(Register());
  PrepareUploadResume(state, services);
  PrepareFastQueryResume(state, services);
  EXPECT_EQ(state.uploadParentRelay, services.parentRelay);
  EXPECT_EQ(state.reportUrl, services.reportUrl);
  EXPECT_EQ(state.baseRelayUrl, services.baseUrl);
  // As after a relay change, the workers must count as running for the last pass to prove that the
  // URLs match.
  services.uploadRunning = services.fastQueryRunning = true;
  services.calls.clear();
  EXPECT_TRUE(Register());
  EXPECT_FALSE(services.Has("pause-upload"));
  EXPECT_FALSE(services.Has("pause-fast-query"));
}

}  // namespace

}  // namespace network_registration_step_test
