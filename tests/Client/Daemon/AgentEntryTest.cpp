// The program entry's own pieces in this process: the program's location, the locale fix, the
// signal actions (the child reaper leaves owned children to their starters) and the agent's
// conversion callbacks.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Client/Daemon/AgentEntry.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ExecutableLocation.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeFunctions.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "Strings/LocalEncoding.h"

namespace agent_entry_test {
namespace {

namespace fs = std::filesystem;

std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "AgentEntry.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = fs::canonical(pattern).string();
    m_previous = fs::current_path();
  }
  void TearDown() override {
    fs::current_path(m_previous);
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  std::string Program(std::string const& relative) {
    fs::create_directories(fs::path(m_root + "/" + relative).parent_path());
    std::ofstream(m_root + "/" + relative) << "#!/bin/sh\n";
    return m_root + "/" + relative;
  }
  std::string m_root;
  fs::path m_previous;
};

using ExecutableLocationTest = TempFolder;

TEST_F(ExecutableLocationTest, ARelativeStartRecordsTheAbsoluteResolvedPath) {
  std::string const program = Program("bin/ZLNAgent");
  fs::create_directories(m_root + "/other");
  fs::current_path(m_root + "/other");
  char const* argv[] = {"../bin/./ZLNAgent", nullptr};
  EXPECT_EQ(PathOf(ExecutableLocation(1, argv)), program);
  EXPECT_EQ(PathOf(ExecutableLocation()), program);
}

TEST_F(ExecutableLocationTest, AStartThroughALinkRecordsTheTarget) {
  std::string const program = Program("real/ZLNAgent");
  fs::create_directories(m_root + "/links");
  fs::create_symlink(program, m_root + "/links/agent");
  char const* argv[] = {nullptr, nullptr};
  std::string const link = m_root + "/links/agent";
  argv[0] = link.c_str();
  EXPECT_EQ(PathOf(ExecutableLocation(0, argv)), program);
}

TEST_F(ExecutableLocationTest, AnUnresolvablePathIsKeptAbsoluteAndALaterCallReplacesTheRecord) {
  fs::current_path(m_root);
  char const* missing[] = {"no/such/program", nullptr};
  EXPECT_EQ(PathOf(ExecutableLocation(1, missing)), m_root + "/no/such/program");
  std::string const program = Program("ZLNAgent");
  char const* absolute[] = {program.c_str(), nullptr};
  ExecutableLocation(1, absolute);
  EXPECT_EQ(PathOf(ExecutableLocation()), program);
}

TEST_F(ExecutableLocationTest, WithoutACurrentFolderARelativePathStaysRelative) {
  fs::create_directories(m_root + "/gone");
  fs::current_path(m_root + "/gone");
  fs::remove(m_root + "/gone");
  char const* argv[] = {"ZLNAgent", nullptr};
  EXPECT_EQ(PathOf(ExecutableLocation(1, argv)), "ZLNAgent");
}

TEST(ExecutableLocationFixedPaths, TheInstallerImagePathsAreReplaced) {
  // These paths do not exist here, so they are taken as given.
  char const* agent[] = {"/tmp/tcloop/zlnSetup/mnt/sda1/opt/ZLNClient/bin/ZLNClient", nullptr};
  EXPECT_EQ(PathOf(ExecutableLocation(1, agent)), "/opt/ZLNClient/bin/ZLNClient");
  char const* tool[] = {"/tmp/tcloop/zlnSetup/mnt/sda1/opt/ZLNClient/bin/yoq", nullptr};
  EXPECT_EQ(PathOf(ExecutableLocation(1, tool)), "/opt/ZLNClient/bin/yoq");
  char const* other[] = {"/tmp/tcloop/zlnSetup/mnt/sda1/opt/ZLNClient/bin/yoq2", nullptr};
  EXPECT_EQ(PathOf(ExecutableLocation(1, other)), "/tmp/tcloop/zlnSetup/mnt/sda1/opt/ZLNClient/bin/yoq2");
}

// ---- Locale

TEST(LocaleFix, OnlyExactlyPosixIsRemoved) {
  struct Case {
    char const* value;
    bool kept;
  };
  Case const cases[] = {{"POSIX", false}, {"C", true}, {"POSIX.UTF-8", true}, {"posix", true}, {"", true}};
  for (Case const& c : cases) {
    ::setenv("LC_ALL", c.value, 1);
    RemovePosixLocaleOverride();
    char const* const after = ::getenv("LC_ALL");
    EXPECT_EQ(after != nullptr, c.kept) << c.value;
    if (after != nullptr) EXPECT_STREQ(after, c.value);
  }
  ::unsetenv("LC_ALL");
  RemovePosixLocaleOverride();
  EXPECT_EQ(::getenv("LC_ALL"), nullptr);
}

// ---- Signals

class DaemonSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int signal : {SIGTERM, SIGINT, SIGPIPE, SIGALRM, SIGCHLD, SIGXFSZ}) ::sigaction(signal, nullptr, &m_saved[signal]);
  }
  void TearDown() override {
    for (auto& [signal, action] : m_saved) ::sigaction(signal, &action, nullptr);
  }
  std::map<int, struct sigaction> m_saved;
};

