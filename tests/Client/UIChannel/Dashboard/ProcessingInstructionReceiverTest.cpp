#include "Client/UIChannel/Dashboard/Instructions/ProcessingInstructionReceiver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/UIChannel/Dashboard/DashboardPreprocessing.h"
#include "Core/Bytes.h"
#include "tests/Client/UIChannel/Dashboard/DashboardTestSupport.h"

namespace {

// Records what an instruction's evaluator is given: its text per instruction, and "|" per end.
class RecordingEvaluator : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { text += "["; }
  void Receive(ConstData data) override { text += MakeString(data); }
  void ReceiveEnd() override { text += "]"; }
  std::string text;
};

// The page through a scanner with a recording evaluator for "x", whole or in ranges of `step`
// bytes; the output, then the evaluator's record after "#".
std::string Scan(std::string const& page, std::size_t step) {
  std::string output;
  StringAppender appender;
  appender(output);
  RecordingEvaluator evaluator;
  ProcessingInstructionReceiver scanner;
  scanner(appender);
  scanner.RegisterEvaluator(ConstData(std::string_view("x")), evaluator);
  scanner.Start();
  for (std::size_t at = 0; at < page.size(); at += step)
    scanner.Receive(ConstData(std::string_view(page).substr(at, step)));
  scanner.ReceiveEnd();
  return output + "#" + evaluator.text;
}

struct ScanCase {
  char const* name;
  char const* page;
  char const* expected;
};
void PrintTo(ScanCase const& row, std::ostream* out) { *out << row.name; }

class ScannerTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScannerTable, WholeAndInEveryRangeSizeGiveTheSame) {
  for (std::size_t step : {std::size_t(1000), std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5)})
    EXPECT_EQ(Scan(GetParam().page, step), GetParam().expected) << "ranges of " << step;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ScannerTable,
    ::testing::Values(ScanCase{"plain", "<html>a<b>c</b>", "<html>a<b>c</b>#"},
                      ScanCase{"instruction", "a<?x 1+1?>b", "ab#[1+1]"},
                      ScanCase{"nameEndsAtQuestion", "a<?x?>b", "ab#[]"},
                      ScanCase{"nameInOtherCase", "<?X y?>", "#[y]"},
                      ScanCase{"unregistered", "<?php echo 1?>", "<?php echo 1?>#"},
                      ScanCase{"unregisteredThenRegistered", "<?xml v?><?x 2?>", "<?xml v?>#[2]"},
                      ScanCase{"nestedReachesEvaluatorWhole", "<?x a<?b?>c?>d", "d#[a<?b?>c]"},
                      ScanCase{"lessAndQuestionInside", "<?x a<b ? c?>", "#[a<b ? c]"},
                      ScanCase{"lessThenBlank", "a < b", "a < b#"},
                      ScanCase{"finalLess", "a<", "a<#"},
                      ScanCase{"doubleLess", "<<b", "<<b#"},
                      ScanCase{"tabEndsName", "<?x\t9?>", "#[9]"},
                      ScanCase{"twoInstructions", "<?x 1?>-<?x 2?>", "-#[1][2]"},
                      ScanCase{"empty", "", "#"}));

TEST(ProcessingInstructionReceiverTest, ANameOf64BytesIsRead) {
  std::string const name(64, 'n');
  EXPECT_EQ(Scan("<?" + name + " v?>", 1000), "<?" + name + " v?>#");
}

TEST(ProcessingInstructionReceiverTest, ANameOf65BytesOverflows) {
  std::string const page = "<?" + std::string(65, 'n') + " v?>";
  EXPECT_THROW(Scan(page, 1000), DataOverflow);
  EXPECT_THROW(Scan(page, 1), DataOverflow);
}

TEST(ProcessingInstructionReceiverTest, APageEndingInsideAnInstructionIsUnclosed) {
  for (char const* page : {"<?x 1", "<?x 1?", "<?xy", "<?", "<?x 1 <", "<?x <?y?>"}) {
    EXPECT_THROW(Scan(page, 1000), UnclosedProcessingInstruction) << page;
    EXPECT_THROW(Scan(page, 1), UnclosedProcessingInstruction) << page;
  }
}

TEST(ProcessingInstructionReceiverTest, ALaterRegistrationOfAnEqualNameReplacesTheFirst) {
  std::string output;
  StringAppender appender;
  appender(output);
  RecordingEvaluator first;
  RecordingEvaluator second;
  ProcessingInstructionReceiver scanner;
  scanner(appender);
  scanner.RegisterEvaluator(ConstData(std::string_view("name")), first);
  scanner.RegisterEvaluator(ConstData(std::string_view("NAME")), second);
  scanner.Start();
  scanner.Receive(ConstData(std::string_view("<?Name q?>")));
  scanner.ReceiveEnd();
  EXPECT_EQ(first.text, "");
  EXPECT_EQ(second.text, "[q]");
}

// The scanner with the real evaluator: the page processed whole and byte by byte.
class RelevanceScan : public zln_test::PageContextTest {
 protected:
  std::string Process(std::string const& page, std::size_t step) {
    std::string output;
    StringAppender appender;
    appender(output);
    PageAvailableProcessingInstructionEvaluator evaluator(appender);
    ProcessingInstructionReceiver scanner;
    scanner(appender);
    scanner.RegisterEvaluator(ConstData(std::string_view("Relevance")), evaluator);
    scanner.RegisterEvaluator(ConstData(std::string_view("relevance")), evaluator);
    scanner.Start();
    for (std::size_t at = 0; at < page.size(); at += step)
      scanner.Receive(ConstData(std::string_view(page).substr(at, step)));
    scanner.ReceiveEnd();
    return output;
  }
};

TEST_F(RelevanceScan, InstructionsBecomeTheirResultsWholeAndByteByByte) {
  struct Row {
    char const* page;
    char const* expected;
  };
  std::string const big(70'000, 'p');
  std::vector<Row> const rows = {
      {"<p>no instruction</p>", "<p>no instruction</p>"},
      {"a<?relevance 1+1?>b", "a2b"},
      {"a<?RELEVANCE 1+1?>b", "a2b"},
      {"<?Relevance (1;2;3)?>", "123"},
      {"[<?relevance (1;2) whose (it > 5)?>]", "[]"},
      {"<?php x?>", "<?php x?>"},
      {"< a<b", "< a<b"},
      {"x<", "x<"},
      {"<?relevance \"a<b\"?>", "a&lt;b"},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(Process(row.page, 1 << 20), row.expected) << row.page;
    EXPECT_EQ(Process(row.page, 1), row.expected) << row.page;
  }
  EXPECT_EQ(Process(big, 4096), big);
}

TEST_F(RelevanceScan, ASyntaxErrorShowsItsTextInBrackets) {
  EXPECT_EQ(Process("a<?relevance 1 +?>b", 1), "a&lt;This expression could not be parsed.&gt;b");
}

}  // namespace
