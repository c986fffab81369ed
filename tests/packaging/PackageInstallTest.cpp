// The Debian package as an administrator gets it: made from this build with cpack, unpacked into a
// scratch root (never installed on the machine that runs the test), its layout, its maintainer
// scripts (shellcheck, and run against the scratch root), its unit (systemd-analyze verify), the
// unpacked agent without a masthead (it stops with its reason, in the journal's form), and the
// unpacked tree doing the road against the stand-in relay. Tools run directly, never through a
// shell; every wait is bounded.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Files/AgentInstallation.h"
#include "tests/support/Road/RoadAgent.h"
#include "tests/support/Road/RoadRelay.h"
#include "tests/support/Road/RoadSteps.h"

extern char** environ;

namespace package_install_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program (found on the path when it has no "/") with its arguments and extra variables, its
// standard output and error to the file; its exit status, or -1 when it did not end within the
// limit (it is then killed) or could not be started.
int RunTool(std::vector<std::string> const& arguments, std::string const& output,
        std::vector<std::string> const& variables = {}, std::chrono::seconds limit = std::chrono::seconds(180)) {
  std::vector<std::string> environment = variables;
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> argv;
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string const& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t child = -1;
  int const started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  auto const deadline = Clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool OnPath(std::string const& tool) {
  return fs::exists("/usr/bin/" + tool) || fs::exists("/bin/" + tool);
}

// Every path below the root, relative to it, in order; links are not followed.
std::vector<std::string> Tree(std::string const& root) {
  std::vector<std::string> paths;
  for (auto const& entry : fs::recursive_directory_iterator(root))
    paths.push_back(entry.path().string().substr(root.size()));
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The package is made once for the suite, in a folder of the test's own.
class PackageInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "PackageInstall.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    s_work = fs::canonical(pattern).string();
    std::string const log = s_work + "/cpack.txt";
    // Uncompressed: the test's package is read once; the configured one is compressed.
    s_cpackStatus = RunTool({"cpack", "-G", "DEB", "--config", std::string(ZLN_BINARY_DIR) + "/CPackConfig.cmake", "-B",
                         s_work + "/cpack", "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=none"},
                        log);
    s_cpackOutput = ReadAll(log);
    for (auto const& entry : fs::directory_iterator(s_work + "/cpack", s_error))
      if (entry.path().extension() == ".deb") s_package = entry.path().string();
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    if (!s_work.empty() && std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(s_work, ignored);
  }

  void SetUp() override {
    ASSERT_FALSE(s_work.empty());
    ASSERT_EQ(s_cpackStatus, 0) << s_cpackOutput;
    ASSERT_FALSE(s_package.empty()) << s_cpackOutput;
    std::string pattern = (fs::temp_directory_path() / "PackageRoot.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = fs::canonical(pattern).string();
    ASSERT_EQ(RunTool({"dpkg-deb", "-x", s_package, m_root}, Beside("x")), 0) << ReadAll(Beside("x"));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(Beside("x"), ignored);
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_root, ignored);
  }

  // A file beside the scratch root, for a tool's output; removed with it.
  std::string Beside(std::string const& name) const { return m_root + "." + name; }
  std::string Program() const { return m_root + kAgentProgramFolder + "/ZLNAgent"; }

  static std::string s_work;
  static std::string s_package;
  static std::string s_cpackOutput;
  static int s_cpackStatus;
  static std::error_code s_error;
  std::string m_root;
};

std::string PackageInstall::s_work;
std::string PackageInstall::s_package;
std::string PackageInstall::s_cpackOutput;
int PackageInstall::s_cpackStatus = -1;
std::error_code PackageInstall::s_error;

TEST_F(PackageInstall, LaysOutThePrograms) {
  std::string const programs = m_root + kAgentProgramFolder;
  for (std::string const& file : {programs + "/ZLNAgent", programs + "/yoq", programs + "/ZLNAgentControlPanel.sh",
                                  programs + "/ZLNClientUI.app/Contents/MacOS/ZLNClientUI", m_root + "/usr/bin/Wakerly"}) {
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
    EXPECT_TRUE(S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) != 0) << file;
  }
  for (std::string const& file :
       {std::string(kAgentBundleFolder) + "/Contents/Info.plist", std::string(kAgentVersionFile),
        std::string(kAgentProgramFolder) + "/ZLNClientUI.app/Contents/Resources/MainWindow.ui",
        std::string("/usr/share/applications/Wakerly.desktop"), std::string("/usr/share/pixmaps/ZelnorIcons.png"), std::string("/lib/systemd/system/zln-agent.service"),
        std::string("/usr/share/doc/zln-agent/README.Debian")})
    EXPECT_TRUE(fs::is_regular_file(m_root + file)) << file;
  // The link is right on the installed machine, not in the folder the package was made in.
  EXPECT_EQ(fs::read_symlink(m_root + "/usr/bin/yoq").string(), std::string(kAgentProgramFolder) + "/yoq");
  // State is the agent's to make: the package brings none.
  EXPECT_FALSE(fs::exists(m_root + "/var"));
  EXPECT_FALSE(fs::exists(m_root + "/Library"));
  // The installed query tool answers.
  std::string const answers = Beside("answers");
  std::string const questions = Beside("questions");
  std::ofstream(questions) << "Q: 1 + 2\n";
  EXPECT_EQ(RunTool({programs + "/yoq", questions}, answers, {"ZLN_ROOT=" + m_root}, std::chrono::seconds(60)), 0);
  EXPECT_NE(ReadAll(answers).find("A: 3"), std::string::npos) << ReadAll(answers);
  fs::remove(answers);
  fs::remove(questions);
}

