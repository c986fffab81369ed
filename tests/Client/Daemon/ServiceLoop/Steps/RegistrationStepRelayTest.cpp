// The registration step with a real registration against the stand-in relay: the relay
// selector, the registration manager and the control manager of the relay-selection suites,
// and the rest of the step's services recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Daemon/ServiceLoop/Steps/AgentNetworkRegistration.h"
#include "Client/Daemon/ServiceLoop/Steps/NetworkRegistrationStep.h"
#include "Client/Relays/Selection/RegisterAgent.h"
#include "Client/Reports/SkipForChildUI.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "tests/Client/Relays/Selection/RelaySelectionSupport.h"

namespace registration_step_relay_test {

namespace {

// Keeps the busy mark in memory. The registration receives it by reference, so the mark lasts
// across the steps of one test.
class Busy : public GatherBusyTracker {
 public:
  bool IsBusy() const override { return busy; }
  void SetBusy(bool value) override { busy = value; }
  bool busy = false;
};

// The fixture is its own set of services. Questions about selection, registration and gathering go
// to the real selector and control manager, so the step sees what a registration did to them. The
// others give fixed answers, so that nothing but the relay changes between two steps.
class RegistrationStepAtTheRelay : public relay_selection_test::Selecting, public NetworkRegistrationServices {
 protected:
  // Passes the fixture itself as the services; state and skip counter are members, so a second
  // Step() continues from the first.
  bool Step() { return RegistrationStep(m_state, *this, m_skipper); }
  bool Has(std::string const& call) const { return std::find(m_calls.begin(), m_calls.end(), call) != m_calls.end(); }

  Instant IPChanged() override { return {}; }
  void GetConnectedToZLNNetwork() override {}
  void TriggerConnectionEvent() override {}
  bool RefreshCommunicationControls() override { return false; }
  void RefreshQueryControls() override {}
  void RebuildAuthenticationHandler() override {}
  // Stays true after a pause, as does FastQueryRunning. The test below makes no claim about these
  // two workers.
  bool UploadRunning() override { return true; }
  bool FastQueryRunning() override { return true; }
  void PauseUpload() override { m_calls.push_back("pause-upload"); }
  void PauseFastQuery() override { m_calls.push_back("pause-fast-query"); }
  void PauseHttpServer() override { m_calls.push_back("pause-http"); }
  std::uint32_t RelaySelectorState() override { return static_cast<std::uint32_t>(m_selector->State()); }
  // A registration is due in each step. The out parameters are left as the caller set them.
  bool NeedToRegister(bool&, bool&) override { return true; }
  bool AccelerateForChildUI() override { return false; }
  // Read from the control manager at each call, so the step can notice that the attempt turned an
  // unregistered agent into a registered one.
  bool Registered() override { return !m_control->IsUnregistered(); }
  void DelayReRegistration(std::uint32_t) override {}
  // Taken from the entry selected at the moment of the call. Asked before and after the attempt,
  // it shows whether the selection moved.
  RelayIdentity SelectedRelay() override { return IdentityOf(m_selector->SelectedHostSelectorEntry()); }
  std::string RelayControlServer() override { return ""; }
  std::string ConnectedAddress() override { return ""; }
  bool PersistentConnectionSetting() override { return false; }
  bool PersistentConnectionEnabled() override { return false; }
  void SetPersistentConnectionEnabled(bool) override {}
  void ConfigurePersistentConnection(bool) override {}
  // The real registration. The leading :: is needed because this member hides the free function of
  // the same name; without it the call would look only at the member and not compile. The site
  // folder lies inside the folder of the test.
  bool RegisterAgent(bool tryCurrentRelayFirst, bool delayed) override {
    return ::RegisterAgent(*m_selector, *m_manager, Deployment(), FileLocation(UTF8Ref(m_folder.PathOf("site"))),
                           tryCurrentRelayFirst, nullptr, delayed, m_busy);
  }
  void SetStopRequest(std::uint32_t reason) override { m_calls.push_back("stop " + std::to_string(reason)); }
  bool DirectSubnetDownloads() override { return false; }
  bool DownloadResetOnRelaySwitch() override { return false; }
  void CancelOngoingDownloads(bool) override {}
  bool KintraEnabled() override { return false; }
  void ReconfigurePeerCache() override {}
  void ReadComputerId() override {}
  bool AllowGather() override { return m_control->AllowGather(); }
  void ClearAllowGather() override { m_control->ClearAllowGather(); }
  // Goes to the real control manager, so the test reads the pending flags back instead of a
  // recorded word.
  void SetGatherActionAndMailboxPending() override {
    m_control->SetGatherActionPending(true);
    m_control->SetGatherMailboxPending(true);
  }
  void SetGatherAllPending() override { m_control->SetGatherAllPending(true); }
  bool ViaLocalRelay() override { return m_selector->ViaLocalRelay(); }
  void PollForCommands() override { m_calls.push_back("poll"); }
  void ClearIPResetCount() override {}
  void UpdateAllowedHashAlgorithms() override {}
  void RescanHighPriorityActions() override { m_calls.push_back("rescan-high-priority"); }
  bool ProxyConfigChanged() override { return false; }
  bool AuthenticationConfigurationChanged() override { return false; }
  std::string BuildUploadParentRelay() override { return ""; }
  std::string BuildReportUrl() override { return ""; }
  std::string BaseRelayUrl() override { return ""; }
  bool FastEvalCompatible() override { return true; }

  NetworkRegistrationState m_state;
  SkipForChildUI m_skipper{"registration at the relay", kRegistrationSkipLimit, kRegistrationSkipMinutes};
  Busy m_busy;
  // Holds only the commands that leave no trace in the real objects. The other commands are either
  // forwarded or ignored.
  std::vector<std::string> m_calls;
};

TEST_F(RegistrationStepAtTheRelay, TheFirstRegistrationGathersTheActionSiteAndMailboxAndPolls) {
  // Must come before the step, since the gathering and the poll depend on going from unregistered
  // to registered.
  m_control->SetUnregistered(true);
  // Asserted, because the checks that follow mean nothing without a finished registration; the log
  // is printed to show how far it got.
  ASSERT_TRUE(Step()) << Logged();
  EXPECT_FALSE(m_control->IsUnregistered()) << Logged();
  EXPECT_TRUE(m_control->AllowGather());
  EXPECT_TRUE(m_control->GetGatherActionPending());
  EXPECT_TRUE(m_control->GetGatherMailboxPending());
  // Gathering everything is kept for a local relay, which this one is not.
  EXPECT_FALSE(m_control->GetGatherAllPending());
  EXPECT_TRUE(Has("poll"));
  // A relay newly selected: high-priority actions are looked at again.
  EXPECT_TRUE(Has("rescan-high-priority"));
  EXPECT_EQ(m_calls.back(), "pause-http");
  m_calls.clear();
  // Registering again at the same relay changes nothing of that.
  m_control->ClearGatherPending();
  // This time the agent is registered from the start and the selection stays the same, so neither
  // the first-registration work nor the rescan is due, though the registration itself runs again.
  ASSERT_TRUE(Step()) << Logged();
  EXPECT_FALSE(m_control->GetGatherActionPending());
  EXPECT_FALSE(Has("poll"));
  EXPECT_FALSE(Has("rescan-high-priority"));
}

}  // namespace

}  // namespace registration_step_relay_test
