// Offers end to end with the real agent and the real UI (RealAgentAndUI.h): an offer of the
// newer form, whose title, category, page and announce flag are group headers of its
// message, published on the stand-in relay and gathered by the agent, reaches the UI's offer
// list with its title, category and announcement. The stand-in UI in the second session saves what the agent sends it,
// and the UI's own code applies those frames to a session of the UI as the UI does. Needs root
// and Xvfb (skipped otherwise).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"

namespace agent_and_ui {
namespace {

constexpr std::uint64_t kOffered = 43;

class OfferRun : public RealAgentAndUI {
 protected:
  // Whether an offer reached the second session.
  bool Offered() const {
    for (std::string const& frame : SavedFrames())
      if (frame.find("<" + std::string(OfferNotification::kElement) + ">") != std::string::npos) return true;
    return false;
  }
};

// An offer of the newer form: its fields are group headers of the message itself (its page is
// sent when a UI asks for it).
std::string GroupedOffer(std::string const& siteURL) {
  return test_relay::ActionMessage(kOffered, siteURL, "folder create \"/var/opt/zln-ui-test\"\r\n", "true", {},
                                   {"X-Offer: 1", "X-Zelnor-Minimum-Required-Client-Version: 7.0",
                                    "action-ui-name: Install the grouped package",
                                    "offer-ui-category: Test Offers", "offer-announce: 1",
                                    "offer-ui-html: <p>Installs the grouped package.</p>"});
}

TEST_F(OfferRun, AnOfferOfTheNewerFormReachesTheUIsListWithItsTitleCategoryAndAnnouncement) {
  PublishActions({GroupedOffer(SiteURL())});
  StartStandIn({"frame=" + ScriptWord(Ready()), "frame=" + ScriptWord(DayOfHistory()),
                "save=" + m_root + "/frames,60000"});
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_agent->WaitForLog(Started(s_second), 30s)) << m_agent->ClientLog();
  ASSERT_TRUE(WithinLimit(90s, [&] { return Offered(); })) << "no offer reached the second session\n" << m_agent->ClientLog();
  AppliedOfferList const list = AppliedOffers(SavedFrames());
  ASSERT_EQ(list.offers.count(kOffered), 1u) << list.offers.size();
  Offer const& offer = list.offers.at(kOffered);
  EXPECT_EQ(std::string(AsStringView(offer.Title.Ref())), "Install the grouped package");
  EXPECT_EQ(std::string(AsStringView(offer.Category.Ref())), "Test Offers");
  EXPECT_FALSE(offer.Hidden);
  EXPECT_EQ(list.toAnnounce.count(kOffered), 1u);
  // The same offer reached the real UI's session, which runs on.
  EXPECT_TRUE(UIRuns());
  EXPECT_FALSE(EndLogged(s_user)) << m_agent->ClientLog();
}


constexpr std::uint64_t kOlderOffer = 45;

// An offer of the older form (its settings in its script's header) that asks for a user: the
// user of the second session accepts it (the stand-in sends the acceptance until the offer is
// known), and the action runs without asking anyone again; no request reaches either session.
TEST_F(OfferRun, AnAcceptedOfferOfTheOlderFormRunsWithoutAskingAgainInAnySession) {
  std::string const taken = m_root + "/var/opt/zln-ui-test/accepted.txt";
  PublishActions({test_relay::ActionMessage(kOlderOffer, SiteURL(),
                                            "createfile until END_OF_NOTE\r\nAccepted.\r\nEND_OF_NOTE\r\n"
                                            "folder create \"/var/opt/zln-ui-test\"\r\n"
                                            "copy __createfile \"/var/opt/zln-ui-test/accepted.txt\"\r\n",
                                            "true",
                                            {"action-ui-1: 1,1,1", "action-ui-name: Install%20the%20older%20offer",
                                             "action-ui-short-description: Installs%20it%20now"},
                                            {"X-Offer: 1"})});
  ActionTaken accept;
  accept.isOffer = true;
  accept.id = kOlderOffer;
  std::vector<std::string> script{"frame=" + ScriptWord(Ready()), "frame=" + ScriptWord(DayOfHistory())};
  // An acceptance of an offer the agent does not know yet is dropped: it is sent again each second.
  for (int n = 0; n < 60; ++n) {
    script.push_back("sleep=1000");
    script.push_back("frame=" + ScriptWord(ToAgent(accept)));
  }
  script.push_back("save=" + m_root + "/frames,30000");
  StartStandIn(script);
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_agent->WaitForLog(Started(s_second), 30s)) << m_agent->ClientLog();

  EXPECT_TRUE(WithinLimit(150s, [&] { return fs::exists(taken); })) << "the accepted offer did not run\n"
                                                                    << m_agent->ClientLog();
  // The frames the second session got meanwhile: the offer, and no request to take it again.
  ASSERT_TRUE(WithinLimit(60s, [&] { return Offered(); })) << m_agent->ClientLog();
  for (std::string const& frame : SavedFrames())
    EXPECT_EQ(frame.find("<" + std::string(ActionRequest::kElement) + ">"), std::string::npos) << frame;
  EXPECT_TRUE(UIRuns());
}

constexpr std::uint64_t kGroupedAction = 46;

// An action of the newer form (which needs an agent of at least version 7.0) runs: its minimum
// version is tested against the version of the agent's bundle.
TEST_F(OfferRun, AnActionOfTheNewerFormThatNeedsThisAgentsVersionRuns) {
  std::string const ran = m_root + "/var/opt/zln-ui-test/grouped.txt";
  PublishActions({test_relay::ActionMessage(kGroupedAction, SiteURL(),
                                            "createfile until END_OF_NOTE\r\nRan.\r\nEND_OF_NOTE\r\n"
                                            "folder create \"/var/opt/zln-ui-test\"\r\n"
                                            "copy __createfile \"/var/opt/zln-ui-test/grouped.txt\"\r\n",
                                            "true", {},
                                            {"X-Zelnor-Minimum-Required-Client-Version: 7.0",
                                             "action-ui-name: Run the grouped action"})});
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(WithinLimit(90s, [&] { return fs::exists(ran); })) << "the action did not run\n" << m_agent->ClientLog();
}

}  // namespace
}  // namespace agent_and_ui
