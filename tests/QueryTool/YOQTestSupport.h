#pragma once
// What the tests that run the built yoq share: where it lies (build/QueryTool/yoq, beside this
// test program's folder), reading and writing a file whole, and one run of it in a folder.

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace yoq_test {

inline std::filesystem::path ThisProgramFolder() {
  char buffer[PATH_MAX + 1];
  ssize_t const n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
  return std::filesystem::path(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0)).parent_path();
}

inline std::filesystem::path YoqPath() { return ThisProgramFolder() / ".." / ".." / "QueryTool" / "yoq"; }

inline std::string ReadAll(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteAll(std::filesystem::path const& path, std::string const& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The text as one word of the shell, whatever it holds.
inline std::string Quoted(std::string const& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct YoqRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` in `folder` with `input` on standard input and the system root folder/"root";
// `before` runs first in the same shell (limits, signal dispositions), `environment` is set
// for the program alone. Standard output and error are kept in the folder and read back.
inline YoqRun RunYoq(std::filesystem::path const& folder, std::string const& before, std::string const& environment,
                     std::filesystem::path const& program, std::string const& arguments, std::string const& input) {
  WriteAll(folder / "stdin", input);
  std::string const command = "cd " + Quoted(folder.string()) + " && " + before + " ZLN_ROOT=" +
                              Quoted((folder / "root").string()) + " " + environment + " " +
                              Quoted(program.string()) + " " + arguments + " <stdin >stdout 2>stderr";
  int const status = std::system(command.c_str());
  YoqRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = ReadAll(folder / "stdout");
  run.err = ReadAll(folder / "stderr");
  return run;
}

}  // namespace yoq_test
