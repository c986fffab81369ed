// The built agent program as a child process: ZLN_ROOT a test folder with a control script that
// records what it was started with and a process folder that may hold a fake running agent,
// and, for the whole runs, the stand-in relay serving the action site whose masthead the folder
// holds. Every wait is bounded; a child still running at the end is killed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Files/SystemRoot.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace agent_daemon_run_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kDataFolder[] = "/var/lib/Zelnor/ZLN Agent";

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class AgentRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "AgentRun.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = fs::canonical(pattern).string();
    std::string const scriptFolder = m_root + "/Library/ZLNAgent/ZLNAgent.app/Contents/MacOS";
    fs::create_directories(scriptFolder);
    std::string const script = scriptFolder + "/ZLNAgentControlPanel.sh";
    // The script records its arguments, the locale override it inherited and the signals it
    // inherited as ignored (ignored dispositions survive the exec; handled ones do not).
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\n' \"$@\" >> '" << m_root << "/script-args'\n"
                          << "printf '%s\\n' \"${LC_ALL-unset}\" > '" << m_root << "/script-locale'\n"
                          << "grep '^SigIgn:' /proc/$$/status > '" << m_root << "/script-ignored'\n"
                          << "exit 0\n";
    ::chmod(script.c_str(), 0755);
    fs::create_directories(m_root + "/proc/1");
    std::ofstream(m_root + "/proc/1/comm") << "init\n";
  }
  void TearDown() override {
    for (pid_t child : m_children) {
      ::kill(child, SIGKILL);
      int ignored = 0;
      ::waitpid(child, &ignored, 0);
    }
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_root, ignored);
  }

  // The whole runs start the agent whose built-in root is their relay's.
  std::string m_program = ZLN_AGENT_PROGRAM;

  std::string Data(std::string const& relative = "") const { return m_root + kDataFolder + relative; }

  void FakeRunningAgent() {
    fs::create_directories(m_root + "/proc/4242");
    std::ofstream(m_root + "/proc/4242/comm") << "ZLNAgent\n";
  }

  struct Start {
    // Empty: the fixture's program.
    std::string program;
    std::vector<std::string> arguments;
    std::map<std::string, std::string> environment;
    std::string folder;
  };

  // Starts the program; its output goes to files of the root.
  pid_t Launch(Start const& start) {
    std::vector<std::string> words{start.program.empty() ? m_program : start.program};
    words.insert(words.end(), start.arguments.begin(), start.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables{"ZLN_ROOT=" + m_root, "PATH=/usr/bin:/bin",
                                       "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"};
    for (auto const& [name, value] : start.environment) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string const out = m_root + "/out";
    pid_t const child = ::fork();
    if (child == 0) {
      int const sink = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(sink, STDOUT_FILENO);
      ::dup2(sink, STDERR_FILENO);
      ::close_range(3, ~0U, 0);
      if (!start.folder.empty() && ::chdir(start.folder.c_str()) != 0) ::_exit(126);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    m_children.push_back(child);
    return child;
  }

  // The exit status, or -1 when the child did not end within the time (it is then killed).
  int Wait(pid_t child, std::chrono::milliseconds limit) {
    auto const deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
      pid_t const done = ::waitpid(child, &status, WNOHANG);
      if (done == child) {
        std::erase(m_children, child);
        return ExitStatus(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

  int Run(Start const& start) { return Wait(Launch(start), std::chrono::seconds(60)); }

  // Every client log of the data folder, in name order, without carriage returns.
  std::string ClientLog() const {
    std::string all;
    std::string const folder = Data("/__ZLNData/__Global/Logs");
    if (!fs::exists(folder)) return all;
    std::vector<fs::path> files;
    for (auto const& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (fs::path const& file : files) all += ReadAll(file.string());
    std::erase(all, '\r');
    return all;
  }

  // Whether the text reached the log before the limit; false at once when the child ended first.
  bool WaitForLog(pid_t child, std::string const& text, std::chrono::seconds limit) {
    auto const deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (ClientLog().find(text) != std::string::npos) return true;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) {
        std::erase(m_children, child);
        ADD_FAILURE() << "the agent ended with status " << ExitStatus(status) << " before \"" << text << "\"";
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  std::string m_root;
  std::vector<pid_t> m_children;
};

TEST_F(AgentRun, WithoutAnActionSiteMastheadItStopsWithReason29AndThePath) {
  EXPECT_EQ(Run({}), 29);
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Starting client version 11.0.7.61"), std::string::npos) << log;
  EXPECT_NE(log.find("Client shutdown (Missing action site masthead '" + Data("/actionsite.avkm") + "')"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Entering Service Loop."), std::string::npos);
}

TEST_F(AgentRun, ASecondInstanceStopsWithReason26AndNoShutdownLine) {
  fs::create_directories(Data("/__ZLNData"));
  int const lock = ::open(Data("/__ZLNData/__InstanceLock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(Run({}), 26);
  ::close(lock);
  std::string const log = ClientLog();
  EXPECT_EQ(log.find("Client shutdown"), std::string::npos) << log;
  EXPECT_EQ(log.find("Starting client version"), std::string::npos) << log;
}

TEST_F(AgentRun, AVerbInstallsNoHandlersAndMakesNoPowerHistory) {
  FakeRunningAgent();
  EXPECT_EQ(Run({{ZLN_AGENT_PROGRAM}, {"-restart"}, {}, {}}), 0);
  EXPECT_EQ(ReadAll(m_root + "/script-args"), "-selfrestart\n");
  std::string const ignored = ReadAll(m_root + "/script-ignored");
  ASSERT_EQ(ignored.rfind("SigIgn:", 0), 0u) << ignored;
  unsigned long long const mask = std::stoull(ignored.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGXFSZ - 1)), 0u) << "the verb's process ignored SIGXFSZ: " << ignored;
  EXPECT_FALSE(fs::exists(Data("/__ZLNData/__InstanceLock")));
  EXPECT_FALSE(fs::exists(Data("/__ZLNData/__Global/PowerHistory.db")));
}

TEST_F(AgentRun, ALocaleOverrideOfPosixIsRemovedAndOthersKept) {
  FakeRunningAgent();
  struct Case {
    char const* value;
    char const* seen;
  };
  for (Case const c : {Case{"POSIX", "unset\n"}, Case{"C", "C\n"}}) {
    EXPECT_EQ(Run({{ZLN_AGENT_PROGRAM}, {"-restart"}, {{"LC_ALL", c.value}}, {}}), 0) << c.value;
    EXPECT_EQ(ReadAll(m_root + "/script-locale"), c.seen) << c.value;
  }
}

TEST_F(AgentRun, ARelativeStartRecordsTheAbsoluteProgramPath) {
  fs::path const program = fs::canonical(ZLN_AGENT_PROGRAM);
  EXPECT_EQ(Run({"./" + program.filename().string(), {}, {}, program.parent_path().string()}), 29);
  EXPECT_NE(ClientLog().find("Executable Location: " + program.string() + "\n"), std::string::npos) << ClientLog();
}

TEST_F(AgentRun, AStartThroughALinkRecordsTheTarget) {
  fs::path const program = fs::canonical(ZLN_AGENT_PROGRAM);
  std::string const link = m_root + "/ZLNAgent";
  fs::create_symlink(program, link);
  EXPECT_EQ(Run({link, {}, {}, {}}), 29);
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Executable Location: " + program.string() + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("Executable Location: " + link + "\n"), std::string::npos) << log;
}

// ---- Whole runs: these need every area's installs (the sites, registration, gathering and
// evaluation wired by start-up's installers).

class AgentWholeRun : public AgentRun {
 protected:
  void SetUp() override {
    AgentRun::SetUp();
    m_relay = std::make_unique<test_relay::TestRelay>();
    m_registration = std::make_unique<test_relay::RegistrationRoutes>(*m_relay);
    test_relay::SiteSpec action;
    action.name = "actionsite";
    action.kind = test_relay::SiteKind::Action;
    action.versions = {{1, {{"a.fxf", "content"}}}};
    test_relay::PublishedSite const& site = m_relay->AddSite(action);
    fs::create_directories(Data());
    fs::copy_file(m_relay->MastheadFile(site), Data("/actionsite.avkm"));
    fs::copy_file(m_relay->RootCertificateFile(), m_root + "/built-in-root.pem");
    fs::copy_file(m_relay->RegistrarFile(test_relay::SiteKind::Action), m_root + "/built-in-registrar.pem");
    m_program = ZLN_AGENT_UNDER_TEST;
  }
  void TearDown() override {
    AgentRun::TearDown();
    m_registration.reset();
    m_relay.reset();
  }
  std::unique_ptr<test_relay::TestRelay> m_relay;
  std::unique_ptr<test_relay::RegistrationRoutes> m_registration;
};

TEST_F(AgentWholeRun, ReachesTheLoopAndStopsWithinASecondOfSIGTERM) {
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  EXPECT_TRUE(fs::exists(Data("/__ZLNData/__InstanceLock")));
  // Start-up made the downloads' folder of trusted certificates.
  EXPECT_TRUE(fs::is_directory(Data("/TrustedDownloadCerts")));
  // The action manager opened the action history the UI reads.
  EXPECT_TRUE(fs::is_regular_file(Data("/__ZLNData/__Global/ActionHistory.db")));
  EXPECT_EQ(ClientLog().find("Action history could not be checked"), std::string::npos) << ClientLog();
  ASSERT_EQ(::kill(child, SIGTERM), 0);
  EXPECT_EQ(Wait(child, std::chrono::milliseconds(1000)), 0);
  EXPECT_NE(ClientLog().find("Client shutdown (Service manager stop request)"), std::string::npos) << ClientLog();
}

// The computer id the options store holds; empty when none.
std::string StoredComputerId(std::string const& root) {
  std::string const plist = ReadAll(root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  std::size_t const key = plist.find("<key>ComputerId</key>");
  if (key == std::string::npos) return {};
  std::size_t const open = plist.find("<string>", key);
  std::size_t const close = plist.find("</string>", open);
  if (open == std::string::npos || close == std::string::npos) return {};
  return plist.substr(open + 8, close - open - 8);
}

TEST_F(AgentWholeRun, RegistersKeepsItsIdAcrossARestartAndLeavesThePersistentConnectionAlone) {
  pid_t child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const id = StoredComputerId(m_root);
  EXPECT_FALSE(id.empty());
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  EXPECT_EQ(StoredComputerId(m_root), id);
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  EXPECT_EQ(ClientLog().find("Creation of persistent listener socket failed."), std::string::npos);
  for (test_relay::RecordedRequest const& request : m_relay->Requests())
    EXPECT_FALSE(request.HasHeader("x-zln-persistent-header")) << request.target;
}

TEST_F(AgentWholeRun, ARestartAfterKillReachesTheLoopAgain) {
  std::string id;
  for (int round = 0; round < 12; ++round) {
    pid_t const child = Launch({});
    ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << round << ClientLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
    ::kill(child, SIGKILL);
    Wait(child, std::chrono::seconds(10));
    std::string const log = ClientLog();
    EXPECT_EQ(log.find("InvalidCRC"), std::string::npos) << log;
    if (round == 0) id = StoredComputerId(m_root);
    EXPECT_EQ(StoredComputerId(m_root), id) << round;
    fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  }
}

TEST_F(AgentWholeRun, ACryptographicLibraryThatCannotBeLoadedStopsWithReason33AndTheCause) {
  // The program under test loads no "default" provider when this file exists.
  std::ofstream(m_root + "/fail-crypto-library") << "";
  EXPECT_EQ(Run({}), 33);
  std::string const log = ClientLog();
  EXPECT_NE(log.find("Client shutdown (Failed to load libZLNcrypto shared library: the cryptographic library's "
                     "\"default\" provider could not be loaded"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Unhandled error"), std::string::npos) << log;
  EXPECT_EQ(log.find("Entering Service Loop."), std::string::npos) << log;
  EXPECT_TRUE(m_registration->Requests().empty()) << "the agent registered without a cryptographic library";
}

// An agent whose registration at start-up is refused runs unregistered under the id it kept; not
// having registered in this run, it neither polls the relay for commands nor asks for gathers.
TEST_F(AgentWholeRun, AnAgentWhoseRegistrationAtStartUpFailedDoesNotPollForCommands) {
  pid_t child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const id = StoredComputerId(m_root);
  ASSERT_FALSE(id.empty());
  ::kill(child, SIGTERM);
  ASSERT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  // Registered, start-up polled the relay.
  EXPECT_NE(ClientLog().find("PollForCommands: Requesting commands"), std::string::npos) << ClientLog();

  fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  m_registration->Configure([](test_relay::RegistrationRouteSettings& s) { s.status = "RelayRejectClient"; });
  child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const log = ClientLog();
  std::string const startUp = log.substr(0, log.find("Entering Service Loop."));
  EXPECT_NE(startUp.find("RegisterOnce: Server rejects client."), std::string::npos) << log;
  EXPECT_EQ(startUp.find("PollForCommands: Requesting commands"), std::string::npos) << log;
  EXPECT_EQ(StoredComputerId(m_root), id);
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
}

// Client settings written into the program's preferences before it starts.
void StoreClientSettings(std::string const& root, std::vector<std::pair<std::string, std::string>> const& settings) {
  SystemRoot::Reset(root);
  {
    MacintoshPlatform::AgentSettingStores stores;
    for (auto const& [name, value] : settings)
      stores.Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }
  SystemRoot::Reset("");
}

// With periodic archives on, the loop's first pass builds the archive of the file set and hands
// its data file to the upload buffer under its digest.
TEST_F(AgentWholeRun, TheLoopsArchiveStepSubmitsAnArchiveOfTheFileSets) {
  fs::create_directories(m_root + "/archived");
  std::ofstream(m_root + "/archived/notes.txt") << "archived content";
  StoreClientSettings(m_root, {{"_ZLNClient_ArchiveManager_OperatingMode", "1"},
                               {"_ZLNClient_ArchiveManager_FileSet-Notes", m_root + "/archived"}});
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Entering Service Loop.", std::chrono::seconds(60))) << ClientLog();
  std::string const index = Data("/__ZLNData/__Global/Archive/Next/Index.txt");
  auto const deadline = Clock::now() + std::chrono::seconds(30);
  while (!fs::exists(index) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(index)) << ClientLog();
  std::string const text = ReadAll(index);
  EXPECT_NE(text.find("FileSet-Notes: " + m_root + "/archived"), std::string::npos) << text;
  EXPECT_NE(text.find("Unique-ID: " + StoredComputerId(m_root)), std::string::npos) << text;
  ::kill(child, SIGTERM);
  EXPECT_EQ(Wait(child, std::chrono::seconds(5)), 0);
  std::string const plist = ReadAll(m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist");
  EXPECT_NE(plist.find("_ZLNClient_ArchiveManager_LastArchive"), std::string::npos) << "no archive was submitted";
}

}  // namespace
}  // namespace agent_daemon_run_test