TEST_F(PackageInstall, TheMaintainerScriptsAreCleanAndKeepTheStateUntilAPurge) {
  std::string const control = Beside("control");
  std::string const output = control + ".txt";
  ASSERT_EQ(RunTool({"dpkg-deb", "-e", s_package, control}, output), 0) << ReadAll(output);
  std::vector<std::string> scripts;
  for (char const* name : {"postinst", "prerm", "postrm"}) {
    ASSERT_TRUE(fs::is_regular_file(control + "/" + name)) << name;
    scripts.push_back(control + "/" + name);
  }
  if (OnPath("shellcheck")) {
    std::vector<std::string> command = {"shellcheck"};
    command.insert(command.end(), scripts.begin(), scripts.end());
    EXPECT_EQ(RunTool(command, output), 0) << ReadAll(output);
  } else {
    ADD_FAILURE() << "shellcheck (Debian package shellcheck) is missing";
  }

  std::string const dpkgRoot = "DPKG_ROOT=" + m_root;
  std::vector<std::string> const before = Tree(m_root);
  EXPECT_EQ(RunTool({control + "/postinst", "configure"}, output, {dpkgRoot}), 0) << ReadAll(output);
  EXPECT_EQ(Tree(m_root), before) << "the package's configuration made files of its own";

  std::string const state = m_root + "/var/lib/Zelnor/ZLN Agent";
  fs::create_directories(state + "/__ZLNData");
  std::ofstream(state + "/actionsite.avkm") << "masthead";
  EXPECT_EQ(RunTool({control + "/prerm", "remove"}, output, {dpkgRoot}), 0) << ReadAll(output);
  EXPECT_EQ(RunTool({control + "/postrm", "remove"}, output, {dpkgRoot}), 0) << ReadAll(output);
  EXPECT_TRUE(fs::exists(state + "/actionsite.avkm"));
  EXPECT_EQ(RunTool({control + "/postrm", "purge"}, output, {dpkgRoot}), 0) << ReadAll(output);
  EXPECT_FALSE(fs::exists(m_root + "/var/lib/Zelnor"));
  EXPECT_NE(RunTool({control + "/postrm", "bogus"}, output, {dpkgRoot}), 0);
  std::error_code ignored;
  fs::remove_all(control, ignored);
  fs::remove(output, ignored);
}

