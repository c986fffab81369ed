// The UI program as a child process on a display of its own (the test runs under xvfb-run): its
// command line and parent checks, its start-up against a scripted agent end, and every way it
// exits. The agent is a process of the test named "ZLNAgent"; the agent's sockets are the
// test's own.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/Pipes/UIPipes.h"
#include "tests/PromptBound.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace {

using namespace zln_test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int Listener(std::string const& path) {
  int const listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr const*>(&address), socklen_t(sizeof address)), 0) << path;
  EXPECT_EQ(::listen(listener, 4), 0);
  return listener;
}

// Within a minute: a sanitized program with its toolkit can take many seconds to start on a loaded
// machine.
int Accept(int listener) {
  pollfd waiting{listener, POLLIN, 0};
  if (::poll(&waiting, 1, 60'000) != 1) return -1;
  return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// A process that does nothing, under the name it is given.
pid_t NamedProcess(char const* name) {
  pid_t const child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_NAME, name);
    for (;;) ::pause();
  }
  return child;
}

class ClientUIProgramTest : public ::testing::Test {
 protected:
  ClientUIProgramTest() {
    fs::create_directories(folder.PathOf("root"));
    // The UI reads the process list under its system root.
    fs::create_directory_symlink("/proc", folder.PathOf("root/proc"));
    fs::create_directories(pipes);
    agent = NamedProcess("ZLNAgent");
  }
  ~ClientUIProgramTest() override {
    if (ui > 0) {
      ::kill(ui, SIGKILL);
      ::waitpid(ui, nullptr, 0);
    }
    if (agent > 0) {
      ::kill(agent, SIGKILL);
      ::waitpid(agent, nullptr, 0);
    }
    toUI.Abort();
    fromUI.Abort();
    for (int descriptor : {toListener, fromListener})
      if (descriptor >= 0) ::close(descriptor);
  }

  // Starts the program with the arguments after its path, under the test's root.
  void Start(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {}) {
    if (extra.erase("closed standard descriptors") != 0) closeStandard = true;
    arguments.insert(arguments.begin(), ZLN_CLIENTUI_PROGRAM);
    std::vector<std::string> environment = {"ZLN_ROOT=" + folder.PathOf("root"), "HOME=" + folder.Path(),
                                            "LANG=C.UTF-8"};
    for (char const* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (char const* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    for (auto const& [name, value] : extra) environment.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    ui = ::fork();
    if (ui == 0) {
      if (closeStandard)
        for (int descriptor : {0, 1, 2}) ::close(descriptor);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  // The exit status of the program within the time, or -1 when it still runs; a death by signal
  // is 128 and the signal.
  int ExitStatus(std::chrono::milliseconds within) {
    auto const until = Clock::now() + within;
    for (;;) {
      int status = 0;
      pid_t const done = ::waitpid(ui, &status, WNOHANG);
      if (done == ui) {
        ui = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      if (Clock::now() >= until) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  bool Running() { return ::kill(ui, 0) == 0 && ExitStatus(std::chrono::milliseconds(0)) == -1; }

  // The agent's end: both sockets, the program started on them, "ReadyForData" read and the
  // start-up data sent.
  std::unique_ptr<XMLElement const> Connect(std::map<std::string, std::string> extra = {}) {
    toListener = Listener(toPath);
    fromListener = Listener(fromPath);
    Start({std::to_string(agent), toPath, fromPath}, std::move(extra));
    int const to = Accept(toListener);
    int const from = Accept(fromListener);
    EXPECT_GE(to, 0);
    EXPECT_GE(from, 0);
    if (to < 0 || from < 0) return nullptr;
    toSocket = to;
    toUI.LaunchWriteThread(to);
    fromUI.LaunchReadThread(from);
    std::unique_ptr<XMLElement const> ready = Next();
    UISender sender(toUI);
    InitializationInfo info;
    info.baseDirectory = FileLocation(UTF8Ref(folder.PathOf("base")));
    sender.Writer().BeginElement(InitializationInfo::kElement);
    XMLSave(sender.Writer(), info);
    sender.Writer().EndElement();
    sender.SendBatch();
    return ready;
  }
  // The program's next document, within thirty seconds.
  std::unique_ptr<XMLElement const> Next() {
    auto const until = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < until) {
      if (fromUI.HasMessages()) return fromUI.GetFirstMessage();
      if (fromUI.ThreadFinished()) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
  }
  // Connected and past its start-up: the history request that follows the start-up data came.
  void Running_() {
    std::unique_ptr<XMLElement const> ready = Connect();
    ASSERT_NE(ready, nullptr) << "no ReadyForData";
    ASSERT_TRUE(ready->HasChildElement(UTF8Ref("ReadyForData")));
    std::unique_ptr<XMLElement const> history = Next();
    ASSERT_NE(history, nullptr) << "the start-up data was not taken";
    EXPECT_TRUE(history->HasChildElement(UTF8Ref("RequestHistoryRange")));
  }

  TemporaryFolder folder;
  std::string const pipes = folder.PathOf("root/pipes");
  std::string const toPath = pipes + "/.toChild";
  std::string const fromPath = pipes + "/.fromChild";
  pid_t agent = -1;
  pid_t ui = -1;
  bool closeStandard = false;
  int toListener = -1;
  int fromListener = -1;
  int toSocket = -1;
  PipeWriter toUI;
  PipeReader fromUI;
};

struct CommandLineCase {
  char const* name;
  // "agent" is the agent's pid, "me" the test's, "@x" a path in the test's folder.
  std::vector<std::string> arguments;
  int status;
};

class ClientUICommandLineTest : public ClientUIProgramTest, public ::testing::WithParamInterface<CommandLineCase> {};

TEST_P(ClientUICommandLineTest, EndsWithItsStatus) {
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    if (argument == "agent") argument = std::to_string(agent);
    if (argument == "me") argument = std::to_string(::getpid());
    if (argument.rfind("@", 0) == 0) argument = folder.PathOf(argument.substr(1));
  }
  Start(arguments);
  EXPECT_EQ(ExitStatus(std::chrono::seconds(20)), GetParam().status);
}

// 1: refused at the entry; 2: the entry passed and the application's start-up failed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientUICommandLineTest,
    ::testing::Values(CommandLineCase{"none", {}, 1}, CommandLineCase{"onlyThePid", {"agent"}, 1},
                      CommandLineCase{"twoArgumentsPassTheEntryOnly", {"agent", "@to"}, 2},
                      CommandLineCase{"notANumber", {"12x", "@to", "@from"}, 1},
                      CommandLineCase{"notTheAgent", {"me", "@to", "@from"}, 1},
                      CommandLineCase{"harnessPassesTheEntryNotTheStart", {"me", "@to", "@from", "-harness"}, 2},
                      CommandLineCase{"harnessFirst", {"-harness", "@to", "@from"}, 2},
                      CommandLineCase{"noSuchProcess", {"99999999", "@to", "@from"}, 2},
                      CommandLineCase{"theAgentWithoutSockets", {"agent", "@to", "@from"}, 2}),
    [](::testing::TestParamInfo<CommandLineCase> const& info) { return std::string(info.param.name); });

TEST_F(ClientUIProgramTest, AnnouncesItselfAndKeepsItsSocketsOffTheStandardDescriptors) {
  std::unique_ptr<XMLElement const> ready = Connect();
  ASSERT_NE(ready, nullptr);
  std::vector<ReadyForData> announced;
  XMLLoad(*ready, ReadyForData::kElement, announced);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced[0].clientUIPid, std::int64_t(ui));
  EXPECT_EQ(announced[0].newProtocolVersionMax, 2u);
  ASSERT_NE(Next(), nullptr);
  for (int descriptor : {0, 1})
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(ui) + "/fd/" + std::to_string(descriptor)), "/dev/null")
        << "descriptor " << descriptor;
  // The session folder was made from the start-up data.
  EXPECT_TRUE(fs::is_directory(folder.PathOf("base")));
}

class ClientUISignalTest : public ClientUIProgramTest, public ::testing::WithParamInterface<int> {};

TEST_P(ClientUISignalTest, EndsItWithZeroAtTheNextTickAndRemovesTheSocketsAndTheirFolder) {
  Running_();
  auto const start = Clock::now();
  ::kill(ui, GetParam());
  EXPECT_EQ(ExitStatus(std::chrono::seconds(20)), 0);
  EXPECT_LT(Clock::now() - start, zln_test::PromptBound(std::chrono::seconds(2)));
  EXPECT_FALSE(fs::exists(toPath));
  EXPECT_FALSE(fs::exists(fromPath));
  EXPECT_FALSE(fs::exists(pipes));
}

INSTANTIATE_TEST_SUITE_P(Signals, ClientUISignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGUSR2, SIGALRM),
                         [](::testing::TestParamInfo<int> const& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(ClientUIProgramTest, StartedWithItsStandardDescriptorsClosedItPointsThemAtNull) {
  std::unique_ptr<XMLElement const> ready = Connect({{"closed standard descriptors", ""}});
  ASSERT_NE(ready, nullptr) << "no ReadyForData";
  ASSERT_NE(Next(), nullptr);
  for (int descriptor : {0, 1, 2})
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(ui) + "/fd/" + std::to_string(descriptor)), "/dev/null")
        << "descriptor " << descriptor;
  ::kill(ui, SIGTERM);
  EXPECT_EQ(ExitStatus(std::chrono::seconds(10)), 0);
}

TEST_F(ClientUIProgramTest, TheAgentClosingItsSocketsEndsItWithinTwoTicks) {
  Running_();
  auto const start = Clock::now();
  toUI.Abort();
  fromUI.Abort();
  EXPECT_EQ(ExitStatus(std::chrono::seconds(20)), 0);
  EXPECT_LT(Clock::now() - start, zln_test::PromptBound(std::chrono::seconds(2)));
}

TEST_F(ClientUIProgramTest, ADeletedSocketFileEndsItAtTheNextExitCheck) {
  std::unique_ptr<XMLElement const> ready = Connect({{"ZLN_UI_EXIT_CHECK_TICKS", "20"}});
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(Next(), nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1'500));
  EXPECT_TRUE(Running()) << "both files there: the checks pass";
  fs::remove(fromPath);
  EXPECT_EQ(ExitStatus(std::chrono::seconds(10)), 0);
}

TEST_F(ClientUIProgramTest, TheAgentEndingEndsItAtTheNextParentCheck) {
  std::unique_ptr<XMLElement const> ready = Connect({{"ZLN_UI_EXIT_CHECK_TICKS", "20"}});
  ASSERT_NE(ready, nullptr);
  ASSERT_NE(Next(), nullptr);
  // The sockets stay open: only the parent check can see the agent is gone.
  ::kill(agent, SIGKILL);
  ::waitpid(agent, nullptr, 0);
  agent = -1;
  EXPECT_EQ(ExitStatus(std::chrono::seconds(10)), 0);
}

TEST_F(ClientUIProgramTest, SigpipeAndTheRevealSignalDoNotEndIt) {
  Running_();
  ::kill(ui, SIGPIPE);
  ::kill(ui, SIGUSR1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Running());
  // Writing to the agent after it went: the write fails, the process lives on to exit cleanly.
  toUI.Abort();
  fromUI.Abort();
  ::kill(ui, SIGPIPE);
  EXPECT_EQ(ExitStatus(std::chrono::seconds(5)), 0);
}

class ClientUIFrameLengthTest : public ClientUIProgramTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Written raw beside the idle writer: a length and a few bytes. A reader that took a length
// above its bound would reserve it and wait for the rest of the frame; this one refuses it and
// the UI ends. A length at the bound is a frame still to come: the UI waits for it.
TEST_P(ClientUIFrameLengthTest, AboveTheBoundItEndsWithoutWaitingForTheFrameAtTheBoundItWaits) {
  Running_();
  std::uint32_t const length = GetParam();
  ASSERT_EQ(::write(toSocket, &length, sizeof length), ssize_t(sizeof length));
  ASSERT_EQ(::write(toSocket, "<a>", 3), 3);
  if (length > PipeReader::kMaximumFrameLength) {
    EXPECT_EQ(ExitStatus(std::chrono::seconds(5)), 0);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1'000));
    EXPECT_TRUE(Running());
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, ClientUIFrameLengthTest,
                         ::testing::Values(0xffff'ffffu, PipeReader::kMaximumFrameLength + 1,
                                           PipeReader::kMaximumFrameLength));

TEST_F(ClientUIProgramTest, AFrameThatDoesNotParseIsPassedOver) {
  Running_();
  std::string const text = "<ClientToUI><unclosed>";
  std::uint32_t const length = std::uint32_t(text.size());
  ASSERT_EQ(::write(toSocket, &length, sizeof length), ssize_t(sizeof length));
  ASSERT_EQ(::write(toSocket, text.data(), text.size()), ssize_t(text.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(Running());
  ::kill(ui, SIGTERM);
  EXPECT_EQ(ExitStatus(std::chrono::seconds(10)), 0);
}

// Whether a window of that exact title is on the display within ten seconds (xdotool, which
// reads the X server's windows as any other client would).
bool WindowShows(std::string const& title) {
  auto const until = Clock::now() + std::chrono::seconds(10);
  std::string const command = "xdotool search --onlyvisible --name '^" + title + "$' >/dev/null 2>&1";
  while (Clock::now() < until) {
    if (std::system(command.c_str()) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The program's own windows: an action request opens the dialog; in quiet mode the quiet-mode notice
// comes up (a sheet on the focused dialog, and on SIGUSR1 brought to the front).
TEST_F(ClientUIProgramTest, AnActionRequestOpensTheDialogAndTheRevealInQuietModeShowsTheNotice) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool (Debian package xdotool) is missing";
  Running_();
  {
    UISender sender(toUI);
    ActionRequest request;
    request.id = 5;
    request.title = UIText(UTF8Ref("Install the update"));
    sender.Writer().BeginElement(ActionRequest::kElement);
    XMLSave(sender.Writer(), request);
    sender.Writer().EndElement();
    sender.SendBatch();
  }
  EXPECT_TRUE(WindowShows("Zelnor Action Requests"));
  {
    UISender sender(toUI);
    QuietModeStart quiet{TimeObject(Instant::Now(), TimeZone(0)),
                         TimeObject(Instant::Now() + TimeInterval::FromSeconds(3600), TimeZone(0))};
    sender.Writer().BeginElement(QuietModeStart::kElement);
    XMLSave(sender.Writer(), quiet);
    sender.Writer().EndElement();
    sender.SendBatch();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(ui, SIGUSR1);
  EXPECT_TRUE(WindowShows("Entering Restricted Mode"));
  EXPECT_TRUE(Running());
  ::kill(ui, SIGTERM);
  EXPECT_EQ(ExitStatus(std::chrono::seconds(10)), 0);
}

}  // namespace
