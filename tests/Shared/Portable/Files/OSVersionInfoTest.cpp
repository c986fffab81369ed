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
  MakeFile("etc/debian_version", "bookworm/sid\n");
  EXPECT_EQ(OSVersionInfo::ProductVersion(), "12");
}

TEST_F(OSVersionInfoTest, TakesThePointReleaseOfTheDebianVersion) {
  MakeFile("etc/os-release", "ID=debian\nVERSION_ID=\"12\"\n");
  MakeFile("etc/debian_version", "12.8\n");
  EXPECT_EQ(OSVersionInfo::ProductVersion(), "12.8");
}

TEST_F(OSVersionInfoTest, ReadsTheLibraryOSReleaseWhenEtcHasNone) {
  MakeFile("usr/lib/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  MakeFile("etc/debian_version", "12.11\n");
  EXPECT_EQ(OSVersionInfo::OsReleaseText(), "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
  EXPECT_EQ(OSVersionInfo::ProductVersion(), "12.11");
  MakeFile("etc/os-release", "VERSION_ID=13\n");
  EXPECT_EQ(OSVersionInfo::ProductVersion(), "13");
}

struct OSVersionChoiceCase {
  char const* name;
  std::optional<std::string> osRelease;
  std::optional<std::string> debianVersion;
  std::optional<std::string> expected;
};

void PrintTo(OSVersionChoiceCase const& c, std::ostream* os) { *os << c.name; }

class OSVersionChoiceTest : public testing::TestWithParam<OSVersionChoiceCase> {};

TEST_P(OSVersionChoiceTest, ChoosesOneVersion) {
  EXPECT_EQ(OSVersionInfo::ChooseVersion(GetParam().osRelease, GetParam().debianVersion), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OSVersionChoiceTest,
    testing::Values(OSVersionChoiceCase{"PointRelease", "VERSION_ID=12\n", "12.11\n", "12.11"},
                    OSVersionChoiceCase{"SameVersion", "VERSION_ID=12\n", "12\n", "12"},
                    OSVersionChoiceCase{"ThreeNumbers", "VERSION_ID=\"12\"\n", "12.0.65537\n", "12.0.65537"},
                    OSVersionChoiceCase{"OtherMajor", "VERSION_ID=12\n", "13.1\n", "12"},
                    OSVersionChoiceCase{"PrefixWithoutDot", "VERSION_ID=1\n", "12.1\n", "1"},
                    OSVersionChoiceCase{"NotDecimal", "VERSION_ID=12\n", "12.1~rc\n", "12"},
                    OSVersionChoiceCase{"TrailingDot", "VERSION_ID=12\n", "12.\n", "12"},
                    OSVersionChoiceCase{"DoubleDot", "VERSION_ID=12\n", "12..1\n", "12"},
                    OSVersionChoiceCase{"VersionIdNotDecimal", "VERSION_ID=12a\n", "12a.1\n", "12a"},
                    OSVersionChoiceCase{"NoVersionId", "NAME=x\n", "trixie/sid\n", "trixie/sid"},
                    OSVersionChoiceCase{"NoOSRelease", std::nullopt, "12.4\n", "12.4"},
                    OSVersionChoiceCase{"NoDebianVersion", "VERSION_ID=22.04\n", std::nullopt, "22.04"},
                    OSVersionChoiceCase{"Neither", std::nullopt, std::nullopt, std::nullopt}));

struct OSReleaseValueCase {
  char const* name;
  std::string key;
  std::optional<std::string> expected;
};

void PrintTo(OSReleaseValueCase const& c, std::ostream* os) { *os << c.name; }

class OSReleaseValueTest : public testing::TestWithParam<OSReleaseValueCase> {};

TEST_P(OSReleaseValueTest, ReadsTheNamedKeyOnly) {
  std::string const text =
      "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_CODENAME=bookworm\n"
      "NAMES=x\n";
  EXPECT_EQ(OSVersionInfo::ValueOf(text, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OSReleaseValueTest,
                         testing::Values(OSReleaseValueCase{"Name", "NAME", "Debian GNU/Linux"},
                                         OSReleaseValueCase{"PrettyName", "PRETTY_NAME", "Debian GNU/Linux 12 (bookworm)"},
                                         OSReleaseValueCase{"Codename", "VERSION_CODENAME", "bookworm"},
                                         OSReleaseValueCase{"KeyPrefixIsNoKey", "NAM", std::nullopt},
                                         OSReleaseValueCase{"Missing", "BUILD_ID", std::nullopt}));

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
