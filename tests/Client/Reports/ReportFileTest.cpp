/*
 * Checks the exact bytes ReportFile writes, CRLF line ends included, and what is left on disk
 * afterwards. Tests build a report in the folder from ReportFixture.h, feed it through the Add
 * methods, finish it with ReportEnd or ReportClose, and then look at the file in the data folder,
 * at m_copy, or at both. The fixture's receiver puts the same bytes into m_copy. The file has to
 * be read while the report object lives, because its destruction removes the file; m_copy belongs
 * to the fixture and outlives the report.
 */
#include "Client/Reports/ReportFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Files/FileErrors.h"
#include "tests/Client/Reports/ReportFixture.h"

namespace report_file_test {

namespace {

using namespace std::string_literals;

class ReportText : public zln_test::ReportFolder {
 protected:
  std::string ReportPath() const { return Data("__report"); }
};

TEST_F(ReportText, AReportOfSiteStatesMatchesTheGoldenFile) {
  Site& site = MakeSite("Golden", "http://relay.example:52311/cgi-bin/golden");
  {
    std::unique_ptr<ReportFile> report = PlainReport();
    report->AddSiteHeader(site);
    // One location carries the relevant flag and the other does not, so the diff call is covered
    // both ways; the absolute calls below do the same with true and false.
    MessageLocation relevant(nullptr, 0, 0, 0, 0, InspectionFingerprint(), 12);
    relevant.PatchFlags(kMessageRelevant);
    MessageLocation irrelevant(nullptr, 1, 0, 0, 0, InspectionFingerprint(), 13);
    report->AddCorvaneStateDiff(relevant);
    report->AddCorvaneStateDiff(irrelevant);
    report->AddCorvaneStateAbsolute(14, true);
    report->AddCorvaneStateAbsolute(15, false);
    report->AddKintraGatherInfo("f", 3, 9, "a", 0, "a", "s");
    report->ReportEnd();
    // ReportEnd has to close the file, so that all bytes are on disk when ReadFile opens it
    // through a stream of its own.
    EXPECT_FALSE(report->IsOpen());
    EXPECT_EQ(ReadFile(ReportPath()), Golden("report.txt"));
  }
  EXPECT_EQ(m_copy, Golden("report.txt"));
  // The object's end takes the file with it.
  EXPECT_FALSE(Exists("__report"));
}

// The query form writes to a file name of its own, and the last check makes sure that it does not
// create the ordinary report file as well.
TEST_F(ReportText, AQueryReportMatchesTheGoldenFile) {
  ReportFile report(true, m_epoch, kDate, false, nullptr, nullptr, nullptr, m_copyReceiver, "sha256");
  report.AddFastQuestionsHeader(5, 77);
  report.AddFastQuestionAnswer(7, "e", "None."_cd);
  report.AddFastQuestionAnswer(8, "", "x"_cd);
  report.ReportEnd();
  EXPECT_EQ(ReadFile(Data("__fasteval_report")), Golden("query.txt"));
  EXPECT_EQ(m_copy, Golden("query.txt"));
  EXPECT_FALSE(Exists("__report"));
}

// Without an Add call there is nothing to report, so not even the trailer that ReportEnd otherwise
// writes may appear, in the file or in the copy.
TEST_F(ReportText, AReportWithoutOperationsLeavesNoFile) {
  std::unique_ptr<ReportFile> report = PlainReport();
  report->ReportEnd();
  report->ReportClose();
  EXPECT_FALSE(Exists("__report"));
  EXPECT_EQ(m_copy, "");
}

// One header call and the section it must produce, which is everything after the first blank line
// of the file.
struct HeaderCase {
  char const* name;
  std::function<void(ReportFile&, Site&)> write;
  std::string section;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HeaderCase; without it a failing case is printed as raw bytes.
void PrintTo(HeaderCase const& c, std::ostream* out) { *out << c.name; }

class ReportHeaders : public zln_test::ReportFolder, public ::testing::WithParamInterface<HeaderCase> {};

// The lines shared by the site sections; 42 is the default version of MakeSite. Cases append their
// own type lines and the closing blank line.
std::string const kSiteLines = "===\r\nSiteName: S\r\nSiteVersion: 42\r\nSiteURL: http://relay.example/s\r\n";

TEST_P(ReportHeaders, WriteTheFileHeaderFirstAndThenTheirLines) {
  Site& site = MakeSite("S", "http://relay.example/s");
  std::unique_ptr<ReportFile> report = PlainReport(true);
  // No case calls AddFileHeader, so the header checked below must come from the section methods
  // themselves.
  GetParam().write(*report, site);
  // ReportClose instead of ReportEnd keeps the "===" trailer out of the text, which would
  // otherwise follow the section.
  report->ReportClose();
  std::string const text = ReadFile(Data("__report"));
  EXPECT_EQ(text.rfind("ResultsMessageVersion: 1.4\r\nComputerID: 4242\r\n", 0), 0u) << text;
  // The 4 skips the blank line's own "\r\n\r\n". The section must match to the end of the file, so
  // extra output fails too.
  EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4), GetParam().section);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, ReportHeaders,
    ::testing::Values(
        HeaderCase{"site", [](ReportFile& r, Site& s) { r.AddSiteHeader(s); }, kSiteLines + "SiteType: Corvane\r\n\r\n"},
        HeaderCase{"action results", [](ReportFile& r, Site& s) { r.AddQuestionResultsHeader(s, true); },
                   kSiteLines + "SiteType: Questions\r\nSiteSubType: ActionResults\r\n\r\n"},
        HeaderCase{"properties", [](ReportFile& r, Site& s) { r.AddQuestionResultsHeader(s, false); },
                   kSiteLines + "SiteType: Questions\r\nSiteSubType: RetrievedProperties\r\n\r\n"},
        HeaderCase{"analysis", [](ReportFile& r, Site& s) { r.AddActivatedAnalysisResultsHeader(s, 987); },
                   kSiteLines + "SiteType: Questions\r\nCorvaneContext: 987\r\n\r\n"},
        HeaderCase{"analysis 0", [](ReportFile& r, Site& s) { r.AddActivatedAnalysisResultsHeader(s, 0); },
                   kSiteLines + "SiteType: Questions\r\nSiteSubType: RetrievedProperties\r\n\r\n"},
        HeaderCase{"many-component version",
                   [](ReportFile& r, Site& s) {
                     // The trailing zeros of 1, 2, 0, 0 are dropped: the expected line reads 1,2
                     // and stands beside the plain version 42.
                     s.SetVersionInfo(42, ManyVersion{1, 2, 0, 0});
                     r.AddSiteHeader(s);
                   },
                   "===\r\nSiteName: S\r\nSiteVersion: 42\r\nManySiteVersion: 1,2\r\nSiteURL: http://relay.example/s\r\n"
                   "SiteType: Corvane\r\n\r\n"},
        HeaderCase{"gather line with source id and relay",
                   [](ReportFile& r, Site& s) {
                     r.AddSiteHeader(s);
                     r.AddKintraGatherInfo("h", 7, 10, "peer", 99, "relay", "10.0.0.0/8");
                     // Source id 0 and an empty relay leave out the srcid and relay fields
                     // altogether, instead of writing them without a value.
                     r.AddKintraGatherInfo("h", 7, 10, "peer", 0, "", "net");
                   },
                   kSiteLines + "SiteType: Corvane\r\n\r\nKTG: ;ver=7;hash=h;size=10;src=peer;srcid=99;relay=relay;"
                                "sb=10.0.0.0/8\r\nKTG: ;ver=7;hash=h;size=10;src=peer;sb=net\r\n"},
        HeaderCase{"answers",
                   [](ReportFile& r, Site& s) {
                     r.AddQuestionResultsHeader(s, false);
                     // The answer holds a NUL byte that must reach the file, so the expected
                     // string needs its s suffix: a plain C string would end at the NUL. Number
                     // and suffix are joined, 123 and "me" giving "123me: ".
                     r.AddFastQuestionAnswer(123, "me", "a\0b"_cd);
                   },
                   kSiteLines + "SiteType: Questions\r\nSiteSubType: RetrievedProperties\r\n\r\n123me: a\0b\r\n"s}));

TEST_F(ReportText, TheEpochLineIsTheFirstLineOfTheEpochFileOrNothing) {
  struct Case {
    char const* content;  // null: no file
    char const* line;     // null: no line
  };
  Case const cases[] = {{"epoch-17\r\nmore", "ActionSiteEpoch: epoch-17\r\n"},
                        {"lf\nonly", "ActionSiteEpoch: lf\r\n"},
                        {"", "ActionSiteEpoch: \r\n"},
                        {nullptr, nullptr}};
  for (Case const& c : cases) {
    // Takes away the epoch file of SetUp or of the previous round, so that the null case really
    // runs without one. Removing a missing file is no error.
    std::filesystem::remove(m_root + "/ActionSiteEpoch.txt");
    if (c.content != nullptr) WriteFile(m_root + "/ActionSiteEpoch.txt", c.content);
    {
      std::unique_ptr<ReportFile> report = PlainReport();
      report->AddFileHeader();
      report->ReportClose();
    }
    // The copy is not cleared between rounds. The null case comes after three reports with an
    // epoch line and still expects none, so a new report has to start the copy afresh.
    std::size_t const at = m_copy.find("ActionSiteEpoch");
    if (c.line == nullptr) {
      EXPECT_EQ(at, std::string::npos) << m_copy;
      EXPECT_NE(m_copy.find("ComputerName: golden-host\r\nDate: "), std::string::npos) << m_copy;
    } else {
      EXPECT_EQ(m_copy.substr(at, m_copy.find("\r\n", at) + 2 - at), c.line);
    }
  }
  // Past the first 64 bytes nothing is read.
  WriteFile(m_root + "/ActionSiteEpoch.txt", std::string(70, 'e') + "\r\n");
  std::unique_ptr<ReportFile> report = PlainReport();
  report->AddFileHeader();
  report->ReportClose();
  // Of the 70 letters 64 are kept. Matching on to "\r\nDate" proves that no 65th letter follows
  // and that the line is still ended properly.
  EXPECT_NE(m_copy.find("ActionSiteEpoch: " + std::string(64, 'e') + "\r\nDate"), std::string::npos) << m_copy;
}

// A raw "\r\n===\r\n" inside a value would read as the start of a new section. The URL is expected
// decoded, with %20 as a space, except that its line breaks stay escaped, in lower case.
TEST_F(ReportText, LineBreaksInHeaderValuesCannotStartASection) {
  Site& site = MakeSite("S", "http://relay.example/a%0D%0A===%0D%0ASiteName:%20forged");
  SetComputerName("host");
  std::unique_ptr<ReportFile> report = PlainReport();
  report->AddSiteHeader(site);
  report->ReportEnd();
  EXPECT_NE(m_copy.find("SiteURL: http://relay.example/a%0d%0a===%0d%0aSiteName: forged\r\n"), std::string::npos)
      << m_copy;
  EXPECT_EQ(m_copy.find("\r\n===\r\nSiteName: forged"), std::string::npos);
  // A percent sign already in the value is left alone, so the escaped form cannot be turned back
  // unambiguously.
  EXPECT_EQ(ReportHeaderValue("a\rb\nc%d"), "a%0db%0ac%d");
  EXPECT_EQ(ReportHeaderValue("plain"), "plain");
}

TEST_F(ReportText, AComputerNameTheReportSetCannotHoldIsLoggedAndPercentEncoded) {
  ConfigureReportSet("ISO-8859-1");
  ASSERT_TRUE(ClientTranscode::RequiredForReportAndUTF8());
  // In ISO-8859-1 the first special character exists and the second does not. One such character
  // is enough to have the whole name encoded from its UTF-8 bytes, the hyphen included.
  SetComputerName("caf\xc3\xa9-\xe5\x90\x8d");
  std::unique_ptr<ReportFile> report = PlainReport();
  report->AddFileHeader();
  report->ReportClose();
  EXPECT_NE(m_copy.find("ComputerName: caf%c3%a9%2d%e5%90%8d\r\n"), std::string::npos) << m_copy;
  std::size_t const logged = m_errors.lines.size();
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_GE(logged, 1u);
  EXPECT_NE(m_errors.lines.back().find("transcoding UTF8ToReport in ReportFile::AddFileHeader"), std::string::npos)
      << m_errors.lines.back();
  EXPECT_NE(m_copy.find("ReportEncoding: " + ClientTranscode::GetReportSetName() + "\r\n"), std::string::npos)
      << m_copy;

  // A name the set holds is converted.
  m_copy.clear();
  SetComputerName("caf\xc3\xa9");
  std::unique_ptr<ReportFile> second = PlainReport();
  second->AddFileHeader();
  second->ReportClose();
  // The two UTF-8 bytes c3 a9 become the single byte e9, and the unchanged log size shows that no
  // error was queued.
  EXPECT_NE(m_copy.find("ComputerName: caf\xe9\r\n"), std::string::npos) << m_copy;
  EXPECT_EQ(m_errors.lines.size(), logged);
}

TEST_F(ReportText, AFileIsCopiedWholeUnlessItStartsWithNul) {
  std::string const body = "7: one\r\n" + std::string(40000, 'x') + "\r\n";
  WriteFile(m_root + "/part", body);
  WriteFile(m_root + "/binary", "\0rest"s);
  std::unique_ptr<ReportFile> report = PlainReport();
  report->AddFile(FileLocation(UTF8Ref(m_root + "/part")));
  // Both failures must leave the report usable and without partial output: the text compared below
  // is header, first file and trailer only.
  EXPECT_THROW(report->AddFile(FileLocation(UTF8Ref(m_root + "/binary"))), BadReportComponent);
  EXPECT_THROW(report->AddFile(FileLocation(UTF8Ref(m_root + "/missing"))), FileIOError);
  report->ReportEnd();
  std::string const header = m_copy.substr(0, m_copy.find("\r\n\r\n") + 4);
  EXPECT_EQ(m_copy, header + body + "===\r\n");
  EXPECT_EQ(ReadFile(Data("__report")), m_copy);
  EXPECT_EQ(m_copy.find("rest"), std::string::npos);
}

TEST_F(ReportText, ThePlainFormOpensAtOnceAndCloseWritesNoTrailer) {
  Site& site = MakeSite("S", "http://relay.example/s");
  WriteFile(Data("__report"), "an older report that is replaced");
  // This form opens its file in the constructor and truncates an older one. It writes no file
  // header either, which is why "=5" is the whole content later.
  ReportFile report(site, m_epoch, 1, 2, kDate);
  EXPECT_TRUE(report.IsOpen());
  EXPECT_EQ(ReadFile(Data("__report")), "");
  report.AddCorvaneStateAbsolute(5, true);
  report.ReportClose();
  EXPECT_EQ(ReadFile(Data("__report")), "=5\r\n");
  EXPECT_EQ(report.Location().Path(), UTF8Ref(Data("__report")));
}

TEST_F(ReportText, TheDestructorSwallowsAFailureToDelete) {
  // A directory with content at the report's path can neither be opened as a file nor be deleted
  // by a plain remove, so opening and clean-up both fail.
  std::filesystem::create_directories(Data("__report/inside"));
  {
    std::unique_ptr<ReportFile> report = PlainReport();
    EXPECT_NO_THROW(report.reset());
  }
  std::unique_ptr<ReportFile> report = PlainReport();
  // Here the opening itself fails first, and the destructor then has to cope with a report that
  // never got its file.
  EXPECT_ANY_THROW(report->AddFileHeader());
  EXPECT_NO_THROW(report.reset());
}

}  // namespace

}  // namespace report_file_test
