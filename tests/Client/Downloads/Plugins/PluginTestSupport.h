#pragma once
// What the plug-in tests share: a scratch folder whose path holds blanks (and which bounds the
// test's time), plug-in programs
// written as shell scripts, descriptor files, and a client log that keeps its entries.
//
// Every script starts with the same lines: it finds its argument file from --download=, and
// reads "result_path" and "target_path" from it into $result and $target. "@REC@" in a
// script's body is the scratch folder's "records" folder, where scripts leave what they saw.

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Logging/Log.h"
#include "Files/FileLocation.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace plugin_test {

inline std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteAll(std::string const& path, std::string const& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<std::string> Lines(std::string const& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The names in a folder, sorted.
inline std::vector<std::string> Names(std::string const& folder) {
  std::vector<std::string> names;
  for (auto const& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits, for at most ten seconds, until the file exists.
inline bool AwaitFile(std::string const& path) {
  auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Whether the process is gone: no such process, or an orphan its new parent has not reaped yet.
inline bool ProcessGone(pid_t pid) {
  auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < giveUp) {
    if (kill(pid, 0) != 0) return true;
    std::string const stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
    std::size_t const close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline constexpr char kScriptPrelude[] = R"SH(#!/bin/sh
cd "$(dirname "$0")" || exit 1
for a in "$@"; do case "$a" in --download=*) arg="${a#--download=}";; esac; done
field() { sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p" "$arg" | sed 's#\\u002f#/#g'; }
result=$(field result_path)
target=$(field target_path)
)SH";

// A test that a fault could leave waiting on a plug-in forever ends, with the whole program, by
// SIGALRM after the bound.
class TimeBound {
 public:
  explicit TimeBound(unsigned seconds = 60) { alarm(seconds); }
  ~TimeBound() { alarm(0); }
  TimeBound(TimeBound const&) = delete;
  TimeBound& operator=(TimeBound const&) = delete;
};

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "plugin test XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) m_root = pattern;
    std::filesystem::create_directory(Path("records"));
    std::filesystem::create_directory(Path("job folder"));
    std::filesystem::create_directory(Path("__Plugins"));
    std::filesystem::create_directory(Path("Logs"));
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  Scratch(Scratch const&) = delete;
  Scratch& operator=(Scratch const&) = delete;

  std::string Path(std::string const& name) const { return m_root + "/" + name; }
  std::string Records() const { return Path("records"); }
  std::string Job() const { return Path("job folder"); }
  std::string Plugins() const { return Path("__Plugins"); }
  FileLocation Location(std::string const& name) const { return FileLocation(UTF8Ref(Path(name))); }

  // A plug-in program: the prelude, then the body with "@REC@" replaced.
  std::string Script(std::string const& name, std::string body, mode_t mode = 0700) const {
    for (std::size_t at = body.find("@REC@"); at != std::string::npos; at = body.find("@REC@", at))
      body.replace(at, 5, Records());
    std::string const path = Path(name);
    WriteAll(path, kScriptPrelude + body);
    chmod(path.c_str(), mode);
    return path;
  }

  // A descriptor file in the plug-in folder.
  std::string Descriptor(std::string const& name, std::string const& text, mode_t mode = 0600) const {
    std::string const path = Plugins() + "/" + name;
    WriteAll(path, text);
    chmod(path.c_str(), mode);
    return path;
  }

 private:
  TimeBound m_bound;
  std::string m_root;
};

// A descriptor's text: "none" check, the download command and its parameters (null when absent).
inline std::string DescriptorText(std::string const& scheme, std::string const& command,
                                  std::string const& parameters = "null") {
  return R"({"managed_scheme": ")" + scheme + R"(", "check_type": "none", "download_cmd": ")" + command +
         R"(", "download_cmd_pars": )" + parameters + "}";
}

// The client log for the time of a test: its entries as the debug log receives them.
class LogCapture {
 public:
  explicit LogCapture(std::string const& folder) : m_environment(folder) { Log::SetEnvironment(&m_environment); }
  ~LogCapture() { Log::SetEnvironment(nullptr); }
  LogCapture(LogCapture const&) = delete;
  LogCapture& operator=(LogCapture const&) = delete;
  // The entries after the day banner.
  std::vector<std::string> Entries() const {
    std::vector<std::string> const& all = m_environment.debug;
    auto from = all.begin();
    for (auto at = all.begin(); at != all.end(); ++at)
      if (at->rfind("****", 0) == 0) from = at + 1;
    return std::vector<std::string>(from, all.end());
  }

 private:
  zln_test::FakeEnvironment m_environment;
};

}  // namespace plugin_test
