/*
 * Feeds expressions and question lines to QidAsker, Qider and QidReceiver and compares the exact
 * text they write. LinesText turns the calls on the output into text, so a missing break or an
 * unwanted end shows as a string difference. Ask drives one asker through Start, SetId, Receive
 * and ReceiveEnd, then keeps its error and timed flags in the fixture; Stream cuts a text into
 * lines and drives a whole receiver. Both evaluate in the fixture's one context and put the real
 * folder in place of {T}.
 */
#include "Client/Reports/QidReceivers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "Client/InspectorContexts/EvalContext.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Streams/DataReceiver.h"
#include "Inspectors/Portable/Client/ClientInspectorRegistration.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "tests/Client/Reports/ReportFixture.h"

namespace qid_receivers_test {

namespace {

// Result lines as the asker writes them, each line ended by LF.
class LinesText : public LineReceiver {
 public:
  void Start(unsigned long long) override { text += "<start>"; }
  void Receive(ConstData data) override { text += data.AsStringView(); }
  void ReceiveLineBreak(Range<unsigned long long>) override { text += "\n"; }
  void ReceiveEnd(unsigned long long) override { text += "<end>"; }
  // Grows over the whole life of the object, so a test that reuses one output sees the earlier
  // answers in front of the new ones.
  std::string text;
};

// Evaluation in the agent's shared context over the test's own system root, with files the
// test writes under "{T}".
class QidFixture : public zln_test::ReportFolder {
 protected:
  void SetUp() override {
    ReportFolder::SetUp();
    RegisterClientSelfInspectors();
    // The client object is made from the executable's place: three folders below one that exists.
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref("/usr/lib/Contents/MacOS/ZLNAgent")));
    SetEvalContext(m_context, false);
    ClearInspectorCaches(true);
    m_files = m_root + "/files";
    // Makes both levels in one call. The folder "empty" gives a plural answer without values, and
    // it does not show up among the names of files of its parent.
    std::filesystem::create_directories(m_files + "/empty");
    // Five bytes, the 5 that the size questions expect.
    WriteFile(m_files + "/a", "12345");
    WriteFile(m_files + "/b", "");
  }
  std::string Expand(std::string text) const {
    // Searches from the beginning after each replacement, so the loop ends only because the
    // folder's own path does not contain "{T}".
    for (std::size_t at = text.find("{T}"); at != std::string::npos; at = text.find("{T}"))
      text.replace(at, 3, m_files);
    return text;
  }
  // The lines of one expression through an asker.
  std::string Ask(std::string const& expression, std::string const& id = "7", bool reportType = false,
                  std::uint32_t limit = 1024) {
    LinesText out;
    QidAsker asker(out, &m_context, limit, reportType);
    asker.Start(0);
    asker.SetId(ConstData(std::string_view(id)));
    std::string const text = Expand(expression);
    asker.Receive(ConstData(std::string_view(text)));
    asker.ReceiveEnd(0);
    // The asker is local, so its flags are copied after ReceiveEnd, when the answer is complete.
    // Each Ask overwrites them: check them before asking again.
    m_error = asker.Error();
    m_timed = asker.Timed();
    return out.text;
  }
  // A stream of lines through a receiver, each line given in one piece or byte by byte.
  template <typename Receiver>
  std::string Stream(std::string const& lines, bool start = true, bool byteByByte = false) {
    LinesText out;
    Receiver receiver(out, &m_context, 1024);
    // With start false the receiver is left unstarted, the state in which QidReceiver treats the
    // first lines as a header.
    if (start) receiver.Start(0);
    std::string const text = Expand(lines);
    std::size_t begin = 0;
    while (begin < text.size()) {
      std::size_t end = text.find('\n', begin);
      // A last line without LF runs to the end of the text. In "q1: 1\nq2: 2" the first break is
      // at 5, so the second line begins at 6, finds no further break and is finished by ReceiveEnd
      // alone.
      std::size_t const stop = end == std::string::npos ? text.size() : end;
      std::string_view const line = std::string_view(text).substr(begin, stop - begin);
      // An empty line causes no Receive call in either mode; the receiver learns of it only from
      // two line breaks in a row.
      if (byteByByte)
        for (std::size_t i = 0; i < line.size(); ++i) receiver.Receive(ConstData(line.substr(i, 1)));
      else if (!line.empty())
        receiver.Receive(ConstData(line));
      if (end == std::string::npos) break;
      receiver.ReceiveLineBreak(Range<unsigned long long>(end, end + 1));
      begin = end + 1;
    }
    receiver.ReceiveEnd(0);
    return out.text;
  }

