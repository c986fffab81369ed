// The agent's life over new site versions, stops and restarts: the real program against the
// stand-in relay, read from what the relay receives (the reports) and what the agent leaves (its
// client log, the files its actions write). Every wait is bounded and waits for a condition.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/Client/ClientMain/Daemon/Faults/RoadScene.h"
#include "tests/support/Road/RoadRelay.h"

namespace agent_life {
namespace {

using agent_run::ReadAll;
using road_faults::ActionMessage;
using road_faults::Part;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::size_t Count(std::string const& text, std::string const& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The state analysis of an action: the action's state text under the action's id, as a relay's
// console reads it.
std::string StateAnalysis(std::uint64_t actionId) {
  std::uint64_t const id = actionId | 0x80000000u;
  return Part({"Content-Type: application/x-Zelnor-ItClient-Analysis", "X-Corvane-Id: " + std::to_string(id),
               "Subject: the state of action " + std::to_string(actionId), "X-Relevant-When: true"},
              "q" + std::to_string(actionId) + ": action " + std::to_string(actionId) + " as string\r\n");
}

class AgentLife : public road_faults::RoadScene {
 protected:
  bool WaitFor(std::function<bool()> const& done, std::chrono::milliseconds limit) const {
    auto const deadline = road_faults::Clock::now() + limit;
    while (road_faults::Clock::now() < deadline) {
      if (done()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return done();
  }
  // A script the actions run through "wait /bin/sh": its text in a file of the test root.
  std::string Script(std::string const& name, std::string const& text) const {
    std::string const path = m_root + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << text;
    return path;
  }
  std::size_t Lines(std::string const& name) const { return Count(ReadAll(m_root + "/" + name), "\n"); }
  // The reports the relay received, read as the relay reads them.
  std::vector<road::RoadReport> Reports() const {
    std::vector<road::RoadReport> reports;
    for (test_relay::RecordedRequest const& post : m_reports->Posts())
      reports.push_back(road::ReadReport(post.body, {}, nullptr, nullptr));
    return reports;
  }
  // The latest state line of the action the relay received ("41: :...:ec=3:..."); empty if none.
  std::string StateLine(std::uint64_t actionId) const {
    std::vector<road::RoadReport> const reports = Reports();
    std::string const head = std::to_string(actionId) + ": :";
    for (auto report = reports.rbegin(); report != reports.rend(); ++report)
      for (std::string const& result : report->results)
        if (result.rfind(head, 0) == 0) return result;
    return {};
  }
  int StopAgent(pid_t child, std::chrono::milliseconds limit) {
    ::kill(child, SIGTERM);
    return Wait(child, limit);
  }
};

// ---- A completed action is done: the same signed action served again in new versions of its
// site, each signed anew, does not run again. Each version also carries an action of a higher id
// that makes a folder: the walk of the relevant actions, in the order of their ids, has looked at
// the served action again once that folder is there.

using CompletedAction = AgentLife;

TEST_F(CompletedAction, RunsOnceWhenTheSameSignedActionIsServedAgainInNewVersions) {
  std::string const runs = Script("run.sh", "echo run >> '" + m_root + "/runs'\n");
  std::string const action = ActionMessage(31, SiteURL(), "wait /bin/sh " + runs + "\r\n");
  // Served with the action, or without it (the relay took it back), then with it again.
  auto const publish = [&](std::uint64_t marker) {
    std::vector<std::string> messages{
        ActionMessage(marker, SiteURL(), "folder create marker" + std::to_string(marker) + "\r\n")};
    if (marker != 51) messages.insert(messages.begin(), action);
    PublishActions(messages);
  };
  publish(50);
  WriteSettings();
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitFor([&] { return fs::is_directory(SiteFolder() + "/marker50") && Lines("runs") == 1; }, 90s))
      << ClientLog();
  for (std::uint64_t const marker : {51u, 52u, 53u}) {
    publish(marker);
    NotifyNewContent();
    ASSERT_TRUE(WaitForLog(child, "Successful Synchronization with site 'actionsite' (version " +
                                      std::to_string(m_site->version) + ")",
                           60s))
        << ClientLog();
    ASSERT_TRUE(WaitFor([&] { return fs::is_directory(SiteFolder() + "/marker" + std::to_string(marker)); }, 60s))
        << ClientLog();
  }
  EXPECT_EQ(StopAgent(child, 10s), 0);
  std::string const log = ClientLog();
  EXPECT_EQ(Lines("runs"), 1u) << log;
  EXPECT_EQ(Count(log, "(action:31) starting action"), 1u) << log;
  EXPECT_EQ(Count(log, "(action:31) ending action"), 1u) << log;
  for (std::uint64_t const marker : {50u, 51u, 52u, 53u})
    EXPECT_EQ(Count(log, "(action:" + std::to_string(marker) + ") starting action"), 1u) << marker << "\n" << log;
}

// ---- The outcome of a run cut by a stop: the run's last "wait" exit code and whether it was
// complete are recorded when the agent stops, and the completion at the next start reads them.

using InterruptedRun = AgentLife;

TEST_F(InterruptedRun, EndsAfterTheRestartWithTheExitCodeAndStateOfThatRun) {
  std::string const first = Script("first.sh", "exit 3\n");
  // Started, it waits (at most a minute) until the test lets it end, with status 0.
  std::string const second =
      Script("second.sh", "echo started >> '" + m_root + "/second'\nn=0\nwhile [ ! -e '" + m_root +
                              "/release' ] && [ $n -lt 600 ]; do sleep 0.1; n=$((n+1)); done\nexit 0\n");
  PublishActions({ActionMessage(41, SiteURL(), "wait /bin/sh " + first + "\r\nwait /bin/sh " + second + "\r\n"),
                  StateAnalysis(41)});
  WriteSettings();
  pid_t child = Launch({});
  ASSERT_TRUE(WaitFor([&] { return Lines("second") == 1; }, 90s)) << ClientLog();
  auto const stopping = road_faults::Clock::now();
  EXPECT_EQ(StopAgent(child, 10s), 0);
  EXPECT_LT(road_faults::Clock::now() - stopping, 2s);
  std::ofstream(m_root + "/release") << "go";
  std::size_t const postsBefore = m_reports->Posts().size();

  child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "(action:41) ending action (client restarted)", 60s)) << ClientLog();
  // The report after the completion tells the relay the run's end: failed (cut before its end),
  // with the exit code of its last finished "wait".
  ASSERT_TRUE(WaitFor(
      [&] {
        return m_reports->Posts().size() > postsBefore && StateLine(41).find(":ec=3:") != std::string::npos;
      },
      60s))
      << StateLine(41) << "\n" << ClientLog();
  EXPECT_EQ(StopAgent(child, 10s), 0);
  std::string const state = StateLine(41);
  EXPECT_NE(state.find(":ec=3:"), std::string::npos) << state;
  EXPECT_NE(state.find(":s=Failed:"), std::string::npos) << state;
  std::string const log = ClientLog();
  EXPECT_EQ(Count(log, "(action:41) starting action"), 1u) << log;
  EXPECT_EQ(Lines("second"), 1u) << "the cut run is not run again\n" << log;
}

}  // namespace
}  // namespace agent_life
