#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "Processes/ChildWorker/Manager.h"
#include "tests/TestRoot.h"

namespace {

using ChildWorker::Manager;

std::vector<unsigned char> Bytes(std::string const& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::string Text(std::vector<unsigned char> const& bytes) { return std::string(bytes.begin(), bytes.end()); }

class ChildWorkerManager : public testing::Test {
 protected:
  ChildWorkerManager() {
    m_manager.setChildPath(ZLN_ECHO_CHILD);
    m_manager.setResponseTimeout(20000);
  }

  std::string Ask(std::string const& request) {
    std::vector<unsigned char> const bytes = Bytes(request);
    return Text(ChildWorker::RoundTrip(m_manager, bytes.data(), bytes.size()));
  }

  // Waits until the child has ended, leaving it to be collected.
  static void AwaitEnd(pid_t pid) {
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT), 0);
  }

  // Waits, for a bounded time, until the child has ended: it is left uncollected, or the manager
  // has collected it already (which it does only to a child that ended). True when it ended.
  static bool AwaitEndOrCollection(pid_t pid) {
    for (int waited = 0; waited < 10000; ++waited) {
      siginfo_t info{};
      if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) return errno == ECHILD;
      if (info.si_pid == pid) return true;
      usleep(1000);
    }
    return false;
  }

  template <typename ErrorType>
  ErrorType Raised(std::string const& request) {
    try {
      Ask(request);
    } catch (ErrorType const& error) {
      return error;
    }
    ADD_FAILURE() << "no error for " << request;
    throw std::logic_error("no error");
  }

  Manager m_manager;
};

TEST_F(ChildWorkerManager, ARequestTravelsInChunksOfAtMost65536Bytes) {
  std::vector<unsigned char> request(150000);
  for (std::size_t i = 0; i < request.size(); ++i) request[i] = static_cast<unsigned char>(i * 7 + i / 251);
  std::size_t offset = 0;
  for (std::size_t size : {65536u, 65536u, 18928u}) {
    m_manager.sendRequestData(request.data() + offset, size, offset + size == request.size());
    offset += size;
  }
  // The echo child answers in chunks of the sizes it received.
  std::vector<std::size_t> sizes;
  std::vector<unsigned char> response;
  while (m_manager.fetchResponseData()) {
    sizes.push_back(m_manager.peekResponseData().size());
    response.insert(response.end(), m_manager.peekResponseData().begin(), m_manager.peekResponseData().end());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{65536, 65536, 18928}));
  EXPECT_EQ(response, request);
  EXPECT_EQ(m_manager.TransactionPhase(), Manager::kIdle);
  // RoundTrip cuts the same way.
  EXPECT_EQ(ChildWorker::RoundTrip(m_manager, request.data(), request.size()), request);
}

TEST_F(ChildWorkerManager, AChunkOfMoreThan65536BytesIsRefusedBeforeAnythingIsSent) {
  std::vector<unsigned char> const request(65537, 'r');
  auto const error = [&] {
    try {
      m_manager.sendRequestData(request.data(), request.size(), true);
    } catch (ChildWorker::MsgDataTooLong const& error) {
      return error;
    }
    throw std::logic_error("no error");
  }();
  EXPECT_EQ(error.DebugInfo(), "length 65537");
  EXPECT_EQ(m_manager.ChildPid(), -1);
  EXPECT_EQ(m_manager.State(), Manager::kNoChild);
}

TEST_F(ChildWorkerManager, AnIdleChildSaysGoodbyeAndItsSuccessorKnowsWhy) {
  EXPECT_EQ(Ask("?wasIdle"), "false");
  // Set on the running child, so that its idle time starts only once the setting is taken.
  m_manager.setChildIdleTimeout(200);
  pid_t const first = m_manager.ChildPid();
  AwaitEnd(first);
  EXPECT_EQ(Ask("?wasIdle"), "true");
  EXPECT_NE(m_manager.ChildPid(), first);
  EXPECT_EQ(m_manager.State(), Manager::kRunning);
  // The first child was collected on the way.
  EXPECT_EQ(waitpid(first, nullptr, WNOHANG), -1);
}

TEST_F(ChildWorkerManager, AGoodbyeInAnswerToARequestRestartsTheChild) {
  zln_test::TestRoot const folderRoot("ChildWorkerTest");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  std::string const marker = std::string(folder) + "/gave-up";
  m_manager.addOneCmdLineArg(("--give-up-once=" + marker).c_str());
  std::string const answer = Ask("?wasIdle");
  unlink(marker.c_str());
  rmdir(folder);
  EXPECT_EQ(answer, "true");
}

