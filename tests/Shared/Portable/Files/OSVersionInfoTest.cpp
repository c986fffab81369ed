#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <ostream>
#include <string>

#include "FileTestFolder.h"
#include "Files/OSVersionInfo.h"
#include "Files/SystemRoot.h"

namespace {

struct VersionIdCase {
  char const* name;
  std::string osRelease;
  std::optional<std::string> expected;
};

void PrintTo(VersionIdCase const& c, std::ostream* os) { *os << c.name; }

class OSVersionIdTest : public testing::TestWithParam<VersionIdCase> {};

TEST_P(OSVersionIdTest, ReadsTheShellValue) {
  EXPECT_EQ(OSVersionInfo::VersionIdOf(GetParam().osRelease), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OSVersionIdTest,
    testing::Values(VersionIdCase{"DoubleQuoted", "NAME=\"X\"\nVERSION_ID=\"12\"\nID=x\n", "12"},
                    VersionIdCase{"Unquoted", "VERSION_ID=22.04", "22.04"},
                    VersionIdCase{"SingleQuoted", "VERSION_ID='3.18.4'\n", "3.18.4"},
                    VersionIdCase{"Escapes", "VERSION_ID=\"1\\\"2\\\\\"\n", "1\"2\\"},
                    VersionIdCase{"LastWins", "VERSION_ID=1\nVERSION_ID=2\n", "2"},
                    VersionIdCase{"OtherKeysOnly", "VERSION=\"12 (bookworm)\"\nVERSION_CODENAME=x\n",
                                  std::nullopt},
                    VersionIdCase{"CommentedOut", "# VERSION_ID=9\n", std::nullopt},
                    VersionIdCase{"Empty", "VERSION_ID=\"\"\n", std::nullopt}));

class OSVersionInfoTest : public zln_test::FileTestFolder {
 public:
  void SetUp() override {
    FileTestFolder::SetUp();
    SystemRoot::Reset(PathOf(""));
  }
  void TearDown() override {
    SystemRoot::Reset("");
    FileTestFolder::TearDown();
  }
};

TEST_F(OSVersionInfoTest, PrefersOSRelease) {
  MakeFile("etc/os-release", "ID=debian\nVERSION_ID=\"12\"\n");
  MakeFile("etc/debian_version", "12.8\n");
  EXPECT_EQ(OSVersionInfo::ProductVersion(), "12");
}

TEST_F(OSVersionInfoTest, FallsBackToTheDebianVersion) {
  MakeFile("etc/os-release", "ID=debian\nVERSION_CODENAME=trixie\n");
  MakeFile("etc/debian_version", "  trixie/sid \nmore\n");
  EXPECT_EQ(OSVersionInfo::ProductVersion(), "trixie/sid");
}

TEST_F(OSVersionInfoTest, GivesNothingWithoutEitherFile) {
  EXPECT_EQ(OSVersionInfo::ProductVersion(), std::nullopt);
}

TEST_F(OSVersionInfoTest, RefusesWhatIsNoSmallFile) {
  MakeFile("etc/os-release", "VERSION_ID=1\n" + std::string(70 * 1024, '#'));
  std::filesystem::create_directories(PathOf("etc/debian_version"));
  EXPECT_EQ(OSVersionInfo::ProductVersion(), std::nullopt);
  std::filesystem::remove(PathOf("etc/debian_version"));
  ASSERT_EQ(mkfifo(PathOf("etc/debian_version").c_str(), 0600), 0);
  EXPECT_EQ(OSVersionInfo::ProductVersion(), std::nullopt);
}

}  // namespace
