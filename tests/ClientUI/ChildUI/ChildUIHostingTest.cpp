// Hosting the child UI program: no program without a path, the ready exchange and the start
// state, failures with their reports, restarts, the exchange looked at from the tick without
// waiting, and the descriptors the child gets.

#include <fcntl.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ClientUI/ChildUI/ChildUIFixture.h"

namespace zln_test {
namespace {

using namespace std::chrono_literals;

ReadyForData ReadOfferedReady(XMLElement const& document) {
  XMLElement const* element = FirstChild(document, "ReadyForData");
  EXPECT_NE(element, nullptr);
  return element == nullptr ? ReadyForData() : LoadMessage<ReadyForData>(*element);
}

// The mode is 1, so the empty path alone is what keeps the session from starting anything.
TEST_F(ChildUISessionTest, WithoutAProgramNothingIsStartedOrReportedEver) {
  Start(ChildInfo("", 1));
  for (int round = 0; round < 3; ++round) {
    Tick();
    Tick();
    // 31 seconds is past the 30-second check interval, so each further round would also show a
    // retry.
    clock.now = clock.now + TimeInterval::FromSeconds(31);
  }
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(Child().ChildProcess(), 0);
  EXPECT_TRUE(NothingSent()) << "no start report and no log line";
}

// The last two fields exclude each other: a row with a code other than 0 gets no answer, and its
// chosen version is left at 0 and not looked at.
struct ExchangeCase {
  char const* offered;  // the child's four versions
  std::uint32_t mode;
  bool version3;
  std::uint32_t code;     // the attempt's outcome
  std::uint32_t chosen;   // the new version answered, on success
};

class ReadyExchangeTest : public ChildUISessionTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ReadyExchangeTest, AnswersOrFailsAtOnceAsTheVersionsSay) {
  ExchangeCase const& row = GetParam();
  std::string const program = Program({std::string("ready=") + row.offered});
  Start(ChildInfo(program, row.mode, row.version3));
  // No clock moves: every outcome here comes without waiting out the minute.
  Attempt();
  // A fatal failure inside a helper ends that helper alone, so the test has to look for it and
  // return by itself. Going on would read a start that did not happen.
  if (HasFatalFailure()) return;
  ASSERT_EQ(started.size(), 1u);
  AttemptReport const report = NextReport(true);
  ASSERT_TRUE(report.reported);
  EXPECT_EQ(report.failed, row.code != 0);
  if (row.code == 0) {
    EXPECT_EQ(report.logLine, "ZLNClientUI: Started child UI application '" + program + "'.");
    auto const documents = ChildDocuments(1);
    ASSERT_FALSE(documents.empty());
    EXPECT_EQ(ElementNames(*documents[0]), std::vector<std::string>{"ReadyForData"});
    ReadyForData const answer = ReadOfferedReady(*documents[0]);
    EXPECT_EQ(answer.protocolVersionMin, 1u);
    EXPECT_EQ(answer.protocolVersionMax, 1u);
    // Both ends of the new range carry the one version picked, so the child is told a single
    // version and not a range to choose from. The old pair stays at 1 whatever was offered.
    EXPECT_EQ(answer.newProtocolVersionMin, row.chosen);
    EXPECT_EQ(answer.newProtocolVersionMax, row.chosen);
    EXPECT_EQ(answer.clientUIPid, std::int64_t(started[0])) << "the child's own id, as it sent it";
  } else {
    // The OS error is 0 because the refusal comes from comparing versions and not from a failed
    // system call; compare the pipe failures below, which carry EMFILE.
    EXPECT_EQ(report.logLine, "ZLNClientUI: Failed to start child UI application '" + program +
                                  "', Error: " + std::to_string(row.code) + ", OSError: 0.");
    // That nothing was sent can be seen only after giving an answer time to arrive and be
    // recorded.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(ReadRecords().empty()) << "a refused child is not answered";
    // Signal 0 delivers nothing; the call just checks that the process id still exists.
    EXPECT_EQ(::kill(started[0], 0), 0) << "a refused child is left running";
  }
}

// The rows fix the choice. In modes 1 and 2 the answer is the highest offered new version up to 3,
// so 1 to 7 gives 3 and 1 to 2 gives 2; mode 0 answers 1. Error 41 stands for ranges that are in
// order but too low: mode 1 does not accept 1, and version3 accepts nothing below 3, which also
// rules out mode 0. Error 39 stands for ranges that do not fit at all, such as an old maximum of
// 2, a new minimum of 4 or a new maximum of 0.
INSTANTIATE_TEST_SUITE_P(
    Versions, ReadyExchangeTest,
    ::testing::Values(ExchangeCase{"1,1,1,3", 1, false, 0, 3}, ExchangeCase{"1,1,1,3", 0, false, 0, 1},
                      ExchangeCase{"1,1,1,3", 2, false, 0, 3}, ExchangeCase{"1,1,1,2", 1, false, 0, 2},
                      ExchangeCase{"1,1,1,7", 1, false, 0, 3}, ExchangeCase{"1,1,3,3", 1, true, 0, 3},
                      ExchangeCase{"1,1,1,1", 1, false, 41, 0}, ExchangeCase{"1,1,1,2", 1, true, 41, 0},
                      ExchangeCase{"1,1,1,3", 0, true, 41, 0}, ExchangeCase{"1,2,1,3", 1, false, 39, 0},
                      ExchangeCase{"0,1,1,3", 1, false, 39, 0}, ExchangeCase{"1,1,4,4", 1, false, 39, 0},
                      ExchangeCase{"1,1,1,0", 0, false, 39, 0}));

struct StartStateCase {
  std::uint32_t mode;
  bool filledStores;
  // Each string is one document, with the names of its elements joined by spaces, so two offers in
  // one document read "OfferAvailable OfferAvailable".
  std::vector<std::string> kinds;  // what the child receives, in order
};

class StartStateTest : public ChildUISessionTest, public ::testing::WithParamInterface<StartStateCase> {
 protected:
  // Offers and requests are written with the higher id first, 9 before 3 and 8 before 2. The id
  // order checked later therefore cannot come from the order of arrival.
  void FillStores() {
    OfferNotification withParts;
    withParts.id = 9;
    withParts.title = Text("Nine");
    // Sent as 4 and expected back as 1, while the offer without parts comes back as 0; a count of
    // 1 here would not show the difference.
    withParts.subactionCount = 4;
    withParts.subactionIDs = Text("1,2");
    withParts.tags.tags = {Text("t")};
    OfferNotification plain;
    plain.id = 3;
    plain.title = Text("Three");
    ActionRequest late;
    late.id = 8;
    late.title = Text("Eight");
    ActionRequest early;
    early.id = 2;
    early.title = Text("Two");
    ActionScript script;
    script.id = 4;
    script.body = Text("body");
    Apply([&](XMLWriter& out) {
      Put(out, withParts);
      Put(out, plain);
      Put(out, late);
      Put(out, early);
      Put(out, script);
    });
  }
};

TEST_P(StartStateTest, FollowsTheAnswerInItsOrder) {
  StartStateCase const& row = GetParam();
  std::string const program = Program({"ready=1,1,1,3"});
  InitializationInfo info = ChildInfo(program, row.mode);
  info.supportFiles = {Support("top.txt", "", "top bytes"), Support("inner.txt", "sub", "inner bytes")};
  info.settings.remindInterval = TimeInterval::FromSeconds(600);
  ApplyInitialization(info);
  // The stores are filled before the child session is initialised, so their contents reach the
  // child as start state and not as documents passed on while it runs.
  if (row.filledStores) FillStores();
  session->InitializeChildUISession();
  Attempt();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(NextReport(true).failed);
  EXPECT_EQ(ChildKinds(row.kinds.size()), row.kinds);
  std::this_thread::sleep_for(100ms);
  // Asking for 0 documents returns what is recorded so far without waiting for more, so the count
  // after the pause shows any extra document.
  EXPECT_EQ(ChildKinds(0).size(), row.kinds.size()) << "nothing more";
  // Of the four rows, just the one with mode 1 and filled stores goes on. It is the one with five
  // documents, and the fixed indexes below rely on that.
  if (!row.filledStores || row.mode == 0) return;

  auto const documents = ChildDocuments(row.kinds.size());
  ASSERT_EQ(documents.size(), 5u);
  // The start-up data the session kept, with the support files read again from its folder.
  InitializationInfo const passed = LoadMessage<InitializationInfo>(*FirstChild(*documents[1], "InitializationInfo"));
  EXPECT_EQ(PathText(passed.baseDirectory), PathText(session->BaseFolder()));
  EXPECT_EQ(passed.settings.remindInterval, TimeInterval::FromSeconds(600));
  ASSERT_FALSE(passed.settings.selfServiceApp.IsNull());
  EXPECT_EQ(TextOf(*passed.settings.selfServiceApp), program);
  // Both flags start as false, so a support file that is missing fails the test just as one with
  // the wrong folder or content does.
  bool top = false;
  bool inner = false;
  for (FileTransfer const& file : passed.supportFiles) {
    std::vector<unsigned char> const bytes = file.Decode();
    std::string const content(bytes.begin(), bytes.end());
    if (TextOf(file.fileName) == "top.txt") top = TextOf(file.subFolder).empty() && content == "top bytes";
    if (TextOf(file.fileName) == "inner.txt") inner = TextOf(file.subFolder) == "sub" && content == "inner bytes";
  }
  EXPECT_TRUE(top);
  EXPECT_TRUE(inner);
  // Offers in id order, rebuilt from the store.
  std::vector<OfferNotification> offers;
  XMLLoad(*documents[2], OfferNotification::kElement, offers);
  ASSERT_EQ(offers.size(), 2u);
  EXPECT_EQ(offers[0].id, 3u);
  EXPECT_EQ(offers[0].subactionCount, 0u);
  EXPECT_TRUE(offers[0].announce);
  EXPECT_EQ(offers[1].id, 9u);
  EXPECT_EQ(TextOf(offers[1].title), "Nine");
  EXPECT_EQ(offers[1].subactionCount, 1u) << "the store keeps only whether there are parts";
  EXPECT_EQ(TextOf(offers[1].subactionIDs), "1,2");
  ASSERT_EQ(offers[1].tags.tags.size(), 1u);
  std::vector<ActionRequest> requests;
  XMLLoad(*documents[3], ActionRequest::kElement, requests);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].id, 2u);
  EXPECT_EQ(requests[1].id, 8u);
  std::vector<ActionScript> scripts;
  XMLLoad(*documents[4], ActionScript::kElement, scripts);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(TextOf(scripts[0].body), "body");
}