  EvalContext m_context{nullptr};
  std::string m_files;
  bool m_error = false;
  bool m_timed = false;
};

struct ResultCase {
  char const* name;
  std::string expression;
  std::string lines;
  // Stays false for the too-big cases: their line is marked with e, yet the asker does not report
  // an error.
  bool error = false;
};

// Found by the test library through the argument's type, so a failing case is reported by its name
// and not as a dump of bytes.
void PrintTo(ResultCase const& c, std::ostream* out) { *out << c.name; }

class ResultLines : public QidFixture, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultLines, AreWrittenInTheirForm) {
  // The flag compared on the next line is set by this call, so the order matters.
  EXPECT_EQ(Ask(GetParam().expression), Expand(GetParam().lines));
  EXPECT_EQ(m_error, GetParam().error);
}

std::string Repeat(std::string const& text, int count) {
  std::string repeated;
  for (int i = 0; i < count; ++i) repeated += text;
  return repeated;
}

// One character above the default limit of Ask, and below it the longest text that still passes.
std::string const k1025(1025, 'x');
std::string const k1024(1024, 'y');

// A singular answer is one "7: " line. A plural one opens with an empty "7m: " line and adds one
// line per value, so no values still give one line. The letter e marks a failure and follows m in
// a plural, where values before it stay written. The line feed of character 10 leaves as %0a,
// which keeps the answer on one line.
INSTANTIATE_TEST_SUITE_P(
    Results, ResultLines,
    ::testing::Values(
        ResultCase{"singular value", "exists file \"{T}/a\"", "7: True\n"},
        ResultCase{"size of a file", "size of file \"{T}/a\"", "7: 5\n"},
        ResultCase{"plural empty", "names of files of folder \"{T}/empty\"", "7m: \n"},
        ResultCase{"plural two values", "names of files of folder \"{T}\"", "7m: \n7m: a\n7m: b\n"},
        ResultCase{"too big", "\"" + k1025 + "\"", "7e: ...\n"},
        ResultCase{"too big among several", "(\"" + k1025 + "\"; \"z\")", "7m: \n7me: ...\n7m: z\n"},
        ResultCase{"at the limit", "\"" + k1024 + "\"", "7: " + k1024 + "\n"},
        // The limit counts characters, not bytes: 1,024 two-byte characters are written whole.
        ResultCase{"characters, not bytes", "\"" + Repeat("\xc3\xa9", 1024) + "\"", "7: " + Repeat("\xc3\xa9", 1024) + "\n"},
        ResultCase{"one character more", "\"" + Repeat("\xc3\xa9", 1024) + "\" & \"\xc3\xa9\"", "7e: ...\n"},
        ResultCase{"a line break escaped", "\"a\" & (character 10 as string) & \"%25\"", "7: a%0a%25\n"},
        ResultCase{"parse error", "1 +", "7e: This expression could not be parsed.\n", true},
        ResultCase{"failure while the text arrives", "\"" + std::string(3000, 's') + "\"",
                   "7e: This expression has a very long string.\n", true},
        ResultCase{"evaluation error", "size of file \"{T}/missing\"", "7e: Singular expression refers to nonexistent object.\n", true},
        ResultCase{"evaluation error among several", "(1; size of file \"{T}/missing\")",
                   "7m: \n7m: 1\n7me: Singular expression refers to nonexistent object.\n", true}));

TEST_F(QidFixture, SettingsArePercentEncodedOnBothSidesOfTheEquals) {
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("a b"), UTF8Ref("c/d"), Instant(1'000'000));
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("caf\xc3\xa9"), UTF8Ref("~x_y.z-"), Instant(1'000'000));
  // Space and slash become %20 and %2f, in lowercase hex, while the equals sign between name and
  // value stays bare and can serve as the separator.
  EXPECT_EQ(Ask("setting \"a b\" of client"), "7: a%20b=c%2fd\n");
  // The two UTF-8 bytes of the accented letter are encoded one by one; tilde, underscore, dot and
  // hyphen pass unchanged.
  EXPECT_EQ(Ask("setting \"caf\xc3\xa9\" of client"), "7: caf%c3%a9=~x_y.z-\n");
  // A setting's text as a plain string is not encoded.
  EXPECT_EQ(Ask("setting \"a b\" of client as string"), "7: a b=c/d\n");
}

