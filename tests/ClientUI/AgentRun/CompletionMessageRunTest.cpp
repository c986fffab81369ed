// An action's completion message end to end with the real agent and the real UI
// (RealAgentAndUI.h): the agent's message time-out setting of 30 seconds, an action with a
// progress title run for the logged-in user, and its completion message in the user's UI
// process, seen as a person sees it and gone once its time is up. Needs root, Xvfb and xdotool
// (skipped otherwise).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"

namespace agent_and_ui {
namespace {

constexpr std::uint64_t kCompletedAction = 42;
// The message window's title for one completion message.
constexpr char kNotification[] = "Zelnor notification:";
constexpr char kRunning[] = "Updating the test package";

using CompletionMessageRun = RealAgentAndUIOnScreen;

TEST_F(CompletionMessageRun, ShowsInTheUsersUIAndGoesOnceItsThirtySecondsArePast) {
  m_agent->WriteSettings({{"Client", {{"_ZLNClient_ActionManager_CompletionDialogTimeoutSeconds", "30"}}}});
  // Relevant once the test releases it, when the user's UI is up.
  std::string const release = m_root + "/release-action";
  PublishActions({test_relay::ActionMessage(
      kCompletedAction, SiteURL(), "folder create \"/var/opt/zln-ui-test\"\r\n", "exists file \"" + release + "\"",
      {"action-ui-progress-title: Updating%20the%20test%20package", "action-ui-progress-text: It%20runs%20now."})});
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WithinLimit(20s, [&] { return fs::is_directory(BaseFolder()); })) << m_agent->ClientLog();
  std::this_thread::sleep_for(1s);
  std::ofstream(release) << "now\n";

  ASSERT_TRUE(ShownWithin(kNotification, 90s)) << "no completion message came up\n" << m_agent->ClientLog();
  auto const seen = std::chrono::steady_clock::now();
  EXPECT_TRUE(ShownByTheUI(kNotification)) << "the message is not the user's UI process's";
  // It took the running message's place in the one message window.
  EXPECT_FALSE(Shown(kRunning));
  // Still there when the default of 15 seconds would have ended it.
  std::this_thread::sleep_until(seen + 22s);
  EXPECT_TRUE(Shown(kNotification)) << "the message went before its 30 seconds";
  auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(seen + 45s - std::chrono::steady_clock::now());
  EXPECT_TRUE(GoneWithin(kNotification, left)) << "the message stayed past its time";
  EXPECT_FALSE(Shown(kRunning));
  EXPECT_TRUE(UIRuns());
}

}  // namespace
}  // namespace agent_and_ui