// Mode 0 differs from mode 1 by the missing InitializationInfo alone. An empty store brings no
// document at all, not an empty one: with mode 1 and nothing stored the child gets two documents.
INSTANTIATE_TEST_SUITE_P(
    Stores, StartStateTest,
    ::testing::Values(
        StartStateCase{1, true,
                       {"ReadyForData", "InitializationInfo", "OfferAvailable OfferAvailable",
                        "ActionRequest ActionRequest", "ActionScript"}},
        StartStateCase{0, true, {"ReadyForData", "OfferAvailable OfferAvailable", "ActionRequest ActionRequest", "ActionScript"}},
        StartStateCase{1, false, {"ReadyForData", "InitializationInfo"}},
        StartStateCase{0, false, {"ReadyForData"}}));

TEST_F(ChildUISessionTest, DocumentsBeforeTheReadyAreDroppedAndALateReadyStillCounts) {
  std::string const early = ScriptText(
      "<UIToClient><ActionTaken><IsCancel>false</IsCancel><IsOffer>false</IsOffer><ID>5</ID></ActionTaken>"
      "</UIToClient>");
  // The pause puts the two early documents well ahead of the ready, so the session meets them
  // while it is still waiting for one.
  std::string const program = Program({"frame=" + early, "frame=<UIToClient><Other/></UIToClient>", "sleep=300",
                                       "ready=1,1,1,1"});
  Start(ChildInfo(program, 0));
  Tick();
  ASSERT_TRUE(Child().ExchangePending());
  // One second short of the limit: the exchange must still be open, and the ticks that follow wait
  // in real time for the child to finish its pause.
  clock.now = clock.now + TimeInterval::FromSeconds(59);
  ASSERT_TRUE(TickUntil([this] { return !Child().ExchangePending(); }));
  AttemptReport const report = NextReport(true);
  ASSERT_TRUE(report.reported);
  EXPECT_FALSE(report.failed);
  EXPECT_EQ(ChildKinds(1), std::vector<std::string>{"ReadyForData"});
  // Several ticks without moving the clock give any document kept back from the exchange the
  // chance to come out.
  for (int tick = 0; tick < 20; ++tick) Tick();
  EXPECT_TRUE(NothingSent()) << "what came before the ready is not passed on later";
}


