/*
 * Exercises the queues between the IO manager and the client's main side, first as queue objects
 * local to a test, then through the free functions that share process-wide queues and one IO
 * manager. A write passes a unique_ptr by reference: null afterwards means the queue took the
 * item, non-null means it was refused and still belongs to the writer. State behind the free
 * functions outlives a test, so the fixture drains queues and flags before and after each one and
 * takes its factory, clock and log environment out again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Files/FileLocation.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace {

std::unique_ptr<UIData> Command(std::uint32_t id, std::uint32_t a1, std::uint32_t a2, std::uint32_t a3 = 0,
                                std::string bytes = "") {
  return std::make_unique<UICommandData>(id, a1, a2, a3, std::move(bytes));
}

// An aggregate in the order of Command's parameters, so that a table row can be written as a plain
// brace list.
struct Offer {
  std::uint32_t id, a1, a2, a3;
  std::string bytes;
};

struct DedupRow {
  char const* name;
  std::vector<Offer> offers;
  // How many offers end up waiting; the other offers.size() - kept must come back refused.
  std::size_t kept;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(DedupRow const& row, std::ostream* out) { *out << row.name; }

class UIDataQueueDedup : public ::testing::TestWithParam<DedupRow> {};

// Counts both sides, so an item that was neither queued nor left with the writer would show up.
// ComparedWithEveryWaitingOne offers three, reads back two and sees one refused.
TEST_P(UIDataQueueDedup, KeepsOnlyWhatIsNotADuplicate) {
  UIDataQueue queue;
  std::size_t refused = 0;
  for (Offer const& offer : GetParam().offers) {
    std::unique_ptr<UIData> item = Command(offer.id, offer.a1, offer.a2, offer.a3, offer.bytes);
    queue.WriteMessage(item);
    if (item) ++refused;  // a refused item stays with the writer
  }
  UIDataList items;
  queue.ReadMessages(items);
  EXPECT_EQ(items.size(), GetParam().kept);
  EXPECT_EQ(refused, GetParam().offers.size() - GetParam().kept);
}

// Which fields make a duplicate depends on the id. Ids 4, 13 and 14 match whatever the arguments
// are; 9 and 16 compare the second argument; 30 and 31 compare the bytes and ignore the first
// argument; 7 compares the first two and ignores the third and the bytes. Different ids do not
// match, so {14}, {14}, {4} keeps two. The search covers the whole queue: the third offer of
// ComparedWithEveryWaitingOne equals the first, not its neighbour.
INSTANTIATE_TEST_SUITE_P(
    Commands, UIDataQueueDedup,
    ::testing::Values(
        DedupRow{"GatherActionTwice", {{2, 5, 0, 0, ""}, {2, 5, 0, 0, ""}}, 1},
        DedupRow{"GatherActionMVOtherArguments", {{13, 1, 2, 3, "a"}, {13, 9, 8, 7, "b"}}, 1},
        DedupRow{"GatherHashOtherSecond", {{9, 1, 2, 0, ""}, {9, 1, 3, 0, ""}}, 2},
        DedupRow{"GatherHashEqualSecond", {{9, 1, 2, 0, ""}, {9, 7, 2, 0, ""}}, 1},
        DedupRow{"GatherHashMVEqualSecond", {{16, 1, 2, 0, ""}, {16, 7, 2, 0, ""}}, 1},
        DedupRow{"PayloadOtherBytesSameLength", {{30, 0, 3, 0, "abc"}, {30, 0, 3, 0, "abd"}}, 2},
        DedupRow{"PayloadBothEmpty", {{30, 1, 0, 0, ""}, {30, 2, 0, 0, ""}}, 1},
        DedupRow{"PayloadEqual31", {{31, 1, 3, 0, "abc"}, {31, 2, 3, 0, "abc"}}, 1},
        DedupRow{"OtherIdThirdArgumentIgnored", {{7, 1, 2, 3, "x"}, {7, 1, 2, 9, "y"}}, 1},
        DedupRow{"OtherIdOtherSecond", {{7, 1, 2, 0, ""}, {7, 1, 3, 0, ""}}, 2},
        DedupRow{"OtherIdOtherFirst", {{7, 1, 2, 0, ""}, {7, 4, 2, 0, ""}}, 2},
        DedupRow{"DifferentIds", {{2, 0, 0, 0, ""}, {13, 0, 0, 0, ""}}, 2},
        DedupRow{"ComparedWithEveryWaitingOne", {{9, 0, 1, 0, ""}, {9, 0, 2, 0, ""}, {9, 0, 1, 0, ""}}, 2},
        DedupRow{"ForceRefreshOtherArguments", {{4, 1, 2, 0, ""}, {4, 9, 8, 0, ""}}, 1},
        DedupRow{"ForceRefreshMVOtherArguments", {{14, 1, 2, 0, ""}, {14, 9, 8, 0, ""}, {4, 9, 8, 0, ""}}, 2}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(UIDataQueueTest, CommandsThatAllDifferWaitInABoundedNumberAndOtherItemsStillPass) {
  UIDataQueue queue;
  std::size_t refused = 0;
  for (std::uint32_t i = 0; i < UIDataFiFoQueue::kMaxWaitingCommands + 100; ++i) {
    // Id 9 is compared by its second argument, and i differs each time, so no refusal here comes
    // from the duplicate rule; the last 100 are refused for the limit alone.
    std::unique_ptr<UIData> item = Command(9, i, i);
    queue.WriteMessage(item);
    if (item) ++refused;
  }
  EXPECT_EQ(refused, 100u);
  std::unique_ptr<UIData> log = std::make_unique<UILogData>("still written", false);
  // The limit counts commands, so a log line still gets in while they fill it, which gives the + 1
  // below.
  queue.WriteMessage(log);
  EXPECT_EQ(log, nullptr);
  UIDataList items;
  queue.ReadMessages(items);
  EXPECT_EQ(items.size(), UIDataFiFoQueue::kMaxWaitingCommands + 1);
  // Read, the room is there again.
  std::unique_ptr<UIData> next = Command(9, 1, 1);
  // The loop already queued this same command at i = 1; it is accepted now because duplicates are
  // sought only among waiting items.
  queue.WriteMessage(next);
  EXPECT_EQ(next, nullptr);
}

// Three identical log lines all stay, since the duplicate rule concerns commands. Type 22 is the
// log line and 21 the command, which was written last and so is read last.
TEST(UIDataQueueTest, OtherKindsAreAlwaysKeptAndReadInOrder) {
  UIDataQueue queue;
  EXPECT_FALSE(queue.IsPendingMessage());
  EXPECT_FALSE(queue.PeekPendingMessage());
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<UIData> line = std::make_unique<UILogData>(TimeOfDay{1, 2, 3}, "same", false);
    queue.WriteMessage(line);
    EXPECT_EQ(line, nullptr);
  }
  std::unique_ptr<UIData> command = Command(2, 0, 0);
  queue.WriteMessage(command);
  EXPECT_TRUE(queue.IsPendingMessage());
  EXPECT_TRUE(queue.PeekPendingMessage());
  std::unique_ptr<UIData> first;
  ASSERT_TRUE(queue.ReadMessage(first));
  EXPECT_EQ(first->Type(), 22u);
  // ReadMessage took one of the four items, so three remain for ReadMessages.
  UIDataList rest;
  queue.ReadMessages(rest);
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest.back()->Type(), 21u);
  EXPECT_FALSE(queue.PeekPendingMessage());
  EXPECT_FALSE(queue.ReadMessage(first));
  EXPECT_EQ(first->Type(), 22u);  // an empty read leaves the caller's item alone
}

TEST(UIDataQueueTest, TheWakeFlagDrivesTheDeepSleepEvent) {
  UIDataQueue queue;
  queue.SetWakeFromDeepSleepCommand(true);
  EXPECT_TRUE(queue.HasWakeFromDeepSleepCommand());
  // A zero interval turns the wait into a poll that reports the event's present state without
  // blocking.
  EXPECT_TRUE(MacintoshPlatform::WaitForSingleEvent(queue.GetDeepSleepEvent(), TimeInterval(0)));
  queue.SetWakeFromDeepSleepCommand(false);
  EXPECT_FALSE(queue.HasWakeFromDeepSleepCommand());
  EXPECT_FALSE(MacintoshPlatform::WaitForSingleEvent(queue.GetDeepSleepEvent(), TimeInterval(0)));
  queue.SetChildUIActiveOneShot();
  // Reading the one-shot clears it, so the second read is false.
  EXPECT_TRUE(queue.GetChildUIActiveOneShot());
  EXPECT_FALSE(queue.GetChildUIActiveOneShot());
}

// The queue stays usable after the throw: the append and take that follow work as usual.
TEST(FiFoQueueTest, TakingFromAnEmptyQueueThrows) {
  FiFoQueue<int> queue;
  EXPECT_THROW(queue.TakeFirst(), FiFoQueueIsEmpty);
  queue.Append(4);
  EXPECT_EQ(queue.TakeFirst(), 4);
}

class MainInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    m_root = std::filesystem::temp_directory_path() / ("uimain-" + std::to_string(getpid()));
    std::filesystem::create_directories(m_root / "Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root / "Logs");
    Log::SetEnvironment(m_log.get());
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref((m_root / "emsg.log").string())));
    Drain();
  }
  void TearDown() override {
    Drain();
    // The manager is ended before the factory and clock it may have been started with are taken
    // away.
    TerminateUI();
    SetIOManagerFactory(nullptr);
    SetUIMainClock(nullptr);
    EMsg::Configure(0, 0, FileLocation());
    // Log was given a bare pointer to m_log, so it has to be cleared before the fixture destroys
    // that object.
    Log::SetEnvironment(nullptr);
    std::filesystem::remove_all(m_root);
  }
  // Reading the queues does not reset the wake and restart flags, so these are cleared separately.
  static void Drain() {
    UIDataList items;
    GetIOManToCtrlManQueue().ReadMessages(items);
    ReadFromIOMan(items);
    GetIOManToFastQManQueue().ReadMessages(items);
    ClearWakeFromDeepSleepCommand();
    ClearRestartCommand();
  }
  // Reads the whole file afresh on each call; a file that cannot be opened gives an empty string.
  std::string DebugLog() const {
    std::ifstream in(m_root / "emsg.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path m_root;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

TEST_F(MainInterfaceTest, ReadCommandWritesTheLogLinesBeforeTheCommand) {
  ControlCommand command;
  // A marker value: a failed read must leave the caller's command as it was.
  command.text = "untouched";
  EXPECT_FALSE(ReadCommand(command));
  EXPECT_EQ(command.text, "untouched");

  // The last argument picks the destination: false for the client log, true for the debug log.
  std::unique_ptr<UIData> client = std::make_unique<UILogData>(TimeOfDay{9, 5, 7}, "to the client log", false);
  std::unique_ptr<UIData> debug = std::make_unique<UILogData>(TimeOfDay{23, 0, 1}, "to the debug log", true);
  std::unique_ptr<UIData> item = Command(8, 1, 2, 3, "bytes");
  GetIOManToCtrlManQueue().WriteMessage(client);
  GetIOManToCtrlManQueue().WriteMessage(debug);
  GetIOManToCtrlManQueue().WriteMessage(item);
  EXPECT_TRUE(PeekPendingCtrlCommand());
  // One call works through all three items, writing the two log lines on its way to the command.
  ASSERT_TRUE(ReadCommand(command));
  EXPECT_EQ(command.id, ClientCommandID::DownloadAvailable);
  EXPECT_EQ(command.argument, 1u);
  EXPECT_EQ(command.argument2, 2u);
  EXPECT_EQ(command.sequence, 3u);
  EXPECT_EQ(command.text, "bytes");
  std::vector<std::string> lines;
  // Only entries with the thread time marker count, so other log output cannot disturb the check.
  // Exactly one may remain, which shows that the debug line did not reach the client log as well.
  for (std::string const& line : m_log->debug)
    if (line.find("[ThreadTime:") != std::string::npos) lines.push_back(line);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[ThreadTime:09:05:07] to the client log"), std::string::npos) << lines[0];
  EXPECT_NE(DebugLog().find("[ThreadTime:23:00:01] to the debug log"), std::string::npos) << DebugLog();
  EXPECT_FALSE(ReadCommand(command));
}

TEST_F(MainInterfaceTest, ItemsForTheIOManagerAndBackKeepTheirOrder) {
  // Written before a manager exists; the item waits in the queue until the manager's side reads it
  // further down. The peek on the next line looks at the opposite direction and so stays false.
  WriteToIOMan(std::make_unique<UIEndQuietModeData>());
  EXPECT_FALSE(PeekPendingUIMainCommand());
  std::unique_ptr<UIData> answer = std::make_unique<UIStartNormalPowerSaveModeData>();
  // The IO manager's side of the queues is reached through the factory's arguments.
  static UIDataQueue* toIOMan = nullptr;
  // Static storage lets the factory lambda use both pointers without a capture.
  static UIDataQueue* toMain = nullptr;
  // One local and no remote login make ExistsUILocalLogin true and ExistsUIRemoteLogin false.
  // ThreadFinished answers true, so TerminateUI has no thread to wait for.
  struct Manager : IOManagerPort {
    std::uint32_t LocalLoginCount() override { return 1; }
    std::uint32_t RemoteLoginCount() override { return 0; }
    bool AnyMainDialogVisible() override { return true; }
    void SetUseLocale(bool value) override { useLocale = value; }
    bool GetUseLocale() override { return useLocale; }
    bool ThreadFinished() override { return true; }
    bool useLocale = false;
  };
  // With no manager these queries answer false instead of reaching through a null pointer.
  EXPECT_FALSE(ExistsUILocalLogin());
  EXPECT_FALSE(ExistsMDVisible());
  EXPECT_FALSE(GetUIUseLocale());
  EXPECT_EQ(GetIOManPtr(), nullptr);
  SetIOManagerFactory([](IOManQueues const& queues, UIMainArguments const& arguments) -> std::unique_ptr<IOManagerPort> {
    // The members are references, so these addresses are those of the real queues and can be used
    // after the factory has returned.
    toIOMan = &queues.uiMainToIOMan;
    toMain = &queues.ioManToUIMain;
    EXPECT_EQ(arguments.uiArgument, "-x");
    EXPECT_EQ(arguments.initialSettings.trayMode, 3u);
    return std::make_unique<Manager>();
  });
  UIMainArguments arguments;
  arguments.uiArgument = "-x";
  arguments.initialSettings.trayMode = 3;
  UIMainInitialize(arguments);
  IOManagerPort* const first = GetIOManPtr();
  ASSERT_NE(first, nullptr);
  // A second initialisation keeps the running manager, hence the same pointer.
  UIMainInitialize(arguments);
  EXPECT_EQ(GetIOManPtr(), first);
  EXPECT_TRUE(ExistsUILocalLogin());
  EXPECT_FALSE(ExistsUIRemoteLogin());
  EXPECT_TRUE(ExistsMDVisible());
  SetUIUseLocale(true);
  EXPECT_TRUE(GetUIUseLocale());

  UIDataList forIOMan;
  toIOMan->ReadMessages(forIOMan);
  ASSERT_EQ(forIOMan.size(), 1u);
  EXPECT_EQ(forIOMan.front()->Type(), 18u);
  toMain->WriteMessage(answer);
  EXPECT_TRUE(PeekPendingUIMainCommand());
  UIDataList back;
  ReadFromIOMan(back);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.front()->Type(), 34u);
  TerminateUI();
  EXPECT_EQ(GetIOManPtr(), nullptr);
  EXPECT_FALSE(ExistsUILocalLogin());
}

TEST_F(MainInterfaceTest, ChildUIStaysActiveForSixtySeconds) {
  static std::int64_t now = 0;
  // The replaced clock counts microseconds, so the steps below are 59 s and then 2 s more: 61 s in
  // all, past the limit of 60.
  SetUIMainClock([] { return Instant(now); });
  now = 1'000'000'000'000;
  EXPECT_FALSE(HasChildUIActive());
  GetIOManToCtrlManQueue().SetChildUIActiveOneShot();
  // This call takes the one-shot from the queue and starts the sixty seconds; later calls depend
  // on the deadline alone.
  EXPECT_TRUE(HasChildUIActive());
  now += 59'000'000;
  EXPECT_TRUE(HasChildUIActive());
  now += 2'000'000;
  EXPECT_FALSE(HasChildUIActive());
  // A clock set back by an hour does not stretch the deadline.
  GetIOManToCtrlManQueue().SetChildUIActiveOneShot();
  EXPECT_TRUE(HasChildUIActive());
  // One hour back leaves the old deadline 61 minutes ahead. Comparing only "now before deadline"
  // would keep the child UI active all that time.
  now -= 3600'000'000;
  EXPECT_FALSE(HasChildUIActive());
}

TEST_F(MainInterfaceTest, RestartAndWakeFlagsAreTheControlQueues) {
  GetIOManToCtrlManQueue().SetRestartCommand(true);
  GetIOManToCtrlManQueue().SetWakeFromDeepSleepCommand(true);
  // The port and the free functions work on the same flags: both are set on the queue, then each
  // is cleared by one route and checked through the free functions.
  UIMainQueuePort port;
  EXPECT_TRUE(HasRestartCommand());
  EXPECT_TRUE(port.HasWakeFromDeepSleepCommand());
  ClearRestartCommand();
  port.ClearWakeFromDeepSleepCommand();
  EXPECT_FALSE(HasRestartCommand());
  EXPECT_FALSE(HasWakeFromDeepSleepCommand());
  std::unique_ptr<UIData> query = Command(23, 1, 0);
  GetIOManToFastQManQueue().WriteMessage(query);
  EXPECT_TRUE(port.PeekPendingFastQMessage());
}

TEST_F(MainInterfaceTest, TerminateGivesUpOnAThreadThatNeverEnds) {
  struct Stuck : IOManagerPort {
    std::uint32_t LocalLoginCount() override { return 0; }
    std::uint32_t RemoteLoginCount() override { return 0; }
    bool AnyMainDialogVisible() override { return false; }
    void SetUseLocale(bool) override {}
    bool GetUseLocale() override { return false; }
    // Never reporting an end forces TerminateUI to run into its own time limit.
    bool ThreadFinished() override { return false; }
  };
  SetIOManagerFactory([](IOManQueues const&, UIMainArguments const&) -> std::unique_ptr<IOManagerPort> {
    return std::make_unique<Stuck>();
  });
  UIMainInitialize(UIMainArguments{});
  ASSERT_NE(GetIOManPtr(), nullptr);
  auto const start = std::chrono::steady_clock::now();
  TerminateUI();
  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(GetIOManPtr(), nullptr);
  // The lower bound shows that it really waited, the upper one that it gave up. The wait is in
  // real time, so this test takes over five seconds.
  EXPECT_GT(seconds, 5.5);
  EXPECT_LT(seconds, 9.0);
}

}  // namespace
