// An action's progress row end to end with the real agent and the real UI (RealAgentAndUI.h): an
// action of the older form (its settings in its script's header) with a progress title runs for
// the logged-in users; the row the UI's own code makes of the agent's frames (saved by the
// stand-in UI of the second session) tells that the action completed and counts its run, and so does the row the
// agent's history gives a UI after the agent restarted. Needs root and Xvfb (skipped otherwise).

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"

namespace agent_and_ui {
namespace {

constexpr std::uint64_t kProgressed = 44;

class ProgressRun : public RealAgentAndUI {
 protected:
  // The action state text of the action's row in a UI session given the saved frames; none
  // while the session holds no row of it, empty while the row has no state.
  std::optional<std::string> RowState() const {
    std::optional<std::string> state;
    std::vector<std::string> const frames = SavedFrames();
    bool const started = std::any_of(frames.begin(), frames.end(), [](std::string const& frame) {
      return frame.find("<" + std::string(InitializationInfo::kElement) + ">") != std::string::npos;
    });
    if (!started) return state;
    Applied(
        frames, m_root + "/pages", [](std::string const& frame) { return !Notifications(frame).empty(); },
        [&state](ClientUISession& session) {
          for (auto const& [run, entry] : session.Progress().All())
            if (run.id == kProgressed)
              state = entry.Status.actionStateString.IsNull() ? std::string() : std::string(*entry.Status.actionStateString);
        });
    return state;
  }
  // The outcome field of a state text.
  static std::string Outcome(std::string const& state) {
    std::size_t const at = state.find(":s=");
    if (at == std::string::npos) return "";
    return state.substr(at + 3, state.find(':', at + 3) - at - 3);
  }
  void StartStandInSaving() {
    std::error_code ignored;
    fs::remove_all(m_root + "/frames", ignored);
    StartStandIn({"frame=" + ScriptWord(Ready()), "frame=" + ScriptWord(DayOfHistory()),
                  "save=" + m_root + "/frames,90000"});
  }
};

TEST_F(ProgressRun, AnOlderFormActionsRowTellsItCompletedAndKeepsThatAcrossARestart) {
  std::string const release = m_root + "/release-action";
  PublishActions({test_relay::ActionMessage(
      kProgressed, SiteURL(), "folder create \"/var/opt/zln-ui-test\"\r\n", "exists file \"" + release + "\"",
      {"action-ui-progress-title: Updating%20the%20test%20package", "action-ui-progress-text: It%20runs%20now."})});
  StartStandInSaving();
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_agent->WaitForLog(Started(s_second), 30s)) << m_agent->ClientLog();
  std::ofstream(release) << "now\n";

  ASSERT_TRUE(WithinLimit(90s, [&] { return RowState().has_value(); })) << "no row\n" << m_agent->ClientLog();
  EXPECT_TRUE(WithinLimit(60s, [&] { return RowState().value_or("") != ""; }))
      << "the row's state stayed empty (\"Waiting for processing...\")\n"
      << m_agent->ClientLog();
  std::string const completed = RowState().value_or("");
  // The state counts the run: the row's details can be opened (they are offered once the first
  // or the current run count is not zero).
  EXPECT_NE(completed.find(":fac=1:"), std::string::npos) << completed;

  // The agent restarts: the new UI of the second session is given the row from the history.
  m_agent->Kill();
  int status = 0;
  ASSERT_TRUE(WithinLimit(10s, [&] { return ::waitpid(m_ui, &status, WNOHANG) == m_ui; }));
  m_ui = -1;
  StartStandInSaving();
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_agent->WaitForLog(Started(s_second), 30s)) << m_agent->ClientLog();
  ASSERT_TRUE(WithinLimit(60s, [&] { return !HistoryFrames().empty(); })) << m_agent->ClientLog();
  EXPECT_TRUE(WithinLimit(30s, [&] { return RowState().has_value(); })) << "the row went with the restart";
  // The same outcome ("s=" names it; the times in the text may differ).
  EXPECT_EQ(Outcome(RowState().value_or("")), Outcome(completed));
  EXPECT_NE(Outcome(completed), "");
}

}  // namespace
}  // namespace agent_and_ui
