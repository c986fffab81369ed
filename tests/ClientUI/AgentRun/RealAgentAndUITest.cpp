// The agent program and the UI program as an installation runs them (RealAgentAndUI.h): the UI
// started in the user's session with its start-up data, its end with the agent, and a stand-in
// UI beside it that sends what no UI should.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"

namespace agent_and_ui {
namespace {

struct StandInCase {
  char const* name;
  // What the stand-in sends between its announcement and its request for a day of history.
  std::vector<std::string> fault;
  // Whether the agent ends the stand-in's channel for it (reason 31: the frame is too long).
  bool channelEnds;
};

void PrintTo(StandInCase const& c, std::ostream* out) { *out << c.name; }

class StandInBeside : public RealAgentAndUI, public ::testing::WithParamInterface<StandInCase> {};

// A second session's UI that sends what no UI should costs that session its document or its
// channel, never the real UI its own; while it lasts, the agent answers its request for a day of
// history from the database in two documents.
TEST_P(StandInBeside, CostsOnlyItsOwnDocumentOrChannel) {
  std::vector<std::string> script{"frame=" + ScriptWord(Ready())};
  script.insert(script.end(), GetParam().fault.begin(), GetParam().fault.end());
  script.push_back("frame=" + ScriptWord(DayOfHistory()));
  script.push_back("save=" + m_root + "/frames,15000");
  StartStandIn(script);
  StartAgentAndUI();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_agent->WaitForLog(Started(s_second), 30s)) << m_agent->ClientLog();
  ASSERT_TRUE(WithinLimit(20s, [&] { return fs::is_directory(BaseFolder()); }));

  if (GetParam().channelEnds) {
    std::string const line = "User interface process ended (31.0) for user '" + s_second.user + "'";
    EXPECT_TRUE(m_agent->WaitForLog(line, 30s)) << m_agent->ClientLog();
    EXPECT_FALSE(fs::exists(Pipes(s_second)));
    EXPECT_TRUE(HistoryFrames().empty());
  } else {
    ASSERT_TRUE(WithinLimit(20s, [&] { return HistoryFrames().size() >= 2; })) << m_agent->ClientLog();
    std::this_thread::sleep_for(1s);
    std::vector<std::string> const frames = HistoryFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Notifications(frames[0]).size(), 100u);
    EXPECT_EQ(Notifications(frames[1]).size(), std::size_t(kRecentRuns - 100));
    // Applied by the UI's code: one history entry per run of the day, none of the older runs.
    std::set<std::uint64_t> const runs = AppliedRuns(SavedFrames());
    EXPECT_EQ(runs.size(), std::size_t(kRecentRuns));
    if (!runs.empty()) {
      EXPECT_EQ(*runs.begin(), kFirstAction);
      EXPECT_EQ(*runs.rbegin(), kFirstAction + kRecentRuns - 1);
    }
    EXPECT_TRUE(fs::exists(Pipes(s_second) + "/.toChild"));
    EXPECT_FALSE(EndLogged(s_second)) << m_agent->ClientLog();
  }
  // The real UI goes on, on a channel the agent keeps.
  EXPECT_TRUE(UIRuns());
  EXPECT_TRUE(fs::exists(Pipes(s_user) + "/.toChild"));
  EXPECT_TRUE(fs::exists(Pipes(s_user) + "/.fromChild"));
  EXPECT_FALSE(EndLogged(s_user)) << m_agent->ClientLog();
}

// The launcher's reveal sent at the first sight of the UI's process, before the UI could have
// installed its handler (its libraries are still loading, or the program that starts it runs
// yet): the signal waits, the UI starts, takes its start-up data and runs on.
TEST_F(RealAgentAndUIOnScreen, ARevealSentAsTheUIStartsWaitsForTheUIAndThenReveals) {
  m_agent->Start();
  pid_t early = 0;
  ASSERT_TRUE(WithinLimit(90s, [&] {
    for (Process const& process : Processes())
      if (process.user == s_user.uid && process.name == "ZLNClientUI" && ::kill(process.pid, SIGUSR1) == 0)
        early = process.pid;
    return early != 0;
  })) << m_agent->ClientLog();
  m_ui = early;
  ASSERT_TRUE(WithinLimit(20s, [&] { return fs::is_directory(BaseFolder()) || !UIRuns(); })) << m_agent->ClientLog();
  EXPECT_TRUE(UIRuns()) << "the reveal ended the UI\n" << m_agent->ClientLog();
  EXPECT_TRUE(fs::is_directory(BaseFolder()));
  // The reveal was taken by the UI's handler once it could: a window of the UI's shows.
  EXPECT_TRUE(WithinLimit(30s, [&] {
    for (std::string const& window : ui_process_test_support::VisibleWindowsNamed(s_x.display, ".*"))
      if (ui_process_test_support::WindowProcess(s_x.display, window) == early) return true;
    std::this_thread::sleep_for(200ms);
    return false;
  })) << "the UI showed no window for the reveal";
  EXPECT_EQ(Child(s_user.uid, "ZLNClientUI", 1s), early);
  EXPECT_FALSE(EndLogged(s_user)) << m_agent->ClientLog();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, StandInBeside,
    ::testing::Values(
        StandInCase{"aFrameAboveTheAgentsBound", {"bigframe=" + std::to_string(kAgentFrameLimit + 1)}, true},
        StandInCase{"aFrameAtTheAgentsBound", {"bigframe=" + std::to_string(kAgentFrameLimit)}, false},
        StandInCase{"aDocumentThatDoesNotParse", {"frame=" + ScriptWord("<UIToClient><ReadyForData><Client")}, false},
        StandInCase{"nothingWrong", {}, false}),
    [](::testing::TestParamInfo<StandInCase> const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace agent_and_ui
