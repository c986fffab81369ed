// The registration loop over relay selection: registering, running unregistered under the stored
// id, the two-minute retry without one, the busy flag; and what the registration manager keeps of
// the action-site masthead and hands the registration inspectors.

#include <gtest/gtest.h>

#include <fstream>

#include "Client/InspectorContexts/ClientHostSelectorContext.h"
#include "Client/Relays/Registration/AgentGatherRegistration.h"
#include "Client/Relays/Selection/RegisterAgent.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "tests/Client/Relays/Selection/RelaySelectionSupport.h"

namespace relay_selection_test {
namespace {

using MacintoshPlatform::OptionsManager;

// Only calls of SetBusy are recorded. A test that sets the field directly can therefore start out
// busy and still see whether the loop touched the flag.
class BusyRecord : public GatherBusyTracker {
 public:
  bool IsBusy() const override { return busy; }
  void SetBusy(bool value) override {
    busy = value;
    changes.push_back(value);
  }
  bool busy = false;
  std::vector<bool> changes;
};

class Registering : public Selecting {
 protected:
  // Runs the whole loop with the selector and managers of the fixture. The result is true when the
  // agent may go on, registered or not, and false when a stop ended the loop.
  bool RunRegisterAgent(bool delayed = false) {
    return RegisterAgent(*m_selector, *m_manager, Deployment(), FileLocation(UTF8Ref(m_folder.PathOf("site"))),
                         false, nullptr, delayed, m_busy);
  }
  BusyRecord m_busy;
};

// The files are joined in directory order, which is unspecified, so callers search the text and do
// not compare it as a whole. The iterator throws if the folder does not exist.
std::string RelayChainText() {
  std::string all;
  std::string const folder(AsStringView(StoragePath::GetRelayChainLocation().Path()));
  for (auto const& entry : std::filesystem::directory_iterator(folder)) all += exchange_test::ReadFile(entry.path());
  return all;
}

TEST_F(Registering, ARegistrationThroughTheLoopLeavesTheRegistrationState) {
  // Starting from 3 shows that the stored count is raised by one to 4, and not just set to 1.
  OptionsManager::SetRegistrationCount(3);
  ASSERT_TRUE(RunRegisterAgent()) << Logged();
  // Relay A hands out 100 and relay B starts at 200, so the id also tells which relay answered.
  EXPECT_EQ(OptionsManager::ComputerId(), 100u);
  EXPECT_EQ(OptionsManager::GetRegistrationCount(), 4u);
  EXPECT_EQ(OptionsManager::GetRegistrationServerVersionString(), "11.0.7.61");
  EXPECT_EQ(OptionsManager::GetRelayVersionString(), "8.5.594.0");
  EXPECT_EQ(OptionsManager::ListenPort(), 52311u);
  EXPECT_NE(RelayChainText().find(" - S - s:1(server)"), std::string::npos) << RelayChainText();
  EXPECT_FALSE(m_control->IsUnregistered());
  EXPECT_TRUE(HasLogged("Beginning Relay Select")) << Logged();
  // The flag is raised once and lowered once, however many steps the selection takes.
  EXPECT_EQ(m_busy.changes, (std::vector<bool>{true, false}));
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
}

// The loop lowers only a flag that it raised itself. Here another holder has set it, so not a
// single call of SetBusy is made.
TEST_F(Registering, ABusyFlagAlreadySetIsLeftSet) {
  m_busy.busy = true;
  ASSERT_TRUE(RunRegisterAgent()) << Logged();
  EXPECT_TRUE(m_busy.busy);
  EXPECT_TRUE(m_busy.changes.empty());
}

// A rejection with an id in storage is no failure for the caller: the loop returns true, keeps id
// 77 and marks the agent as unregistered.
TEST_F(Registering, AFinishedFailedSelectionWithAStoredIdRunsUnregistered) {
  OptionsManager::SetComputerId(77);
  Answer(RoutesA(), "RelayRejectClient");
  ASSERT_TRUE(RunRegisterAgent()) << Logged();
  EXPECT_TRUE(m_control->IsUnregistered());
  EXPECT_EQ(DebugLogged("Running Unregistered"), 1);
  // The failed attempt delays the next selection.
  EXPECT_TRUE(m_control->RelaySelectRetryTimer().LastTryFailed());
  EXPECT_EQ(OptionsManager::ComputerId(), 77u);
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
}

// Without a stored id the agent cannot run unregistered, so the loop sleeps before its next pass.
// The stop raised at the third slice is noticed before a fourth one begins.
TEST_F(Registering, WithoutAnIdTheLoopSleepsTwoMinutesAndAStopEndsIt) {
  Answer(RoutesA(), "RelayRejectClient");
  // The attempt's own half second is two slices; the third is the first of the long sleep.
  m_sleeps.stopAtSlice = 3;
  EXPECT_FALSE(RunRegisterAgent()) << Logged();
  EXPECT_EQ(m_sleeps.slices, (std::vector<std::uint32_t>{250, 250, 250}));
  EXPECT_EQ(DebugLogged("RegistrationFailed"), 1);
  EXPECT_EQ(DebugLogged("Running Unregistered"), 0);
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
}

TEST_F(Registering, WithoutAnIdTheNextPassBeginsANewSelection) {
  Answer(RoutesA(), "RelayRejectClient");
  // The second pass's attempt is answered; a stop never comes.
  m_sleeps.onSlice = [this](std::size_t slice) {
    // By the third slice the first attempt is over, so the changed answer meets only the second
    // pass. An empty status makes the relay accept again.
    if (slice == 3) Answer(RoutesA(), "");
  };
  EXPECT_TRUE(RunRegisterAgent()) << Logged();
  EXPECT_EQ(Count(Logged(), "Beginning Relay Select"), 2);
  // Each of the two attempts sleeps 500 ms, which is two slices, and the long sleep is 120000 /
  // 250 = 480, so 484 slices are expected. That is far below the 5000 at which the sleeper would
  // request a stop.
  EXPECT_EQ(RequestsOf(RoutesA()), 2);
  // 250 ms slices of the two minutes between them.
  EXPECT_EQ(std::count(m_sleeps.slices.begin(), m_sleeps.slices.end(), 250u), 2 + 480 + 2);
}

// The agent is already unregistered, so a failed step hands control back with true and does not
// announce the change again. The selector stays in kInner and can go on at a later call.
TEST_F(Registering, AStepThatFailsMidSelectionWhileUnregisteredReturnsAtOnce) {
  m_control->SetUnregistered(true);
  Store("__RelayServer1", ClosedUrl());
  ASSERT_TRUE(RunRegisterAgent()) << Logged();
  EXPECT_EQ(m_selector->State(), RelaySelector::kInner);
  EXPECT_EQ(DebugLogged("Running Unregistered"), 0);
  // Only the attempt's own half second was slept.
  EXPECT_EQ(m_sleeps.slices, (std::vector<std::uint32_t>{250, 250}));
}

// The selection has not finished, only one step of it has failed. The agent starts to run
// unregistered, but the retry timer of the relay selection records no failure, unlike after a
// rejection by the root.
TEST_F(Registering, AStepThatFailsMidSelectionWithAStoredIdRunsUnregisteredWithoutDelayingTheNextSelection) {
  OptionsManager::SetComputerId(77);
  Store("__RelayServer1", ClosedUrl());
  ASSERT_TRUE(RunRegisterAgent()) << Logged();
  EXPECT_TRUE(m_control->IsUnregistered());
  EXPECT_EQ(DebugLogged("Running Unregistered"), 1);
  EXPECT_FALSE(m_control->RelaySelectRetryTimer().LastTryFailed());
  EXPECT_EQ(m_selector->State(), RelaySelector::kInner);
}

TEST_F(Registering, AStopBeforeTheFirstPassAttemptsNothing) {
  // The request is made before the loop starts, so it is seen ahead of any attempt and no relay is
  // contacted.
  m_control->SetStopRequest(15u);
  EXPECT_FALSE(RunRegisterAgent());
  EXPECT_EQ(DebugLogged("RegistrationFailed"), 1);
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
}

TEST_F(Registering, ADelayedRegistrationSaysSoAndWaitsItsMinute) {
  // Being unregistered already lets the call return true while the selector is still waiting out
  // its delay; the clock is never moved here.
  m_control->SetUnregistered(true);
  ASSERT_TRUE(RunRegisterAgent(true));
  EXPECT_EQ(DebugLogged("Initiating delayed registration"), 1);
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  EXPECT_EQ(m_selector->State(), RelaySelector::kDelayedStart);
}

struct FipsCase {
  char const* name;
  bool plain;
  bool approved;
  bool strict;
  // The expected winner: 0 for no demand, 1 for plain, 2 for approved and 3 for strict.
  int configuration;
};

void PrintTo(FipsCase const& c, std::ostream* out) { *out << c.name; }

class MastheadFips : public Registering, public ::testing::WithParamInterface<FipsCase> {};

// The three flags are independent in the masthead, and the manager reduces them to one number, the
// highest that is demanded.
TEST_P(MastheadFips, TheStrongestDemandWins) {
  FipsCase const& c = GetParam();
  MastheadValues values;
  values.requireFips = c.plain;
  values.requireFips1403Approved = c.approved;
  values.requireFips1403Strict = c.strict;
  // These fields have no part in the FIPS choice. They are set to show that the same transfer
  // carries them over unchanged.
  values.organization = "Example Org";
  values.from = "ops@example.com";
  values.organizationCommonName = "Example Site";
  values.gatherURL = URL(UTF8Ref("http://relay.example:52311/cgi-bin/gather"));
  Masthead masthead;
  masthead.Set(values);
  m_manager->TransferActionSiteMastheadInformation(masthead);
  EXPECT_EQ(m_manager->WinningFIPSConfiguration(), c.configuration);
  // The yes-or-no answer follows from the number: every configuration but 0 requires FIPS
  // cryptography.
  EXPECT_EQ(m_manager->RequireFIPSCryptography(), c.configuration != 0);
  EXPECT_EQ(m_manager->OrganizationName(), "Example Org");
  EXPECT_EQ(m_manager->From(), "ops@example.com");
  EXPECT_EQ(m_manager->CommonName(), "Example Site");
  EXPECT_EQ(m_manager->GatherURL(), "http://relay.example:52311/cgi-bin/gather");
  // The agent's action-site masthead carries no encryption certificate.
  EXPECT_FALSE(m_manager->HasEncryptionCertificate());
}

// StrictOnly shows that strict needs no other flag beside it. PlainAndApproved gives 2 and All
// gives 3, so a weaker demand never lowers a stronger one.
INSTANTIATE_TEST_SUITE_P(Flags, MastheadFips,
                         ::testing::Values(FipsCase{"None", false, false, false, 0},
                                           FipsCase{"Plain", true, false, false, 1},
                                           FipsCase{"Approved", false, true, false, 2},
                                           FipsCase{"StrictOnly", false, false, true, 3},
                                           FipsCase{"All", true, true, true, 3},
                                           FipsCase{"PlainAndApproved", true, true, false, 2}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(Registering, AnActionSiteMastheadWithAnEncryptionCertificateHandsItsFieldsToTheInspectors) {
  test_relay::Identity const encryption = auth_test::Relay().PKI().MakeEncryptionCertificate();
  // The signed text has CR LF line ends throughout.
  std::string pem;
  // Each LF becomes CR LF, and the loop that follows drops the pairs at the end, so the body of
  // the part stops at the last line of the certificate.
  for (char const c : auth_test::PEM(encryption.certificate.Get())) pem += c == '\n' ? std::string("\r\n") : std::string(1, c);
  while (pem.size() >= 2 && pem.compare(pem.size() - 2, 2, "\r\n") == 0) pem.resize(pem.size() - 2);
  std::string const gather = "http://127.0.0.1:52311/cgi-bin/zngather/actionsite";
  // The certificate travels as a related part of its own, recognized by its Content-ID, next to
  // the headers that describe the site.
  std::string const text = masthead_test::SignedByEach(
      masthead_test::RelatedEntity({"x-corvane-site-name: Action Site", "x-corvane-site-masthead-version: 2",
                                    "organization: Acme", "from: " + gather, "x-corvane-site-gather-url: " + gather},
                                   {{{"Content-Type: text/plain", "Content-ID: Encryption-Certificate"},
                                     pem}}),
      {&auth_test::Owner256()});
  std::string const file = m_folder.Write("encrypting.avkm", text);
  // The masthead has to be stored before the transfer: the argument passed next is an empty one,
  // so the certificate can only come from the stored text.
  ASSERT_TRUE(OptionsManager::SetActionMasthead(FileLocation(UTF8Ref(file))));
  m_manager->TransferActionSiteMastheadInformation(Masthead());
  ASSERT_TRUE(m_manager->HasEncryptionCertificate()) << Logged();
  EXPECT_EQ(AsStringView(m_manager->EncryptionCertificateData().subjectCommonName.Ref()),
            "Test Relay Encryption Certificate");
  // A later masthead without one clears it.
  InstallMasthead({});
  // The argument is as empty as before; what changed is the stored masthead, and the manager drops
  // the certificate it held.
  m_manager->TransferActionSiteMastheadInformation(Masthead());
  EXPECT_FALSE(m_manager->HasEncryptionCertificate());
}

TEST_F(Registering, TheInspectorRecordFallsBackToTheRegistrationUrlsAuthority) {
  // An empty control server forces the fallback. Only host and port are taken from the
  // registration URL, so its scheme and path are missing from the expected name.
  OptionsManager::SetRelayControlServer("");
  OptionsManager::SetRegistrationUrl("https://reg.example:52311/cgi-bin/znenterprise/clientregister.exe");
  OptionsManager::SetComputerId(42);
  InspectorRegistrationData data;
  m_manager->GetRegistrationData(data);
  EXPECT_EQ(data.registrationServerName, "reg.example:52311");
  EXPECT_EQ(data.computerId, 42u);
  // No selection has run in this test, and the time stays at zero.
  EXPECT_EQ(data.lastRelaySelectTime, Instant(0));
  // Once a control server is stored it wins, although the registration URL is still there.
  OptionsManager::SetRelayControlServer("relay.example:52311");
  OptionsManager::SetServerName("root.example");
  m_manager->GetRegistrationData(data);
  EXPECT_EQ(data.registrationServerName, "relay.example:52311");
  EXPECT_EQ(data.rootServerHostName, "root.example");
}

TEST_F(Registering, AfterASelectionTheInspectorRecordNamesTheRelayAndTheSelectionTime) {
  ASSERT_TRUE(RunRegisterAgent()) << Logged();
  InspectorRegistrationData data;
  m_manager->GetRegistrationData(data);
  EXPECT_EQ(data.computerId, 100u);
  // The relay is recorded as host and port without a scheme, the same form that the fallback to
  // the registration URL yields.
  EXPECT_EQ(data.registrationServerName, "127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort));
  EXPECT_EQ(data.rootServerHostName, "stand-in server");
  EXPECT_EQ(data.rootServerId, 1u);
  EXPECT_NE(data.lastRelaySelectTime, Instant(0));
}

}  // namespace
}  // namespace relay_selection_test

namespace relay_selection_test {
namespace {

// The context answers null in two cases: without a port to ask, and with a port whose selector has
// not selected anything yet.
TEST_F(Registering, TheRelayInspectorsSeeTheSelectedRelayOnceThereIsOne) {
  ClientHostSelectorContext context;
  EXPECT_EQ(context.SelectedHost(), nullptr);
  context.SetSelectedRelayPort(m_selector.get());
  EXPECT_EQ(context.SelectedHost(), nullptr);
  Store("__RelayServer1", UrlB());
  ASSERT_TRUE(RunRegisterAgent()) << Logged();
  // The port was set before the registration ran, and the context still finds the new selection,
  // so it asks the selector when it is called.
  HostSelectorEntry const* const selected = context.SelectedHost();
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(selected->port, RelayB().Address().httpsPort);
  EXPECT_EQ(AddressString(selected->address), "127.0.0.1");
}

// One gather object is asked before and after the stored versions change. Its answers follow, so
// the versions are read at each question and not kept from construction.
TEST_F(Registering, GatheringAsksTheGatesOfTheStoredVersions) {
  AgentGatherRegistration gather(*m_manager);
  OptionsManager::SetRegistrationServerVersionString("5.0.0.0");
  OptionsManager::SetLastRelayVersionString("5.0.0.0");
  EXPECT_FALSE(gather.IsMailboxCompatible());
  EXPECT_TRUE(gather.ServerNeedsBrokenUrls());
  OptionsManager::SetRegistrationServerVersionString("11.0.7.61");
  OptionsManager::SetLastRelayVersionString("11.0.7.61");
  EXPECT_TRUE(gather.IsMailboxCompatible());
  EXPECT_FALSE(gather.ServerNeedsBrokenUrls());
  // No registration has run here, and the credentials hold no certificate.
  EXPECT_EQ(gather.ClientCredentials().certificate.Get(), nullptr);
}

}  // namespace
}  // namespace relay_selection_test
