// The administrator's allowed-sites file: the URLs it lists, "NONE" when it lists none, and
// every malformed, oversized or unreadable file refused with its cause.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

#include "Client/Daemon/Startup/AllowedSites/AllowedSitesFile.h"

namespace allowed_sites_file_test {

// Writes one allowed-sites file per test into a private temporary folder and checks what
// ReadAllowedSitesFile makes of it. Path names the file under the name the reader's header
// defines, Write fills it, and the tests then compare the result or the error text. The two
// parameterized fixtures derive from this one and add a table of cases; the plain tests cover the
// size and count bounds, file kinds and descriptors. Nothing exists at Path until a test writes
// there, which the missing-file test relies on.
class AllowedSitesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "AllowedSites.XXXXXX").string();
    // mkdtemp replaces the six X's in place, so it needs a writable buffer, and m_folder takes the
    // name only once the folder exists.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    // The error_code overload keeps a failed clean-up from throwing out of TearDown.
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string Path() const { return m_folder + "/" + kAllowedSitesFileName; }
  void Write(std::string const& text) const { std::ofstream(Path(), std::ios::binary) << text; }

  std::string m_folder;
};

struct ReadCase {
  char const* label;
  std::string text;
  std::set<std::string> sites;
};
// GoogleTest finds this overload by argument type and prints the label in place of the raw
// members.
void PrintTo(ReadCase const& c, std::ostream* os) { *os << c.label; }

// This fixture hides the reader's result type of the same name, hence the leading :: where tests
// declare a result.
class AllowedSitesRead : public AllowedSitesFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(AllowedSitesRead, GivesTheListedUrlsOrNone) {
  Write(GetParam().text);
  ::AllowedSitesRead const read = ReadAllowedSitesFile(Path());
  EXPECT_TRUE(read.present);
  EXPECT_EQ(read.sites, GetParam().sites);
}

// A file that lists nothing yields a set holding kNoAllowedSites, not an empty set; the empty set
// belongs to the missing file.
INSTANTIATE_TEST_SUITE_P(
    Files, AllowedSitesRead,
    ::testing::Values(
        ReadCase{"TwoUrlsOrdered",
                 R"({"AllowedSites":["http://z.example:52311/cgi-bin/gather","http://a.example/x"]})",
                 {"http://a.example/x", "http://z.example:52311/cgi-bin/gather"}},
        ReadCase{"DuplicatesOnce", R"({"AllowedSites":["http://a.example/","http://a.example/"]})",
                 {"http://a.example/"}},
        ReadCase{"EmptyObject", "{}", {kNoAllowedSites}},
        ReadCase{"EmptyList", R"({"AllowedSites":[]})", {kNoAllowedSites}},
        ReadCase{"OtherMembersIgnored", R"({"Other":1,"AllowedSites":["u"]})", {"u"}}));

struct MalformedCase {
  char const* label;
  std::string text;
  char const* cause;
};
void PrintTo(MalformedCase const& c, std::ostream* os) { *os << c.label; }

class AllowedSitesMalformed : public AllowedSitesFile, public ::testing::WithParamInterface<MalformedCase> {};

// The message is compared as well as the type, so a file refused for the wrong reason fails here
// too.
TEST_P(AllowedSitesMalformed, IsRefusedWithItsCause) {
  Write(GetParam().text);
  try {
    ReadAllowedSitesFile(Path());
    FAIL() << "read without error";
  } catch (AllowedSitesFileError const& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().cause), std::string::npos) << error.what();
  }
}

