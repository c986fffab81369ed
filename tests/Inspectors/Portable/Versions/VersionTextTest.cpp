#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Inspectors/Portable/Versions/VersionText.h"

namespace version_text_test {

namespace {

using namespace MacintoshPlatform;

ConstData Bytes(std::string const& s) {
  auto const* p = reinterpret_cast<unsigned char const*>(s.data());
  return ConstData(p, p + s.size());
}

struct ParseCase {
  char const* name;
  std::string text;
  std::uint32_t major, minor, patch;
  std::uint8_t stage;
  std::uint32_t build;
  std::uint8_t precision;
  char const* printed;
};

void PrintTo(ParseCase const& c, std::ostream* os) { *os << c.name; }

class VersionTextTest : public testing::TestWithParam<ParseCase> {};

TEST_P(VersionTextTest, ReadsTheComponents) {
  ParseCase const& c = GetParam();
  inspector_version const v = TextToVersion(Bytes(c.text));
  EXPECT_FALSE(v.IsUnparsed());
  EXPECT_EQ(v.Major(), c.major);
  EXPECT_EQ(v.Minor(), c.minor);
  EXPECT_EQ(v.Patch(), c.patch);
  EXPECT_EQ(v.Stage(), c.stage);
  EXPECT_EQ(v.Build(), c.build);
  EXPECT_EQ(v.Precision(), c.precision);
  EXPECT_EQ(VersionToString(v), c.printed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VersionTextTest,
    testing::Values(ParseCase{"One", "1", 1, 0, 0, NoStage, 0, 1, "1.0"},
                    ParseCase{"Two", "1.2", 1, 2, 0, NoStage, 0, 2, "1.2"},
                    ParseCase{"Three", "1.2.3", 1, 2, 3, NoStage, 0, 3, "1.2.3"},
                    ParseCase{"Four", "1.2.3.4", 1, 2, 3, FourthComponentStage, 4, 5, "1.2.3.4"},
                    ParseCase{"StageAlone", "1.2b", 1, 2, 0, BetaStage, 0, 5, "1.2b"},
                    ParseCase{"CapitalStage", "1.2B3", 1, 2, 0, BetaStage, 3, 5, "1.2.0b3"},
                    ParseCase{"FinalBuild", "1.2.3f12", 1, 2, 3, FinalStage, 12, 5, "1.2.3f12"},
                    ParseCase{"FinalAlone", "1.2f", 1, 2, 0, FinalStage, 0, 5, "1.2"},
                    ParseCase{"Development", "3.1d7", 3, 1, 0, DevelopmentStage, 7, 5, "3.1.0d7"},
                    ParseCase{"LeadingZeros", "01.002", 1, 2, 0, NoStage, 0, 2, "1.2"},
                    ParseCase{"ZeroFourth", "1.2.0.0", 1, 2, 0, FourthComponentStage, 0, 5, "1.2.0"},
                    ParseCase{"Largest", "65535.65535.65535.65535", 65535, 65535, 65535, FourthComponentStage,
                              65535, 5, "65535.65535.65535.65535"}));

class UnparsedVersionTextTest : public testing::TestWithParam<std::string> {};

TEST_P(UnparsedVersionTextTest, KeepsTheText) {
  inspector_version const v = TextToVersion(Bytes(GetParam()));
  EXPECT_TRUE(v.IsUnparsed());
  EXPECT_EQ(v.Text(), GetParam());
  EXPECT_EQ(v.Major(), 0u);
  EXPECT_EQ(v.Precision(), 1);
  EXPECT_EQ(VersionToString(v), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnparsedVersionTextTest,
                         testing::Values("65536", "1.65536", "1.2b65536", "4294967296.1", "1.2.3.4.5", "1..2",
                                         "1.", ".1", "1.2 ", " 1.2", "1.2beta", "1.2b3b", "1b2", "r1.2",
                                         "1,2", "1.2x", "1.2.3b4.5", "1.2bb", std::string("1.2\0", 4),
                                         "99999999999999999999999999999999999999999"));

TEST(VersionTextTest, EmptyTextIsTheZeroVersion) {
  inspector_version const v = TextToVersion(ConstData());
  EXPECT_FALSE(v.IsUnparsed());
  EXPECT_EQ(VersionToString(v), "0.0");
  EXPECT_EQ(CompareVersions(v, TextToVersion(Bytes("0"))), 0);
}

TEST(VersionTextTest, AFailureLeavesNothingForTheNextReading) {
  EXPECT_TRUE(TextToVersion(Bytes("1.2.3b")).Stage() == BetaStage);
  EXPECT_TRUE(TextToVersion(Bytes("7.8b9x")).IsUnparsed());
  inspector_version const v = TextToVersion(Bytes("4.5"));
  EXPECT_EQ(v.Major(), 4u);
  EXPECT_EQ(v.Minor(), 5u);
  EXPECT_EQ(v.Stage(), NoStage);
  EXPECT_EQ(v.Precision(), 2);
}

// Pages may be evaluated on several threads at once: each reads with its own parser.
TEST(VersionTextTest, ThreadsReadIndependently) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      std::string const good = std::to_string(t) + ".2.3b" + std::to_string(t + 1);
      for (int i = 0; i < 300; ++i) {
        inspector_version const v = TextToVersion(Bytes(i % 3 == 0 ? std::string("1.2 junk") : good));
        bool const ok = i % 3 == 0 ? v.IsUnparsed()
                                   : (v.Major() == std::uint32_t(t) && v.Build() == std::uint32_t(t + 1) &&
                                      v.Stage() == BetaStage);
        if (!ok) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(VersionTest, PaddedFormsReadBackAsEqualVersions) {
  struct Case {
    char const* text;
    char const* padded;
  };
  for (Case const& c : {Case{"1.2", "1.2.0.0"}, Case{"1.2.3", "1.2.3.0"}, Case{"1.2b3", "1.2.0b3"},
                        Case{"1.2.3.4", "1.2.3.4"}, Case{"1.2f", "1.2.0f0"}, Case{"1.2.3a", "1.2.3a0"}}) {
    inspector_version const original = TextToVersion(Bytes(c.text));
    std::string const printed = VersionToString(original.Padded());
    EXPECT_EQ(printed, c.padded) << c.text;
    EXPECT_EQ(CompareVersions(TextToVersion(Bytes(printed)), original), 0) << c.text;
  }
}

TEST(VersionTest, TextFormOfLargeBuiltComponentsOverflows) {
  inspector_version const built(4000000000u, 4000000000u, 4000000000u, NoStage, 0, 3);
  EXPECT_THROW(VersionToString(built), DataOverflow);
  EXPECT_EQ(VersionToString(inspector_version(70000, 1, 0, 0x13, 5, 5)), "70000.1.0.5");
}

struct TextCompareCase {
  char const* a;
  char const* b;
  int sign;
};

void PrintTo(TextCompareCase const& c, std::ostream* os) { *os << c.a << " vs " << c.b; }

class LinuxCompareVersionsTest : public testing::TestWithParam<TextCompareCase> {};

int Sign(int v) { return (v > 0) - (v < 0); }

TEST_P(LinuxCompareVersionsTest, OrdersDigitRunsByValue) {
  TextCompareCase const& c = GetParam();
  EXPECT_EQ(Sign(LinuxCompareVersions(c.a, c.b)), c.sign);
  EXPECT_EQ(Sign(LinuxCompareVersions(c.b, c.a)), -c.sign);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinuxCompareVersionsTest,
    testing::Values(TextCompareCase{"1.9", "1.10", -1}, TextCompareCase{"2", "10", -1},
                    TextCompareCase{"1.05", "1.5", -1}, TextCompareCase{"1.00", "1.0", -1},
                    TextCompareCase{"1.2a", "1.2b", -1}, TextCompareCase{"1.2", "1.2-x", -1},
                    TextCompareCase{"10.4 beta", "10.4", 1}, TextCompareCase{"10.4 beta", "10.10", -1},
                    TextCompareCase{"abc", "abc", 0}, TextCompareCase{"", "", 0},
                    TextCompareCase{"1.234", "1.24", 1}, TextCompareCase{"a9", "a10", -1}));

}  // namespace

}  // namespace version_text_test