pid_t StartChild(int status) {
  pid_t const child = ::fork();
  if (child == 0) ::_exit(status);
  return child;
}

TEST_F(DaemonSignals, TheReaperTakesStraysAndLeavesOwnedChildrenTheirStatus) {
  ControlManager control;
  InstallDaemonSignalHandlers(control);

  pid_t owned = -1;
  {
    owned_children::Starting starting;
    owned = StartChild(7);
    ASSERT_GT(owned, 0);
    ASSERT_TRUE(owned_children::Own(owned));
  }
  pid_t const stray = StartChild(3);
  ASSERT_GT(stray, 0);

  // The stray is reaped by the handler: waiting for it finds no such child.
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool strayGone = false;
  while (!strayGone && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int ignored = 0;
    strayGone = ::waitpid(stray, &ignored, WNOHANG) < 0 && errno == ECHILD;
  }
  EXPECT_TRUE(strayGone);

  int status = 0;
  pid_t waited = -1;
  do {
    waited = ::waitpid(owned, &status, 0);
  } while (waited < 0 && errno == EINTR);
  EXPECT_EQ(waited, owned);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  owned_children::Release(owned);
}

TEST_F(DaemonSignals, TermAndIntRequestTheServiceStopTheOthersAreHarmless) {
  struct Case {
    int signal;
    bool stops;
  };
  for (Case const c : {Case{SIGPIPE, false}, Case{SIGALRM, false}, Case{SIGXFSZ, false}, Case{SIGTERM, true}}) {
    ControlManager control;
    InstallDaemonSignalHandlers(control);
    ASSERT_EQ(::raise(c.signal), 0);
    EXPECT_EQ(control.GetStopRequest(), c.stops) << c.signal;
    if (c.stops) EXPECT_EQ(control.GetStoredStopReason(), 15u);
  }
  ControlManager control;
  InstallDaemonSignalHandlers(control);
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(control.GetStoredStopReason(), 15u);
  EXPECT_EQ(control.GetStopReason(), 0u) << "a service stop is a normal end";

  struct sigaction xfsz {};
  ::sigaction(SIGXFSZ, nullptr, &xfsz);
  EXPECT_EQ(xfsz.sa_handler, SIG_IGN);
  struct sigaction child {};
  ::sigaction(SIGCHLD, nullptr, &child);
  EXPECT_EQ(child.sa_flags & (SA_RESTART | SA_NOCLDSTOP | SA_SIGINFO), 0);
}

// ---- Conversion callbacks

class TwoSets : public ClientTranscodeEnvironment {
 public:
  void EncodingNamesFromMasthead(std::string& report, std::string& vkf) const override {
    report = "ISO-8859-1";
    vkf = "ISO-8859-1";
  }
  std::optional<std::string> TextSetting(std::string const&) const override { return std::nullopt; }
  std::optional<bool> BooleanSetting(std::string const& name) const override {
    if (name == "_ZLNClient_Transcoding_EnableSubstitution") return false;
    return std::nullopt;
  }
  void DebugMessage(std::string_view) const override {}
};

class RecordingLog : public TranscodeErrorLog {
 public:
  void Queue(std::string const& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

class ConversionCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    ClientTranscode::Reset();
    ClientTranscode::Configure(m_environment);
    ClientTranscode::SetErrorLog(&m_log);
    ClientTranscode::GetErrorCount(ClientTranscode::ReadAndResetErrorCount);
  }
  void TearDown() override {
    ClientTranscode::SetErrorLog(nullptr);
    ClientTranscode::Reset();
    InitializeEncoding("UTF-8", false);
  }
  TwoSets m_environment;
  RecordingLog m_log;
};

