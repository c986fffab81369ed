#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Files/FileLocation.h"
#include "Files/FileVersion.h"

namespace {

struct ParseCase {
  char const* text;
  bool valid;
  char const* written;  // AsString of the result
};

void PrintTo(ParseCase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class WinVersionParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(WinVersionParsing, GivesTheComponentsAndValidity) {
  ParseCase const& c = GetParam();
  bool valid = !c.valid;
  WinVersion const version = ValidWinVersionFromString(UTF8Ref(c.text), valid);
  EXPECT_EQ(valid, c.valid);
  EXPECT_EQ(version.AsString(), c.written);
  EXPECT_EQ(NullOrWinVersionFromString(ConstData(std::string_view(c.text))).IsNull(), !c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WinVersionParsing,
    ::testing::Values(ParseCase{"1.2", true, "1.2"}, ParseCase{"1.", true, "1.0"},
                      ParseCase{"1,2,3", true, "1.2.3"}, ParseCase{"1..3", true, "1.0.3"},
                      ParseCase{"", true, "0.0.0.0"}, ParseCase{"65535", true, "65535"},
                      ParseCase{"10.0.1.104", true, "10.0.1.104"}, ParseCase{"1.2.3.4.5", false, "0.0.0.0"},
                      ParseCase{"1.2.3.4.", false, "0.0.0.0"}, ParseCase{"1.a", false, "0.0.0.0"},
                      ParseCase{"65536", false, "0.0.0.0"}, ParseCase{"-1", false, "0.0.0.0"}));

WinVersion V(char const* text) { return WinVersionFromString(UTF8Ref(text)); }

TEST(WinVersion, ComparesOnTheSharedComponents) {
  EXPECT_TRUE(V("10.0.1.104") == V("10.0.1"));
  EXPECT_FALSE(V("10.0.1.104") != V("10.0.1"));
  EXPECT_TRUE(V("1.2") == V("1.2.3"));
  EXPECT_TRUE(V("9.5") <= V("10.0.0.0"));
  EXPECT_TRUE(V("9.5") < V("10.0.0.0"));
  EXPECT_TRUE(V("10") > V("9.9.9.9"));
  EXPECT_TRUE(V("10") >= V("9.9.9.9"));
  EXPECT_FALSE(V("10.1") < V("10.0.5"));
  EXPECT_FALSE(V("10.0.1.104") < V("10.0.1"));
  EXPECT_FALSE(V("10.0.1.104") > V("10.0.1"));
  EXPECT_TRUE(V("10.0.1.104") <= V("10.0.1") && V("10.0.1.104") >= V("10.0.1"));
}

TEST(WinVersion, FullyQualifiedHasFourComponents) {
  WinVersion version = V("5.1");
  EXPECT_EQ(version.AsString(), "5.1");
  version.ConvertToFullyQualifiedVersion();
  EXPECT_EQ(version.Count(), 4u);
  EXPECT_EQ(version.AsString(), "5.1.0.0");
  AutoUString<UTF8> const text = version.AsUString();
  EXPECT_EQ(AsStringView(text.Ref()), "5.1.0.0");
}

TEST(WinVersion, FilesHaveNoQuadVersion) {
  EXPECT_TRUE(TryGetFileQuadVersion(FileLocation(UTF8Ref("/bin/sh"))).IsNull());
}

}  // namespace