TEST_F(QidFixture, AnotherReportSetConvertsAndEscapesHighBytes) {
  ConfigureReportSet("ISO-8859-1");
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("caf\xc3\xa9"), UTF8Ref("\xe2\x82\xac"), Instant(1'000'000));
  // In this set the accented letter is the single byte E9, written as %e9.
  EXPECT_EQ(Ask("\"caf\xc3\xa9\""), "7: caf%e9\n");
  std::string const set = ClientTranscode::GetReportSetName();
  // Inside a setting, a value the set lacks becomes a placeholder text and the answer stays an
  // ordinary line, unlike the plain string below.
  EXPECT_EQ(Ask("setting \"caf\xc3\xa9\" of client"), "7: caf%e9=<unrepresentable in codepage " + set + ">\n");
  m_errors.lines.clear();
  // A value the set lacks is a failure, logged with the asker's context.
  std::string const lines = Ask("(\"a\"; \"\xe2\x82\xac\")");
  // Sixteen characters are 5 for "7m: " with its break, 6 for "7m: a" with its break and 5 for
  // "7me: ". The value before the failure is kept.
  EXPECT_EQ(lines.substr(0, 16), "7m: \n7m: a\n7me: ") << lines;
  EXPECT_NE(lines.find("transcoding UTF8ToReport in QidAsker::ReceiveEnd"), std::string::npos) << lines;
  EXPECT_TRUE(m_error);
  bool logged = false;
  for (std::string const& line : m_errors.lines)
    logged = logged || line.find("transcoding UTF8ToReport in QidAsker::ReceiveEnd") != std::string::npos;
  EXPECT_TRUE(logged);
  // Too big, it is not converted at all.
  EXPECT_EQ(Ask("\"" + Repeat("\xe2\x82\xac", 3) + "\"", "7", false, 2), "7e: ...\n");
}

TEST_F(QidFixture, TheTypeLineComesFirstAndTimedTypesAreNoted) {
  EXPECT_EQ(Ask("size of file \"{T}/a\"", "12", true), "12i: integer\n12: 5\n");
  EXPECT_FALSE(m_timed);
  // For a plural the opening m line still precedes the type line, and the type is given even
  // without values.
  EXPECT_EQ(Ask("names of files of folder \"{T}/empty\"", "12", true), "12m: \n12i: string\n");
  std::string const timed = "((now - day) & now) * 3";
  std::string const lines = Ask(timed, "12", true);
  std::string const prefix = "12i: timed( time range, integer )\n12: ( ";
  // The times depend on the clock, so only the fixed beginning and the last six characters are
  // compared.
  EXPECT_EQ(lines.substr(0, prefix.size()), prefix) << lines;
  EXPECT_EQ(lines.substr(lines.size() - 6), " ), 3\n") << lines;
  EXPECT_TRUE(m_timed);
  // Without the type line, or for the next expression, the flag is clear.
  Ask(timed, "12", false);
  EXPECT_FALSE(m_timed);
  EXPECT_EQ(Ask("1 +", "12", true), "12e: This expression could not be parsed.\n");
  EXPECT_FALSE(m_timed);
}

TEST_F(QidFixture, AnAskerIsReusedWithItsIdAndFreshFlags) {
  LinesText out;
  QidAsker asker(out, &m_context, 1024, false);
  asker.Start(0);
  asker.SetId(ConstData(std::string_view("3")));
  asker.Receive("1 +"_cd);
  asker.ReceiveEnd(0);
  EXPECT_TRUE(asker.Error());
  // Start clears the error of the previous expression but keeps the id, so the second answer is
  // again numbered 3.
  asker.Start(0);
  asker.Receive("2"_cd);
  // A break inside an asker does not end the expression: "2" and "+1" are evaluated together and
  // give 3.
  asker.ReceiveLineBreak(Range<unsigned long long>(0, 1));
  asker.Receive("+1"_cd);
  asker.ReceiveEnd(0);
  EXPECT_FALSE(asker.Error());
  EXPECT_EQ(out.text, "3e: This expression could not be parsed.\n3: 3\n");
  EXPECT_EQ(asker.SleepTime(), TimeInterval());
  // An id longer than 40 bytes keeps its first 40.
  asker.SetId(ConstData(std::string_view(std::string(41, '9'))));
  asker.Start(0);
  asker.Receive("1"_cd);
  asker.ReceiveEnd(0);
  // The last "3" with a break ends the second answer, so the rest is the third answer alone. Here
  // the 41st digit is dropped; in a question stream an id that long drops the whole line.
  EXPECT_EQ(out.text.substr(out.text.rfind("3\n") + 2), std::string(40, '9') + ": 1\n");
}

