// The readers of the kernel's text files: processor entries, memory amounts, the boot time and
// processor lists, and the bounded line reading under the system root.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/System/Readers/KernelFacts.h"
#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"
#include "tests/TestRoot.h"

namespace kernel_facts_test {

using namespace MacintoshPlatform;

// Feeds literal text to the parsers for processor entries, memory amounts, boot time and processor
// lists, then runs the file readers against a temporary folder installed as the system root. The
// parser tests need no files, so their inputs sit next to the expected values. Most results
// separate a usable value from none by an empty optional, while memory amounts use -1. The file
// tests share the process-wide SystemRoot, which their fixture sets before each test and resets
// afterwards.
TEST(CpuInfoReader, ReadsTheFirstEntryOnly) {
  CpuInfoEntry const entry = CpuInfoOf(
      "\nprocessor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t: AMD EPYC 7B13\nsiblings\t: 16\ncpu cores\t: "
      "8\n\nprocessor\t: 1\nvendor_id\t: Other\nmodel name\t: Other\nsiblings\t: 2\ncpu cores\t: 1\n");
  EXPECT_EQ(entry.vendor, "AuthenticAMD");
  EXPECT_EQ(entry.brand, "AMD EPYC 7B13");
  EXPECT_EQ(entry.siblings, 16);
  EXPECT_EQ(entry.cores, 8);
}

TEST(CpuInfoReader, LeavesWhatIsMissingOrMalformedEmpty) {
  // Three outcomes are kept apart: an absent key gives nullopt, a key with nothing after its colon
  // gives an empty string, and a number that is not plain digits gives nullopt. The line without a
  // colon is passed over and does not spoil the rest.
  CpuInfoEntry const entry = CpuInfoOf("processor : 0\nmodel name :\ncpu cores : four\nsiblings : -2\nno colon\n");
  EXPECT_EQ(entry.vendor, std::nullopt);
  EXPECT_EQ(entry.brand, "");
  EXPECT_EQ(entry.cores, std::nullopt);
  EXPECT_EQ(entry.siblings, std::nullopt);
  EXPECT_EQ(CpuInfoOf("").brand, std::nullopt);
}

TEST(CpuInfoReader, RoundsTheFirstClockRate) {
  // The second entry's 800.0 must not replace the first rate, and the tabs before the colon are
  // not part of the key.
  EXPECT_EQ(CpuInfoOf("processor : 0\ncpu MHz\t\t: 2600.000\n\nprocessor : 1\ncpu MHz : 800.0\n").megahertz, 2600);
  // Rounding goes by the fraction, half upwards: 2599.5 becomes 2600 but 2599.499 stays 2599.
  // Digits are required on both sides of a point, so "2600." and ".5" are refused. INT64_MAX
  // itself fits, yet with ".5" it would round up past the type, so that row expects no value.
  struct Case {
    char const* text;
    std::optional<std::int64_t> rounded;
  } const cases[] = {
      {"2600.000", 2600}, {"2599.5", 2600}, {"2599.499", 2599}, {"3000", 3000}, {"0.9", 1},
      {"", std::nullopt}, {"2600.", std::nullopt}, {".5", std::nullopt}, {"26x0.0", std::nullopt},
      {"2600.0x", std::nullopt}, {"-1.0", std::nullopt}, {"1.2.3", std::nullopt},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775807.5", std::nullopt},
      {"99999999999999999999.0", std::nullopt},
  };
  for (Case const& c : cases) EXPECT_EQ(RoundedDecimal(c.text), c.rounded) << c.text;
}

// Expected amounts are in bytes although the text is in kB, and -1 stands for an amount that is
// absent or unusable.
struct MemCase {
  char const* name;
  std::string text;
  std::int64_t memTotal;
  std::int64_t active;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MemCase. Failures then show the case name instead of a dump of the object's bytes.
void PrintTo(MemCase const& c, std::ostream* out) { *out << c.name; }

class MemInfoReaderTest : public ::testing::TestWithParam<MemCase> {};

TEST_P(MemInfoReaderTest, ReadsKibibytes) {
  MemInfoAmounts const amounts = MemInfoOf(GetParam().text);
  EXPECT_EQ(amounts.memTotal, GetParam().memTotal);
  EXPECT_EQ(amounts.active, GetParam().active);
}

// The upper limit is set by the product, not the digits: 9007199254740991 * 1024 is 2^63 - 1024
// and fits, while one kB more makes 2^63 and is refused. A repeated key overrides the earlier one
// even when it is malformed, so "1 kB" followed by "x kB" ends as -1. "Active(anon)" must not be
// taken for "Active".
INSTANTIATE_TEST_SUITE_P(
    Cases, MemInfoReaderTest,
    ::testing::Values(MemCase{"Plain", "MemTotal:  16 kB\nActive: 2 kB\n", 16384, 2048},
                      MemCase{"OtherActiveLines", "Active(anon): 5 kB\nActive(file): 6 kB\n", -1, -1},
                      MemCase{"NoUnit", "MemTotal: 16\nActive: 2 kB\n", -1, 2048},
                      MemCase{"OtherUnit", "MemTotal: 16 MB\n", -1, -1},
                      MemCase{"NotANumber", "MemTotal: x kB\nActive: -2 kB\n", -1, -1},
                      MemCase{"Zero", "MemTotal: 0 kB\n", 0, -1},
                      MemCase{"LargestThatFits", "MemTotal: 9007199254740991 kB\n", 9007199254740991 * 1024, -1},
                      MemCase{"TooLarge", "MemTotal: 9007199254740992 kB\n", -1, -1},
                      MemCase{"TwentyDigits", "MemTotal: 10000000000000000000 kB\n", -1, -1},
                      MemCase{"LaterLineWins", "MemTotal: 1 kB\nMemTotal: 2 kB\n", 2048, -1},
                      MemCase{"LaterBadLineClears", "MemTotal: 1 kB\nMemTotal: x kB\n", -1, -1}));

TEST(BootTimeReader, FindsTheBtimeLine) {
  // Here the first btime line wins, unlike the memory amounts, where the last one does.
  EXPECT_EQ(BootTimeOf("cpu 1 2\nbtime 1700000000\nbtime 5\n"), 1700000000);
  // The key must match as a whole word at the start of the line; a longer word that merely
  // contains it does not count.
  EXPECT_EQ(BootTimeOf("btimes 1\nxbtime 2\n"), std::nullopt);
  EXPECT_EQ(BootTimeOf("btime -1\n"), std::nullopt);
  EXPECT_EQ(BootTimeOf("btime  12 \n"), 12);
}

TEST(BootTimeReader, TakesEverySixtyFourBitNumberAndNothingBeyond) {
  EXPECT_EQ(BootTimeOf("btime 9223372036854775807\n"), INT64_MAX);
  // The limit is on the value, not on the number of digits: 23 digits with leading zeros still
  // read as 1.
  EXPECT_EQ(BootTimeOf("btime 00000000000000000000001\n"), 1);
  EXPECT_EQ(BootTimeOf("btime 9223372036854775808\n"), std::nullopt);
  EXPECT_EQ(BootTimeOf("btime 9999999999999999999\n"), std::nullopt);
  EXPECT_EQ(BootTimeOf("btime 99999999999999999999999\n"), std::nullopt);
}

// One malformed part voids the whole list, so count is nullopt rather than a partial sum.
struct ListCase {
  char const* list;
  std::optional<std::int64_t> count;
};

class ProcessorListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ProcessorListTest, CountsTheRanges) {
  EXPECT_EQ(ProcessorListCount(GetParam().list), GetParam().count) << GetParam().list;
}

// "0,2-3,8" counts 1 + 2 + 1 = 4. The largest accepted list here has 65536 processors; "0-65536"
// would be 65537 and is refused. Blanks around the list are trimmed, but a blank between numbers
// is an error, as are a reversed range and a trailing comma.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessorListTest,
                         ::testing::Values(ListCase{"0-7", 8}, ListCase{"0", 1}, ListCase{"0,2-3,8", 4},
                                           ListCase{" 0-7\n", 8}, ListCase{"0-65535", 65536},
                                           ListCase{"0-65536", std::nullopt}, ListCase{"", std::nullopt},
                                           ListCase{"7-0", std::nullopt}, ListCase{"0,", std::nullopt},
                                           ListCase{"0--1", std::nullopt}, ListCase{"a", std::nullopt},
                                           ListCase{"1 2", std::nullopt}, ListCase{"3-3", 1}));

