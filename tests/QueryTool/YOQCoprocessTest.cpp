#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"
#include "Files/SystemRoot.h"
#include "Platform/CFValues.h"
#include "Processes/ChildWorker/ChildLaunch.h"
#include "Processes/ChildWorker/Manager.h"
#include "Processes/ChildWorker/PipeInterface.h"
#include "Processes/FileDescriptor.h"
#include "Processes/QueryRequest/FastQuestionEvaluationData.h"
#include "QueryTool/Coprocess/YOQChildRequestHandler.h"
#include "tests/QueryTool/YOQTestSupport.h"
#include "tests/TestRoot.h"

// The built yoq run as the agent runs it: "yoq -qc" as a child worker in a system root of the
// test's own. Well-behaved exchanges go through the framework's manager; the misbehaving ones
// write the frames themselves.

namespace yoq_coprocess_test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ChildWorker::PipeInterface;

// Under the sanitizers the tool takes a few seconds to start; every wait is bounded by this.
constexpr unsigned long kWaitMs = 60000;

std::string Request(std::string const& question, std::uint32_t maxQueryTime = 0,
                    std::string const& blacklist = std::string(), std::uint32_t work = 500,
                    std::uint32_t sleep = 1) {
  FastQuestionEvaluationData data;
  data.question = question;
  data.workTime = work;
  data.sleepTime = sleep;
  data.interruptInterval = 0;
  data.maxQueryTime = maxQueryTime;
  data.inspectorBlacklist = blacklist;
  return data.Encode();
}

class YOQCoprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(yoq_test::YoqPath())) << yoq_test::YoqPath();
    std::string patternPath = zln_test::TestRootPattern("yoqcoprocXXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::create_directory(m_folder / "root");
    if (char const* root = std::getenv("ZLN_ROOT")) m_previousRoot = root;
    ::setenv("ZLN_ROOT", (m_folder / "root").c_str(), 1);
  }
  void TearDown() override {
    if (m_previousRoot) {
      ::setenv("ZLN_ROOT", m_previousRoot->c_str(), 1);
    } else {
      ::unsetenv("ZLN_ROOT");
    }
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  void Prepare(ChildWorker::Manager& manager, std::vector<char const*> const& arguments = {"-qc"}) {
    manager.setChildPath(fs::canonical(yoq_test::YoqPath()).string());
    for (char const* argument : arguments) manager.addOneCmdLineArg(argument);
    manager.setResponseTimeout(kWaitMs);
  }

  static std::string Ask(ChildWorker::Manager& manager, std::string const& request) {
    std::vector<unsigned char> const reply = ChildWorker::RoundTrip(
        manager, reinterpret_cast<unsigned char const*>(request.data()), request.size());
    return std::string(reply.begin(), reply.end());
  }

  fs::path m_folder;
  std::optional<std::string> m_previousRoot;
};

TEST_F(YOQCoprocessTest, AnswersByteForByteInTheFormTheAgentParses) {
  struct Case {
    std::string question;
    std::string reply;
  } const cases[] = {
      {"1", "\r\nA: 1\r\n"},
      {"(1;2;3)", "\r\nA: 1\r\nA: 2\r\nA: 3\r\n"},
      {"(1;2) whose (it > 5)", "\r\n"},
      {"(", "\r\nE: This expression could not be parsed.\r\n"},
      {"\"a%09b\"", "\r\nA: a\tb\r\n"},
      {"\"\xc3\xa9t\xc3\xa9\"", "\r\nA: \xc3\xa9t\xc3\xa9\r\n"},
      // A value can neither end its line early nor forge an error line.
      {"\"a%0d%0aE: forged\"", "\r\nA: a%0d%0aE: forged\r\n"},
      {"\"100%25\"", "\r\nA: 100%25\r\n"},
      {"(1; 1/0)", "\r\nA: 1\r\nE: Singular expression refers to nonexistent object.\r\n"},
  };
  ChildWorker::Manager manager;
  Prepare(manager, {"-qc", "missing-input.yoq"});
  for (Case const& c : cases) EXPECT_EQ(Ask(manager, Request(c.question)), c.reply) << c.question;
  manager.terminateChild();
}

