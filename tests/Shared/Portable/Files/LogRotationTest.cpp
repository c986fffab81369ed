#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "FileTestFolder.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Files/FileUtilities.h"
#include "Files/LogRotation.h"

namespace {

// The prefix and the number, appended: g++ 12 at -O3 warns falsely (-Wrestrict) on a literal
// joined before a temporary string.
std::string Numbered(char const* prefix, int n) {
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

class LogRotationTest : public zln_test::FileTestFolder {
 protected:
  // Failing moves are retried: the pauses between attempts are skipped.
  void SetUp() override {
    FileTestFolder::SetUp();
    m_sleep = FileRetry::SetSleep([](std::uint32_t) { return 0; });
  }
  void TearDown() override {
    FileRetry::SetSleep(m_sleep);
    FileTestFolder::TearDown();
  }

  FileLocation Log() const { return Location("app.log"); }
  // Every file of the folder with its content.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (auto const& entry : std::filesystem::directory_iterator(m_folder)) {
      std::string const name = entry.path().filename().string();
      files[name] = Content(name);
    }
    return files;
  }

  FileRetry::SleepFunction m_sleep = nullptr;
};

using Contents = std::map<std::string, std::string>;

TEST_F(LogRotationTest, ALogPastItsLimitMovesToGenerationZeroAndGapsStay) {
  MakeFile("app.log", std::string(150, 'L'));
  MakeFile("app.log.0", "zero");
  MakeFile("app.log.5", "five");
  WriteWithLogRotation(Log(), 100, UTF8Ref("entry"));
  EXPECT_EQ(Files(), (Contents{{"app.log", "entry"},
                               {"app.log.0", std::string(150, 'L')},
                               {"app.log.1", "zero"},
                               {"app.log.6", "five"}}));
}

TEST_F(LogRotationTest, ALogAtItsLimitIsNotRotated) {
  MakeFile("app.log", std::string(100, 'L'));
  WriteWithLogRotation(Log(), 100, UTF8Ref("x"));
  EXPECT_EQ(Files(), (Contents{{"app.log", std::string(100, 'L') + "x"}}));
  WriteWithLogRotation(Log(), 100, UTF8Ref("y"));
  EXPECT_EQ(Files(), (Contents{{"app.log", "y"}, {"app.log.0", std::string(100, 'L') + "x"}}));
}

TEST_F(LogRotationTest, ALimitOfZeroNeverRotates) {
  MakeFile("app.log", std::string(5000, 'L'));
  WriteWithLogRotation(Log(), 0, UTF8Ref("x"));
  EXPECT_EQ(Files(), (Contents{{"app.log", std::string(5000, 'L') + "x"}}));
}

TEST_F(LogRotationTest, TheOldestOfTenGenerationsIsDropped) {
  for (int n = 0; n < 10; ++n) MakeFile(Numbered("app.log.", n), Numbered("g", n));
  MakeFile("app.log", "current");
  RotateLogFile(Log());
  Contents expected{{"app.log.0", "current"}};
  for (int n = 0; n < 9; ++n) expected[Numbered("app.log.", n + 1)] = Numbered("g", n);
  EXPECT_EQ(Files(), expected);
}

TEST_F(LogRotationTest, AMissingLogIsCreatedForItsOwnerOnly) {
  std::vector<CopiedUString<UTF8>> const texts = {CopiedUString<UTF8>(UTF8Ref("a")),
                                                  CopiedUString<UTF8>(UTF8Ref("b"))};
  mode_t const old = ::umask(0);
  WriteWithLogRotation(Log(), 100, texts);
  ::umask(old);
  EXPECT_EQ(Files(), (Contents{{"app.log", "ab"}}));
  EXPECT_EQ(ModeOf("app.log"), 0600u);
}

TEST_F(LogRotationTest, ALinkAtTheLogIsRefused) {
  MakeFile("elsewhere", "keep");
  MakeLink("app.log", PathOf("elsewhere"));
  EXPECT_THROW(WriteWithLogRotation(Log(), 0, UTF8Ref("x")), FileIOError);
  EXPECT_EQ(Content("elsewhere"), "keep");
}

// A log set into a folder others can write may be met as a file someone else made there first.
// Such a file is left as it is: the agent's entries would otherwise be read by that user, or
// land in another file of the agent's user through a second name.
TEST_F(LogRotationTest, ALogThatIsNotTheAgentsOwnFileIsNotWritten) {
  struct Case {
    char const* what;
    std::function<void(LogRotationTest&)> make;
  };
  std::vector<Case> const cases = {
      {"owned by another user",
       [](LogRotationTest& test) {
         test.MakeFile("app.log", "before");
         ASSERT_EQ(::chown(test.PathOf("app.log").c_str(), 65534, 65534), 0);
       }},
      {"a second name of another file",
       [](LogRotationTest& test) {
         test.MakeFile("secret", "before");
         ASSERT_EQ(::link(test.PathOf("secret").c_str(), test.PathOf("app.log").c_str()), 0);
       }},
  };
  if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another user needs root";
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(m_folder);
    std::filesystem::create_directory(m_folder);
    c.make(*this);
    zln_test::ExpectFileError<FilePermissionError>([&] { WriteWithLogRotation(Log(), 0, UTF8Ref("entry")); },
                                                   EPERM);
    EXPECT_EQ(Content("app.log"), "before");
  }
}

TEST_F(LogRotationTest, RotatingAMissingLogFailsAtTheLastMove) {
  MakeFile("app.log.0", "zero");
  EXPECT_THROW(RotateLogFile(Log()), FileNotFoundError);
  EXPECT_EQ(Files(), (Contents{{"app.log.1", "zero"}}));
}

}  // namespace