TEST(ListedProcessors, StopsAtItsBound) {
  // The bound limits how many numbers come back, not how large they are: 5 passes with a bound of
  // 3. Going over it yields nullopt, never a shortened list.
  EXPECT_EQ(ListedProcessors("0-1,5", 3), (std::vector<std::int64_t>{0, 1, 5}));
  EXPECT_EQ(ListedProcessors("0-1,5", 2), std::nullopt);
  EXPECT_EQ(ListedProcessors("0-3", 3), std::nullopt);
  EXPECT_EQ(ListedProcessors("x", 3), std::nullopt);
}

class SystemTextFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the trailing X characters in place, so the pattern needs a writable
    // buffer, and m_root may be copied from it only after the call.
    std::string folderPath = zln_test::TestRootPattern("zln-text-files-XXXXXX");
    char* const folder = folderPath.data();
    ASSERT_NE(::mkdtemp(folder), nullptr);
    m_root = folder;
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    // The root is reset before the folder is deleted, so that it does not go on naming a directory
    // that is gone.
    SystemRoot::Reset("");
    std::filesystem::remove_all(m_root);
  }
  // The name is appended to m_root directly and therefore has to begin with a slash.
  void Write(std::string const& name, std::string const& text) const {
    std::filesystem::create_directories(std::filesystem::path(m_root + name).parent_path());
    std::ofstream(m_root + name, std::ios::binary) << text;
  }
  std::vector<std::string> Lines(std::string const& name, TextBudget budget) const {
    std::vector<std::string> lines;
    bool const read = ReadSystemLines(name, budget, [&](std::string_view line) {
      // Each line is copied into an owned string, because the view need not outlive the callback.
      lines.emplace_back(line);
      return true;
    });
    // The marker keeps a failed read apart from a readable file without lines.
    if (!read) lines.push_back("(unreadable)");
    return lines;
  }

  std::string m_root;
};