// A path that names a file that cannot be executed.
std::string Unrunnable(std::string const& path) {
  ::unlink(path.c_str());
  // The old name is unlinked first because, if it is a link, opening it for writing would
  // overwrite the program it points to. The stream is a temporary, so the text is written and the
  // file closed before the mode changes. Mode 0644 has no execute bit, which stops even root from
  // running it.
  std::ofstream(path) << "not a program\n";
  ::chmod(path.c_str(), 0644);
  return path;
}

TEST_F(ChildUISessionTest, ARunOfFailuresIsLoggedOnceAndAgainAfterASuccess) {
  std::string const program = Unrunnable(folder.PathOf("child"));
  Start(ChildInfo(program, 0));
  std::string const failure =
      "ZLNClientUI: Failed to start child UI application '" + program + "', Error: 39, OSError: 0.";
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The child that could not run ends the exchange at once: its output ends.
    Attempt();
    if (HasFatalFailure()) return;
    // All three failures are reported, but only the first has a log line to read.
    AttemptReport const report = NextReport(attempt == 0);
    ASSERT_TRUE(report.reported) << "attempt " << attempt;
    EXPECT_TRUE(report.failed);
    if (attempt == 0) EXPECT_EQ(report.logLine, failure);
    // Makes the next attempt due. The last pass moves the clock too, which is why the successful
    // attempt after the loop needs no step of its own.
    clock.now = clock.now + TimeInterval::FromSeconds(30);
  }
  EXPECT_EQ(started.size(), 3u);
  EXPECT_TRUE(NothingSent()) << "one failure line for the run";

  // The same path now runs, answers and ends after the answer.
  Program({"ready=1,1,1,1", "exit=1"});
  Attempt();
  if (HasFatalFailure()) return;
  AttemptReport const success = NextReport(true);
  EXPECT_FALSE(success.failed);
  EXPECT_EQ(success.logLine, "ZLNClientUI: Started child UI application '" + program + "'.");
  // The child has to be gone before the next check, since a running child is left alone and the
  // failing start would not be tried.
  ASSERT_TRUE(LastChildEnded()) << "the child did not end";

  Unrunnable(program);
  clock.now = clock.now + TimeInterval::FromSeconds(30);
  Attempt();
  if (HasFatalFailure()) return;
  AttemptReport const again = NextReport(true);
  EXPECT_TRUE(again.failed);
  EXPECT_EQ(again.logLine, failure) << "the first failure after a success is logged";
}

