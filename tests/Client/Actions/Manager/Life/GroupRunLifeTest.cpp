// A multiple-action group in the whole agent, against the stand-in relay: its three members run
// one after another, each once and in their order, and the group ends. What is read is what an
// operator sees: the client log, the files the members' scripts write, the action history and
// the reports the relay receives.

#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"
#include "tests/support/Road/RoadRelay.h"

namespace group_run_life {
namespace {

using road_faults::RoadScene;
using test_relay::ActionMessage;
using test_relay::GroupMessage;
namespace fs = std::filesystem;

constexpr std::uint64_t kGroup = 40;

class GroupRunLife : public RoadScene {
 protected:
  // A member: its script, run through "wait /bin/sh", adds the member's id to the file "order".
  std::string Member(std::uint64_t id) {
    std::string const script = m_root + "/member" + std::to_string(id) + ".sh";
    std::ofstream(script) << "#!/bin/sh\necho " << id << " >> '" << m_root << "/order'\n";
    return ActionMessage(id, SiteURL(), "wait /bin/sh " + script + "\r\n", "true", {},
                         {"X-Action-Component-Type: Group SubAction"});
  }
  // The rows the query gives from the agent's action history, each its columns joined by "|".
  std::vector<std::string> History(std::string const& query) const {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    std::string const path = Data("/__ZLNData/__Global/ActionHistory.db");
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
          std::string row;
          for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            unsigned char const* text = sqlite3_column_text(statement, column);
            row += (column == 0 ? "" : "|") + std::string(text != nullptr ? reinterpret_cast<char const*>(text) : "");
          }
          rows.push_back(row);
        }
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
  }
  // The latest result line of the action in the reports the relay received ("40: :...").
  std::string StateLine(std::uint64_t id) const {
    std::string const head = std::to_string(id) + ": :";
    std::string line;
    for (test_relay::RecordedRequest const& post : m_reports->Posts())
      for (std::string const& result : road::ReadReport(post.body, {}, nullptr, nullptr).results)
        if (result.rfind(head, 0) == 0) line = result;
    return line;
  }
};

TEST_F(GroupRunLife, RunsEveryMemberOnceInOrderAndEndsTheGroup) {
  PublishActions({GroupMessage(kGroup, {}, {Member(41), Member(42), Member(43)})});
  // A report as soon as something changed.
  WriteSettings(road::QuickRoadSettings()["Client"]);
  pid_t const child = Launch({});
  bool const ended = WaitForLog(child, "(action:40) ending group action (completed)", std::chrono::seconds(120));
  // The group's end reaches the relay.
  bool const reported = ended && WaitUntil([&] { return !StateLine(kGroup).empty(); }, std::chrono::seconds(60));
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(10)), 0);
  std::string const log = ClientLog();
  ASSERT_TRUE(ended) << log;
  EXPECT_EQ(agent_run::ReadAll(m_root + "/order"), "41\n42\n43\n") << log;
  std::size_t at = 0;
  for (std::uint64_t const id : {41u, 42u, 43u}) {
    std::string const start = "(group:40,action" + std::to_string(id) + ") starting sub action";
    std::size_t const found = log.find(start, at);
    ASSERT_NE(found, std::string::npos) << start << "\n" << log;
    EXPECT_EQ(log.find(start, found + 1), std::string::npos) << "ran twice: " << start << "\n" << log;
    std::string const end = "(group:40,action" + std::to_string(id) + ") ending sub action";
    at = log.find(end, found);
    ASSERT_NE(at, std::string::npos) << end << "\n" << log;
    // The history keeps one run of each member.
    std::vector<std::string> const runs =
        History("SELECT TotalActiveCount FROM ACTION_STATE_HISTORY WHERE ActionID = " + std::to_string(id));
    EXPECT_EQ(runs, std::vector<std::string>{"1"}) << id;
  }
  EXPECT_EQ(log.find("starting group action"), log.rfind("starting group action")) << log;
  EXPECT_LT(at, log.find("(action:40) ending group action (completed)")) << log;
  // The group's row names its members.
  EXPECT_EQ(History("SELECT IsGroup, SubIDs FROM ACTION_HISTORY WHERE ActionID = 40"),
            std::vector<std::string>{"1|41,42,43"});
  EXPECT_TRUE(reported) << log;
  std::string const state = StateLine(kGroup);
  EXPECT_NE(state.find(":fac=1:"), std::string::npos) << state;
}

}  // namespace
}  // namespace group_run_life