struct StreamCase {
  char const* name;
  std::string lines;
  std::string answers;
};

void PrintTo(StreamCase const& c, std::ostream* out) { *out << c.name; }

class QuestionStreams : public QidFixture, public ::testing::WithParamInterface<StreamCase> {};

TEST_P(QuestionStreams, AnswerEachQuestionLine) {
  std::string const expected = "<start>" + Expand(GetParam().answers);
  // The output itself is never started nor ended by the question streams.
  EXPECT_EQ("<start>" + Stream<Qider>(GetParam().lines), expected);
  // Here the letter, id, colon and expression arrive in separate calls, so state must carry over
  // between them.
  EXPECT_EQ("<start>" + Stream<Qider>(GetParam().lines, true, true), expected) << "byte by byte";
  EXPECT_EQ("<start>" + Stream<QidReceiver>(GetParam().lines), expected) << "through the receiver";
}

std::string const k40(40, '4');
std::string const k41(41, '4');

// A line counts as a question only if it begins with q or Q and has a colon after an id of at most
// 40 bytes; others give no answer and do not disturb the next line. A colon with nothing behind it
// is still a question and gets a parse error.
INSTANTIATE_TEST_SUITE_P(
    Streams, QuestionStreams,
    ::testing::Values(
        StreamCase{"white space after the colon", "Q7:   exists file \"{T}/a\"\n", "7: True\n"},
        StreamCase{"two lines", "q12: 1+1\nq13:2\n", "12: 2\n13: 2\n"},
        StreamCase{"another letter", "x7: 1\n7: 1\n\nq8: 8\n", "8: 8\n"},
        StreamCase{"40-byte id", "q" + k40 + ": 1\n", k40 + ": 1\n"},
        StreamCase{"41-byte id", "q" + k41 + ": 1\nq2: 2\n", "2: 2\n"},
        StreamCase{"no colon", "q77\nq2: 2\n", "2: 2\n"},
        StreamCase{"no colon at the end", "q2: 2\nq77", "2: 2\n"},
        StreamCase{"last line without a break", "q1: 1\nq2: 2", "1: 1\n2: 2\n"},
        StreamCase{"q inside a line", "x q1: 1\n", ""},
        StreamCase{"empty expression", "q5:\n", "5e: This expression could not be parsed.\n"}));

TEST_F(QidFixture, AnUnstartedReceiverPassesTheHeaderThrough) {
  // The q1 line stands before the first empty line, so it is copied as header text and not
  // evaluated; the x after the header is dropped.
  EXPECT_EQ(Stream<QidReceiver>("Header: one\nq1: 9\n\nq2: 2\nx", false), "Header: one\nq1: 9\n\n2: 2\n");
  // A header cut short gets its line break; the output is ended with the stream.
  EXPECT_EQ(Stream<QidReceiver>("Header: one", false), "Header: one\n<end>");
  // The break is already there, so no second one is added.
  EXPECT_EQ(Stream<QidReceiver>("Header: one\n", false), "Header: one\n<end>");
  // An empty first line ends the header at once.
  EXPECT_EQ(Stream<QidReceiver>("\nq1: 9\n", false), "\n1: 9\n");
  // Started, the first line already is a question.
  EXPECT_EQ(Stream<QidReceiver>("q1: 9\n", true), "1: 9\n");
}

TEST_F(QidFixture, TheFactoryMakesAReceiverOverTheGivenOutput) {
  QidReceiverFactory factory;
  LinesText out;
  std::unique_ptr<LineReceiver> receiver = factory.MakeQidReceiver(&m_context, out, 4);
  receiver->Start(0);
  receiver->Receive("q1: \"abcde\""_cd);
  receiver->ReceiveLineBreak(Range<unsigned long long>(0, 1));
  receiver->Receive("q2: \"abcd\""_cd);
  receiver->ReceiveEnd(0);
  // With a limit of 4, five letters are too big and four pass. The second question has no break
  // and is answered by ReceiveEnd.
  EXPECT_EQ(out.text, "1e: ...\n2: abcd\n");
}

}  // namespace

}  // namespace qid_receivers_test