// The interval includes its end: 20 ticks at 29 seconds start nothing, and one second more,
// exactly 30, starts the second child.
TEST_F(ChildUISessionTest, AChildThatEndedIsStartedAgainAtTheNextCheck) {
  std::string const program = Program({"ready=1,1,1,1", "exit=1"});
  Start(ChildInfo(program, 0));
  Attempt();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(NextReport(true).failed);
  ASSERT_TRUE(LastChildEnded());
  clock.now = clock.now + TimeInterval::FromSeconds(29);
  for (int tick = 0; tick < 20; ++tick) Tick();
  EXPECT_EQ(started.size(), 1u) << "not before 30 seconds";
  clock.now = clock.now + TimeInterval::FromSeconds(1);
  Attempt();
  if (HasFatalFailure()) return;
  ASSERT_EQ(started.size(), 2u);
  EXPECT_NE(started[0], started[1]);
  AttemptReport const report = NextReport(true);
  EXPECT_FALSE(report.failed);
  // Both children write to the same record, so the two answers appear one after the other.
  EXPECT_EQ(ChildKinds(2), (std::vector<std::string>{"ReadyForData", "ReadyForData"}));
}

TEST_F(ChildUISessionTest, AClockThatRunsBackwardsStartsAgainAtOnce) {
  std::string const program = Program({"ready=1,1,1,1", "exit=1"});
  Start(ChildInfo(program, 0));
  Attempt();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(LastChildEnded());
  // The time since the last start becomes negative. The session takes that as due and does not
  // wait for the clock to catch up, which could take as long as the step back.
  clock.now = clock.now - TimeInterval::FromSeconds(1);
  Attempt();
  if (HasFatalFailure()) return;
  EXPECT_EQ(started.size(), 2u);
}

