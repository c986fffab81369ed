// The shut-down sequence and the client reset over recording services; the reset's settings step
// over the agent's own stores.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Daemon/ServiceLoop/Steps/ClientReset.h"
#include "Client/Daemon/ServiceLoop/Steps/Shutdown.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"

namespace shutdown_and_reset_test {

namespace {

using Calls = std::vector<std::string>;

// Records the commands and debug messages in one list, so a test can tell that a message comes
// before the step it names. StopReasonDescription and StopCode only answer and leave no entry.
class RecordingShutdown : public ShutdownServices {
 public:
  void DestroyLoopObjects() override { calls.push_back("destroy-loop-objects"); }
  void SaveClockShift() override { calls.push_back("save-clock-shift"); }
  void StoreRevocations() override { calls.push_back("store-revocations"); }
  void FlushPowerHistory() override { calls.push_back("flush-power-history"); }
  void StopActiveAction() override { calls.push_back("stop-active-action"); }
  void SaveChangedSites() override { calls.push_back("save-changed-sites"); }
  void DestroyAdvicePool() override { calls.push_back("destroy-advice-pool"); }
  void ReleaseAdviceList() override { calls.push_back("release-advice-list"); }
  void ReleaseSiteMaps() override { calls.push_back("release-site-maps"); }
  void ReleaseSingleInstanceLock() override { calls.push_back("release-lock"); }
  std::string StopReasonDescription() override { return "Service stop request"; }
  std::uint32_t StopCode() override { return code; }
  void LogClientShutdown(std::string const& reason) override { calls.push_back("shutdown-line " + reason); }
  void TerminateUI() override { calls.push_back("terminate-ui"); }
  void ReleaseOnlyInstance() override { calls.push_back("release-only-instance"); }
  void CloseLog() override { calls.push_back("close-log"); }
  void DebugMessage(std::string const& text) override { calls.push_back("debug " + text); }

  std::uint32_t code = 0;
  Calls calls;
};

// Each message stands directly before its step, so the last message in a debug log names the step
// that was under way if the shutdown hangs. The closing message has no step of its own. Shared by
// the test of Uninitialize alone and by Sequence().
Calls const kUninitialize{"debug StopActiveAction",
                          "stop-active-action",
                          "debug SaveChangedSites",
                          "save-changed-sites",
                          "debug AdvicePool::DestroyAll",
                          "destroy-advice-pool",
                          "debug AdviceList::ReleaseAll",
                          "release-advice-list",
                          "debug SiteMapHolder::ReleaseAll",
                          "release-site-maps",
                          "debug Releasing Single Instance lock.",
                          "release-lock",
                          "debug Uninitialize() complete"};

// The full order expected of ShutDown. The loop objects go first, and only if the loop was
// reached. Of the steps before Uninitialize, just the flush of the power history is announced by a
// message.
Calls Sequence(bool afterLoop) {
  Calls calls;
  if (afterLoop) calls.push_back("destroy-loop-objects");
  calls.insert(calls.end(), {"save-clock-shift", "store-revocations", "debug Flushing PowerHistory Events",
                             "flush-power-history"});
  calls.insert(calls.end(), kUninitialize.begin(), kUninitialize.end());
  // The client's shutdown line carries the text of StopReasonDescription. The log is closed after
  // everything else, so the steps before it can still write to it.
  calls.insert(calls.end(), {"shutdown-line Service stop request", "terminate-ui", "release-only-instance", "close-log"});
  return calls;
}

TEST(Shutdown, UninitializeNamesEachStepBeforeIt) {
  RecordingShutdown services;
  Uninitialize(services);
  EXPECT_EQ(services.calls, kUninitialize);
}

// The stop code becomes the return value, here 5, and the reason is also copied to the optional
// string.
TEST(Shutdown, AfterTheLoopEverythingGoesInOrderAndTheStopCodeIsAnswered) {
  RecordingShutdown services;
  services.code = 5;
  std::string text;
  EXPECT_EQ(ShutDown(services, true, &text), 5u);
  EXPECT_EQ(services.calls, Sequence(true));
  EXPECT_EQ(text, "Service stop request");
}

// Called without the string, which may be left out. Only the first entry of the sequence differs
// from a shutdown after the loop.
TEST(Shutdown, AFailedInitializeHasNoLoopObjectsToDestroy) {
  RecordingShutdown services;
  EXPECT_EQ(ShutDown(services, false), 0u);
  EXPECT_EQ(services.calls, Sequence(false));
}

// Records the steps of a reset and keeps the little state that the reset asks back about: the busy
// mark and whether there is an action site.
class RecordingReset : public ClientResetServices {
 public:
  bool IsBusy() override { return busy; }
  void SetBusy(bool b) override {
    busy = b;
    calls.push_back(b ? "busy" : "not-busy");
  }
  void Log(char const* line) override { calls.push_back(std::string("log ") + line); }
  void StopIdleEvaluation() override { calls.push_back("stop-idle"); }
  void ResumeIdleEvaluation() override { calls.push_back("resume-idle"); }
  void SetFullReportNeeded() override { calls.push_back("full-report"); }
  bool HardResetPending() override { return hard; }
  // Only records. hard keeps its value, so HardResetPending gives the same answer before and after
  // this call.
  void ClearResetPending() override { calls.push_back("clear-pending"); }
  void DropRegistration() override { calls.push_back("drop-registration"); }
  void ResetReportSequenceNumbers() override { calls.push_back("sequence-1"); }
  void StopActionsAndDownloads() override { calls.push_back("stop-actions"); }
  // From here until InstallActionSite there is no action site, so a failed load can be told from a
  // successful one.
  void RemoveSitesFromEvaluation() override {
    calls.push_back("remove-sites");
    haveSite = false;
  }
  void ForgetRelays() override { calls.push_back("forget-relays"); }
  void FlushAndResetProperties() override { calls.push_back("flush"); }
  // Offers two ways to fail, by exception and by a null site. The call is recorded before the
  // throw, so the sequence is the same for both.
  Site* AddActionSiteFromMasthead() override {
    calls.push_back("add-site");
    if (throws) throw std::runtime_error("no masthead");
    return site;
  }
  void InstallActionSite(Site&) override {
    calls.push_back("install-site");
    haveSite = true;
  }
  bool HaveActionSite() override { return haveSite; }
  void FailedToLoadActionSite() override { calls.push_back("failed-to-load"); }
  void ForceRelaySelect(std::uint32_t reason) override { calls.push_back("relay-select " + std::to_string(reason)); }
  bool AuthenticationCompatible() override { return compatible; }
  bool HaveAuthenticationCertificate() override { return certificate; }
  std::uint64_t ComputerId() override { return computerId; }
  void CreateMailbox() override { calls.push_back("create-mailbox"); }
  void ResetCredentialsAndServerVersions() override { calls.push_back("reset-credentials"); }