TEST_F(SystemTextFilesTest, ReadsUnderTheRoot) {
  Write("/proc/x", "a\nbb\n\nlast");
  EXPECT_EQ(Lines("/proc/x", {1024, 16}), (std::vector<std::string>{"a", "bb", "", "last"}));
}

TEST_F(SystemTextFilesTest, PassesOverLongLinesAndStopsAtTheBudget) {
  Write("/proc/x", "short\n" + std::string(10000, 'x') + "\nafter\n");
  // The first number of the budget bounds the bytes read and the second the length of a line. With
  // 1 << 20 bytes only the limit of 64 applies, and the 10000-byte line is skipped without ending
  // the read.
  EXPECT_EQ(Lines("/proc/x", {1 << 20, 64}), (std::vector<std::string>{"short", "after"}));
  // The cut last line is not handed over as if it were whole.
  EXPECT_EQ(Lines("/proc/x", {9, 64}), (std::vector<std::string>{"short"}));
}

TEST_F(SystemTextFilesTest, StopsWhenTheVisitorHasEnough) {
  Write("/proc/x", "1\n2\n3\n");
  std::vector<std::string> seen;
  // Stopping early on the visitor's false is still a successful read, hence EXPECT_TRUE.
  EXPECT_TRUE(ReadSystemLines("/proc/x", {1024, 16}, [&](std::string_view line) {
    seen.emplace_back(line);
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

TEST_F(SystemTextFilesTest, ReadsOnlyRegularFiles) {
  std::filesystem::create_directories(m_root + "/proc/folder");
  // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo((m_root + "/proc/fifo").c_str(), 0600), 0);
  EXPECT_EQ(Lines("/proc/folder", {1024, 16}), (std::vector<std::string>{"(unreadable)"}));
  EXPECT_EQ(Lines("/proc/fifo", {1024, 16}), (std::vector<std::string>{"(unreadable)"}));
  EXPECT_EQ(Lines("/proc/none", {1024, 16}), (std::vector<std::string>{"(unreadable)"}));
}

TEST_F(SystemTextFilesTest, AttributesAreTheirFirstLineTrimmed) {
  Write("/sys/a", "  0-7 \nmore\n");
  Write("/sys/b", "");
  // An empty file gives no value, just like a missing one.
  EXPECT_EQ(ReadSystemAttribute("/sys/a"), "0-7");
  EXPECT_EQ(ReadSystemAttribute("/sys/b"), std::nullopt);
  EXPECT_EQ(ReadSystemAttribute("/sys/c"), std::nullopt);
}

}  // namespace kernel_facts_test