// The lines a callback adds beyond the converter's own.
std::vector<std::string> ContextLines(std::vector<std::string> const& lines) {
  std::vector<std::string> found;
  for (std::string const& line : lines)
    if (line.rfind("transcoding ", 0) == 0) found.push_back(line);
  return found;
}

TEST_F(ConversionCallbacks, AFailureWithAContextNamesItWithoutOneAddsNothing) {
  AutoUString<IANANamedTextEncoding> output;
  EXPECT_FALSE(ClientUTF8ToVkf(UTF8Ref("\xE2\x82\xAC"), output, nullptr));
  EXPECT_TRUE(ContextLines(m_log.lines).empty());
  EXPECT_EQ(ClientTranscode::GetErrorCount(ClientTranscode::ReadErrorCount), 1u);

  EXPECT_FALSE(ClientUTF8ToVkf(UTF8Ref("\xE2\x82\xAC"), output, "report"));
  EXPECT_EQ(ContextLines(m_log.lines), std::vector<std::string>{"transcoding UTF8ToVkf in report"});
  EXPECT_EQ(ClientTranscode::GetErrorCount(ClientTranscode::ReadErrorCount), 2u);

  std::size_t const before = m_log.lines.size();
  EXPECT_TRUE(ClientUTF8ToVkf(UTF8Ref("plain"), output, "report"));
  EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(output.begin()), output.SizeInBytes()), "plain");
  EXPECT_EQ(m_log.lines.size(), before);
}

TEST_F(ConversionCallbacks, AFailedLocalConversionNamesItsContext) {
  AutoUString<IANANamedTextEncoding> output;
  EXPECT_TRUE(ClientUTF8ToVkf(UTF8Ref("left over"), output, nullptr));
  // Bytes that are no UTF-8 cannot become local text.
  if (ClientUTF8ToLocal(UTF8Ref("\xFF\xFE"), output, "report")) GTEST_SKIP() << "the local set takes any byte";
  EXPECT_EQ(output.SizeInUnits(), 0u) << "the output is emptied first";
  EXPECT_EQ(ContextLines(m_log.lines), std::vector<std::string>{"transcoding UTF8ToLocal in report"});
  EXPECT_FALSE(ClientUTF8ToLocal(UTF8Ref("\xFF\xFE"), output, nullptr));
  EXPECT_EQ(ContextLines(m_log.lines).size(), 1u);
}

// ---- Process table

TEST(ClientProcessTable, AnUpdateBeforeStartUpStartsNothing) {
  if (ClientProcessTableStarted()) GTEST_SKIP() << "started by an earlier test of this process";
  UpdateClientProcessTable(false);
  UpdateClientProcessTableFlag();
  EXPECT_FALSE(ClientProcessTableStarted());
}

}  // namespace
}  // namespace agent_entry_test

namespace agent_entry_test {
namespace {

// ---- The settings' update before the start

TEST(SettingsUpdate, AThrowingUpdateMakesTheStartFailWithItsOwnCode) {
  EXPECT_EQ(kSettingsUpdateFailedExitCode, 2);
  EXPECT_FALSE(UpdateSettingsForStart([] { throw std::runtime_error("store unreadable"); }));
  EXPECT_FALSE(UpdateSettingsForStart([] { throw 42; }));
  bool ran = false;
  EXPECT_TRUE(UpdateSettingsForStart([&ran] { ran = true; }));
  EXPECT_TRUE(ran);
}

TEST(SettingsUpdate, WithoutInstalledStoresTheMigrationThrows) {
  EXPECT_FALSE(UpdateSettingsForStart(&UpdateInstalledSettings));
}

}  // namespace
}  // namespace agent_entry_test

#include "Client/Daemon/ClientService.h"

namespace agent_entry_test {
namespace {

TEST(ComputerNameCheck, AChangeIsTakenOnceAndEmptyDiffersFromAName) {
  std::string name;
  bool const first = IfComputerNameChangedAndUpdate(name);
  EXPECT_EQ(first, !name.empty());
  EXPECT_FALSE(IfComputerNameChangedAndUpdate(name));
  std::string other = name + "-old";
  EXPECT_TRUE(IfComputerNameChangedAndUpdate(other));
  EXPECT_EQ(other, name);
}

}  // namespace
}  // namespace agent_entry_test
