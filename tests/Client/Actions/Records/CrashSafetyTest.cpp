// The action records against a writer killed at random points: a child process writes history
// rows and rewrites the restart list in a loop, telling the test after each write that returned,
// and the test kills it with SIGKILL. Every reopening then finds a sound file (nothing moved
// aside), every write the child reported, and at most the one write it was making besides; the
// restart list is the old list or the new one, never a part.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/BootMark.h"
#include "Client/Actions/Records/PendingRestarts.h"
#include "Formats/XML/XMLTreeParser.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"

namespace crash_safety_test {

namespace {

using zln_test::RecordingHistoryLogger;

constexpr std::uint64_t kKindsPerStep = 6;

Instant At(std::int64_t seconds) { return Instant(seconds * 1'000'000); }

// The k-th write of the child's endless sequence: each step adds an action, a run, an answer,
// an offer choice and a restart name, then either a second run or, every fourth step, a purge
// of the actions issued more than five steps before.
struct Write {
  enum Kind { kAction, kRun, kAnswer, kOffer, kRestart, kSecondRunOrPurge } kind;
  std::int64_t step;
  std::uint64_t id;
  bool purge;
};

Write WriteAt(std::uint64_t k) {
  std::int64_t const step = static_cast<std::int64_t>(k / kKindsPerStep);
  auto const kind = static_cast<Write::Kind>(k % kKindsPerStep);
  return Write{kind, step, static_cast<std::uint64_t>(step + 1),
               kind == Write::kSecondRunOrPurge && step % 4 == 3};
}

std::string RestartName(Write const& w) { return "R" + std::to_string(w.id); }

void Perform(ActionHistoryIO& history, std::uint64_t k) {
  Write const w = WriteAt(k);
  switch (w.kind) {
    case Write::kAction:
      history.CreatePerActionData(w.id, UTF8Ref("Op"), At(w.step + 1), UTF8Ref("A" + std::to_string(w.id)),
                                  UTF8Ref(std::string(200, 's')), UTF8Ref("t"), UTF8Ref(""), true, false,
                                  false, false, UTF8Ref(""));
      break;
    case Write::kRun:
      history.UpdatePerActionInstantiationState(w.id, 1, 1, At(w.step + 1), 3, UTF8Ref("Running"));
      break;
    case Write::kAnswer:
      history.UpdatePerActionInstantiationUserResponse(w.id, 1, kActionAccepted, UTF8Ref("user"));
      break;
    case Write::kOffer:
      history.UpdateOffer(w.id, UTF8Ref("user"), w.step % 2 == 1);
      break;
    case Write::kRestart:
      SetRestartPending(UTF8Ref(RestartName(w)));
      break;
    case Write::kSecondRunOrPurge:
      if (w.purge)
        history.PurgeActionHistoryItems(At(w.step + 1 - 5));
      else
        history.UpdatePerActionInstantiationState(w.id, 2, 1, At(w.step + 2), 7, UTF8Ref("Completed"));
      break;
  }
}

// What the records hold after the first n writes, in the form Records gives.
std::string Expected(std::uint64_t n) {
  std::map<std::uint64_t, std::int64_t> actions;
  std::map<std::pair<std::uint64_t, int>, std::string> runs;
  std::map<std::uint64_t, std::string> answers;
  std::map<std::uint64_t, int> offers;
  std::vector<std::string> names;
  for (std::uint64_t k = 0; k < n; ++k) {
    Write const w = WriteAt(k);
    switch (w.kind) {
      case Write::kAction:
        actions[w.id] = w.step + 1;
        break;
      case Write::kRun:
        runs[{w.id, 1}] = std::to_string(w.step + 1) + ",3,Running";
        break;
      case Write::kAnswer:
        answers[w.id] = "1,0,user";
        break;
      case Write::kOffer:
        offers[w.id] = w.step % 2;
        break;
      case Write::kRestart:
        names.push_back(RestartName(w));
        break;
      case Write::kSecondRunOrPurge:
        if (w.purge) {
          for (auto action = actions.begin(); action != actions.end();) {
            if (action->second < w.step + 1 - 5) {
              runs.erase({action->first, 1});
              runs.erase({action->first, 2});
              answers.erase(action->first);
              action = actions.erase(action);
            } else {
              ++action;
            }
          }
        } else {
          runs[{w.id, 2}] = std::to_string(w.step + 2) + ",7,Completed";
        }
        break;
    }
  }
  std::string text = "actions:";
  for (auto const& [id, issued] : actions) text += " " + std::to_string(id) + "," + std::to_string(issued);
  text += "\nruns:";
  for (auto const& [key, run] : runs)
    text += " " + std::to_string(key.first) + "," + std::to_string(key.second) + "," + run;
  text += "\nanswers:";
  for (auto const& [id, answer] : answers) text += " " + std::to_string(id) + "," + answer;
  text += "\noffers:";
  for (auto const& [id, hidden] : offers)
    text += " " + std::to_string(id) + ",user," + std::to_string(hidden);
  text += "\nrestarts:";
  for (std::string const& name : names) text += " " + name;
  return text;
}

class CrashSafetyTest : public zln_test::RecordsFolder {
 protected:
  std::string Joined(std::string const& sql) const {
    std::string text;
    for (std::string const& row : Rows(sql)) text += " " + row;
    return text;
  }
  std::string ListedNames() const {
    std::string const path = GlobalPath("__PendingRestartList");
    if (!std::filesystem::exists(path)) return "";
    std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(ReadFile(path)));
    std::string text;
    for (XMLElement const& child : root->Children())
      text += " " + std::string(AsStringView(child.GetValue()));
    return text;
  }
  // What the files hold, in the form Expected gives.
  std::string Records() const {
    return "actions:" + Joined("select ActionID, IssuedTime from ACTION_HISTORY order by ActionID") +
           "\nruns:" +
           Joined(
               "select ActionID, TotalActiveCount, ChangeTime, Line, State from ACTION_STATE_HISTORY order "
               "by "
               "ActionID, TotalActiveCount") +
           "\nanswers:" +
           Joined(
               "select ActionID, TotalActiveCount, Response, UserName from ACTION_USER_RESPONSE_HISTORY "
               "order by "
               "ActionID") +
           "\noffers:" + Joined("select OfferID, UserName, Hidden from OFFERS order by OfferID") +
           "\nrestarts:" + ListedNames();
  }

