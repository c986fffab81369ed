#pragma once
// A fresh folder per test, removed with everything in it afterwards, and small helpers to put
// items into it and look at them with plain system calls (so that the code under test is not
// used to check itself).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "tests/TestRoot.h"

namespace zln_test {

class FileTestFolder : public ::testing::Test {
 public:
  void SetUp() override {
    m_folder = MakeTestRoot("FileOpsTest");
    ASSERT_FALSE(m_folder.empty());
  }
  void TearDown() override { RemoveTestRoot(m_folder); }

  std::string PathOf(std::string const& name) const { return m_folder + "/" + name; }
  FileLocation Location(std::string const& name) const { return FileLocation(UTF8Ref(PathOf(name))); }
  FileLocation Folder() const { return FileLocation(UTF8Ref(m_folder)); }

  FileLocation MakeFile(std::string const& name, std::string const& bytes = "x") const {
    std::filesystem::create_directories(std::filesystem::path(PathOf(name)).parent_path());
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return Location(name);
  }
  FileLocation MakeFolder(std::string const& name) const {
    std::filesystem::create_directories(PathOf(name));
    return Location(name);
  }
  FileLocation MakeLink(std::string const& name, std::string const& target) const {
    std::filesystem::create_symlink(target, PathOf(name));
    return Location(name);
  }
  std::string Content(std::string const& name) const {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool Present(std::string const& name) const {
    struct stat info {};
    return ::lstat(PathOf(name).c_str(), &info) == 0;
  }
  unsigned int ModeOf(std::string const& name) const {
    struct stat info {};
    EXPECT_EQ(::lstat(PathOf(name).c_str(), &info), 0) << name;
    return info.st_mode & 07777;
  }

  std::string m_folder;
};

// Runs the call and checks that it throws exactly the class E with the code.
template <typename E>
void ExpectFileError(std::function<void()> const& call, int code) {
  try {
    call();
    ADD_FAILURE() << "nothing was thrown";
  } catch (E const& error) {
    EXPECT_EQ(typeid(error), typeid(E)) << error.what();
    EXPECT_EQ(error.GetCode(), code) << error.what();
  }
}

}  // namespace zln_test
