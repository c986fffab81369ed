/*
 * Drives a live ClientAPIThread through a Unix socket and checks it from both ends: RawClient
 * sends frames and reads answers, while the test calls the thread directly in the manager's place.
 * An Open waits in the thread until GetNewRequest takes it; what is then reported through
 * SetProgressPercent, SetError or SetCompleteResponse comes back in the answer to a later
 * Progress. Reports made before the Open is taken are dropped, so the order of these calls
 * matters. Other tests cover who may connect and stay: a single holder of the run, connection
 * limits, stalled peers, frame size and the socket's folder. Connections of other users come from
 * forked children, which takes root.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "Client/Daemon/Compliance/Agent/ClientAPIThread.h"
#include "Core/Logging/LogPort.h"
#include "tests/Client/Daemon/Compliance/ComplianceTestSupport.h"

namespace {

using compliance_test::ComplianceRoot;
using compliance_test::RawClient;
using compliance_test::RunningThread;

// The answer to a Progress request on the connection.
ClientComplianceResponse AskProgress(RawClient& client) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function with a
  // result. A missing answer therefore becomes a response of type Close, which is not a Progress
  // answer.
  EXPECT_TRUE(client.Send(CreateComplianceRequestProgress()));
  std::optional<ClientComplianceResponse> answer = client.Receive();
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(ClientComplianceResponse(kClientComplianceTypeClose));
}

// Waiting for the answer is what lets callers look at the thread's state straight afterwards. A
// failed ASSERT here leaves only this helper; the calling test goes on.
void Open(RawClient& client, std::string const& doc = "doc.xml", std::uint32_t flags = 0) {
  ASSERT_TRUE(client.Send(CreateComplianceRequestOpen("http://site", doc, flags)));
  std::optional<ClientComplianceResponse> const answer = client.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->type, kClientComplianceTypeOpen);
}

// An Open the manager has taken.
void OpenAndTake(ClientAPIThread& thread, RawClient& client) {
  Open(client);
  ClientComplianceRequest taken;
  ASSERT_TRUE(thread.GetNewRequest(taken));
  ASSERT_EQ(taken.type, kClientComplianceTypeOpen);
}

TEST(ClientAPIThreadTest, AProgressBeforeTheManagerTookTheOpenIsRunningAtZero) {
  ComplianceRoot root;
  RunningThread thread(root);
  RawClient client(root.Socket());
  Open(client, "doc.xml", 3);
  ClientComplianceResponse const progress = AskProgress(client);
  EXPECT_EQ(progress.type, kClientComplianceTypeProgress);
  // State 3 means running. That it equals the flags sent above is chance: the flags are checked
  // separately on the taken request.
  EXPECT_EQ(progress.progressState, 3u);
  EXPECT_EQ(progress.progressPercent, 0u);
  EXPECT_TRUE(thread->HasNewRequest());
  ClientComplianceRequest taken;
  ASSERT_TRUE(thread->GetNewRequest(taken));
  EXPECT_EQ(taken.type, kClientComplianceTypeOpen);
  EXPECT_EQ(taken.url, "http://site");
  EXPECT_EQ(taken.doc, "doc.xml");
  EXPECT_EQ(taken.flags, 3u);
  // A request is handed out once; a second take finds nothing until another arrives.
  EXPECT_FALSE(thread->GetNewRequest(taken));
  thread->SetProgressPercent(40);
  EXPECT_EQ(AskProgress(client).progressPercent, 40u);
}

TEST(ClientAPIThreadTest, AnErrorIsAnsweredUntilANewOpenOrClose) {
  ComplianceRoot root;
  RunningThread thread(root);
  RawClient client(root.Socket());
  OpenAndTake(*thread, client);
  thread->SetError(-13);
  // Asking twice shows that reading an error does not clear it, unlike a complete response, which
  // is gone after one delivery.
  for (int i = 0; i < 2; ++i) {
    ClientComplianceResponse const progress = AskProgress(client);
    EXPECT_EQ(progress.progressState, 2u);
    EXPECT_EQ(progress.progressError, -13);
  }
  Open(client);
  ClientComplianceResponse const fresh = AskProgress(client);
  EXPECT_EQ(fresh.progressState, 3u);
  EXPECT_EQ(fresh.progressError, 0);
  // Reports about the earlier request are refused while the new one waits.
  thread->SetError(-14);
  // The second Open has not been taken yet, so 77 still belongs to the first run and must not show
  // up as progress of the second.
  thread->SetProgressPercent(77);
  EXPECT_EQ(AskProgress(client).progressPercent, 0u);
}

TEST(ClientAPIThreadTest, ACompleteResponseIsDeliveredOnceEvenAcrossAnOpen) {
  ComplianceRoot root;
  RunningThread thread(root);
  RawClient client(root.Socket());
  OpenAndTake(*thread, client);
  // A percentage other than zero, so that the 0 expected at the end proves the new Open reset it.
  thread->SetProgressPercent(60);
  ClientComplianceResponse complete(kClientComplianceTypeProgress);
  complete.progressState = 1;
  complete.Add("d", "v", "string", "3", "", "");
  thread->SetCompleteResponse(complete);
  // Never fetched: a new Open does not take it away.
  Open(client);
  // The new run is already waiting, yet the first Progress gets the old result with state 1. Only
  // the next one describes the new run: state 3, 0 percent, no items.
  ClientComplianceResponse const delivered = AskProgress(client);
  EXPECT_EQ(delivered.progressState, 1u);
  EXPECT_EQ(delivered.items, complete.items);
  ClientComplianceResponse const after = AskProgress(client);
  EXPECT_EQ(after.progressState, 3u);
  EXPECT_EQ(after.progressPercent, 0u);
  EXPECT_TRUE(after.items.empty());
}

TEST(ClientAPIThreadTest, ACompleteResponseIsRefusedWhileANewRequestWaits) {
  ComplianceRoot root;
  RunningThread thread(root);
  RawClient client(root.Socket());
  Open(client);
  ClientComplianceResponse complete(kClientComplianceTypeProgress);
  complete.progressState = 1;
  // The Open was not taken, so this result cannot belong to it. Had it been kept, the next
  // Progress would show state 1 instead of 3.
  thread->SetCompleteResponse(complete);
  EXPECT_EQ(AskProgress(client).progressState, 3u);
}

TEST(ClientAPIThreadTest, WhilePausedNothingIsTakenAndSoonAfterResume) {
  ComplianceRoot root;
  RunningThread thread(root);
  thread->Pause();
  // Twice the 200 ms polling interval of RunningThread, so the thread has time to notice the pause
  // before a client appears. The connect below still succeeds, since the kernel queues connections
  // on a listening socket before they are accepted.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  RawClient client(root.Socket());
  ASSERT_TRUE(client.Send(CreateComplianceRequestOpen("u", "d", 0)));
  EXPECT_FALSE(client.Receive(std::chrono::milliseconds(1500)).has_value());
  EXPECT_FALSE(thread->HasNewRequest());
  thread->Resume();
  auto const resumed = std::chrono::steady_clock::now();
  // The wait is longer than the 2000 ms bound checked below, so an answer that is merely late
  // fails on its delay and not as a missing answer.
  std::optional<ClientComplianceResponse> const answer = client.Receive(std::chrono::milliseconds(3000));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->type, kClientComplianceTypeOpen);
  EXPECT_LT(std::chrono::steady_clock::now() - resumed, std::chrono::milliseconds(2000));
  EXPECT_TRUE(thread->HasNewRequest());
}

TEST(ClientAPIThreadTest, OneConnectionHoldsTheRun) {
  ComplianceRoot root;
  RunningThread thread(root);
  RawClient holder(root.Socket());
  Open(holder);
  RawClient other(root.Socket());
  ASSERT_TRUE(other.Send(CreateComplianceRequestProgress()));
  std::optional<ClientComplianceResponse> refused = other.Receive();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->progressError, -6);
  // Ended makes a single receive and reports false if that yields a frame, so the refusal has to
  // be read first.
  EXPECT_TRUE(other.Ended());
  RawClient third(root.Socket());
  ASSERT_TRUE(third.Send(CreateComplianceRequestOpen("u", "d", 0)));
  refused = third.Receive();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->type, kClientComplianceTypeProgress);
  EXPECT_EQ(refused->progressState, 2u);
  EXPECT_EQ(refused->progressError, -6);
  // The holder's Close frees the run for a new connection.
  ASSERT_TRUE(holder.Send(CreateComplianceRequestClose()));
  // Reading the Close answer first ensures the run is free before the fourth connection asks for
  // it.
  std::optional<ClientComplianceResponse> const closed = holder.Receive();
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->type, kClientComplianceTypeClose);
  RawClient fourth(root.Socket());
  Open(fourth);
}

TEST(ClientAPIThreadTest, AHolderThatGoesAwayEndsTheRunAsAClose) {
  ComplianceRoot root;
  RunningThread thread(root);
  {
    RawClient holder(root.Socket());
    Open(holder);
    ClientComplianceRequest taken;
    // Emptying the slot here matters: the request found after the scope can then only come from
    // the lost connection. The client's destructor closes the socket without sending a Close.
    ASSERT_TRUE(thread->GetNewRequest(taken));
  }
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!thread->HasNewRequest() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ClientComplianceRequest closed;
  ASSERT_TRUE(thread->GetNewRequest(closed));
  EXPECT_EQ(closed.type, kClientComplianceTypeClose);
  RawClient next(root.Socket());
  Open(next);
}

TEST(ClientAPIThreadTest, AnUnfinishedFrameIsDroppedWithoutHoldingUpOthers) {
  ComplianceRoot root;
  RunningThread thread(root);
  thread->SetStallLimit(std::chrono::milliseconds(300));
  RawClient slow(root.Socket());
  // Three of the four bytes of a frame's length, so the frame can never be complete. The explicit
  // size keeps the leading zero bytes, at which a plain C string would end.
  ASSERT_TRUE(slow.SendBytes(std::string("\x00\x00\x01", 3)));
  RawClient quick(root.Socket());
  Open(quick);
  EXPECT_EQ(AskProgress(quick).progressState, 3u);
  EXPECT_TRUE(slow.Ended(std::chrono::milliseconds(3000)));
  EXPECT_FALSE(slow.Receive(std::chrono::milliseconds(10)).has_value());
}

TEST(ClientAPIThreadTest, OnlyTheHolderMayStaySilent) {
  ComplianceRoot root;
  RunningThread thread(root);
  thread->SetStallLimit(std::chrono::milliseconds(300));
  RawClient idle(root.Socket());
  RawClient holder(root.Socket());
  Open(holder);
  EXPECT_TRUE(idle.Ended(std::chrono::milliseconds(3000)));
  // Silent for 500 ms against a stall limit of 300 ms, the holder would be dropped if the limit
  // applied to it too.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(AskProgress(holder).progressState, 3u);
}

// Connections another user holds from a child process until the test lets them go: the child
// connects `count` times, says how many are still open after a moment, and waits.
class OtherUsersConnections {
 public:
  OtherUsersConnections(std::string const& socket, uid_t user, int count) {
    // The child sends its count through ready. Nothing is ever written to release: closing the
    // parent's end makes the child's read return 0, and the child exits.
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    m_child = ::fork();
    if (m_child == 0) {
      ::alarm(30);
      // Nothing of the parent's stays open here: its connections and the other children's pipes
      // must end when the parent ends them.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != ready[1] && fd != release[0]) ::close(fd);
      // The group goes first, because after setuid has given up root the process may no longer
      // change its group.
      if (::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
      std::vector<std::unique_ptr<RawClient>> held;
      for (int i = 0; i < count; ++i) held.push_back(std::make_unique<RawClient>(socket));
      // The ones the agent keeps are those it does not end.
      char open = 0;
      // A connection that stays open costs the full 300 ms here, so four kept ones delay the
      // parent by about 1.2 seconds.
      for (auto& client : held) open += client->Ended(std::chrono::milliseconds(300)) ? 0 : 1;
      if (::write(ready[1], &open, 1) != 1) ::_exit(3);
      char ignored;
      while (::read(release[0], &ignored, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char open = -1;
    // Blocks until the child reports or dies. The parent's own write end was closed above;
    // otherwise a child that died early would never give an end of file here.
    if (::read(ready[0], &open, 1) == 1) m_open = open;
    ::close(ready[0]);
  }
  ~OtherUsersConnections() {
    // Must come before waitpid, since the child leaves its read loop only when this end closes.
    if (m_release >= 0) ::close(m_release);
    if (m_child > 0) {
      int status = 0;
      ::waitpid(m_child, &status, 0);
    }
  }
  // How many of its connections the agent kept; -1 when the child did not say.
  int Open() const { return m_open; }

 private:
  pid_t m_child = -1;
  int m_release = -1;
  int m_open = -1;
};

TEST(ClientAPIThreadTest, ConnectionsPastTheLimitAreClosedAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "sixteen connections need four users, which only root can be";
  ComplianceRoot root;
  RunningThread thread(root);
  // Held by pointer because a vector of plain values would copy elements as it grows, and
  // destroying the old ones would release their children.
  std::vector<std::unique_ptr<OtherUsersConnections>> others;
  for (uid_t user : {65534u, 65533u, 65532u}) {
    others.push_back(std::make_unique<OtherUsersConnections>(root.Socket(), user, 4));
    EXPECT_EQ(others.back()->Open(), 4) << user;
  }
  std::vector<std::unique_ptr<RawClient>> kept;
  // Three other users with four each make 12, and these four bring the total to 16 without passing
  // the limit for a single user.
  for (int i = 0; i < 4; ++i) kept.push_back(std::make_unique<RawClient>(root.Socket()));
  // Sixteen are held: a fifth user's first connection is closed at once.
  OtherUsersConnections const fifth(root.Socket(), 65531, 1);
  EXPECT_EQ(fifth.Open(), 0);
  Open(*kept.back());
}

TEST(ClientAPIThreadTest, OneUserCannotKeepTheOthersOut) {
  ComplianceRoot root;
  RunningThread thread(root);
  std::vector<std::unique_ptr<RawClient>> mine;
  for (int i = 0; i < 4; ++i) mine.push_back(std::make_unique<RawClient>(root.Socket()));
  // The user's fifth is closed at once; its first four stay.
  RawClient fifth(root.Socket());
  EXPECT_TRUE(fifth.Ended(std::chrono::milliseconds(3000)));
  Open(*mine.front());
  if (::geteuid() != 0) return;
  // Another user holding as many as it may still leaves room for this one.
  OtherUsersConnections const other(root.Socket(), 65534, 8);
  // Eight were tried and four kept, the same limit this user met above.
  EXPECT_EQ(other.Open(), 4);
  // Frees one of this user's four places. The front connection, which holds the run, stays, so
  // below only the arrival of an answer is checked, not what it says.
  mine.pop_back();
  RawClient again(root.Socket());
  EXPECT_FALSE(again.Ended(std::chrono::milliseconds(300)));
  ASSERT_TRUE(again.Send(CreateComplianceRequestProgress()));
  EXPECT_TRUE(again.Receive().has_value());
}

TEST(ClientAPIThreadTest, ARequestFramePastSixtyFourKibibytesEndsTheConnection) {
  ComplianceRoot root;
  RunningThread thread(root);
  RawClient client(root.Socket());
  // Only a length, read high byte first as 65537, one more than 65536. No body follows, so the
  // connection has to end on the announced size alone.
  ASSERT_TRUE(client.SendBytes(std::string("\x00\x01\x00\x01", 4)));
  EXPECT_TRUE(client.Ended(std::chrono::milliseconds(3000)));
  EXPECT_FALSE(thread->HasNewRequest());
  // A frame of exactly the limit is read (and refused as no request).
  RawClient exact(root.Socket());
  // Spaces are no valid request, so the error -10 shows that the whole frame was accepted and its
  // content examined.
  ASSERT_TRUE(exact.SendBytes(ClientComplianceFrame(std::string(kMaximumComplianceRequestBytes, ' '))));
  std::optional<ClientComplianceResponse> const answer = exact.Receive();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->progressError, -10);
}

TEST(ClientAPIThreadTest, TheSocketIsMadeAnewAndNeverThroughALink) {
  ComplianceRoot root;
  std::string const target = root.Root() + "/elsewhere";
  compliance_test::WriteFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), root.Socket().c_str()), 0);
  {
    RunningThread thread(root);
    ASSERT_TRUE(thread->Listening());
    struct stat info {};
    // lstat does not follow links, so a link left in place would be seen as a link and not as what
    // it points to.
    ASSERT_EQ(::lstat(root.Socket().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0666u);
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  }
  // A stale socket from an earlier run is replaced.
  RunningThread again(root);
  EXPECT_TRUE(again->Listening());
  RawClient client(root.Socket());
  Open(client);
}

TEST(ClientAPIThreadTest, AFolderOthersCanWriteOrALinkedFolderIsRefused) {
  ComplianceRoot root;
  ::chmod(root.Folder().c_str(), 0777);
  {
    RunningThread thread(root);
    EXPECT_FALSE(thread->Listening());
    // RunningThread returns from its constructor once the thread listens or has finished, so a
    // refusal is visible here without another wait.
    EXPECT_TRUE(thread.Ref().GetFinished());
    EXPECT_TRUE(thread->GetUnhandledException());
  }
  ::chmod(root.Folder().c_str(), 0755);
  std::string const real = root.Root() + "/real";
  std::filesystem::rename(root.Folder(), real);
  // The real folder keeps its owner and its 0755 mode, which leaves the link as the only ground
  // for refusal.
  ASSERT_EQ(::symlink(real.c_str(), root.Folder().c_str()), 0);
  RunningThread linked(root);
  EXPECT_FALSE(linked->Listening());
  EXPECT_FALSE(std::filesystem::exists(real + "/" + kClientComplianceSocketName));
}

// Writable by the folder's group is writable by others too; a folder of another user is refused
// however closed it is (the test runs as root, so it can hand the folder to another account).
TEST(ClientAPIThreadTest, AGroupWritableFolderOrAnotherUsersFolderIsRefused) {
  ComplianceRoot root;
  ::chmod(root.Folder().c_str(), 0775);
  {
    RunningThread thread(root);
    EXPECT_FALSE(thread->Listening());
    EXPECT_TRUE(thread.Ref().GetFinished());
  }
  EXPECT_FALSE(std::filesystem::exists(root.Socket()));
  ::chmod(root.Folder().c_str(), 0755);
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give the folder to another user";
  // A group of -1 leaves the group as it is, so only the owner changes.
  ASSERT_EQ(::chown(root.Folder().c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)), 0);
  {
    RunningThread thread(root);
    EXPECT_FALSE(thread->Listening());
    EXPECT_TRUE(thread.Ref().GetFinished());
  }
  EXPECT_FALSE(std::filesystem::exists(root.Socket()));
  // The same folder given back is taken.
  ASSERT_EQ(::chown(root.Folder().c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
  RunningThread mine(root);
  EXPECT_TRUE(mine->Listening());
}

// The debug log's messages, written from the API thread.
class DebugLogDouble : public LogPort {
 public:
  DebugLogDouble() { m_previous = InstallLogPort(this); }
  ~DebugLogDouble() override { InstallLogPort(m_previous); }
  bool HasWriter(std::string_view name) const override { return name == "debug"; }
  void Write(std::string_view, std::string_view message) override {
    // Write runs on the API thread while the test reads, so both sides lock, and Messages returns
    // a copy.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_messages.emplace_back(message);
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_messages;
  }

 private:
  LogPort* m_previous = nullptr;
  std::mutex m_mutex;
  std::vector<std::string> m_messages;
};

TEST(ClientAPIThreadTest, EveryOpenIsLoggedWithThePeersUser) {
  // Declared first so that it is destroyed last: the thread has been stopped by the time the
  // previous log port is put back.
  DebugLogDouble log;
  ComplianceRoot root;
  RunningThread thread(root);
  RawClient client(root.Socket());
  Open(client);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(client.Send(CreateComplianceRequestProgress()));
    ASSERT_TRUE(client.Receive().has_value());
  }
  // The holder's second Open is logged too; its Progress requests are not.
  Open(client);
  std::string const expected = "ClientAPIThread: Compliance Open from user id " + std::to_string(::geteuid()) +
                               ", process " + std::to_string(::getpid());
  // The client lives in this process, so the peer's ids are the test's own. The double stores
  // messages whatever writer they name, so the exact comparison also fails on an extra one.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{expected, expected}));
}

TEST(ClientAPIThreadTest, TheConnectionsEndWithTheThread) {
  ComplianceRoot root;
  // Optional lets the test destroy the thread while both clients are still alive. It is built in
  // place because RunningThread cannot be copied.
  std::optional<RunningThread> thread(std::in_place, root);
  RawClient holder(root.Socket());
  Open(holder);
  RawClient other(root.Socket());
  thread.reset();
  EXPECT_TRUE(holder.Ended(std::chrono::milliseconds(3000)));
  EXPECT_TRUE(other.Ended(std::chrono::milliseconds(3000)));
}

TEST(ClientAPIThreadTest, ThePollingIntervalIsKept) {
  // The thread is never run here, so the path need not exist.
  ClientAPIThread thread(200, "/nonexistent/compliance.sock");
  EXPECT_EQ(thread.GetPollingIntervalMilliseconds(), 200u);
  thread.SetPollingIntervalMilliseconds(3600000);
  EXPECT_EQ(thread.GetPollingIntervalMilliseconds(), 3600000u);
}

}  // namespace
