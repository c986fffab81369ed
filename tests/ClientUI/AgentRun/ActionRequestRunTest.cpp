// An action that asks for the user's consent, end to end with the real agent and the real UI
// (RealAgentAndUI.h): published on the stand-in relay, it opens the action request dialog in the
// user's UI process; Take, pressed from outside as a keyboard presses it, runs the action, and
// the action's history names the user who took it. Needs root, Xvfb and xdotool (skipped
// otherwise).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "Client/Actions/Records/ActionHistoryDetails.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"
#include "tests/ClientUI/EndToEnd/VisibleWindow.h"

namespace agent_and_ui {
namespace {

using ui_process_test_support::PressKeyInWindowNamed;

constexpr std::uint64_t kRequestedAction = 41;
// The dialog's window title.
constexpr char kRequestWindow[] = "Zelnor Action Requests";

class ActionRequestRun : public RealAgentAndUIOnScreen {
 protected:
  // Who answered the action's first run, as its history keeps it; empty while none did.
  std::string Answered() const {
    QuietHistoryLog log;
    ActionHistoryDetails details;
    try {
      ActionHistoryIO history(FileLocation(UTF8Ref(m_agent->Data("/__ZLNData/__Global/ActionHistory.db"))), log);
      if (!history.ReadActionHistoryDetails(kRequestedAction, 1, details)) return "";
    } catch (...) {
      return "";
    }
    return std::string(AsStringView(details.UserName.Ref()));
  }
};

TEST_F(ActionRequestRun, TakePressedInTheUsersDialogRunsTheActionAndItsHistoryNamesTheUser) {
  std::string const taken = m_root + "/var/opt/zln-ui-test/taken.txt";
  // Asks for a user (first flag), with a preview and Cancel (the others).
  PublishActions({test_relay::ActionMessage(kRequestedAction, SiteURL(),
                                            "createfile until END_OF_NOTE\r\nTaken by the user.\r\nEND_OF_NOTE\r\n"
                                            "folder create \"/var/opt/zln-ui-test\"\r\n"
                                            "copy __createfile \"/var/opt/zln-ui-test/taken.txt\"\r\n",
                                            "true",
                                            {"action-ui-1: 1,1,1", "action-ui-name: Install%20the%20test%20package",
                                             "action-ui-short-description: Installs%20it%20now"})});
  StartAgentAndUI();
  if (HasFatalFailure()) return;

  ASSERT_TRUE(ShownWithin(kRequestWindow, 90s)) << "the action request dialog did not come up\n"
                                                << m_agent->ClientLog();
  EXPECT_TRUE(ShownByTheUI(kRequestWindow)) << "the dialog is not the user's UI process's";
  // Nothing runs before the user answers.
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(fs::exists(taken));
  EXPECT_EQ(Answered(), "");

  ASSERT_TRUE(PressKeyInWindowNamed(s_x.display, kRequestWindow, "Return")) << "the key could not be pressed";
  EXPECT_TRUE(WithinLimit(60s, [&] { return fs::exists(taken); })) << "the action did not run\n"
                                                                   << m_agent->ClientLog();
  EXPECT_TRUE(WithinLimit(20s, [&] { return Answered() == s_user.user; })) << "answered by '" << Answered() << "'";
  // The last request taken, the window closes.
  EXPECT_TRUE(GoneWithin(kRequestWindow, 10s));
  EXPECT_TRUE(UIRuns());
}

}  // namespace
}  // namespace agent_and_ui
