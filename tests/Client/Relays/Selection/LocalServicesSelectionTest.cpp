// Relay selection on a machine that is the root server or runs a relay: registering through
// itself, the probe of the local relay with its pacing, and a DMZ child without a parent.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <map>

#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "tests/Client/Relays/Selection/RelaySelectionSupport.h"

namespace relay_selection_test {
namespace {

// Answers are looked up by the exact relevance text. A text without an entry throws, so a service
// that a test has not offered shows up as a failed evaluation and not as the answer "False".
class Services : public LocalServiceEvaluation {
 public:
  std::string EvaluateRelevanceAsString(std::string const& relevance) override {
    auto const found = answers.find(relevance);
    if (found == answers.end()) throw std::runtime_error("no answer");
    return found->second;
  }
  std::map<std::string, std::string> answers;
};

// Returns its preset values and records each question, so that a test can check both what was
// asked and that nothing was. The defaults describe a machine without a working relay: not a
// relay, id 0, not a descendant.
class RelayAnswers : public RelayInfoPort {
 public:
  bool GetRelayInfo(std::string const& relay, URLInfo const&) override {
    asked.push_back(relay);
    return isRelay;
  }
  std::uint64_t GetIdOfRelay(std::string const& relay) override {
    idsAsked.push_back(relay);
    return id;
  }
  bool IsDescendant(std::uint64_t computerId) override {
    descendantsAsked.push_back(computerId);
    return descendant;
  }
  bool isRelay = false;
  std::uint64_t id = 0;
  bool descendant = false;
  std::vector<std::string> asked;
  std::vector<std::string> idsAsked;
  std::vector<std::uint64_t> descendantsAsked;
};

class OnThisMachine : public Selecting {
 protected:
  // Call this before Initialize: it replaces the selector. The pointers are set first because
  // MakeSelector copies them into the services of the new selector, and the one built by SetUp got
  // null for both.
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
  // The root path needs only the service answer; the local relay is never probed.
  EXPECT_TRUE(m_relays.asked.empty());
  EXPECT_TRUE(HasLogged("Relay selected: localhost on: IPV4 ")) << Logged();
}

// One rejection is enough here: a single call sets the finished flag and reaches kFinished without
// waiting for a retry.
TEST_F(OnThisMachine, ARootServerThatRejectsFinishesTheSelection) {
  Offer("exists main gather service");
  Answer(RoutesA(), "RelayRejectClient");
  Initialize();
  EXPECT_FALSE(Work());
  EXPECT_TRUE(m_finished);
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
}

// Probes and direct registrations after each call run 1/0, 1/1, 2/1, 2/2, 3/3, and then 3/4, 3/5,
// 3/6 once the probing is over.
TEST_F(OnThisMachine, ALocalRelayThatNeverAnswersIsProbedThreeTimesAndTheAgentRegistersDirectlyBetween) {
  Offer("exists relay service");
  // Ten is more than the six direct registrations made below, so the attempt limit does not cut
  // the sequence short.
  Store("_ZLNClient_Register_AttemptCount", "10");
  // Answered but not accepted: the agent may try again.
  Answer(RoutesA(), "Invalid Sequence Number");
  Initialize();
  std::string const loopback = "127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort);
  EXPECT_FALSE(Work());
  EXPECT_EQ(m_relays.asked, std::vector<std::string>{loopback});
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  // The clock has not moved since the failed probe, so this call registers directly instead of
  // probing again.
  EXPECT_FALSE(Work());
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(DebugLogged("Local relay not responding, going direct."), 1);
  EXPECT_EQ(m_selector->State(), RelaySelector::kLocalRelay);
  // 31 seconds take the clock past the wait after the first probe, so the next call probes and
  // does not register.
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

// No parent is stored, so there is nothing to register with. The finished flag is set but the
// state goes back to kNotStarted, unlike a rejection, which ends in kFinished.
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

// With no relay source configured the selection falls through to the root, which becomes the
// potential parent, while the request itself travels by way of localhost.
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

TEST_F(OnThisMachine, ADmzChildThatItsParentRejectsFinishesTheSelection) {
  Offer("exists relay service");
  m_relays.isRelay = true;
  Store("_ZLNRelay_DMZ_ChildEnable", "1");
  // The parent is stored without a port; the request still reaches relay A, whose port is the
  // deployment's.
  Store("__ZLNRelay_DMZ_ParentRelay", "127.0.0.1");
  Answer(RoutesA(), "RelayRejectClient");
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
}

TEST_F(OnThisMachine, ADmzChildRegistersThroughItsParentAndRecordsItByAddress) {
  Offer("exists relay service");
  m_relays.isRelay = true;
  Store("_ZLNRelay_DMZ_ChildEnable", "1");
  Store("__ZLNRelay_DMZ_ParentRelay", "127.0.0.1");
  Initialize();
  ASSERT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  HostSelectorEntry const selected = m_selector->SelectedHostSelectorEntry();
  // The entry is named after the parent's address with its dots turned into underscores.
  EXPECT_EQ(std::string(AsStringView(selected.name.Ref())), "127_0_0_1");
  EXPECT_EQ(selected.port, auth_test::Relay().Address().httpsPort);
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
}

struct LoopCase {
  char const* name;
  // The registration list's age in seconds; negative: none.
  int listAge;
  // The id reported for the candidate relay. With a fresh list, 0 means that the relay is not
  // known, and it is refused just like a descendant.
  std::uint64_t id;
  bool descendant;
  bool registers;
};

// Lets a failing case print its name instead of its raw bytes.
void PrintTo(LoopCase const& c, std::ostream* out) { *out << c.name; }

class LoopCheck : public OnThisMachine, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopCheck, ACandidateInAFreshRegistrationListIsCheckedForALoop) {
  LoopCase const& c = GetParam();
  if (c.listAge >= 0) {
    // The content does not matter to these cases, only the age. UTIME_OMIT leaves the access time
    // alone and the modification time is set back, so an age of 10 gives a file last changed ten
    // seconds ago.
    std::string const list = m_folder.Write("registration-list.txt", "list");
    ::timespec const times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - c.listAge, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, list.c_str(), times, 0), 0);
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueString("RegistrationList Location", list,
                                                         MacintoshPlatform::ZLNServerClientRegister()));
  }
  Offer("exists relay service");
  m_relays.isRelay = true;
  m_relays.id = c.id;
  m_relays.descendant = c.descendant;
  Store("_ZLNClient_Register_AttemptCount", "1");
  // Relay B is the candidate parent, and relay A plays the local relay because it listens on the
  // deployment's port.
  Store("__RelayServer1", UrlB());
  Initialize();
  EXPECT_EQ(Work(), c.registers) << Logged();
  // 259200 seconds are three days (3 * 86400). An age of 10 is checked, 300000 is too old, and -1
  // stands for no list at all.
  bool const checked = c.listAge >= 0 && c.listAge < 259200;
  EXPECT_EQ(DebugLogged("Recent relay checking for loop."), checked ? 1 : 0);
  EXPECT_EQ(m_relays.idsAsked.size(), checked ? 1u : 0u);
  EXPECT_EQ(DebugLogged("Rejecting relay because it would introduce a loop."), c.registers ? 0 : 1);
  // Registering through the local relay: the request goes to it (here relay A) for B.
  EXPECT_EQ(RequestsOf(RoutesA()), c.registers ? 1 : 0);
  EXPECT_EQ(RequestsOf(RoutesB()), 0);
}

// StaleList has the same id 0 as UnknownId and still registers, because the id is only asked for
// while the list is fresh.
INSTANTIATE_TEST_SUITE_P(
    Lists, LoopCheck,
    ::testing::Values(LoopCase{"NoList", -1, 0, false, true}, LoopCase{"StaleList", 300000, 0, false, true},
                      LoopCase{"UnknownId", 10, 0, false, false}, LoopCase{"Descendant", 10, 7, true, false},
                      LoopCase{"NotADescendant", 10, 7, false, true}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace relay_selection_test
