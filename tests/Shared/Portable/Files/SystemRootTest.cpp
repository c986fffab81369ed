#include "Files/SystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class SystemRootTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SystemRoot::FollowRoot();
    SystemRoot::Reset("");
  }
};

TEST_F(SystemRootTest, ResolvesUnderTheRoot) {
  struct Case {
    char const* root;
    char const* path;
    char const* expected;
  };
  Case const cases[] = {
      {"", "/Library/ZLNAgent", "/Library/ZLNAgent"},
      {"/", "/Library/ZLNAgent", "/Library/ZLNAgent"},
      {"/tmp/r", "/Library/ZLNAgent", "/tmp/r/Library/ZLNAgent"},
      {"/tmp/r///", "/private/var/run/x.sock", "/tmp/r/private/var/run/x.sock"},
      {"/tmp/r", "/", "/tmp/r/"},
      // Dot components are resolved before the root is put in front: ".." never leaves it.
      {"/tmp/r", "/../..", "/tmp/r/"},
      {"/tmp/r", "/..", "/tmp/r/"},
      {"/tmp/r", "/a/../../etc/passwd", "/tmp/r/etc/passwd"},
      {"/tmp/r", "/a/./b/../c", "/tmp/r/a/c"},
      {"/tmp/r", "/a/b/..", "/tmp/r/a/"},
      {"/tmp/r", "/a..b/.c", "/tmp/r/a..b/.c"},
      {"", "/../..", "/../.."},
  };
  for (auto const& c : cases) {
    SystemRoot::Reset(c.root);
    EXPECT_EQ(SystemRoot::Resolve(c.path), c.expected) << c.root << " " << c.path;
  }
}

TEST_F(SystemRootTest, RefusesRelativePaths) {
  EXPECT_THROW(SystemRoot::Reset("tmp/r"), InvalidSystemRoot);
  SystemRoot::Reset("/tmp/r");
  EXPECT_THROW(SystemRoot::Resolve("Library/ZLNAgent"), InvalidSystemRoot);
  EXPECT_THROW(SystemRoot::Resolve(""), InvalidSystemRoot);
  try {
    SystemRoot::Resolve("Library");
  } catch (InvalidSystemRoot const& e) {
    EXPECT_STREQ(e.what(), "not an absolute system path: \"Library\"");
  }
}

TEST_F(SystemRootTest, TheMachineRootFollowsTheRootUntilSetApart) {
  SystemRoot::Reset("/tmp/fixture");
  EXPECT_EQ(SystemRoot::MachinePath(), "/tmp/fixture");
  EXPECT_EQ(SystemRoot::ResolveMachine("/etc/os-release"), "/tmp/fixture/etc/os-release");
  SystemRoot::Reset("/tmp/other");
  EXPECT_EQ(SystemRoot::ResolveMachine("/proc"), "/tmp/other/proc");

  // Storage stays under the root while the machine is read elsewhere, the real one for "/".
  SystemRoot::ResetMachine("/");
  EXPECT_EQ(SystemRoot::ResolveMachine("/etc/os-release"), "/etc/os-release");
  EXPECT_EQ(SystemRoot::Resolve("/Library/ZLNAgent"), "/tmp/other/Library/ZLNAgent");
  SystemRoot::ResetMachine("/srv/machine//");
  EXPECT_EQ(SystemRoot::ResolveMachine("/sys"), "/srv/machine/sys");
  EXPECT_EQ(SystemRoot::Path(), "/tmp/other");

  SystemRoot::FollowRoot();
  EXPECT_EQ(SystemRoot::ResolveMachine("/sys"), "/tmp/other/sys");
}

TEST_F(SystemRootTest, TheMachineRootRefusesRelativePaths) {
  try {
    SystemRoot::ResetMachine("srv/machine");
    ADD_FAILURE() << "a relative machine root was taken";
  } catch (InvalidSystemRoot const& e) {
    EXPECT_STREQ(e.what(), "ZLN_MACHINE_ROOT must be an absolute path: \"srv/machine\"");
  }
  SystemRoot::ResetMachine("/srv/machine");
  EXPECT_THROW(SystemRoot::ResolveMachine("etc/passwd"), InvalidSystemRoot);
  EXPECT_THROW(SystemRoot::ResolveMachine(""), InvalidSystemRoot);
}

// The root is read from the environment once, at first use: run in a fresh process.
TEST(SystemRootEnvironmentTest, ReadsZLNRootOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ZLN_ROOT", "/srv/root/", 1);
        bool ok = SystemRoot::Path() == "/srv/root";
        setenv("ZLN_ROOT", "/elsewhere", 1);
        ok = ok && SystemRoot::Resolve("/etc/passwd") == "/srv/root/etc/passwd";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SystemRootEnvironmentTest, ReadsZLNMachineRootOnceAndKeepsStorageUnderZLNRoot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("ZLN_ROOT", "/srv/storage", 1);
        setenv("ZLN_MACHINE_ROOT", "/", 1);
        bool ok = SystemRoot::ResolveMachine("/etc/passwd") == "/etc/passwd";
        setenv("ZLN_MACHINE_ROOT", "/elsewhere", 1);
        ok = ok && SystemRoot::MachinePath().empty();
        ok = ok && SystemRoot::Resolve("/Library/ZLNAgent") == "/srv/storage/Library/ZLNAgent";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
