// Consent across restarts, with the real agent and the real UI (tests/ClientUI/AgentRun/
// RealAgentAndUI.h): an action request the user snoozed and an offer nobody answered are pending
// when the agent is stopped and started again (its UI ends with it and is started anew), and
// again when the user's UI ended first and the agent is restarted after it. Neither runs without
// the user's answer, and both are put to the users again: the new UI of the user shows the request
// dialog (a new UI shows the requests it is sent at once; the snooze it starts with is kept), and
// the UI of a second session, which starts slowly after each restart, is sent the request and the
// offer. Needs root, Xvfb and xdotool (skipped otherwise).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Actions/Records/ActionHistoryDetails.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"
#include "tests/ClientUI/EndToEnd/VisibleWindow.h"
#include "tests/Launcher/EndToEnd/CloseBox.h"

namespace agent_and_ui {
namespace {

constexpr std::uint64_t kRequested = 51;
constexpr std::uint64_t kOffered = 52;
// The dialog's window title.
constexpr char kRequestWindow[] = "Zelnor Action Requests";

// Whether the condition holds within the limit, looked at five times a second: it reads the
// agent's history and the saved frames.
template <typename Condition>
bool SeenWithin(std::chrono::milliseconds limit, Condition condition) {
  return WithinLimit(limit, [&] { return condition() || (std::this_thread::sleep_for(200ms), false); });
}

class ConsentAcrossRestarts : public RealAgentAndUIOnScreen {
 protected:
  void SetUp() override {
    RealAgentAndUIOnScreen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // A request that asks the user, with its deadline an hour away, and an offer; each leaves a
    // file when it runs.
    PublishActions({test_relay::ActionMessage(kRequested, SiteURL(), Marking("requested.txt"), "true",
                                              {"action-ui-1: 1,1,1", "action-ui-name: Install%20the%20test%20package",
                                               "action-ui-short-description: Installs%20it%20now",
                                               "action-ui-allow-postpone-seconds: 3600"}),
                    test_relay::ActionMessage(kOffered, SiteURL(), Marking("offered.txt"), "true", {},
                                              {"X-Offer: 1", "X-Zelnor-Minimum-Required-Client-Version: 7.0",
                                               "action-ui-name: Install the offered package",
                                               "offer-ui-category: Test Offers", "offer-announce: 1",
                                               "offer-ui-html: <p>Installs the offered package.</p>"})});
  }

  static std::string Marking(std::string const& name) {
    return "createfile until END_OF_NOTE\r\nRan.\r\nEND_OF_NOTE\r\nfolder create \"/var/opt/zln-ui-test\"\r\n"
           "copy __createfile \"/var/opt/zln-ui-test/" + name + "\"\r\n";
  }
  // Whether the action ran: its file was left, or its history holds a run.
  bool Ran(std::uint64_t id, std::string const& name) const {
    if (fs::exists(m_root + "/var/opt/zln-ui-test/" + name)) return true;
    QuietHistoryLog log;
    ActionHistoryDetails details;
    try {
      ActionHistoryIO history(FileLocation(UTF8Ref(m_agent->Data("/__ZLNData/__Global/ActionHistory.db"))), log);
      return history.ReadActionHistoryDetails(id, 1, details);
    } catch (...) {
      return false;
    }
  }
  bool EitherRan() const { return Ran(kRequested, "requested.txt") || Ran(kOffered, "offered.txt"); }

  // The second session's UI: announces itself once it has waited the delay, and saves what the
  // agent sends it to the folder.
  void StandInSaving(std::string const& folder, int delayMilliseconds) {
    fs::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), s_second.uid, gid_t(-1)), 0);
    ChooseUI(s_second.uid, {ZLN_UI_STAND_IN, "predelay=" + std::to_string(delayMilliseconds),
                            "frame=" + ScriptWord(Ready()), "frame=" + ScriptWord(DayOfHistory()),
                            "save=" + folder + ",240000"});
  }
  // Whether the folder's frames put the request and the offer to that session.
  static bool AskedIn(std::string const& folder) {
    bool request = false;
    bool offer = false;
    for (int n = 1; fs::exists(folder + "/frame-" + std::to_string(n)); ++n) {
      std::string const frame = ReadAll(folder + "/frame-" + std::to_string(n));
      auto const names = [&frame](char const* element, std::uint64_t id) {
        return frame.find("<" + std::string(element) + ">") != std::string::npos &&
               frame.find("<ID>" + std::to_string(id) + "</ID>") != std::string::npos;
      };
      request = request || names(ActionRequest::kElement, kRequested);
      offer = offer || names(OfferNotification::kElement, kOffered);
    }
    return request && offer;
  }
  // The start-up data among the folder's frames; empty when none came.
  static std::string StartUpData(std::string const& folder) {
    for (int n = 1; fs::exists(folder + "/frame-" + std::to_string(n)); ++n) {
      std::string const frame = ReadAll(folder + "/frame-" + std::to_string(n));
      if (frame.find("<" + std::string(InitializationInfo::kElement) + ">") != std::string::npos) return frame;
    }
    return std::string();
  }
  // The agent started again and the new UI of the first user running.
  void RestartAgent() {
    ASSERT_EQ(m_agent->Stop(SIGTERM, 20s), 0) << m_agent->ClientLog();
    if (m_ui > 0) {
      ASSERT_TRUE(WithinLimit(10s, [&] { return !UIRuns(); })) << "the UI outlived its agent";
    }
    m_agent->Start();
    m_ui = Child(s_user.uid, "ZLNClientUI", 30s);
    ASSERT_GT(m_ui, 0) << "no UI process of " << s_user.user << " after the restart\n" << m_agent->ClientLog();
  }
  // Waits until the new UI shows the dialog or an action ran; whether the dialog shows.
  bool AskedAgainWithin(std::chrono::milliseconds limit) {
    SeenWithin(limit, [&] { return ShownByTheUI(kRequestWindow) || EitherRan(); });
    return ShownByTheUI(kRequestWindow);
  }
  // How many ends of the first user's UI the agents logged.
  std::size_t UIEndsLogged() const {
    std::string const log = m_agent->ClientLog();
    std::size_t count = 0;
    for (std::size_t at = log.find("User interface process ended ("); at != std::string::npos;
         at = log.find("User interface process ended (", at + 1))
      if (log.substr(at, log.find('\n', at) - at).find("for user '" + s_user.user + "'") != std::string::npos) ++count;
    return count;
  }
};

