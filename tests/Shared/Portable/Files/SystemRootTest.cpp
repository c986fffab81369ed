#include "Files/SystemRoot.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class SystemRootTest : public ::testing::Test {
 protected:
  void TearDown() override { SystemRoot::Reset(""); }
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

}  // namespace