  // Starts the writer at the write `first`; it reports each finished write with one byte.
  pid_t StartWriter(std::uint64_t first, int report) const {
    pid_t const child = ::fork();
    if (child != 0) return child;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    try {
      ForgetPendingRestartList();
      RecordingHistoryLogger logger;
      ActionHistoryIO history(HistoryLocation(), logger);
      for (std::uint64_t k = first;; ++k) {
        Perform(history, k);
        char const done = 1;
        if (::write(report, &done, 1) != 1) break;
      }
    } catch (...) {
    }
    ::_exit(1);
  }
};

// Waits at most ten seconds for a byte; false when none came.
bool ReadByte(int descriptor) {
  pollfd ready{descriptor, POLLIN, 0};
  if (::poll(&ready, 1, 10'000) != 1) return false;
  char byte;
  return ::read(descriptor, &byte, 1) == 1;
}

TEST_F(CrashSafetyTest, AWriterKilledAtRandomLeavesEveryReportedWriteAndAtMostOneMore) {
  // The boot mark is set once here, as the child's store inherits it: each child then reads the
  // list its predecessor left.
  MacintoshPlatform::SetGlobalRestartPending();
  {
    RecordingHistoryLogger logger;
    ActionHistoryIO created(HistoryLocation(), logger);
  }
  std::mt19937 random(20161);
  std::uint64_t committed = 0;
  int inFlightSeen = 0;
  for (int run = 0; run < 30; ++run) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t const child = StartWriter(committed, report[1]);
    ASSERT_GE(child, 0);
    ::close(report[1]);
    std::uint64_t reported = 0;
    int const wanted = std::uniform_int_distribution<int>(0, 20)(random);
    for (int i = 0; i < wanted; ++i) {
      ASSERT_TRUE(ReadByte(report[0])) << "the writer stopped reporting";
      ++reported;
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 3'000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    // What it reported before it died.
    char byte;
    while (::read(report[0], &byte, 1) == 1) ++reported;
    ::close(report[0]);
    std::uint64_t const done = committed + reported;

    ActionHistoryIO::ForgetConsistencyCheck();
    RecordingHistoryLogger logger;
    { ActionHistoryIO reopened(HistoryLocation(), logger); }
    ASSERT_TRUE(logger.lines.empty()) << logger.lines[0];
    ASSERT_FALSE(std::filesystem::exists(HistoryPath() + ".bak"));
    ASSERT_EQ(Rows("pragma quick_check"), (std::vector<std::string>{"ok"}));
    std::string const found = Records();
    if (found == Expected(done)) {
      committed = done;
    } else {
      ASSERT_EQ(found, Expected(done + 1)) << "after " << done << " reported writes";
      committed = done + 1;
      ++inFlightSeen;
    }
  }
  // The runs got far enough to purge several times.
  EXPECT_GT(committed, 8 * kKindsPerStep);
  RecordProperty("writes", static_cast<int>(committed));
  RecordProperty("inFlightWritesFound", inFlightSeen);
}

}  // namespace

}  // namespace crash_safety_test
