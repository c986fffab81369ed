#pragma once
// What the tests that run the built yoq share: where it lies (build/QueryTool/yoq, beside this
// test program's folder) and reading a file whole.

#include <unistd.h>

#include <climits>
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

}  // namespace yoq_test
