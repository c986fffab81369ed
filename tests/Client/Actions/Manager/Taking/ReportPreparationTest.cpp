// The walk the action manager runs before a report is built: it starts at the head of the list
// and leaves the service pass's own walk position as it found it; an action it takes is run on
// briefly before the report.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/Client/Actions/Manager/Taking/TakingFixture.h"

namespace report_preparation_test {

namespace {

using taking_test::TakingScene;

TimeInterval const kPreparationWalk(60'000'000);

class ReportPreparation : public TakingScene {
 protected:
  // Signed actions of the ids, in one file, each listed, relevant and received in full.
  void Actions(std::vector<std::uint64_t> const& ids) {
    std::vector<std::string> messages{zln_test::TextMessage("30")};
    for (std::uint64_t const id : ids) messages.push_back(Action(id, {}, "// a step\r\n"));
    AddSignedFile("actions.fxf", messages);
    for (std::uint64_t const id : ids) {
      Listed(id);
      List().Entry(IndexOf(id)).SetBeenReceived();
    }
  }
};

TEST_F(ReportPreparation, WalksFromTheHeadAndKeepsThePassesPosition) {
  Actions({31, 32, 33});
  manager.DoWork(0, kPreparationWalk, busy);  // the first walk after start-up takes urgent actions only
  ASSERT_EQ(manager.RunningAction(), nullptr);
  readiness.calls.clear();
  ActionManager::Position const pass = std::prev(manager.ListEnd());
  manager.SetWalkPosition(pass);

  manager.PrepareForReport(busy);
  ASSERT_FALSE(readiness.calls.empty()) << "the walk tried nothing";
  EXPECT_EQ(readiness.calls.front().index, IndexOf(31)) << "the walk starts at the head, not where the pass stood";
  EXPECT_EQ(manager.WalkPosition(), pass);
  // The walk took 31 and the short pass after it ran its one step to the end before the report.
  EXPECT_EQ(manager.RunningAction(), nullptr) << "the action taken for the report was left running";
}

}  // namespace

}  // namespace report_preparation_test
