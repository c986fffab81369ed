/*
 * Checks how result files decide what a report carries. Comparing new with old results raises the
 * report sequence of each changed property to the end of the report's range; writing the
 * differences then picks lines by those sequences. A purge removes stored results whose question
 * text was revised, and ResultLineReader supplies long lines in pieces. The fixture holds the
 * property list and writes small files with CR LF line ends into the test folder, and the tests
 * compare sequences, the report's copy or the file left behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Client/Reports/AnalysisPropertyList.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ResultLineReader.h"
#include "tests/Client/Reports/ReportFixture.h"

namespace report_file_results_test {

namespace {

URL const kSite(ConstData(std::string_view("http://relay.example/actions")));

class ResultFiles : public zln_test::ReportFolder {
 protected:
  void SetUp() override {
    ReportFolder::SetUp();
    m_list.Reset();
    // The list knows ids 1 to 4 only, and Sequences returns their values in this order.
    for (std::uint64_t id : {1u, 2u, 3u, 4u}) m_list.AddAnalysisProperty(id, kSite, 9, id, false, false);
  }
  FileLocation At(std::string const& name) const { return FileLocation(UTF8Ref(m_root + "/" + name)); }
  void Write(std::string const& name, std::string const& bytes) const { WriteFile(m_root + "/" + name, bytes); }
  std::string Read(std::string const& name) const { return ReadFile(m_root + "/" + name); }
  // The report sequences after comparing the new results with the old, all starting at 1.
  std::vector<std::uint32_t> Sequences(std::string const& fresh, std::optional<std::string> const& old) {
    // Resets the values left by an earlier call; 1 lies below the range 5 to 7, so a 7 in the
    // outcome marks a change.
    m_list.SetReportSequence(1);
    Write("new", fresh);
    // A test calls this several times, so the previous old file must go, or a call without old
    // results would still find one.
    std::filesystem::remove(m_root + "/old");
    if (old) Write("old", *old);
    std::unique_ptr<ReportFile> report = std::make_unique<ReportFile>(m_epoch, 5, 7, kDate, true, nullptr, nullptr,
                                                                      nullptr, m_copyReceiver, "sha256");
    report->UpdatePropertyReportSequenceNumbers(m_list, At("new"), At("old"));
    std::vector<std::uint32_t> sequences;
    for (std::uint64_t id : {1u, 2u, 3u, 4u}) sequences.push_back(m_list.GetReportSequence(id));
    return sequences;
  }

  AnalysisPropertyList m_list{URL(), 0};
};

using Sequence = std::vector<std::uint32_t>;

TEST_F(ResultFiles, ChangedPropertiesGetTheRangeEnd) {
  std::string const same = "1: a\r\n2m: \r\n2m: x\r\n2m: y\r\n3: c\r\n";
  // Equal results leave all the sequences at 1, including property 2 with its three lines.
  EXPECT_EQ(Sequences(same, same), (Sequence{1, 1, 1, 1}));
  // Only in the new results: E; only in the old: nothing.
  EXPECT_EQ(Sequences("1: a\r\n4: d\r\n", "1: a\r\n3: c\r\n"), (Sequence{1, 1, 1, 7}));
  // A changed second line, one line more, one line less.
  EXPECT_EQ(Sequences("1: a\r\n2m: \r\n2m: X\r\n3: c\r\n", "1: a\r\n2m: \r\n2m: x\r\n3: c\r\n"), (Sequence{1, 7, 1, 1}));
  EXPECT_EQ(Sequences("2m: \r\n2m: x\r\n2m: y\r\n3: c\r\n", "2m: \r\n2m: x\r\n3: c\r\n"), (Sequence{1, 7, 1, 1}));
  EXPECT_EQ(Sequences("2m: \r\n3: c\r\n", "2m: \r\n2m: x\r\n3: c\r\n"), (Sequence{1, 7, 1, 1}));
  // The last question with one line more at the end of the file.
  EXPECT_EQ(Sequences("3: c\r\n3: d\r\n", "3: c\r\n"), (Sequence{1, 1, 7, 1}));
  // Without old results every property counts as changed; without new ones none.
  EXPECT_EQ(Sequences("1: a\r\n", std::nullopt), (Sequence{7, 7, 7, 7}));
  // Done by hand because Sequences always writes the new file, and this case needs it absent.
  m_list.SetReportSequence(1);
  Write("old", "1: a\r\n");
  std::filesystem::remove(m_root + "/new");
  ReportFile report(m_epoch, 5, 7, kDate, true, nullptr, nullptr, nullptr, m_copyReceiver, "sha256");
  report.UpdatePropertyReportSequenceNumbers(m_list, At("new"), At("old"));
  EXPECT_EQ(m_list.GetReportSequence(1), 1u);
}

TEST_F(ResultFiles, ATimedTypeLineIsNoted) {
  // Both files are equal, so the note comes from reading the type line and does not depend on a
  // change.
  Sequences("2i: timed(integer)\r\n2: 5\r\n", "2i: timed(integer)\r\n2: 5\r\n");
  EXPECT_TRUE(m_list.IsTimedValue(2));
  EXPECT_FALSE(m_list.IsTimedValue(1));
}

// The first three flags decide whether unchanged property 2 gets its "2u: " line; it takes version
// and statistical set and timed clear.
struct DifferenceCase {
  char const* name;
  bool version;
  bool statistical;
  bool timed;
  std::string expected;
};

void PrintTo(DifferenceCase const& c, std::ostream* out) { *out << c.name; }

class Differences : public ResultFiles, public ::testing::WithParamInterface<DifferenceCase> {};

TEST_P(Differences, CarryTheLinesInTheRangeAndOneUnchangedLinePerStatisticalProperty) {
  DifferenceCase const& c = GetParam();
  AnalysisPropertyList list(URL(), 0);
  list.Reset();
  // Above the range end of 7: the line is still written and the sequence is brought down to 7, as
  // checked at the end.
  list.AddAnalysisProperty(1, kSite, 9, 1, false, false).reportSequence = 9;
  AnalysisProperty& unchanged = list.AddAnalysisProperty(2, kSite, 9, 2, c.statistical, false);
  // Just below the range start of 5, so the values of property 2 are not sent.
  unchanged.reportSequence = 4;
  unchanged.sawTimedValue = c.timed;
  // Exactly the range start, which belongs to the range: the line is sent and the sequence stays
  // 5.
  list.AddAnalysisProperty(3, kSite, 9, 3, false, false).reportSequence = 5;
  Write("results", "1: a\r\n2m: \r\n2m: x\r\n2m: y\r\n3: c\r\n");
  ReportFile report(m_epoch, 5, 7, kDate, c.version, nullptr, nullptr, nullptr, m_copyReceiver, "sha256");
  report.AddFileHeader();
  report.AddQuestionResultsDifferences(At("results"), list);
  report.ReportClose();
  // Skips the header up to and including its blank line. The three lines of property 2 shrink to
  // one "2u: " or to none.
  EXPECT_EQ(m_copy.substr(m_copy.find("\r\n\r\n") + 4), c.expected);
  EXPECT_EQ(list.GetReportSequence(1), 7u);
  EXPECT_EQ(list.GetReportSequence(2), 4u);
  EXPECT_EQ(list.GetReportSequence(3), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Differences,
    ::testing::Values(DifferenceCase{"statistical", true, true, false, "1: a\r\n2u: \r\n3: c\r\n"},
                      DifferenceCase{"version clear", false, true, false, "1: a\r\n3: c\r\n"},
                      DifferenceCase{"not statistical", true, false, false, "1: a\r\n3: c\r\n"},
                      DifferenceCase{"timed", true, true, true, "1: a\r\n3: c\r\n"}));

TEST_F(ResultFiles, AMissingResultsFileGivesNoLines) {
  ReportFile report(m_epoch, 5, 7, kDate, true, nullptr, nullptr, nullptr, m_copyReceiver, "sha256");
  report.AddFileHeader();
  report.AddQuestionResultsDifferences(At("missing"), m_list);
  report.ReportClose();
  // The copy ends right behind the header's blank line.
  EXPECT_EQ(m_copy.find("\r\n\r\n") + 4, m_copy.size());
}

TEST_F(ResultFiles, APurgeDropsTheLinesOfRevisedQuestionsOnly) {
  std::string const longLine = "3: " + std::string(700, 'l') + "\r\n";
  // Only q2 is revised: its text differs between the files. q5 is new and q4 is gone, and neither
  // counts, so the result of question 4 survives.
  Write("columns_new", "q1:exists file\r\nq2:size of file\r\nq3:names\r\nq5:new question\r\n");
  Write("columns_old", "q1:exists file\r\nq2:size of files\r\nq3:names\r\nq4:gone\r\n");
  Write("final", "1: a\r\n2m: \r\n2m: x\r\n" + longLine + "4: d\r\n");
  ReportFile::PurgeRevisedQuestionResults(At("columns_new"), At("columns_old"), At("final"), At("temporary"));
  // Both the opening m line and the value line of question 2 are gone, and the 705 bytes of
  // question 3 are copied whole.
  EXPECT_EQ(Read("final"), "1: a\r\n" + longLine + "4: d\r\n");
  EXPECT_FALSE(std::filesystem::exists(m_root + "/temporary"));

  // A long line of a revised question goes whole.
  Write("columns_new", "q3:" + std::string(400, 'n') + "\r\n");
  Write("columns_old", "q3:" + std::string(400, 'n') + "!\r\n");
  // Works on what the first purge left. The texts differ only in the final exclamation mark, after
  // 400 equal letters.
  ReportFile::PurgeRevisedQuestionResults(At("columns_new"), At("columns_old"), At("final"), At("temporary"));
  EXPECT_EQ(Read("final"), "1: a\r\n4: d\r\n");
}

TEST_F(ResultFiles, LongLinesAreComparedPieceByPiece) {
  // Equal past the first piece: not revised; different only in the second piece: revised.
  std::string const head = "q1:" + std::string(400, 'n');
  Write("final", "1: a\r\n2: b\r\n");
  // The difference sits behind 303 equal bytes, so a comparison that stopped after one piece would
  // miss it.
  Write("columns_new", head + "\r\nq2:" + std::string(300, 'm') + "X\r\n");
  Write("columns_old", head + "\r\nq2:" + std::string(300, 'm') + "Y\r\n");
  ReportFile::PurgeRevisedQuestionResults(At("columns_new"), At("columns_old"), At("final"), At("temporary"));
  EXPECT_EQ(Read("final"), "1: a\r\n");
  // The same for result lines longer than the comparison's buffer.
  std::string const value = std::string(5000, 'v');
  // Property 1 has 5,000 equal letters and keeps 1; property 2 differs in the letter after them
  // and gets 7.
  EXPECT_EQ(Sequences("1: " + value + "\r\n2: " + value + "a\r\n", "1: " + value + "\r\n2: " + value + "b\r\n"),
            (Sequence{1, 7, 1, 1}));
}

TEST_F(ResultFiles, APurgeWithoutRevisedQuestionsLeavesTheFinalResultsAlone) {
  std::string const final = "1: a\r\n2: b\r\n";
  Write("final", final);
  // Taken before the purge: an unchanged time shows that the file was not even rewritten with the
  // same content.
  auto const before = std::filesystem::last_write_time(m_root + "/final");
  Write("columns_new", "q1:same\r\nq2:same\r\nq9:added\r\n");
  Write("columns_old", "q1:same\r\nq2:same\r\n");
  ReportFile::PurgeRevisedQuestionResults(At("columns_new"), At("columns_old"), At("final"), At("temporary"));
  EXPECT_EQ(Read("final"), final);
  EXPECT_EQ(std::filesystem::last_write_time(m_root + "/final"), before);
  EXPECT_FALSE(std::filesystem::exists(m_root + "/temporary"));
  // No final results: nothing to do, even without sources.
  std::filesystem::remove(m_root + "/final");
  // Missing question files make a purge fail when final results exist, as the next test shows, so
  // the absence of final results must be noticed first.
  EXPECT_NO_THROW(
      ReportFile::PurgeRevisedQuestionResults(At("missing"), At("missing"), At("final"), At("temporary")));
}

TEST_F(ResultFiles, APurgeFailsOnBadSourcesAndLinesWithoutAnId) {
  Write("final", "1: a\r\n");
  Write("columns_old", "q1:old\r\n");
  EXPECT_ANY_THROW(ReportFile::PurgeRevisedQuestionResults(At("missing"), At("columns_old"), At("final"), At("temporary")));
  // The length is given because the text begins with a zero byte; without it the string would be
  // empty.
  Write("columns_new", std::string("\0q1:x\r\n", 7));
  EXPECT_THROW(ReportFile::PurgeRevisedQuestionResults(At("columns_new"), At("columns_old"), At("final"), At("temporary")),
               FormatError);
  // Question 1 is now revised against the old file from above. Without a revision the final
  // results would be left alone and the line without an id would not be noticed.
  Write("columns_new", "q1:new\r\n");
  Write("final", "x: no id\r\n");
  EXPECT_THROW(ReportFile::PurgeRevisedQuestionResults(At("columns_new"), At("columns_old"), At("final"), At("temporary")),
               FormatError);
}

TEST_F(ResultFiles, TheLineReaderGivesLongLinesInPiecesWithoutLosingBytes) {
  std::string const line = std::string(600, 'x') + "\r\n";
  Write("lines", line + "short\r\n" + std::string(287, 'e') + "\n" + "last");
  // A buffer of 288 gives pieces of at most 287 bytes, so the first line of 602 arrives as 287,
  // 287 and 28.
  ResultLineReader reader(At("lines"), 288);
  ASSERT_TRUE(reader.GetNextLine());
  std::string whole(reader.Piece());
  EXPECT_EQ(whole.size(), 287u);
  while (reader.LoadMore()) whole += reader.Piece();
  // The joined pieces include the CR LF, so a caller can copy a line by writing its pieces one
  // after another.
  EXPECT_EQ(whole, line);
  ASSERT_TRUE(reader.GetNextLine());
  EXPECT_EQ(reader.Piece(), "short\r\n");
  EXPECT_TRUE(reader.PieceEndsLine());
  ASSERT_TRUE(reader.GetNextLine());
  // The letters fill the piece exactly and the LF stays behind, so PieceEndsLine is false although
  // no more text follows in the line.
  EXPECT_EQ(reader.Piece(), std::string(287, 'e'));
  EXPECT_FALSE(reader.PieceEndsLine());
  ASSERT_TRUE(reader.GetNextLine());
  // The LF left over from the line before is skipped and not taken for an empty line; the last
  // line needs no break of its own.
  EXPECT_EQ(reader.Piece(), "last");
  EXPECT_FALSE(reader.GetNextLine());
  EXPECT_EQ(LeadingQuestionId("123e: x"), 123u);
  // Zero is the answer for a line without leading digits; in "123e" the number ends at the letter.
  EXPECT_EQ(LeadingQuestionId("e: x"), 0u);
}

}  // namespace

}  // namespace report_file_results_test
