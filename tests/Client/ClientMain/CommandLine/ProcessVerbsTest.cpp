#include "Files/AgentInstallation.h"
// The verbs as the process sees them: the entry program run as a child with ZLN_ROOT set to a
#include "Files/AgentInstallation.h"
// test folder, whose control script records its argument and whose process folder may hold a
#include "Files/AgentInstallation.h"
// fake running agent. Exit statuses are the low eight bits of the verb's code.
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
#include <fcntl.h>
#include "Files/AgentInstallation.h"
#include <gtest/gtest.h>
#include "Files/AgentInstallation.h"
#include <poll.h>
#include "Files/AgentInstallation.h"
#include <signal.h>
#include "Files/AgentInstallation.h"
#include <stdlib.h>
#include "Files/AgentInstallation.h"
#include <sys/stat.h>
#include "Files/AgentInstallation.h"
#include <sys/wait.h>
#include "Files/AgentInstallation.h"
#include <unistd.h>
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
#include <chrono>
#include "Files/AgentInstallation.h"
#include <filesystem>
#include "Files/AgentInstallation.h"
#include <fstream>
#include "Files/AgentInstallation.h"
#include <iterator>
#include "Files/AgentInstallation.h"
#include <string>
#include "Files/AgentInstallation.h"
#include <vector>
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
namespace process_verbs_test {
#include "Files/AgentInstallation.h"
namespace {
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
namespace fs = std::filesystem;
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
struct Outcome {
#include "Files/AgentInstallation.h"
  int status = -1;
#include "Files/AgentInstallation.h"
  std::string out;
#include "Files/AgentInstallation.h"
  std::string err;
#include "Files/AgentInstallation.h"
};
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
std::string ReadAll(std::string const& path) {
#include "Files/AgentInstallation.h"
  std::ifstream in(path, std::ios::binary);
#include "Files/AgentInstallation.h"
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#include "Files/AgentInstallation.h"
}
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
class ProcessVerbs : public ::testing::Test {
#include "Files/AgentInstallation.h"
 protected:
#include "Files/AgentInstallation.h"
  void SetUp() override {
#include "Files/AgentInstallation.h"
    std::string pattern = (fs::temp_directory_path() / "ProcessVerbs.XXXXXX").string();
#include "Files/AgentInstallation.h"
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
#include "Files/AgentInstallation.h"
    m_root = pattern;
#include "Files/AgentInstallation.h"
    std::string const scriptFolder = m_root + kAgentProgramFolder;
#include "Files/AgentInstallation.h"
    fs::create_directories(scriptFolder);
#include "Files/AgentInstallation.h"
    std::string const script = scriptFolder + "/ZLNAgentControlPanel.sh";
#include "Files/AgentInstallation.h"
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << m_root << "/script-args'\nexit 0\n";
#include "Files/AgentInstallation.h"
    ::chmod(script.c_str(), 0755);
#include "Files/AgentInstallation.h"
    fs::create_directories(m_root + "/proc/1");
#include "Files/AgentInstallation.h"
    std::ofstream(m_root + "/proc/1/comm") << "init\n";
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"
  void TearDown() override {
#include "Files/AgentInstallation.h"
    std::error_code ignored;
#include "Files/AgentInstallation.h"
    fs::remove_all(m_root, ignored);
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"
  void FakeRunningAgent() {
#include "Files/AgentInstallation.h"
    fs::create_directories(m_root + "/proc/4242");
#include "Files/AgentInstallation.h"
    std::ofstream(m_root + "/proc/4242/comm") << "ZLNAgent\n";
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"
  std::string ScriptArguments() const { return ReadAll(m_root + "/script-args"); }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  // Runs the entry program with the arguments; fails the test after 60 s.
#include "Files/AgentInstallation.h"
  Outcome Run(std::vector<std::string> const& arguments, std::string const& input = "") {
#include "Files/AgentInstallation.h"
    Outcome outcome;
#include "Files/AgentInstallation.h"
    int out[2], err[2], in[2];
#include "Files/AgentInstallation.h"
    if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) {
#include "Files/AgentInstallation.h"
      ADD_FAILURE() << "no pipes";
#include "Files/AgentInstallation.h"
      return outcome;
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    std::vector<std::string> words{ZLN_AGENT_VERBS};
#include "Files/AgentInstallation.h"
    words.insert(words.end(), arguments.begin(), arguments.end());
#include "Files/AgentInstallation.h"
    std::vector<char*> argv;
#include "Files/AgentInstallation.h"
    for (std::string& word : words) argv.push_back(word.data());
#include "Files/AgentInstallation.h"
    argv.push_back(nullptr);
#include "Files/AgentInstallation.h"
    std::string const rootVariable = "ZLN_ROOT=" + m_root;
#include "Files/AgentInstallation.h"
    pid_t const child = ::fork();
#include "Files/AgentInstallation.h"
    if (child == 0) {
#include "Files/AgentInstallation.h"
      ::dup2(in[0], STDIN_FILENO);
#include "Files/AgentInstallation.h"
      ::dup2(out[1], STDOUT_FILENO);
#include "Files/AgentInstallation.h"
      ::dup2(err[1], STDERR_FILENO);
#include "Files/AgentInstallation.h"
      ::close_range(3, ~0U, 0);
#include "Files/AgentInstallation.h"
      ::putenv(const_cast<char*>(rootVariable.c_str()));
#include "Files/AgentInstallation.h"
      ::execv(argv[0], argv.data());
#include "Files/AgentInstallation.h"
      ::_exit(127);
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    ::close(out[1]);
#include "Files/AgentInstallation.h"
    ::close(err[1]);
#include "Files/AgentInstallation.h"
    ::close(in[0]);
#include "Files/AgentInstallation.h"
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
#include "Files/AgentInstallation.h"
    ::close(in[1]);
#include "Files/AgentInstallation.h"
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
#include "Files/AgentInstallation.h"
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
#include "Files/AgentInstallation.h"
    std::string* sinks[2] = {&outcome.out, &outcome.err};
#include "Files/AgentInstallation.h"
    int open = 2;
#include "Files/AgentInstallation.h"
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
#include "Files/AgentInstallation.h"
      if (::poll(fds, 2, 1000) <= 0) continue;
#include "Files/AgentInstallation.h"
      for (int i = 0; i < 2; ++i) {
#include "Files/AgentInstallation.h"
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
#include "Files/AgentInstallation.h"
        char buffer[4096];
#include "Files/AgentInstallation.h"
        ssize_t const n = ::read(fds[i].fd, buffer, sizeof buffer);
#include "Files/AgentInstallation.h"
        if (n > 0) {
#include "Files/AgentInstallation.h"
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
#include "Files/AgentInstallation.h"
        } else {
#include "Files/AgentInstallation.h"
          ::close(fds[i].fd);
#include "Files/AgentInstallation.h"
          fds[i].fd = -1;
#include "Files/AgentInstallation.h"
          --open;
#include "Files/AgentInstallation.h"
        }
#include "Files/AgentInstallation.h"
      }
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    if (open > 0) {
#include "Files/AgentInstallation.h"
      ::kill(child, SIGKILL);
#include "Files/AgentInstallation.h"
      ADD_FAILURE() << "the verb did not end within 60 s";
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    for (pollfd const& fd : fds)
#include "Files/AgentInstallation.h"
      if (fd.fd >= 0) ::close(fd.fd);
#include "Files/AgentInstallation.h"
    int status = 0;
#include "Files/AgentInstallation.h"
    ::waitpid(child, &status, 0);
#include "Files/AgentInstallation.h"
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#include "Files/AgentInstallation.h"
    return outcome;
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  std::string WriteFile(std::string const& name, std::string const& text) {
#include "Files/AgentInstallation.h"
    std::string const path = m_root + "/" + name;
#include "Files/AgentInstallation.h"
    std::ofstream(path, std::ios::binary) << text;
#include "Files/AgentInstallation.h"
    return path;
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  std::string m_root;
#include "Files/AgentInstallation.h"
};
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
TEST_F(ProcessVerbs, RestartWithoutAnAgentExits255SilentlyAndWithOneRunsTheScript) {
#include "Files/AgentInstallation.h"
  Outcome const alone = Run({"-restart"});
#include "Files/AgentInstallation.h"
  EXPECT_EQ(alone.status, 255);
#include "Files/AgentInstallation.h"
  EXPECT_EQ(alone.out, "");
#include "Files/AgentInstallation.h"
  EXPECT_EQ(ScriptArguments(), "");
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  FakeRunningAgent();
#include "Files/AgentInstallation.h"
  Outcome const restarted = Run({"foo", "-restart", "-register", "x"});
#include "Files/AgentInstallation.h"
  EXPECT_EQ(restarted.status, 0);
#include "Files/AgentInstallation.h"
  EXPECT_EQ(ScriptArguments(), "-selfrestart\n");
#include "Files/AgentInstallation.h"
}
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
TEST_F(ProcessVerbs, WithoutAVerbNothingRuns) {
#include "Files/AgentInstallation.h"
  Outcome const none = Run({"foo", "-Restart"});
#include "Files/AgentInstallation.h"
  EXPECT_EQ(none.status, 2);
#include "Files/AgentInstallation.h"
  EXPECT_EQ(none.out, "");
#include "Files/AgentInstallation.h"
  EXPECT_EQ(ScriptArguments(), "");
#include "Files/AgentInstallation.h"
}
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
TEST_F(ProcessVerbs, SetSettingsExitStatusesAsAScriptSeesThem) {
#include "Files/AgentInstallation.h"
  std::string const good = WriteFile("good.json", R"({"client_settings":[{"key":"A","value":"1"}]})");
#include "Files/AgentInstallation.h"
  std::string const bad = WriteFile("bad.json", "{");
#include "Files/AgentInstallation.h"
  struct Case {
#include "Files/AgentInstallation.h"
    std::vector<std::string> arguments;
#include "Files/AgentInstallation.h"
    int status;
#include "Files/AgentInstallation.h"
    std::string out;
#include "Files/AgentInstallation.h"
  };
#include "Files/AgentInstallation.h"
  for (Case const& c : {Case{{"-setSettings"}, 254, "Aborting because JSON file was not supplied.\n"},
#include "Files/AgentInstallation.h"
                        Case{{"-setSettings", m_root + "/none.json"}, 252,
#include "Files/AgentInstallation.h"
                             "Cannot find the specified JSON file \"" + m_root + "/none.json\" \n"},
#include "Files/AgentInstallation.h"
                        Case{{"-setSettings", bad}, 253, "Cannot parse the specified JSON file \"" + bad + "\" \n"},
#include "Files/AgentInstallation.h"
                        Case{{"-setSettings", ""}, 0, ""}, Case{{"-setSettings", good}, 0, ""}}) {
#include "Files/AgentInstallation.h"
    Outcome const outcome = Run(c.arguments);
#include "Files/AgentInstallation.h"
    EXPECT_EQ(outcome.status, c.status) << c.arguments.back();
#include "Files/AgentInstallation.h"
    EXPECT_EQ(outcome.out, c.out);
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"
  FakeRunningAgent();
#include "Files/AgentInstallation.h"
  Outcome const running = Run({"-setSettings", good});
#include "Files/AgentInstallation.h"
  EXPECT_EQ(running.status, 255);
#include "Files/AgentInstallation.h"
  EXPECT_EQ(running.out, "Aborting because the process is already running. Please stop it and try again.\n");
#include "Files/AgentInstallation.h"
}
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
TEST_F(ProcessVerbs, EncryptFailsWith255WithoutAMastheadAndAnEmptyPromptAbortsWithZero) {
#include "Files/AgentInstallation.h"
  Outcome const failed = Run({"-encrypt", "the-secret"});
#include "Files/AgentInstallation.h"
  EXPECT_EQ(failed.status, 255);
#include "Files/AgentInstallation.h"
  EXPECT_NE(failed.out.find("Error during encryption: "), std::string::npos) << failed.out;
#include "Files/AgentInstallation.h"
  EXPECT_EQ((failed.out + failed.err).find("the-secret"), std::string::npos);
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  Outcome const aborted = Run({"-encrypt"}, "\n");
#include "Files/AgentInstallation.h"
  EXPECT_EQ(aborted.status, 0);
#include "Files/AgentInstallation.h"
  EXPECT_EQ(aborted.err, "Enter the text to encrypt: \n");
#include "Files/AgentInstallation.h"
  EXPECT_EQ(aborted.out, "Aborting encryption because the text to encrypt was not supplied.\n");
#include "Files/AgentInstallation.h"
}
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
TEST_F(ProcessVerbs, RegisterWithoutAMastheadStopsTheRunningAgentAndLeavesItStopped) {
#include "Files/AgentInstallation.h"
  FakeRunningAgent();
#include "Files/AgentInstallation.h"
  Outcome const outcome = Run({"-register", "pw", ""});
#include "Files/AgentInstallation.h"
  EXPECT_EQ(outcome.status, 255);
#include "Files/AgentInstallation.h"
  EXPECT_NE(outcome.out.find("Error loading masthead.\n Error: "), std::string::npos) << outcome.out;
#include "Files/AgentInstallation.h"
  EXPECT_EQ(ScriptArguments(), "-selfstop\n");
#include "Files/AgentInstallation.h"
  EXPECT_EQ(outcome.out.find("pw"), std::string::npos);
#include "Files/AgentInstallation.h"
}
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
}  // namespace
#include "Files/AgentInstallation.h"
}  // namespace process_verbs_test
