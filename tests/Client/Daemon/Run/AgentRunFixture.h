#pragma once
// The built agent program as a child process of a test: ZLN_ROOT a test folder with a control
// script that records what it was started with and a process folder that may hold a fake running
// agent. Every wait is bounded; a child still running at the end is killed. The test program
// defines ZLN_AGENT_PROGRAM, the program started unless a start names another.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Files/AgentInstallation.h"

namespace agent_run {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr char kDataFolder[] = "/var/lib/Zelnor/ZLN Agent";

inline std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

class AgentRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "AgentRun.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = fs::canonical(pattern).string();
    std::string const scriptFolder = m_root + kAgentProgramFolder;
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

}  // namespace agent_run
