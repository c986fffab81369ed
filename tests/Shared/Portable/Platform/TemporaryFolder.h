#pragma once
// A folder of its own for each test, removed with everything in it when the test ends.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/TestRoot.h"

namespace zln_test {

class TemporaryFolder {
 public:
  TemporaryFolder() : m_path(MakeTestRoot("PlatformTest")) {}
  TemporaryFolder(TemporaryFolder const&) = delete;
  TemporaryFolder& operator=(TemporaryFolder const&) = delete;
  ~TemporaryFolder() { RemoveTestRoot(m_path); }

  std::string const& Path() const { return m_path; }
  std::string PathOf(std::string const& relative) const { return m_path + "/" + relative; }

  // Writes the file, making its folders.
  std::string Write(std::string const& relative, std::string const& bytes) const {
    std::string const path = PathOf(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // The whole file; empty when it cannot be read.
  std::string Read(std::string const& relative) const {
    std::ifstream in(PathOf(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_path;
};

}  // namespace zln_test
