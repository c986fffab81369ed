// The selector phrases over a fixture system root, the decoding of answers as versions, and the
// environment of the test program itself.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>

#include "Inspectors/Mac/System/EnvironmentInspectors.h"
#include "Inspectors/Mac/System/GestaltInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "tests/Inspectors/Mac/System/SystemTestRoot.h"

namespace gestalt_inspectors_test {

using system_test::SystemRootTest;

// Supplies the memory size, two processors of different speed and a product name, from which the
// selector phrases are answered. The tests then remove these facts or push them past 32 bits. The
// plain tests need no files: they decode version words and read environment blocks, one of them
// through this program's own environment.
class GestaltInspectorsTest : public SystemRootTest {
 protected:
  void SetUp() override {
    SystemRootTest::SetUp();
    Write("proc/meminfo", "MemTotal:       16777216 kB\nMemFree:         1000000 kB\n");
    Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Some processor\ncpu MHz\t\t: 2600.000\n\n"
                          "processor\t: 1\ncpu MHz\t\t: 800.000\n");
    Write("sys/class/dmi/id/product_name", "OptiPlex 7080 \n");
  }
};

TEST_F(GestaltInspectorsTest, DefinesOnlyTheSelectorsThisSystemAnswers) {
  // 16777216 kB times 1024 is 17179869184 bytes, and "ramm" gives the same amount as 16384
  // megabytes. The speed comes from the 2600 MHz entry, not the 800 MHz one. A selector must match
  // in case and in all four characters, so "vm  " is answered while "vm " and "RAMM" are not. The
  // product name keeps its trailing space.
  struct Question {
    char const* text;
    char const* answer;
  } const questions[] = {
      {"(physical ram, cpu speed, gestalt \"ramm\", exists gestalt \"sysv\", exists gestalt \"ram\")",
       "17179869184, 2600000000, 16384, False, False"},
      {"(gestalt \"mclk\", gestalt \"vm  \", virtual memory, exists gestalt \"ramm \", exists gestalt \"RAMM\")",
       "2600, 1, True, False, False"},
      {"(exists logical ram, exists powerpc, exists quickdraw version, exists rom version, exists machine type)",
       "False, False, False, False, False"},
      {"(exists keyboard type, exists nubus map, exists name registry version, exists gestalt \"vm \")",
       "False, False, False, False"},
      {"machine name", "OptiPlex 7080 "},
  };
  for (Question const& question : questions) EXPECT_EQ(Evaluate(question.text), question.answer) << question.text;
}

TEST_F(GestaltInspectorsTest, MissingFactsAreUndefined) {
  Remove("proc/meminfo");
  // A processor entry without a "cpu MHz" line leaves the speed undefined.
  Write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Some processor\n");
  // A blank product name counts as none, the same as the missing file checked below.
  Write("sys/class/dmi/id/product_name", "\n");
  // Virtual memory does not depend on these files and stays True.
  EXPECT_EQ(Evaluate("(exists physical ram, exists cpu speed, exists gestalt \"ramm\", exists machine name, "
                     "virtual memory)"),
            "False, False, False, False, True");
  Remove("sys/class/dmi/id/product_name");
  EXPECT_EQ(Evaluate("exists machine name"), "False");
}

TEST_F(GestaltInspectorsTest, AnAnswerBeyondThirtyTwoBitsIsUndefined) {
  // The limit applies to the answer in megabytes, not to the bytes: 4398046511104 kB is 2^32
  // megabytes, one more than an unsigned 32-bit word holds. The speed of 4294967296 MHz is one too
  // many in the same way.
  Write("proc/meminfo", "MemTotal:       4398046511104 kB\n");
  Write("proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 4294967296.0\n");
  EXPECT_EQ(Evaluate("(exists physical ram, exists cpu speed)"), "False, False");
  // 1024 kB less gives 2^32 - 1 megabytes, the largest amount that fits. The phrase for physical
  // ram reads that word as unsigned and scales it to bytes, while the plain "ramm" answer shows
  // the same bits as signed, hence -1.
  Write("proc/meminfo", "MemTotal:       4398046510080 kB\n");
  Write("proc/cpuinfo", "processor\t: 0\ncpu MHz\t\t: 4294967295.0\n");
  EXPECT_EQ(Evaluate("(physical ram, cpu speed, gestalt \"ramm\")"),
            "4503599626321920, 4294967295000000, -1");
}

