// Relay selection on a machine that is the root server or runs a relay: registering through
// itself, the probe of the local relay with its pacing, and a DMZ child without a parent.

#include <gtest/gtest.h>

#include <map>

#include "Client/LocalServices/LocalServices.h"
#include "tests/Client/RelaySelection/RelaySelectionSupport.h"

namespace relay_selection_test {
namespace {

class Services : public LocalServiceEvaluation {
 public:
  std::string EvaluateRelevanceAsString(std::string const& relevance) override {
    auto const found = answers.find(relevance);
    if (found == answers.end()) throw std::runtime_error("no answer");
    return found->second;
  }
  std::map<std::string, std::string> answers;
};

class RelayAnswers : public RelayInfoPort {
 public:
  bool GetRelayInfo(std::string const& relay, URLInfo const&) override {
    asked.push_back(relay);
    return isRelay;
  }
  std::uint64_t GetIdOfRelay(std::string const&) override { return 0; }
  bool IsDescendant(std::uint64_t) override { return false; }
  bool isRelay = false;
  std::vector<std::string> asked;
};

class OnThisMachine : public Selecting {
 protected:
  void Offer(char const* service) {
    m_services.answers[service] = "True";
    m_localServices = &m_services;
    m_relayInfo = &m_relays;
    MakeSelector();
  }
  Services m_services;
  RelayAnswers m_relays;
};

TEST_F(OnThisMachine, TheRootServerRegistersThroughItselfAndRecordsTheDeploymentHost) {
  Offer("exists main gather service");
  Initialize();
  ASSERT_TRUE(Work()) << Logged();
  EXPECT_EQ(DebugLogged("Main Relay"), 1);
  EXPECT_EQ(DebugLogged("Attempting to register via local root."), 1);
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  HostSelectorEntry const selected = m_selector->SelectedHostSelectorEntry();
  EXPECT_EQ(std::string(AsStringView(selected.name.Ref())), "127.0.0.1");
  EXPECT_EQ(AddressString(selected.address), "127.0.0.1");
  EXPECT_EQ(selected.port, auth_test::Relay().Address().httpsPort);
  EXPECT_EQ(selected.distance, 0);
  EXPECT_TRUE(m_relays.asked.empty());
  EXPECT_TRUE(HasLogged("Relay selected: localhost on: IPV4 ")) << Logged();
}

TEST_F(OnThisMachine, ARootServerThatRejectsFinishesTheSelection) {
  Offer("exists main gather service");
  Answer(RoutesA(), "RelayRejectClient");
  Initialize();
  EXPECT_FALSE(Work());
  EXPECT_TRUE(m_finished);
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
}

TEST_F(OnThisMachine, ALocalRelayThatNeverAnswersIsProbedThreeTimesAndTheAgentRegistersDirectlyBetween) {
  Offer("exists relay service");
  Store("_ZLNClient_Register_AttemptCount", "10");
  // Answered but not accepted: the agent may try again.
  Answer(RoutesA(), "Invalid Sequence Number");
  Initialize();
  std::string const loopback = "127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort);
  EXPECT_FALSE(Work());
  EXPECT_EQ(m_relays.asked, std::vector<std::string>{loopback});
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  EXPECT_FALSE(Work());
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(DebugLogged("Local relay not responding, going direct."), 1);
  EXPECT_EQ(m_selector->State(), RelaySelector::kLocalRelay);
  m_clock.now = m_clock.now + TimeInterval::FromSeconds(31);
  EXPECT_FALSE(Work());
  EXPECT_EQ(m_relays.asked.size(), 2u);
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_FALSE(Work());
  EXPECT_EQ(RequestsOf(RoutesA()), 2);
  m_clock.now = m_clock.now + TimeInterval::FromSeconds(120);
  // The third probe ends the probing, and the agent registers directly in the same call.
  EXPECT_FALSE(Work());
  EXPECT_EQ(m_relays.asked.size(), 3u);
  EXPECT_EQ(RequestsOf(RoutesA()), 3);
  for (int later = 0; later < 3; ++later) {
    m_clock.now = m_clock.now + TimeInterval::FromSeconds(200);
    EXPECT_FALSE(Work());
  }
  EXPECT_EQ(m_relays.asked.size(), 3u);
  EXPECT_EQ(RequestsOf(RoutesA()), 6);
  EXPECT_EQ(m_selector->State(), RelaySelector::kLocalRelay);
}

TEST_F(OnThisMachine, ADmzChildWithoutItsParentStopsTheSelection) {
  Offer("exists relay service");
  m_relays.isRelay = true;
  Store("_ZLNRelay_DMZ_ChildEnable", "1");
  Initialize();
  EXPECT_FALSE(Work());
  EXPECT_TRUE(m_finished);
  EXPECT_EQ(DebugLogged("Unable to register with the parent relay until it estabilishes a connection."), 1);
  EXPECT_EQ(m_selector->State(), RelaySelector::kNotStarted);
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
}

TEST_F(OnThisMachine, ALocalRelayThatAnswersLeavesTheChoiceOfItsParentToTheSelection) {
  Offer("exists relay service");
  m_relays.isRelay = true;
  Initialize();
  ASSERT_TRUE(Work()) << Logged();
  EXPECT_TRUE(m_selector->ViaLocalRelay());
  EXPECT_EQ(DebugLogged("Going indirect to root."), 1);
  EXPECT_EQ(DebugLogged("Attempting to register via local relay to potential parent."), 1);
  EXPECT_TRUE(HasLogged("Using localhost. Parent Relay selected: ")) << Logged();
}

}  // namespace
}  // namespace relay_selection_test
