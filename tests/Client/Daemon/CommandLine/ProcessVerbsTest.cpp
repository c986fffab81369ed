// The verbs as the process sees them: the entry program run as a child with ZLN_ROOT set to a
// test folder, whose control script records its argument and whose process folder may hold a
// fake running agent. Exit statuses are the low eight bits of the verb's code.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Files/AgentInstallation.h"

namespace process_verbs_test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProcessVerbs : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ProcessVerbs.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::string const scriptFolder = m_root + kAgentProgramFolder;
    fs::create_directories(scriptFolder);
    std::string const script = scriptFolder + "/ZLNAgentControlPanel.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << m_root << "/script-args'\nexit 0\n";
    ::chmod(script.c_str(), 0755);
    fs::create_directories(m_root + "/proc/1");
    std::ofstream(m_root + "/proc/1/comm") << "init\n";
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  void FakeRunningAgent() {
    fs::create_directories(m_root + "/proc/4242");
    std::ofstream(m_root + "/proc/4242/comm") << "ZLNAgent\n";
  }
  std::string ScriptArguments() const { return ReadAll(m_root + "/script-args"); }

  // Runs the entry program with the arguments; fails the test after 60 s.
  Outcome Run(std::vector<std::string> const& arguments, std::string const& input = "") {
    Outcome outcome;
    int out[2], err[2], in[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) {
      ADD_FAILURE() << "no pipes";
      return outcome;
    }
    std::vector<std::string> words{ZLN_AGENT_VERBS};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string const rootVariable = "ZLN_ROOT=" + m_root;
    pid_t const child = ::fork();
    if (child == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(err[1], STDERR_FILENO);
      ::close_range(3, ~0U, 0);
      ::putenv(const_cast<char*>(rootVariable.c_str()));
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    ::close(in[0]);
    if (!input.empty()) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
      if (::poll(fds, 2, 1000) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buffer[4096];
        ssize_t const n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          --open;
        }
      }
    }
    if (open > 0) {
      ::kill(child, SIGKILL);
      ADD_FAILURE() << "the verb did not end within 60 s";
    }
    for (pollfd const& fd : fds)
      if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
  }

  std::string WriteFile(std::string const& name, std::string const& text) {
    std::string const path = m_root + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string m_root;
};

TEST_F(ProcessVerbs, RestartWithoutAnAgentExits255SilentlyAndWithOneRunsTheScript) {
  Outcome const alone = Run({"-restart"});
  EXPECT_EQ(alone.status, 255);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(ScriptArguments(), "");

  FakeRunningAgent();
  Outcome const restarted = Run({"foo", "-restart", "-register", "x"});
  EXPECT_EQ(restarted.status, 0);
  EXPECT_EQ(ScriptArguments(), "-selfrestart\n");
}

TEST_F(ProcessVerbs, WithoutAVerbNothingRuns) {
  Outcome const none = Run({"foo", "-Restart"});
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(ScriptArguments(), "");
}

TEST_F(ProcessVerbs, SetSettingsExitStatusesAsAScriptSeesThem) {
  std::string const good = WriteFile("good.json", R"({"client_settings":[{"key":"A","value":"1"}]})");
  std::string const bad = WriteFile("bad.json", "{");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;
  };
  for (Case const& c : {Case{{"-setSettings"}, 254, "Aborting because JSON file was not supplied.\n"},
                        Case{{"-setSettings", m_root + "/none.json"}, 252,
                             "Cannot find the specified JSON file \"" + m_root + "/none.json\" \n"},
                        Case{{"-setSettings", bad}, 253, "Cannot parse the specified JSON file \"" + bad + "\" \n"},
                        Case{{"-setSettings", ""}, 0, ""}, Case{{"-setSettings", good}, 0, ""}}) {
    Outcome const outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status) << c.arguments.back();
    EXPECT_EQ(outcome.out, c.out);
  }
  FakeRunningAgent();
  Outcome const running = Run({"-setSettings", good});
  EXPECT_EQ(running.status, 255);
  EXPECT_EQ(running.out, "Aborting because the process is already running. Please stop it and try again.\n");
}

TEST_F(ProcessVerbs, EncryptFailsWith255WithoutAMastheadAndAnEmptyPromptAbortsWithZero) {
  Outcome const failed = Run({"-encrypt", "the-secret"});
  EXPECT_EQ(failed.status, 255);
  EXPECT_NE(failed.out.find("Error during encryption: "), std::string::npos) << failed.out;
  EXPECT_EQ((failed.out + failed.err).find("the-secret"), std::string::npos);

  Outcome const aborted = Run({"-encrypt"}, "\n");
  EXPECT_EQ(aborted.status, 0);
  EXPECT_EQ(aborted.err, "Enter the text to encrypt: \n");
  EXPECT_EQ(aborted.out, "Aborting encryption because the text to encrypt was not supplied.\n");
}

TEST_F(ProcessVerbs, RegisterWithoutAMastheadStopsTheRunningAgentAndLeavesItStopped) {
  FakeRunningAgent();
  Outcome const outcome = Run({"-register", "pw", ""});
  EXPECT_EQ(outcome.status, 255);
  EXPECT_NE(outcome.out.find("Error loading masthead.\n Error: "), std::string::npos) << outcome.out;
  EXPECT_EQ(ScriptArguments(), "-selfstop\n");
  EXPECT_EQ(outcome.out.find("pw"), std::string::npos);
}

}  // namespace
}  // namespace process_verbs_test