TEST_F(YOQCoprocessTest, ATimeLimitStopsALongQuestionAfterItsValuesAndTheNextOneAnswers) {
  ChildWorker::Manager manager;
  Prepare(manager);
  EXPECT_EQ(Ask(manager, Request("1")), "\r\nA: 1\r\n");
  Clock::time_point const start = Clock::now();
  EXPECT_EQ(Ask(manager, Request("(1; number of integers in (1, 100000000000))", 1)),
            "\r\nA: 1\r\nE: The query running time exceeded the allowed time.\r\n");
  double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The limit is whole seconds: it does not stop the question sooner.
  EXPECT_GE(seconds, 0.95);
  EXPECT_LT(seconds, 30.0);
  EXPECT_EQ(Ask(manager, Request("1+1", 1)), "\r\nA: 2\r\n");
  // No limit, and the longest limit, which must not wrap round into a short one.
  for (std::uint32_t limit : {0u, 4294967295u}) {
    EXPECT_EQ(Ask(manager, Request("number of integers in (1, 300000)", limit)), "\r\nA: 300000\r\n") << limit;
  }
  manager.terminateChild();
}

TEST_F(YOQCoprocessTest, ABlacklistStaysUntilAnotherReplacesIt) {
  ChildWorker::Manager manager;
  Prepare(manager);
  std::string const question = "length of \"abc\"";
  EXPECT_EQ(Ask(manager, Request(question)), "\r\nA: 3\r\n");
  std::string const listed = Ask(manager, Request(question, 0, "length of <string>"));
  EXPECT_EQ(listed.substr(0, 5), "\r\nE: ") << listed;
  EXPECT_EQ(Ask(manager, Request(question)), listed);
  EXPECT_EQ(Ask(manager, Request(question, 0, "x")), "\r\nA: 3\r\n");
  manager.terminateChild();
}

// The agent changes its settings while the coprocess lives (an action sets one, a group changes):
// the next question answers from the settings as they are stored then, whether the file was
// replaced as the agent writes it or rewritten in place to the same size, and nothing is written.
TEST_F(YOQCoprocessTest, AQuestionSeesTheSettingsAsStoredWhenItIsAsked) {
  fs::path const file = m_folder / "root" / "Library" / "Preferences" / "com.zelnor.ZLNAgent.plist";
  std::int64_t date = 1'577'934'245'000'000;
  // As the agent's store writes: the whole file under a new name, renamed into place.
  auto const agentWrites = [&](char const* value) {
    SystemRoot::Reset((m_folder / "root").string());
    {
      MacintoshPlatform::CFPreferenceSettingStore store(MakeCFString(UTF8Ref("Settings")).get(),
                                                        MacintoshPlatform::ZLNAgentPreferencesDomain(),
                                                        PreferencesAnyUser(), PreferencesAnyHost(), true);
      date += 1'000'000;
      if (value == nullptr) {
        EXPECT_TRUE(store.Clear(UTF8Ref("Client"), UTF8Ref("Colour"), Instant(date)));
      } else {
        EXPECT_TRUE(store.Set(UTF8Ref("Client"), UTF8Ref("Colour"), UTF8Ref(value), Instant(date)));
      }
    }
    SystemRoot::Reset("");
  };
  agentWrites("red-01");

  ChildWorker::Manager manager;
  Prepare(manager);
  std::string const question = "value of setting \"Colour\" of client";
  ASSERT_EQ(Ask(manager, Request(question)), "\r\nA: red-01\r\n");

  struct Case {
    char const* change;
    std::function<void()> apply;
    std::string reply;
  } const cases[] = {
      {"the agent's write", [&] { agentWrites("red-02"); }, "\r\nA: red-02\r\n"},
      {"a rewrite in place to the same size with a later time",
       [&] {
         std::string text = yoq_test::ReadAll(file);
         std::size_t const at = text.find("red-02");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 6, "red-03");
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         fs::file_time_type const modified = fs::last_write_time(file);
         {
           std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
           out.write(text.data(), static_cast<std::streamsize>(text.size()));
         }
         fs::last_write_time(file, modified + std::chrono::seconds(1));
         struct stat after {};
         ASSERT_EQ(::stat(file.c_str(), &after), 0);
         ASSERT_EQ(after.st_ino, before.st_ino);
         ASSERT_EQ(after.st_size, before.st_size);
       },
       "\r\nA: red-03\r\n"},
      {"the agent's removal", [&] { agentWrites(nullptr); },
       "\r\nE: Singular expression refers to nonexistent object.\r\n"},
  };
  for (Case const& c : cases) {
    c.apply();
    std::string const written = yoq_test::ReadAll(file);
    EXPECT_EQ(Ask(manager, Request(question)), c.reply) << c.change;
    EXPECT_EQ(yoq_test::ReadAll(file), written) << c.change;
  }
  manager.terminateChild();
}

