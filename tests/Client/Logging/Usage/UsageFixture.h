#pragma once
// A temporary system root with a process folder the tests fill, and a global folder for the
// measure log and the statistics.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Core/StringFamily/UStringRef.h"
#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"

class UsageFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-usage-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/proc");
    std::filesystem::create_directories(m_root + "/global");
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::filesystem::remove_all(m_root);
  }

  // A process of the fake process folder; `executable` is what its "exe" link names.
  void AddProcess(int pid, std::string const& name, std::string const& executable = {}, int group = 1) {
    std::string const folder = m_root + "/proc/" + std::to_string(pid);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/stat") << pid << " (" << name << ") S 1 " << group
                                    << " 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 1000 10\n";
    if (!executable.empty()) std::filesystem::create_symlink(executable, folder + "/exe");
  }
  void RemoveProcess(int pid) { std::filesystem::remove_all(m_root + "/proc/" + std::to_string(pid)); }

  std::string Global(std::string const& name = {}) const { return m_root + "/global" + (name.empty() ? "" : "/" + name); }
  FileLocation Location(std::string const& path) const { return FileLocation(UTF8Ref(path)); }

  static std::string Read(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void Write(std::string const& path, std::string const& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  std::string m_root;
};