TEST_F(ChildWorkerManager, AProgramThatCannotRunIsAProtocolErrorCarryingExecError) {
  zln_test::TestRoot const folderRoot("ChildWorkerTest");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  std::string const path = std::string(folder) + "/not-executable";
  int const fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_NE(fd, -1);
  close(fd);
  m_manager.setChildPath(path);
  auto const error = Raised<ChildWorker::ProtocolError>("x");
  unlink(path.c_str());
  rmdir(folder);
  EXPECT_TRUE(error.RaisedInParent());
  EXPECT_NE(error.DebugInfo().find("(type: execError file: ChildLaunch.cpp line: "), std::string::npos)
      << error.DebugInfo();
  EXPECT_NE(error.DebugInfo().find("debugInfo: Permission denied)"), std::string::npos) << error.DebugInfo();
  EXPECT_EQ(m_manager.State(), Manager::kDisconnected);
}

TEST_F(ChildWorkerManager, AnErrorTextWithQuotesAndClosingBracketsKeepsTheFraming) {
  auto const error = Raised<ChildWorker::RequestHandlerThrew>("?throw");
  EXPECT_FALSE(error.RaisedInParent());
  EXPECT_EQ(error.File(), "Worker.cpp");
  EXPECT_EQ(error.DebugInfo(), "asked to throw \"quoted\" > text");
  EXPECT_EQ(m_manager.State(), Manager::kDisconnected);
  m_manager.reset();
  EXPECT_EQ(Ask("again"), "again");
}

TEST_F(ChildWorkerManager, AStrayLineOnTheChildsOutputIsAProtocolErrorCarryingIt) {
  auto const error = Raised<ChildWorker::ProtocolError>("?print");
  EXPECT_EQ(error.DebugInfo().rfind("a stray line from the child\n", 0), 0u) << error.DebugInfo();
}

TEST_F(ChildWorkerManager, ResponsesOfEmptyChunks) {
  EXPECT_EQ(Ask(""), "");
  EXPECT_EQ(m_manager.TransactionPhase(), Manager::kIdle);
  EXPECT_THROW(Ask("?emptyFirst"), ChildWorker::EmptyNonterminalResponseChunk);
}

TEST_F(ChildWorkerManager, MisuseOfTheOrderIsInvalid) {
  unsigned char const byte = 'b';
  EXPECT_THROW(m_manager.fetchResponseData(), ChildWorker::Invalid);
  m_manager.sendRequestData(&byte, 1, false);
  EXPECT_THROW(m_manager.fetchResponseData(), ChildWorker::Invalid);
  EXPECT_THROW(m_manager.peekResponseData(), ChildWorker::Invalid);
  EXPECT_THROW(m_manager.sendChildSetting("idleTimeout", "5"), ChildWorker::Invalid);
  // The same idle time-out sends nothing, so the transaction under way does not stand in its way.
  EXPECT_NO_THROW(m_manager.setChildIdleTimeout(m_manager.ChildIdleTimeout()));
  EXPECT_THROW(m_manager.setChildIdleTimeout(m_manager.ChildIdleTimeout() + 1), ChildWorker::Invalid);
  m_manager.sendRequestData(&byte, 1, true);
  EXPECT_THROW(m_manager.sendRequestData(&byte, 1, true), ChildWorker::Invalid);
  for (int chunk = 0; chunk < 2; ++chunk) {
    EXPECT_TRUE(m_manager.fetchResponseData());
    EXPECT_EQ(Text(m_manager.peekResponseData()), "b");
  }
  EXPECT_FALSE(m_manager.fetchResponseData());
  EXPECT_EQ(m_manager.TransactionPhase(), Manager::kIdle);
  EXPECT_EQ(m_manager.State(), Manager::kRunning);
}

TEST_F(ChildWorkerManager, SettingsAreCheckedByTheChild) {
  m_manager.sendChildSetting("idleTimeout", "300000");
  EXPECT_THROW(m_manager.sendChildSetting("colour", "blue"), ChildWorker::BadChildSettingName);
  m_manager.reset();
  EXPECT_THROW(m_manager.sendChildSetting("idleTimeout", "soon"), ChildWorker::BadChildSettingValue);
  m_manager.reset();
  m_manager.setChildIdleTimeout(1234);
  EXPECT_EQ(Ask("echo"), "echo");
  m_manager.setChildIdleTimeout(4321);
  EXPECT_EQ(m_manager.ChildIdleTimeout(), 4321u);
}

