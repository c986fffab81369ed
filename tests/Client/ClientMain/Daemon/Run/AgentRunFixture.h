#include "Files/AgentInstallation.h"
#pragma once
#include "Files/AgentInstallation.h"
// The built agent program as a child process of a test: ZLN_ROOT a test folder with a control
#include "Files/AgentInstallation.h"
// script that records what it was started with and a process folder that may hold a fake running
#include "Files/AgentInstallation.h"
// agent. Every wait is bounded; a child still running at the end is killed. The test program
#include "Files/AgentInstallation.h"
// defines ZLN_AGENT_PROGRAM, the program started unless a start names another.
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
#include <fcntl.h>
#include "Files/AgentInstallation.h"
#include <gtest/gtest.h>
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
#include <algorithm>
#include "Files/AgentInstallation.h"
#include <chrono>
#include "Files/AgentInstallation.h"
#include <filesystem>
#include "Files/AgentInstallation.h"
#include <fstream>
#include "Files/AgentInstallation.h"
#include <iterator>
#include "Files/AgentInstallation.h"
#include <map>
#include "Files/AgentInstallation.h"
#include <string>
#include "Files/AgentInstallation.h"
#include <thread>
#include "Files/AgentInstallation.h"
#include <vector>
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
namespace agent_run {
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
namespace fs = std::filesystem;
#include "Files/AgentInstallation.h"
using Clock = std::chrono::steady_clock;
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
constexpr char kDataFolder[] = "/var/lib/Zelnor/ZLN Agent";
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
inline std::string ReadAll(std::string const& path) {
#include "Files/AgentInstallation.h"
  std::ifstream in(path, std::ios::binary);
#include "Files/AgentInstallation.h"
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#include "Files/AgentInstallation.h"
}
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
inline int ExitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
class AgentRun : public ::testing::Test {
#include "Files/AgentInstallation.h"
 protected:
#include "Files/AgentInstallation.h"
  void SetUp() override {
#include "Files/AgentInstallation.h"
    std::string pattern = (fs::temp_directory_path() / "AgentRun.XXXXXX").string();
#include "Files/AgentInstallation.h"
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
#include "Files/AgentInstallation.h"
    m_root = fs::canonical(pattern).string();
#include "Files/AgentInstallation.h"
    std::string const scriptFolder = m_root + kAgentProgramFolder;
#include "Files/AgentInstallation.h"
    fs::create_directories(scriptFolder);
#include "Files/AgentInstallation.h"
    std::string const script = scriptFolder + "/ZLNAgentControlPanel.sh";
#include "Files/AgentInstallation.h"
    // The script records its arguments, the locale override it inherited and the signals it
#include "Files/AgentInstallation.h"
    // inherited as ignored (ignored dispositions survive the exec; handled ones do not).
#include "Files/AgentInstallation.h"
    std::ofstream(script) << "#!/bin/sh\n"
#include "Files/AgentInstallation.h"
                          << "printf '%s\\n' \"$@\" >> '" << m_root << "/script-args'\n"
#include "Files/AgentInstallation.h"
                          << "printf '%s\\n' \"${LC_ALL-unset}\" > '" << m_root << "/script-locale'\n"
#include "Files/AgentInstallation.h"
                          << "grep '^SigIgn:' /proc/$$/status > '" << m_root << "/script-ignored'\n"
#include "Files/AgentInstallation.h"
                          << "exit 0\n";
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
    for (pid_t child : m_children) {
#include "Files/AgentInstallation.h"
      ::kill(child, SIGKILL);
#include "Files/AgentInstallation.h"
      int ignored = 0;
#include "Files/AgentInstallation.h"
      ::waitpid(child, &ignored, 0);
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    std::error_code ignored;
#include "Files/AgentInstallation.h"
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_root, ignored);
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  // The whole runs start the agent whose built-in root is their relay's.
#include "Files/AgentInstallation.h"
  std::string m_program = ZLN_AGENT_PROGRAM;
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  std::string Data(std::string const& relative = "") const { return m_root + kDataFolder + relative; }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  void FakeRunningAgent() {
#include "Files/AgentInstallation.h"
    fs::create_directories(m_root + "/proc/4242");
#include "Files/AgentInstallation.h"
    std::ofstream(m_root + "/proc/4242/comm") << "ZLNAgent\n";
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  struct Start {
#include "Files/AgentInstallation.h"
    // Empty: the fixture's program.
#include "Files/AgentInstallation.h"
    std::string program;
#include "Files/AgentInstallation.h"
    std::vector<std::string> arguments;
#include "Files/AgentInstallation.h"
    std::map<std::string, std::string> environment;
#include "Files/AgentInstallation.h"
    std::string folder;
#include "Files/AgentInstallation.h"
  };
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  // Starts the program; its output goes to files of the root.
#include "Files/AgentInstallation.h"
  pid_t Launch(Start const& start) {
#include "Files/AgentInstallation.h"
    std::vector<std::string> words{start.program.empty() ? m_program : start.program};
#include "Files/AgentInstallation.h"
    words.insert(words.end(), start.arguments.begin(), start.arguments.end());
#include "Files/AgentInstallation.h"
    std::vector<char*> argv;
#include "Files/AgentInstallation.h"
    for (std::string& word : words) argv.push_back(word.data());
#include "Files/AgentInstallation.h"
    argv.push_back(nullptr);
#include "Files/AgentInstallation.h"
    std::vector<std::string> variables{"ZLN_ROOT=" + m_root, "PATH=/usr/bin:/bin",
#include "Files/AgentInstallation.h"
                                       "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1"};
#include "Files/AgentInstallation.h"
    for (auto const& [name, value] : start.environment) variables.push_back(name + "=" + value);
#include "Files/AgentInstallation.h"
    std::vector<char*> envp;
#include "Files/AgentInstallation.h"
    for (std::string& variable : variables) envp.push_back(variable.data());
#include "Files/AgentInstallation.h"
    envp.push_back(nullptr);
#include "Files/AgentInstallation.h"
    std::string const out = m_root + "/out";
#include "Files/AgentInstallation.h"
    pid_t const child = ::fork();
#include "Files/AgentInstallation.h"
    if (child == 0) {
#include "Files/AgentInstallation.h"
      int const sink = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
#include "Files/AgentInstallation.h"
      ::dup2(sink, STDOUT_FILENO);
#include "Files/AgentInstallation.h"
      ::dup2(sink, STDERR_FILENO);
#include "Files/AgentInstallation.h"
      ::close_range(3, ~0U, 0);
#include "Files/AgentInstallation.h"
      if (!start.folder.empty() && ::chdir(start.folder.c_str()) != 0) ::_exit(126);
#include "Files/AgentInstallation.h"
      ::execve(argv[0], argv.data(), envp.data());
#include "Files/AgentInstallation.h"
      ::_exit(127);
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    m_children.push_back(child);
#include "Files/AgentInstallation.h"
    return child;
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  // The exit status, or -1 when the child did not end within the time (it is then killed).
#include "Files/AgentInstallation.h"
  int Wait(pid_t child, std::chrono::milliseconds limit) {
#include "Files/AgentInstallation.h"
    auto const deadline = Clock::now() + limit;
#include "Files/AgentInstallation.h"
    int status = 0;
#include "Files/AgentInstallation.h"
    while (Clock::now() < deadline) {
#include "Files/AgentInstallation.h"
      pid_t const done = ::waitpid(child, &status, WNOHANG);
#include "Files/AgentInstallation.h"
      if (done == child) {
#include "Files/AgentInstallation.h"
        std::erase(m_children, child);
#include "Files/AgentInstallation.h"
        return ExitStatus(status);
#include "Files/AgentInstallation.h"
      }
#include "Files/AgentInstallation.h"
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    return -1;
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  int Run(Start const& start) { return Wait(Launch(start), std::chrono::seconds(60)); }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  // Every client log of the data folder, in name order, without carriage returns.
#include "Files/AgentInstallation.h"
  std::string ClientLog() const {
#include "Files/AgentInstallation.h"
    std::string all;
#include "Files/AgentInstallation.h"
    std::string const folder = Data("/__ZLNData/__Global/Logs");
#include "Files/AgentInstallation.h"
    if (!fs::exists(folder)) return all;
#include "Files/AgentInstallation.h"
    std::vector<fs::path> files;
#include "Files/AgentInstallation.h"
    for (auto const& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
#include "Files/AgentInstallation.h"
    std::sort(files.begin(), files.end());
#include "Files/AgentInstallation.h"
    for (fs::path const& file : files) all += ReadAll(file.string());
#include "Files/AgentInstallation.h"
    std::erase(all, '\r');
#include "Files/AgentInstallation.h"
    return all;
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  // Whether the text reached the log before the limit; false at once when the child ended first.
#include "Files/AgentInstallation.h"
  bool WaitForLog(pid_t child, std::string const& text, std::chrono::seconds limit) {
#include "Files/AgentInstallation.h"
    auto const deadline = Clock::now() + limit;
#include "Files/AgentInstallation.h"
    while (Clock::now() < deadline) {
#include "Files/AgentInstallation.h"
      if (ClientLog().find(text) != std::string::npos) return true;
#include "Files/AgentInstallation.h"
      int status = 0;
#include "Files/AgentInstallation.h"
      if (::waitpid(child, &status, WNOHANG) == child) {
#include "Files/AgentInstallation.h"
        std::erase(m_children, child);
#include "Files/AgentInstallation.h"
        ADD_FAILURE() << "the agent ended with status " << ExitStatus(status) << " before \"" << text << "\"";
#include "Files/AgentInstallation.h"
        return false;
#include "Files/AgentInstallation.h"
      }
#include "Files/AgentInstallation.h"
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
#include "Files/AgentInstallation.h"
    }
#include "Files/AgentInstallation.h"
    return false;
#include "Files/AgentInstallation.h"
  }
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
  std::string m_root;
#include "Files/AgentInstallation.h"
  std::vector<pid_t> m_children;
#include "Files/AgentInstallation.h"
};
#include "Files/AgentInstallation.h"

#include "Files/AgentInstallation.h"
}  // namespace agent_run