// The agent's side written by hand, frame by frame.
class RawAgent {
 public:
  explicit RawAgent(std::vector<std::string> arguments = {"-qc"}) : m_pipe(ChildWorker::kParent) {
    int toChild[2];
    int fromChild[2];
    EXPECT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(fromChild, O_CLOEXEC), 0);
    ChildWorker::LaunchPlan plan;
    plan.path = fs::canonical(yoq_test::YoqPath()).string();
    plan.arguments = std::move(arguments);
    m_pid = ChildWorker::LaunchChild(plan, toChild[0], fromChild[1]);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_readEnd = fromChild[0];
    FileDescriptor readFrom(fromChild[0]);
    FileDescriptor writeTo(toChild[1]);
    m_pipe.init(readFrom, writeTo);
  }
  ~RawAgent() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }

  std::string Read(unsigned long timeoutMs = kWaitMs) {
    PipeInterface::MsgHeader header;
    m_pipe.read(header, timeoutMs);
    m_last = header;
    return header.Name();
  }
  PipeInterface::MsgHeader const& Last() const { return m_last; }
  void Write(char const* name, std::vector<std::pair<std::string, std::string>> const& attributes = {}) {
    PipeInterface::MsgHeader header(name);
    for (auto const& [key, value] : attributes) header.addAttribute(key, value);
    m_pipe.write(header);
  }
  void WriteData(std::string const& bytes) {
    m_pipe.write(bytes.size(), reinterpret_cast<unsigned char const*>(bytes.data()));
  }

  void Start(std::string const& idleTimeout = "60000") {
    ASSERT_EQ(Read(), "initSuccess");
    Write("config", {{"wasIdle", "false"}, {"idleTimeout", idleTimeout}});
    ASSERT_EQ(Read(), "gotConfig");
  }
  // Sends the request as one last chunk, up to the child's acknowledgement of the chunk header.
  void SendRequest(std::string const& request) {
    Write("requestMsgChunk", {{"size", std::to_string(request.size())}, {"last", "true"}});
    ASSERT_EQ(Read(), "waitingForLastChunk");
    WriteData(request);
  }
  // One piece of the reply: its bytes and whether it was the last.
  std::pair<std::string, bool> FetchPiece() {
    Write("fetchResponse");
    EXPECT_EQ(Read(), "responseReady");
    std::string const* size = m_last.Find("size");
    std::string const* last = m_last.Find("last");
    if (size == nullptr || last == nullptr) return {"", true};
    std::string bytes(std::stoul(*size), '\0');
    if (!bytes.empty()) {
      Write("sendResponseChunk");
      EXPECT_EQ(m_pipe.doRead(bytes.size(), reinterpret_cast<unsigned char*>(bytes.data()), PipeInterface::kBlock,
                              kWaitMs),
                bytes.size());
    }
    return {bytes, *last == "true"};
  }
  void CloseInput() {
    FileDescriptor none;
    FileDescriptor readFrom(::dup(m_readEnd));
    // Keep reading from the child, stop writing to it.
    m_pipe.init(readFrom, none);
  }

  // The exit status, or -1 when the child has not ended within the wait.
  int ExitStatus(unsigned long timeoutMs = kWaitMs) {
    Clock::time_point const until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < until) {
      int status = 0;
      pid_t const ended = ::waitpid(m_pid, &status, WNOHANG);
      if (ended == m_pid) {
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  PipeInterface m_pipe;
  PipeInterface::MsgHeader m_last;
  pid_t m_pid = -1;
  // Owned by the pipe interface; kept to go on reading after the writing end is closed.
  int m_readEnd = -1;
};

TEST_F(YOQCoprocessTest, AReplyLeavesInPiecesOfOneChunk) {
  RawAgent agent;
  agent.Start();
  // "\r\n", one line of eight bytes and 9,999 of ten: 100,000 bytes.
  agent.SendRequest(Request("(100; integers in (10000, 19998))"));
  ASSERT_EQ(agent.Read(), "gotLastChunk");
  auto const first = agent.FetchPiece();
  EXPECT_EQ(first.first.size(), 65536u);
  EXPECT_FALSE(first.second);
  auto const second = agent.FetchPiece();
  EXPECT_EQ(second.first.size(), 34464u);
  EXPECT_TRUE(second.second);
  std::string const whole = first.first + second.first;
  EXPECT_EQ(whole.substr(0, 18), "\r\nA: 100\r\nA: 10000");
  EXPECT_EQ(whole.substr(whole.size() - 7), "19998\r\n");

  agent.SendRequest(Request("1"));
  ASSERT_EQ(agent.Read(), "gotLastChunk");
  EXPECT_EQ(agent.FetchPiece(), std::make_pair(std::string("\r\nA: 1\r\n"), true));
  agent.Write("die");
  EXPECT_EQ(agent.Read(), "bye");
  EXPECT_EQ(agent.ExitStatus(), 0);
}

// A request the tool cannot take: it says so once, as its handler's error, and ends well.
void ExpectHandlerThrewAndToolEnded(RawAgent& agent) {
  EXPECT_EQ(agent.Read(), "error");
  std::string const* type = agent.Last().Find("type");
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, "RequestHandlerThrew");
  EXPECT_EQ(agent.ExitStatus(), 0);
}

