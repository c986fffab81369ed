// Who may have written a plug-in's files, and how they are read.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Client/Downloads/Plugins/PluginFiles.h"
#include "Files/FileErrors.h"
#include "tests/Client/Downloads/Plugins/PluginTestSupport.h"

namespace plugin_files_test {

// An owner that is neither root nor the user running the test.
uid_t Stranger() { return geteuid() == 54321 ? 54322 : 54321; }

struct OwnerCase {
  char const* name;
  bool byRoot;      // else by the running user, or by a stranger
  bool byStranger;
  mode_t mode;
  bool isProtected;
};
void PrintTo(OwnerCase const& c, std::ostream* out) { *out << c.name; }

class ProtectedItemTest : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(ProtectedItemTest, OnlyRootOrTheAgentMayChangeTheFile) {
  struct stat info {};
  info.st_uid = GetParam().byStranger ? Stranger() : GetParam().byRoot ? 0 : geteuid();
  info.st_mode = S_IFREG | GetParam().mode;
  EXPECT_EQ(IsProtectedItem(info), GetParam().isProtected);
}

INSTANTIATE_TEST_SUITE_P(Owners, ProtectedItemTest,
                         ::testing::Values(OwnerCase{"RootOnly", true, false, 0755, true},
                                           OwnerCase{"TheAgentsUser", false, false, 0700, true},
                                           OwnerCase{"ReadableByAll", true, false, 0644, true},
                                           OwnerCase{"AStranger", false, true, 0755, false},
                                           OwnerCase{"AStrangerReadOnly", false, true, 0444, false},
                                           OwnerCase{"WritableByTheGroup", true, false, 0775, false},
                                           OwnerCase{"WritableByOthers", true, false, 0757, false},
                                           OwnerCase{"WritableByAll", false, false, 0666, false}),
                         [](auto const& info) { return std::string(info.param.name); });

class ReadPluginFileTest : public ::testing::Test {
 protected:
  PluginFileText Read(std::string const& name, bool requireProtected = true) const {
    return ReadPluginFile(scratch.Location(name), requireProtected);
  }
  plugin_test::Scratch scratch;
};

TEST_F(ReadPluginFileTest, ReadsAWholeFileUpToTheBound) {
  std::string const text(kMaximumPluginFileSize, 'x');
  plugin_test::WriteAll(scratch.Path("full"), text);
  chmod(scratch.Path("full").c_str(), 0600);
  PluginFileText const read = Read("full");
  EXPECT_EQ(read.problem, PluginFileText::None);
  EXPECT_EQ(read.text, text);
}

TEST_F(ReadPluginFileTest, RefusesWhatItShouldNotRead) {
  plugin_test::WriteAll(scratch.Path("large"), std::string(kMaximumPluginFileSize + 1, 'x'));
  plugin_test::WriteAll(scratch.Path("open"), "{}");
  chmod(scratch.Path("open").c_str(), 0666);
  ASSERT_EQ(symlink(scratch.Path("open").c_str(), scratch.Path("link").c_str()), 0);
  EXPECT_EQ(Read("large").problem, PluginFileText::TooLarge);
  EXPECT_TRUE(Read("large").text.empty());
  EXPECT_EQ(Read("open").problem, PluginFileText::Insecure);
  EXPECT_EQ(Read("open", false).problem, PluginFileText::None);
  EXPECT_EQ(Read("link", false).problem, PluginFileText::Link);
  EXPECT_EQ(Read("records", false).problem, PluginFileText::NotRegular);
  EXPECT_THROW(Read("missing"), FileIOError);
}

TEST_F(ReadPluginFileTest, AFileOfAnotherOwnerIsInsecure) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  plugin_test::WriteAll(scratch.Path("foreign"), "{}");
  ASSERT_EQ(chown(scratch.Path("foreign").c_str(), Stranger(), getegid()), 0);
  chmod(scratch.Path("foreign").c_str(), 0644);
  EXPECT_EQ(Read("foreign").problem, PluginFileText::Insecure);
}

TEST_F(ReadPluginFileTest, WritingReplacesTheContentOfTheFileAndNeverFollowsALink) {
  plugin_test::WriteAll(scratch.Path("result"), "a much longer text than what follows");
  WritePluginFile(scratch.Location("result"), "{}");
  EXPECT_EQ(plugin_test::ReadAll(scratch.Path("result")), "{}");
  ASSERT_EQ(symlink(scratch.Path("result").c_str(), scratch.Path("link").c_str()), 0);
  EXPECT_THROW(WritePluginFile(scratch.Location("link"), "x"), FileIOError);
  EXPECT_THROW(WritePluginFile(scratch.Location("records"), "x"), FileIOError);
  EXPECT_EQ(plugin_test::ReadAll(scratch.Path("result")), "{}");
}

}  // namespace plugin_files_test