TEST_F(PackageInstall, TheUnitVerifies) {
  if (!OnPath("systemd-analyze")) GTEST_SKIP() << "systemd-analyze (Debian package systemd) is missing";
  // The verification reads the units the service names (targets, the logind service) from the
  // scratch root: the machine's own are copied beside the package's.
  std::string const units = m_root + "/lib/systemd/system";
  for (auto const& entry : fs::directory_iterator("/lib/systemd/system")) {
    std::string const to = units + "/" + entry.path().filename().string();
    if (entry.is_regular_file() && !fs::exists(to)) fs::copy_file(entry.path(), to);
  }
  std::string const output = Beside("verify");
  EXPECT_EQ(RunTool({"systemd-analyze", "verify", "--root=" + m_root, "zln-agent.service"}, output), 0) << ReadAll(output);
  EXPECT_EQ(ReadAll(output), "");
  fs::remove(output);
  std::string const unit = ReadAll(units + "/zln-agent.service");
  EXPECT_NE(unit.find("ExecStart=" + std::string(kAgentProgramFolder) + "/ZLNAgent\n"), std::string::npos);
  EXPECT_NE(unit.find("RestartPreventExitStatus=17 18 19 21 23 26 28 29 33 35\n"), std::string::npos);
}

// The unpacked agent without a masthead stops with its documented reason, and says so on the
// journal's stream in the journal's form.
TEST_F(PackageInstall, WithoutAMastheadTheAgentStopsWithItsReasonInTheJournal) {
  road::RoadAgent agent(Program(), m_root);
  std::string const output = m_root + "/agent-output.txt";
  std::ofstream(output).close();
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  agent.Start({{"JOURNAL_STREAM", std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)}});
  EXPECT_EQ(agent.WaitForEnd(std::chrono::seconds(60)), 29) << agent.Output();
  EXPECT_NE(agent.Output().find("<3>Client shutdown (Missing action site masthead '" + m_root + road::kAgentDataFolder +
                                "/actionsite.avkm')\n"),
            std::string::npos)
      << agent.Output();
  EXPECT_NE(agent.Output().find("<6>Starting client version"), std::string::npos) << agent.Output();
}

// The unpacked tree, its agent program replaced by the one whose trusted root the test's relay
// made (the package's has the roots compiled in), does the road: registered, gathered, the
// action run, the report posted and verified; the agent knows itself at its installed place.
TEST_F(PackageInstall, TheUnpackedTreeDoesTheRoad) {
  fs::copy_file(ZLN_AGENT_UNDER_TEST, Program(), fs::copy_options::overwrite_existing);
  road::RoadContent content;
  content.agentRoot = m_root;
  road::RoadRelay relay(content);
  road::RoadAgent agent(Program(), m_root);
  relay.PrepareRoot(m_root);
  agent.WriteSettings(road::Merged(relay.AgentSettings(), road::QuickRoadSettings()));
  road::RoadSteps steps(relay, agent);
  std::string const output = m_root + "/agent-output.txt";
  std::ofstream(output).close();
  struct stat info {};
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  agent.Start({{"ZLN_MACHINE_ROOT", "/"},
               {"JOURNAL_STREAM", std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)}});
  auto const deadline = Clock::now() + std::chrono::seconds(150);
  while (!steps.Finished() && agent.Running() && Clock::now() < deadline) {
    steps.Advance();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  steps.Advance();
  ASSERT_TRUE(steps.Finished()) << "the road stopped before \"" << steps.Pending() << "\"\n" << agent.ClientLog();
  std::vector<std::string> const lines = steps.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "action 12 (Run the demonstration tool): completed with exit code 0"),
            lines.end());
  EXPECT_NE(agent.ClientLog().find("Executable Location: " + m_root + kAgentProgramFolder + "/ZLNAgent"),
            std::string::npos);
  // Stopped as systemd stops it: exit status 0 (not restarted), a notice in the journal.
  EXPECT_EQ(agent.Stop(SIGTERM, std::chrono::seconds(30)), 0);
  EXPECT_NE(agent.Output().find("<5>Client shutdown (Service manager stop request)\n"), std::string::npos)
      << agent.Output().substr(agent.Output().size() > 2000 ? agent.Output().size() - 2000 : 0);
}

}  // namespace
}  // namespace package_install_test