TEST_F(ConsentAcrossRestarts, ASnoozedRequestAndAnUnansweredOfferWaitForTheUserThroughRestarts) {
  StandInSaving(m_root + "/frames-1", 0);
  WriteSession(kStandInSession, s_second);
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(ShownWithin(kRequestWindow, 60s)) << "the action request dialog did not come up\n"
                                                << m_agent->ClientLog();
  ASSERT_TRUE(SeenWithin(30s, [&] { return AskedIn(m_root + "/frames-1"); }))
      << "the second session was not sent the request and the offer\n" << m_agent->ClientLog();

  // The user closes the dialog, which snoozes it; the agent keeps the snooze.
  std::vector<std::string> const windows = ui_process_test_support::VisibleWindowsNamed(s_x.display, kRequestWindow);
  ASSERT_FALSE(windows.empty());
  ASSERT_TRUE(launcher_test::AskToClose(s_x.display, std::strtoul(windows.front().c_str(), nullptr, 10)));
  ASSERT_TRUE(GoneWithin(kRequestWindow, 10s)) << "closing the dialog did not snooze it";
  std::string const settings = m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist";
  ASSERT_TRUE(SeenWithin(20s, [&] { return ReadAll(settings).find("PostponedActionRemindTime") != std::string::npos; }))
      << "the agent did not keep the snooze";

  // The agent restarts (its UI with it); the second session's UI is slow to start this time.
  StandInSaving(m_root + "/frames-2", 5000);
  RestartAgent();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(SeenWithin(60s, [&] { return AskedIn(m_root + "/frames-2") || EitherRan(); }))
      << "the request and the offer were not put to the second session again\n" << m_agent->ClientLog();
  EXPECT_FALSE(Ran(kRequested, "requested.txt")) << "the snoozed request ran without the user's answer";
  EXPECT_FALSE(Ran(kOffered, "offered.txt")) << "the offer ran without the user's answer";
  // A new UI shows new requests at once, the snooze being the old UI's; the snooze itself is
  // kept: the new UIs start with it.
  EXPECT_TRUE(AskedAgainWithin(60s)) << "the dialog did not come back\n" << m_agent->ClientLog();
  EXPECT_NE(StartUpData(m_root + "/frames-2").find("<RemindTime>"), std::string::npos)
      << "the snooze did not reach the UIs started after the restart";
  EXPECT_FALSE(EitherRan());
  if (HasFailure()) return;

  // The user's UI ends first (a crash: the agent starts no new one for minutes), then the agent
  // restarts: the new UIs are asked again.
  std::size_t const ends = UIEndsLogged();
  ::kill(m_ui, SIGKILL);
  ASSERT_TRUE(WithinLimit(10s, [&] { return !UIRuns(); }));
  ASSERT_TRUE(SeenWithin(20s, [&] { return UIEndsLogged() > ends; }))
      << "the agent did not see its UI end\n" << m_agent->ClientLog();
  StandInSaving(m_root + "/frames-3", 5000);
  RestartAgent();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(AskedAgainWithin(60s)) << "the dialog did not come back\n" << m_agent->ClientLog();
  EXPECT_TRUE(SeenWithin(30s, [&] { return AskedIn(m_root + "/frames-3") || EitherRan(); }));
  EXPECT_FALSE(Ran(kRequested, "requested.txt")) << "the snoozed request ran without the user's answer";
  EXPECT_FALSE(Ran(kOffered, "offered.txt")) << "the offer ran without the user's answer";
  EXPECT_TRUE(UIRuns());
}

}  // namespace
}  // namespace agent_and_ui