TEST_F(YOQCoprocessTest, ARequestThatIsNoQuestionEndsTheToolWell) {
  std::string const oneQuestion = Request("1");
  std::string pastTheEnd = oneQuestion;
  pastTheEnd[0] = 2;
  for (std::string const& request : {std::string("\x01\0\0\0x", 5), pastTheEnd}) {
    RawAgent agent;
    agent.Start();
    agent.SendRequest(request);
    ExpectHandlerThrewAndToolEnded(agent);
  }
}

TEST_F(YOQCoprocessTest, ARequestGrowingPastItsBoundEndsTheToolWell) {
  RawAgent agent;
  agent.Start();
  std::string const piece(65536, 'x');
  std::size_t const pieces = YOQChildRequestHandler::kMaxRequestBytes / piece.size();
  for (std::size_t i = 0; i < pieces; ++i) {
    agent.Write("requestMsgChunk", {{"size", std::to_string(piece.size())}, {"last", "false"}});
    ASSERT_EQ(agent.Read(), "waitingForChunk");
    agent.WriteData(piece);
    ASSERT_EQ(agent.Read(), "gotChunk") << "piece " << i;
  }
  agent.Write("requestMsgChunk", {{"size", "1"}, {"last", "true"}});
  ASSERT_EQ(agent.Read(), "waitingForLastChunk");
  agent.WriteData("x");
  ExpectHandlerThrewAndToolEnded(agent);
}

TEST_F(YOQCoprocessTest, AByteFromTheAgentStopsAnEvaluationAtOnce) {
  RawAgent agent;
  agent.Start();
  // Slow pacing: ten milliseconds of work, then almost half a second of sleep.
  agent.SendRequest(Request("number of integers in (1, 100000000000)", 0, "", 10, 480));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  Clock::time_point const written = Clock::now();
  agent.Write("die");
  EXPECT_EQ(agent.Read(), "gotLastChunk");
  double const stopped = std::chrono::duration<double>(Clock::now() - written).count();
  EXPECT_LT(stopped, 3.0);
  // The byte was not taken: the worker reads it as the word to end.
  EXPECT_EQ(agent.Read(), "bye");
  EXPECT_EQ(agent.ExitStatus(), 0);
}

TEST_F(YOQCoprocessTest, InputClosedMidEvaluationOrIdlenessEndsTheToolWell) {
  {
    RawAgent agent;
    agent.Start();
    agent.SendRequest(Request("number of integers in (1, 100000000000)", 0, "", 10, 480));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    agent.CloseInput();
    EXPECT_EQ(agent.ExitStatus(), 0);
  }
  {
    RawAgent agent;
    agent.Start("200");
    EXPECT_EQ(agent.Read(), "bye");
    EXPECT_EQ(agent.ExitStatus(), 0);
  }
}

}  // namespace yoq_coprocess_test