  // By default a soft reset that succeeds, with a certificate and a computer id, which leads to
  // the creation of a mailbox.
  bool busy = false, hard = false, throws = false, haveSite = true;
  bool compatible = true, certificate = true;
  std::uint64_t computerId = 100;
  // Never dereferenced by the reset: any non-null address stands for a made site.
  Site* site = reinterpret_cast<Site*>(&busy);
  Calls calls;
};

// The settings and sites are the real stores in a folder of the test, while everything else the
// reset does is recorded.
class ClientResetting : public zln_test::LocalServicesFolder<> {
 protected:
  // Stores the setting with the present time as its date, so a date forgotten by the reset can be
  // recognised.
  void Put(char const* section, char const* name) {
    m_stores->Settings().Set(UTF8Ref(section), UTF8Ref(name), UTF8Ref("1"), Instant::Now());
  }
  // A setting marked as deleted may still be found in the store, so it counts as gone just like
  // one that is absent.
  bool Has(char const* section, char const* name) const {
    auto const* setting = m_stores->Settings().Find(section, name);
    return setting != nullptr && !setting->deleted;
  }
  bool Reset() { return ResetClient(m_services, m_stores->Settings(), m_stores->Sites()); }

  RecordingReset m_services;
};

// The sequence expected of a reset. hard adds dropping the registration, forgetting the relays
// and, within the tail, the relay selection with reason 14. tail is the part that needs an
// installed action site. A full soft reset has 14 entries, a full hard one 17.
Calls ResetCalls(bool hard, bool tail) {
  Calls calls{"busy", "log Client resetting", "stop-idle", "full-report", "clear-pending"};
  if (hard) calls.push_back("drop-registration");
  calls.insert(calls.end(), {"sequence-1", "stop-actions", "remove-sites"});
  if (hard) calls.push_back("forget-relays");
  calls.insert(calls.end(), {"flush", "add-site", "install-site"});
  if (tail) {
    if (hard) calls.push_back("relay-select 14");
    calls.push_back("create-mailbox");
  }
  // Outside the tail, because idle evaluation must resume and the busy mark must go even when no
  // site could be made.
  calls.insert(calls.end(), {"resume-idle", "not-busy"});
  return calls;
}

TEST_F(ClientResetting, ASoftResetKeepsTheRelayAndTheRegistration) {
  EXPECT_TRUE(Reset());
  EXPECT_EQ(m_services.calls, ResetCalls(false, true));
}

TEST_F(ClientResetting, AHardResetDropsThemAndSelectsARelayForTheReset) {
  m_services.hard = true;
  EXPECT_TRUE(Reset());
  EXPECT_EQ(m_services.calls, ResetCalls(true, true));
}

// Both kinds of failure must end alike. A hard reset is used to show that even its relay selection
// is left out without an action site.
TEST_F(ClientResetting, AMastheadThatCannotBecomeASiteFails) {
  for (bool throws : {false, true}) {
    // A new recorder for each round, since the calls of the first would otherwise be mixed with
    // those of the second.
    RecordingReset services;
    services.hard = true;
    services.throws = throws;
    services.site = nullptr;
    EXPECT_FALSE(ResetClient(services, m_stores->Settings(), m_stores->Sites()));
    Calls expected = ResetCalls(true, false);
    // Turns the sequence of a success into that of a failure: the site is asked for but never
    // installed, and the failure is reported before idle evaluation resumes.
    expected.erase(std::find(expected.begin(), expected.end(), "install-site"));
    expected.insert(std::find(expected.begin(), expected.end(), "resume-idle"), "failed-to-load");
    EXPECT_EQ(services.calls, expected) << throws;
  }
}

// What the server and the agent have for authentication, and the one call that must follow from
// it.
struct AuthenticationCase {
  char const* what;
  bool compatible, certificate;
  std::uint64_t computerId;
  char const* call;  // null: none
};

void PrintTo(AuthenticationCase const& c, std::ostream* out) { *out << c.what; }

class ResetAuthentication : public ClientResetting, public ::testing::WithParamInterface<AuthenticationCase> {};

// A soft reset, so the only relay selection that can occur is the one with reason 16.
TEST_P(ResetAuthentication, FollowsTheCertificateAndTheComputerId) {
  AuthenticationCase const& c = GetParam();
  m_services.compatible = c.compatible;
  m_services.certificate = c.certificate;
  m_services.computerId = c.computerId;
  EXPECT_TRUE(Reset());
  Calls tail;
  // Picks out the three calls that depend on authentication. Comparing the result as a whole shows
  // that the expected call happened and the other two did not.
  for (char const* word : {"relay-select 16", "create-mailbox", "reset-credentials"}) {
    if (std::count(m_services.calls.begin(), m_services.calls.end(), word) != 0) tail.push_back(word);
  }
  EXPECT_EQ(tail, c.call != nullptr ? Calls{c.call} : Calls{});
}

// The conditions are tried in this order: a server without client authentication needs nothing,
// even with certificate and id; a missing certificate leads to a relay selection even with id 5;
// with a certificate, id 5 gives a mailbox and id 0 a reset of the credentials.
INSTANTIATE_TEST_SUITE_P(Cases, ResetAuthentication,
                         ::testing::Values(AuthenticationCase{"server without client authentication", false, true, 5,
                                                              nullptr},
                                           AuthenticationCase{"no certificate", true, false, 5, "relay-select 16"},
                                           AuthenticationCase{"certificate and id", true, true, 5, "create-mailbox"},
                                           AuthenticationCase{"certificate without id", true, true, 0,
                                                              "reset-credentials"}));

// The mark belongs to whoever set it before the reset, so the reset may not take it away at its
// end.
TEST_F(ClientResetting, ABusyMarkSetBeforeStaysSet) {
  m_services.busy = true;
  EXPECT_TRUE(Reset());
  EXPECT_TRUE(m_services.busy);
  EXPECT_EQ(std::count(m_services.calls.begin(), m_services.calls.end(), "not-busy"), 0);
}

// In the Client section the beginning of the name decides: __Group_17_Managed goes, while
// x__Group_NotAPrefix stays although it contains the same text further on. Administrators and
// CustomSites lose their entries whatever the name.
TEST_F(ClientResetting, GroupsRolesAdministratorsAndCustomSitesAreGone) {
  Put("Administrators", "admin");
  Put("CustomSites", "https://sites.example/custom");
  Put("Client", "__Group_17_Managed");
  Put("Client", "__Client_Role_Operator");
  Put("Client", "_ZLNClient_Kept");
  Put("Client", "x__Group_NotAPrefix");
  EXPECT_TRUE(Reset());
  EXPECT_FALSE(Has("Administrators", "admin"));
  EXPECT_FALSE(Has("CustomSites", "https://sites.example/custom"));
  EXPECT_FALSE(Has("Client", "__Group_17_Managed"));
  EXPECT_FALSE(Has("Client", "__Client_Role_Operator"));
  EXPECT_TRUE(Has("Client", "_ZLNClient_Kept"));
  EXPECT_TRUE(Has("Client", "x__Group_NotAPrefix"));
  // Every date is forgotten, so that the server's next settings win.
  auto const* kept = m_stores->Settings().Find("Client", "_ZLNClient_Kept");
  // Asserted, as the next line reads through the pointer.
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->date, Instant::Never());
}

}  // namespace

}  // namespace shutdown_and_reset_test