TEST_F(ChildUISessionTest, ASilentChildNeverHoldsTheTickAndFailsAfterAMinute) {
  std::string const program = Program({});
  Start(ChildInfo(program, 0));
  for (int tick = 0; tick < 50; ++tick) {
    // Real time is measured here, because the session's own clock stands still and could not show
    // a tick that blocks on the child's pipe.
    auto const before = std::chrono::steady_clock::now();
    Tick();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "a tick waited";
  }
  EXPECT_TRUE(Child().ExchangePending());
  EXPECT_TRUE(NothingSent()) << "no outcome yet";
  clock.now = clock.now + TimeInterval::FromSeconds(59);
  Tick();
  EXPECT_TRUE(Child().ExchangePending());
  // Exactly 60 seconds since the start ends the exchange; at 59 it was still pending.
  clock.now = clock.now + TimeInterval::FromSeconds(1);
  Tick();
  EXPECT_FALSE(Child().ExchangePending());
  AttemptReport const report = NextReport(true);
  EXPECT_TRUE(report.failed);
  EXPECT_NE(report.logLine.find("Error: 39, OSError: 0."), std::string::npos) << report.logLine;
  // The silent child is left running, and left alone at the next check.
  clock.now = clock.now + TimeInterval::FromSeconds(30);
  // The clock now stands at 90 seconds, so a check is due, but the child is still running and no
  // second one is started beside it.
  for (int tick = 0; tick < 5; ++tick) Tick();
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(::kill(started[0], 0), 0);
  EXPECT_TRUE(NothingSent());
}

TEST_F(ChildUISessionTest, AClockThatRunsBackwardsEndsTheExchange) {
  std::string const program = Program({});
  Start(ChildInfo(program, 0));
  Tick();
  ASSERT_TRUE(Child().ExchangePending());
  // The smallest step back is enough: a negative waiting time ends the exchange as failed instead
  // of lengthening it.
  clock.now = clock.now - TimeInterval(1);
  Tick();
  EXPECT_FALSE(Child().ExchangePending());
  EXPECT_TRUE(NextReport(false).failed);
}

TEST_F(ChildUISessionTest, AChildThatEndsWithoutAReadyFailsWithoutTheWait) {
  // The document is not a ready, so it does not settle the exchange; the end of the child's output
  // does, with the clock unmoved.
  std::string const program = Program({"frame=<UIToClient><Other/></UIToClient>", "exit=0"});
  Start(ChildInfo(program, 0));
  Attempt();
  if (HasFatalFailure()) return;
  AttemptReport const report = NextReport(true);
  EXPECT_TRUE(report.failed);
  EXPECT_NE(report.logLine.find("Error: 39,"), std::string::npos) << report.logLine;
}