// The oversized text is well-formed JSON, 21 bytes of framing beyond the bound, so its size is the
// one thing wrong with it. EntryNotString shows that one bad entry refuses the whole list.
INSTANTIATE_TEST_SUITE_P(
    Files, AllowedSitesMalformed,
    ::testing::Values(MalformedCase{"Truncated", R"({"AllowedSites":[)", "not valid JSON"},
                      MalformedCase{"Empty", "", "not valid JSON"},
                      MalformedCase{"TopLevelArray", R"(["http://a.example/"])", "top-level value is not an object"},
                      MalformedCase{"MemberNotArray", R"({"AllowedSites":"http://a.example/"})", "is not an array"},
                      MalformedCase{"EntryNotString", R"({"AllowedSites":["u",7]})", "is not a string"},
                      MalformedCase{"Oversized",
                                    "{\"AllowedSites\":[\"" + std::string(kMaxAllowedSitesFileBytes, 'u') + "\"]}",
                                    "larger than 1 MiB"}));

TEST_F(AllowedSitesFile, AFileOfExactlyTheBoundReads) {
  std::string const head = "{\"AllowedSites\":[\"";
  std::string const tail = "\"]}";
  // The framing takes 18 + 3 bytes, so a URL of the bound less 21 makes the file exactly as long
  // as the bound.
  std::string const url(kMaxAllowedSitesFileBytes - head.size() - tail.size(), 'u');
  Write(head + url + tail);
  EXPECT_EQ(ReadAllowedSitesFile(Path()).sites, std::set<std::string>{url});
}

TEST_F(AllowedSitesFile, TooManyEntriesAreRefused) {
  std::string text = "{\"AllowedSites\":[";
  // Counting up to and including kMaxAllowedSites writes one entry too many. The entries are
  // distinct numbers, so the set cannot shrink the count below.
  for (std::size_t i = 0; i <= kMaxAllowedSites; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  Write(text + "]}");
  EXPECT_THROW(ReadAllowedSitesFile(Path()), AllowedSitesFileError);
  text = "{\"AllowedSites\":[";
  for (std::size_t i = 0; i < kMaxAllowedSites; ++i) text += (i ? ",\"" : "\"") + std::to_string(i) + "\"";
  Write(text + "]}");
  EXPECT_EQ(ReadAllowedSitesFile(Path()).sites.size(), kMaxAllowedSites);
}

TEST_F(AllowedSitesFile, AMissingFileIsAbsentAndEmpty) {
  ::AllowedSitesRead const read = ReadAllowedSitesFile(Path());
  EXPECT_FALSE(read.present);
  EXPECT_TRUE(read.sites.empty());
}

TEST_F(AllowedSitesFile, ALinkOrAFolderIsRefused) {
  std::string const target = m_folder + "/elsewhere.json";
  // The target is a valid file, so the refusal comes from the link and not from the content.
  std::ofstream(target) << R"({"AllowedSites":["u"]})";
  ASSERT_EQ(::symlink(target.c_str(), Path().c_str()), 0);
  EXPECT_THROW(ReadAllowedSitesFile(Path()), AllowedSitesFileError);
  ASSERT_EQ(::unlink(Path().c_str()), 0);
  ASSERT_EQ(::mkdir(Path().c_str(), 0700), 0);
  EXPECT_THROW(ReadAllowedSitesFile(Path()), AllowedSitesFileError);
}

TEST_F(AllowedSitesFile, APathThatCannotBeOpenedNamesTheCause) {
  // A regular file used as a folder makes the open fail for a reason other than absence, which
  // must be an error and not "not present".
  std::ofstream(m_folder + "/plain") << "x";
  try {
    ReadAllowedSitesFile(m_folder + "/plain/" + kAllowedSitesFileName);
    FAIL() << "read without error";
  } catch (AllowedSitesFileError const& error) {
    EXPECT_NE(std::string(error.what()).find("the file cannot be opened: "), std::string::npos) << error.what();
  }
}

std::size_t OpenDescriptors() {
  std::size_t count = 0;
  // The iterator's own descriptor may be counted as well, but equally in both calls, so comparing
  // two counts stays exact.
  for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) count += entry.exists() ? 1 : 0;
  return count;
}

TEST_F(AllowedSitesFile, EveryReadClosesItsFile) {
  Write(R"({"AllowedSites":["u"]})");
  std::size_t const before = OpenDescriptors();
  for (int i = 0; i < 5; ++i) ReadAllowedSitesFile(Path());
  // An array at the top level is refused after the file was opened, so this covers the error path
  // as the first loop covers the good one.
  Write("[]");
  for (int i = 0; i < 5; ++i) EXPECT_THROW(ReadAllowedSitesFile(Path()), AllowedSitesFileError);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace allowed_sites_file_test
