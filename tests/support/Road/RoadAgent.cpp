#include "tests/support/Road/RoadAgent.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace road {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

RoadAgent::RoadAgent(std::string program, std::string root)
    : m_program(std::move(program)), m_root(std::move(root)) {
  if (m_root.empty() || m_root.front() != '/')
    throw std::runtime_error("road agent: the root must be absolute: " + m_root);
  fs::create_directories(m_root);
}

RoadAgent::~RoadAgent() {
  if (m_child > 0) Kill();
}

void RoadAgent::Start(std::map<std::string, std::string> const& environment) {
  if (Running()) throw std::runtime_error("road agent: the agent is running already");
  std::vector<std::string> variables{"ZLN_ROOT=" + m_root, "PATH=/usr/bin:/bin"};
  for (char const* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (char const* value = std::getenv(name)) variables.push_back(std::string(name) + "=" + value);
  }
  for (auto const& [name, value] : environment) variables.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string program = m_program;
  char* argv[] = {program.data(), nullptr};
  std::string const out = m_root + "/agent-output.txt";
  pid_t const child = ::fork();
  if (child < 0) throw std::runtime_error("road agent: fork failed");
  if (child == 0) {
    int const sink = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (sink >= 0) {
      ::dup2(sink, STDOUT_FILENO);
      ::dup2(sink, STDERR_FILENO);
    }
    int const nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ::close_range(3, ~0U, 0);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  m_child = child;
  m_lastStatus = -1;
}

bool RoadAgent::Running() {
  if (m_child <= 0) return false;
  int status = 0;
  if (::waitpid(m_child, &status, WNOHANG) == m_child) {
    m_lastStatus = StatusOf(status);
    m_child = -1;
    return false;
  }
  return true;
}

int RoadAgent::WaitForEnd(std::chrono::milliseconds limit) {
  auto const deadline = Clock::now() + limit;
  for (;;) {
    if (!Running()) return m_lastStatus;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int RoadAgent::Stop(int signal, std::chrono::milliseconds limit) {
  if (!Running()) return m_lastStatus;
  ::kill(m_child, signal);
  int const status = WaitForEnd(limit);
  if (status == -1 && Running()) Kill();
  return status;
}

void RoadAgent::Kill() {
  if (m_child <= 0) return;
  ::kill(m_child, SIGKILL);
  int status = 0;
  ::waitpid(m_child, &status, 0);
  m_lastStatus = StatusOf(status);
  m_child = -1;
}

SettingSections QuickRoadSettings() { return {{"Client", {{"_ZLNClient_Report_MinimumInterval", "0"}}}}; }

SettingSections Merged(SettingSections first, SettingSections const& second) {
  for (auto const& [section, values] : second) {
    for (auto const& [name, value] : values) first[section][name] = value;
  }
  return first;
}

void RoadAgent::WriteSettings(SettingSections const& sections) const {
  std::string const path = m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist";
  if (fs::exists(path)) throw std::runtime_error("road agent: the options store exists already: " + path);
  fs::create_directories(fs::path(path).parent_path());
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
      "version=\"1.0\">\n<dict>\n\t<key>Settings</key>\n\t<dict>\n";
  for (auto const& [section, values] : sections) {
    text += "\t\t<key>" + section + "</key>\n\t\t<dict>\n";
    for (auto const& [name, value] : values) {
      text += "\t\t\t<key>" + name + "</key>\n\t\t\t<dict>\n\t\t\t\t<key>Value</key>\n\t\t\t\t<string>" +
              value + "</string>\n\t\t\t</dict>\n";
    }
    text += "\t\t</dict>\n";
  }
  text += "\t</dict>\n</dict>\n</plist>\n";
  std::ofstream(path, std::ios::binary) << text;
}

std::string RoadAgent::Data(std::string const& relative) const {
  return m_root + kAgentDataFolder + relative;
}

std::string RoadAgent::ClientLog() const {
  std::string all;
  std::string const folder = Data("/__ZLNData/__Global/Logs");
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    files.push_back(it->path());
  std::sort(files.begin(), files.end());
  for (fs::path const& file : files) all += ReadAll(file.string());
  std::erase(all, '\r');
  return all;
}

std::string RoadAgent::Output() const { return ReadAll(m_root + "/agent-output.txt"); }

bool RoadAgent::WaitForLog(std::string const& text, std::chrono::milliseconds limit) {
  auto const deadline = Clock::now() + limit;
  for (;;) {
    if (ClientLog().find(text) != std::string::npos) return true;
    if (!Running() || Clock::now() >= deadline) return ClientLog().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace road