TEST_F(ChildUISessionTest, TheChildGetsItsPipesAndTheStandardErrorOnly) {
  // A descriptor of the UI's that is not close-on-exec stays behind all the same.
  int const leaked = ::open("/dev/null", O_RDONLY);
  // A number below 3 would fall among the standard descriptors, and the child's list could not
  // tell the leaked one from them.
  ASSERT_GE(leaked, 3);
  std::string const program = Program({"fds", "ready=1,1,1,1"});
  Start(ChildInfo(program, 0));
  Attempt();
  ::close(leaked);
  if (HasFatalFailure()) return;
  std::vector<std::string> const records = Records(2);
  ASSERT_FALSE(records.empty());
  char target[512] = {};
  // readlink does not end the text with a zero, so the length it returns is what bounds the string
  // below.
  ssize_t const length = ::readlink("/proc/self/fd/2", target, sizeof target - 1);
  ASSERT_GT(length, 0);
  // Descriptors 0 and 1 are the pipes. Descriptor 2 must lead to the same target as the test's
  // own, which shows that the standard error is passed through.
  EXPECT_EQ(records[0], "fds:0 1 2|" + std::string(target, std::size_t(length)));
}


// The number of descriptors the process holds.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor is counted as well. It adds one to every count, so comparing two
  // results still holds.
  for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

struct PipeFailure {
  int spare;           // free descriptors left below the limit: 0, 1 or 2
  std::uint32_t code;  // the attempt's outcome
};

class PipeFailureTest : public ChildUISessionTest, public ::testing::WithParamInterface<PipeFailure> {};

TEST_P(PipeFailureTest, APipeThatCannotBeMadeIsReportedWithItsErrorAndLeavesNothingOpen) {
  // A child of a first session runs first: the sanitizers' checks of the calls made below then
  // need no descriptor of their own while the limit holds. The second session starts afresh.
  std::string const program = Program({"ready=1,1,1,1"});
  Start(ChildInfo(program, 0));
  Attempt();
  if (HasFatalFailure()) return;
  ASSERT_FALSE(NextReport(true).failed);
  // A new session has no earlier start behind it, so its first tick attempts one without moving
  // the clock.
  MakeChildSession();
  Start(ChildInfo(program, 0));
  std::size_t const before = OpenDescriptors();
  // The two lowest free descriptors: a limit just above none, one or both of them leaves that
  // many for the pipes.
  int const first = ::dup(0);
  int const second = ::dup(0);
  ASSERT_GE(first, 0);
  ASSERT_GT(second, first);
  ::close(first);
  ::close(second);
  // The limit is one above the highest number that may be opened. With 7 and 9 free, a limit of 7
  // leaves none, 9 leaves just 7, and 10 leaves both.
  int const limits[] = {first, second, second + 1};
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Only the soft limit is lowered, as the hard one must stay for the process to be allowed to
  // raise it again.
  rlimit lowered = saved;
  lowered.rlim_cur = rlim_t(limits[GetParam().spare]);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  Tick();
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_FALSE(Child().ExchangePending());
  // The one entry is the first session's child: the failure comes before any process is made.
  EXPECT_EQ(started.size(), 1u);
  EXPECT_EQ(OpenDescriptors(), before) << "what was made is closed again";
  AttemptReport const report = NextReport(true);
  EXPECT_TRUE(report.failed);
  EXPECT_EQ(report.logLine, "ZLNClientUI: Failed to start child UI application '" + program + "', Error: " +
                                std::to_string(GetParam().code) + ", OSError: " + std::to_string(EMFILE) + ".");
}

// A pipe takes two descriptors. With 0 or 1 free the first pipe fails, code 15; with 2 it is made
// and the second fails, code 16, which is also the row where a finished pipe has to be closed
// again.
INSTANTIATE_TEST_SUITE_P(Limits, PipeFailureTest,
                         ::testing::Values(PipeFailure{0, 15}, PipeFailure{1, 15}, PipeFailure{2, 16}));

}  // namespace
}  // namespace zln_test