TEST(MacGestaltTest, DecodesVersionRecords) {
  // Two hex digits make the major number and one each the minor and patch, all read as decimal
  // digits; stage and build are the two low bytes, 0x45 and 0x67, unchanged.
  MacintoshPlatform::inspector_version const full = MacGestalt::OfResponse(0x01234567).Version();
  EXPECT_EQ(full.Major(), 1u);
  EXPECT_EQ(full.Minor(), 2u);
  EXPECT_EQ(full.Patch(), 3u);
  EXPECT_EQ(full.Stage(), 0x45);
  EXPECT_EQ(full.Build(), 0x67u);
  EXPECT_EQ(full.Precision(), 5);
  // The top bit is set, so the response is a negative number; the major must still read as 98, not
  // be spoilt by the sign.
  MacintoshPlatform::inspector_version const high = MacGestalt::OfResponse(std::int32_t(0x98765432u)).Version();
  EXPECT_EQ(high.Major(), 98u);
  EXPECT_EQ(high.Minor(), 7u);
  EXPECT_EQ(high.Patch(), 6u);
  // The simple form uses the low half, 0x1234, as 12.3.4 and ignores the 0x7FFF above it; stage
  // and build stay 0.
  MacintoshPlatform::inspector_version const simple = MacGestalt::OfResponse(0x7FFF1234).SimpleVersion();
  EXPECT_EQ(simple.Major(), 12u);
  EXPECT_EQ(simple.Minor(), 3u);
  EXPECT_EQ(simple.Patch(), 4u);
  EXPECT_EQ(simple.Stage(), 0);
  EXPECT_EQ(simple.Build(), 0u);
  EXPECT_EQ(simple.Precision(), 5);
  // The first character lands in the highest byte: 's' is 0x73. Padding blanks count as 0x20,
  // which is why "vm" needs two of them.
  EXPECT_EQ(MacintoshPlatform::SelectorOf("sysv"), 0x73797376u);
  EXPECT_EQ(MacintoshPlatform::SelectorOf("vm  "), 0x766D2020u);
}

TEST(EnvironmentTest, KeepsTheFirstOfEachNameAndSkipsWhatIsNoAssignment) {
  // The second "A" loses to the first. "=x" has no name and "noequals" no sign, so both are
  // skipped, while "EMPTY=" stays with an empty value. "B=x=y" splits at its first sign, giving
  // "x=y". The null pointer ends the block.
  char const* const block[] = {"A=1", "A=2", "=x", "noequals", "EMPTY=", "B=x=y", nullptr};
  ThisProcessEnvReader reader(block);
  environment const snapshot(reader);
  EXPECT_EQ(snapshot.Variables(), (std::map<std::string, std::string>{{"A", "1"}, {"B", "x=y"}, {"EMPTY", ""}}));
  // Building the snapshot has used up the reader; from then on it stays at the end with an empty
  // name and value.
  EXPECT_FALSE(reader.next());
  EXPECT_EQ(reader.Name(), "");
  EXPECT_EQ(reader.Value(), "");
  // A null block is read as one without variables.
  ThisProcessEnvReader none(nullptr);
  EXPECT_FALSE(none.next());
}

TEST(EnvironmentTest, AnswersForThisProgram) {
  ::setenv("ZLN_TEST_ORDER_B", "2", 1);
  ::setenv("ZLN_TEST_ORDER_A", "1", 1);
  ::setenv("ZLN_TEST_ORDER_AB", "", 1);
  ::setenv("ZLN_TEST_HOME", "/home/x", 1);
  evaluation_test::BudgetContext const patient(1'000'000'000);
  // The answer is in name order, A, AB, B, although B was set first.
  EXPECT_EQ(evaluation_test::Evaluate(patient, "names of variables whose (name of it starts with \"ZLN_TEST_ORDER\") "
                                               "of environment"),
            "ZLN_TEST_ORDER_A|ZLN_TEST_ORDER_AB|ZLN_TEST_ORDER_B");
  // Names are matched with case, and a variable set to nothing still exists with an empty value.
  EXPECT_EQ(evaluation_test::Evaluate(patient, "(value of variable \"ZLN_TEST_HOME\" of environment, exists "
                                               "variable \"zln_test_home\" of environment, variable "
                                               "\"ZLN_TEST_HOME\" of environment as string, value of variable "
                                               "\"ZLN_TEST_ORDER_AB\" of environment = \"\")"),
            "/home/x, False, ZLN_TEST_HOME = /home/x, True");
  // The environment belongs to the whole test program, so the variables are taken out again for
  // later tests.
  for (char const* name : {"ZLN_TEST_ORDER_B", "ZLN_TEST_ORDER_A", "ZLN_TEST_ORDER_AB", "ZLN_TEST_HOME"})
    ::unsetenv(name);
}

}  // namespace gestalt_inspectors_test