TEST_F(ChildWorkerManager, AResponseChunkOfMoreThan65536BytesIsRefusedBeforeItIsAskedFor) {
  struct Case {
    char const* announced;
    bool tooLong;  // otherwise not a number
  };
  for (Case const c : {Case{"65537", true}, Case{"4294967295", true}, Case{"4294967296", false}}) {
    Manager manager;
    manager.setChildPath(ZLN_ECHO_CHILD);
    manager.setResponseTimeout(20000);
    std::string const argument = std::string("--announce=") + c.announced;
    manager.addOneCmdLineArg(argument.c_str());
    unsigned char const request[] = {'q'};
    manager.sendRequestData(request, 1, true);
    try {
      manager.fetchResponseData();
      // Without the check the chunk would be made and asked for: stop before a size that
      // large is tried.
      FAIL() << c.announced << " bytes were taken";
    } catch (ChildWorker::MsgDataTooLong const& error) {
      EXPECT_TRUE(c.tooLong) << c.announced << ": " << error.DebugInfo();
    } catch (ChildWorker::ProtocolError const& error) {
      EXPECT_FALSE(c.tooLong) << c.announced << ": " << error.DebugInfo();
      EXPECT_NE(error.DebugInfo().find("size is not a number"), std::string::npos) << error.DebugInfo();
    }
    EXPECT_EQ(manager.State(), Manager::kDisconnected);
    manager.reset();
  }
}

TEST_F(ChildWorkerManager, ATerminatedChildSaysGoodbyeAndEnds) {
  EXPECT_EQ(Ask("x"), "x");
  pid_t const pid = m_manager.ChildPid();
  m_manager.terminateChild();
  EXPECT_EQ(m_manager.State(), Manager::kNoChild);
  EXPECT_EQ(m_manager.ChildPid(), -1);
  ASSERT_TRUE(AwaitEndOrCollection(pid));
  EXPECT_NO_THROW(m_manager.terminateChild());
  // The manager collects the child it let go: none is left behind.
  m_manager.reset();
  siginfo_t info{};
  EXPECT_EQ(waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ChildWorkerManager, AChildThatEndedIsNotAliveEvenUncollected) {
  EXPECT_THROW(Ask("?exit"), ChildWorker::ChildUnresponsive);
  EXPECT_EQ(m_manager.State(), Manager::kDisconnected);
  pid_t const ended = m_manager.ChildPid();
  AwaitEnd(ended);
  // Signal 0 still reaches the uncollected child; the next request must start a new one.
  EXPECT_EQ(Ask("y"), "y");
  EXPECT_NE(m_manager.ChildPid(), ended);
}

TEST_F(ChildWorkerManager, AnUnknownUserIsRefusedBeforeTheFork) {
  m_manager.setUserName("no-such-user-here");
  auto const error = Raised<ChildWorker::ProtocolError>("x");
  EXPECT_NE(error.DebugInfo().find("type: userNotFound"), std::string::npos) << error.DebugInfo();
  EXPECT_EQ(m_manager.ChildPid(), -1);
}

TEST_F(ChildWorkerManager, AChildRunAsAnotherUserTakesItsGroupsAndCannotReturnToRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "switching users needs root";
  passwd const* const nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user named nobody";
  if (access(ZLN_ECHO_CHILD, X_OK) != 0) GTEST_SKIP();
  uid_t const uid = nobody->pw_uid;
  gid_t const gid = nobody->pw_gid;
  m_manager.setUserName("nobody");
  std::string answer;
  try {
    answer = Ask("?ids");
  } catch (ChildWorker::ProtocolError const& error) {
    // The build folder may be closed to other users.
    if (error.DebugInfo().find("execError") != std::string::npos) GTEST_SKIP() << error.DebugInfo();
    throw;
  }
  std::string expected = std::to_string(uid) + " " + std::to_string(gid);
  gid_t groups[64];
  int count = 64;
  ASSERT_NE(getgrouplist("nobody", gid, groups, &count), -1);
  for (int i = 0; i < count; ++i) expected += " " + std::to_string(groups[i]);
  EXPECT_EQ(answer, expected + " root:refused");
}

}  // namespace
