// Stripping the comments of an action script's relevance substitutions: each case whole and cut
// in two at every byte, which must agree; and the substitutions the maker finds.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Evaluation/RelevanceComments/ActionRelevanceComments.h"
#include "Client/Evaluation/RelevanceComments/ActionRelevanceProcessor.h"
#include "Client/Evaluation/RelevanceComments/ActionSubstitutionMaker.h"
#include "Client/Evaluation/RelevanceComments/RelevanceProcessingChain.h"
#include "tests/Client/Evaluation/RelevanceComments/ChunkedFeedTestSupport.h"

namespace action_relevance_comments_test {

// One input and its expected result, shared by the whole and the cut run.
struct Case {
  char const* name;
  std::string input;
  // Nothing: UnterminatedRelevanceComment.
  std::optional<std::string> stripped;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

std::vector<Case> const kCases = {
    {"DoubledBracesOutside", "echo {{x}} }}", "echo {{x}} }}"},
    {"CommentInSubstitution", "run {name of /*c*/ client}", "run {name of   client}"},
    {"CommentOutsideStays", "echo /* not relevance */ {1 /* one */}", "echo /* not relevance */ {1  }"},
    {"DoubledCloseInside", "x {a }} /* }} */ b}", "x {a }}   b}"},
    {"CloseInsideCommentEndsIt", "x {a /* } */ b}", std::nullopt},
    {"OpenInsideIsText", "{a { b}", "{a { b}"},
    {"TripleOpen", "{{{x}", "{{{x}"},
    {"TripleOpenAtEnd", "a{{{", "a{{{"},
    {"OpenAtEnd", "a {", "a {"},
    {"CloseAtEnd", "{a}", "{a}"},
    {"DoubledCloseAtEnd", "{a}}", "{a}}"},
    {"EmptySubstitution", "{}", "{}"},
    {"OpenSubstitutionEndsAtBreak", "a {b\nc}", "a {b\r\nc}"},
    {"OpenSubstitutionWithCommentAtEnd", "a {b /* c", std::nullopt},
    {"CommentOpenAtClose", "run {a /* b} c */}", std::nullopt},
    {"CommentOpenAtBreak", "run {a /* b\nc */}", std::nullopt},
    {"CommentOpenOutsideIsText", "echo /* a\nb */", "echo /* a\r\nb */"},
    {"LFBreaks", "a\nb\n", "a\r\nb\r\n"},
    {"LastLineWithoutBreak", "a\nb", "a\r\nb"},
    {"CRAndCRLF", "a\rb\r\nc", "a\r\nb\r\nc"},
    {"EmptyLines", "\n\n", "\r\n\r\n"},
    {"SlashEndsSubstitution", "{a /}", "{a /}"},
    {"QuoteInSubstitution", "{\"/*\" & x}", "{\"/*\" & x}"},
    {"SeveralSubstitutions", "{a/**/b} and {c/*d*/}{{", "{a b} and {c }{{"},
    {"Empty", "", ""},
};

class ActionRelevanceCommentsTest : public ::testing::TestWithParam<Case> {};

// Runs the text once as a single chunk and once for every cut, because a brace pair, a comment
// mark or a CRLF may be split between two chunks and must still be recognised.
TEST_P(ActionRelevanceCommentsTest, WholeAndInTwoPiecesAgree) {
  Case const& c = GetParam();
  ConstData const input(std::string_view(c.input));
  if (c.stripped) {
    EXPECT_EQ(StripActionRelevanceComments(input), *c.stripped);
  } else {
    EXPECT_THROW(StripActionRelevanceComments(input), UnterminatedRelevanceComment);
  }
  // The bound is inclusive: n bytes give n + 1 cuts, and the first and last leave one piece empty.
  // The empty input still gets one run, with two empty pieces.
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    // The pieces point into buffers this object owns, so it has to live as long as the pieces are
    // read.
    relevance_comments_test::SeparatePieces const separate =
        relevance_comments_test::SeparatePieces::Split(c.input, cut);
    std::vector<ConstData> const& pieces = separate.Pieces();
    if (c.stripped) {
      EXPECT_EQ(StripActionRelevanceComments(ConstDataRopeReference(pieces)), *c.stripped) << "cut at " << cut;
    } else {
      EXPECT_THROW(StripActionRelevanceComments(ConstDataRopeReference(pieces)), UnterminatedRelevanceComment)
          << "cut at " << cut;
    }
  }
}

// The case name becomes part of the test name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ActionRelevanceCommentsTest, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

// Writes every call it gets as a word, text in brackets.
class Events : public ActionSubstitutionReceiver {
 public:
  // The position goes into the log so that a test sees whether the maker hands it on unchanged.
  void Start(unsigned long long position) override { log += "start(" + std::to_string(position) + ") "; }
  void Receive(ConstData text) override { log += "[" + std::string(text.AsStringView()) + "] "; }
  // The range of the break is left out of the log, so the maker cases do not check it.
  void ReceiveLineBreak(Range<unsigned long long>) override { log += "break "; }
  void ReceiveEnd(unsigned long long position) override { log += "end(" + std::to_string(position) + ")"; }
  void StartSubstitution() override { log += "{ "; }
  void EndSubstitution() override { log += "} "; }
  std::string log;
};

// Lines to feed, with "|" marking the cuts between pieces, and the log that Events must hold
// afterwards.
struct MakerCase {
  char const* name;
  std::vector<std::string> lines;
  std::string events;
};

void PrintTo(MakerCase const& c, std::ostream* out) { *out << c.name; }

// Each line is fed as pieces separated by "|", and lines are separated by breaks.
std::string Make(std::vector<std::string> const& lines) {
  Events events;
  ActionSubstitutionMaker maker;
  // The 7 here and the 9 at the end have no tie to the text length; they only have to reappear as
  // start(7) and end(9).
  maker(events).Start(7);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Breaks go between lines only, so two lines give one break and a single line gives none.
    if (i > 0) maker.ReceiveLineBreak(Range<unsigned long long>(0, 1));
    std::string_view rest = lines[i];
    for (;;) {
      std::size_t const bar = rest.find('|');
      // Without a bar, find returns npos and substr takes all that is left, so the last piece is
      // sent too, even when empty. "|{|a|}|" makes five pieces: an empty one, "{", "a", "}" and an
      // empty one.
      maker.Receive(ConstData(rest.substr(0, bar)));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
  }
  maker.ReceiveEnd(9);
  return events.log;
}

// A doubled brace is passed on as one by starting a new text run at its second half: "a {{b" gives
// [a ] and [{b], and the same when the cut falls between the braces. A substitution still open at
// a break or at the end gets no closing event: "a {b" then "c}" logs "{ [b] break [c}]". A
// receiver must therefore end it itself. A "}" at the end of a line is reported before the break.
std::vector<MakerCase> const kMakerCases = {
    {"Plain", {"echo x"}, "start(7) [echo x] end(9)"},
    {"OneSubstitution", {"a {b} c"}, "start(7) [a ] { [b] } [ c] end(9)"},
    {"DoubledOpenIsOneBrace", {"a {{b"}, "start(7) [a ] [{b] end(9)"},
    {"DoubledOpenSplit", {"a {|{b"}, "start(7) [a ] [{b] end(9)"},
    {"DoubledCloseInside", {"{a }}b}"}, "start(7) { [a ] [}b] } end(9)"},
    {"CloseOutsideIsText", {"a } b"}, "start(7) [a } b] end(9)"},
    {"OpenInsideIsText", {"{a { b}"}, "start(7) { [a { b] } end(9)"},
    {"OpenLeftAtBreak", {"a {b", "c}"}, "start(7) [a ] { [b] break [c}] end(9)"},
    {"OpenAtEndOfLine", {"a {", "b"}, "start(7) [a ] { break [b] end(9)"},
    {"CloseAtEndOfLine", {"{a}", "{{"}, "start(7) { [a] } break [{] end(9)"},
    {"CloseSplitFromText", {"{a}|x"}, "start(7) { [a] } [x] end(9)"},
    {"EmptyPieces", {"|{|a|}|"}, "start(7) { [a] } end(9)"},
};

class ActionSubstitutionMakerTest : public ::testing::TestWithParam<MakerCase> {};

TEST_P(ActionSubstitutionMakerTest, MarksTheSubstitutions) { EXPECT_EQ(Make(GetParam().lines), GetParam().events); }

INSTANTIATE_TEST_SUITE_P(Cases, ActionSubstitutionMakerTest, ::testing::ValuesIn(kMakerCases),
                         [](::testing::TestParamInfo<MakerCase> const& info) { return std::string(info.param.name); });

// Upper-cases the substitution text, to show that the chain sees it and only it.
class UpperCase : public RelevanceProcessingChain, public DataReceiver {
 public:
  using DataReceiver::Receive;
  // Returns itself as the entrance of the chain. The downstream is kept by pointer and has to
  // outlive the chain's use.
  DataReceiver& operator()(DataReceiver& downstream) override {
    m_downstream = &downstream;
    return *this;
  }
  void Start() override {
    ++starts;
    m_downstream->Start();
  }
  void Receive(ConstData data) override {
    std::string text(data.AsStringView());
    // The cast is needed because toupper is undefined for negative values, which a plain char can
    // hold for bytes above 0x7F.
    for (char& ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    m_downstream->Receive(ConstData(std::string_view(text)));
  }
  void ReceiveEnd() override {
    ++ends;
    m_downstream->ReceiveEnd();
  }
  int starts = 0;
  int ends = 0;

 private:
  DataReceiver* m_downstream = nullptr;
};

TEST(ActionRelevanceProcessorTest, OnlySubstitutionTextPassesTheChain) {
  std::string out;
  StringReceiver collector(out);
  LineFlattener output;
  UpperCase chain;
  ActionRelevanceProcessor processor;
  ActionSubstitutionMaker maker;
  // The chain is built from the inside out, each call taking its downstream as argument, so text
  // flows from lines through maker, processor and chain to output and collector.
  LineMaker lines(maker(processor(chain, output(LineFlattener::crlf, collector))));
  // Three substitutions pass the chain: "a}}b" is closed by its brace, "d" is ended by the line
  // break and "f" by the end of the stream. "{{c}}" is ordinary script text and stays in lower
  // case. The maker reduces "}}" to one brace, yet the output has two again, so the script keeps
  // its meaning.
  StartReceiveAndEnd(lines, ConstData(std::string_view("echo {a}}b} {{c}} {d\ne {f")));
  EXPECT_EQ(out, "echo {A}}B} {{c}} {D\r\ne {F");
  // One stream through the chain per substitution, each ended, the open ones too.
  EXPECT_EQ(chain.starts, 3);
  EXPECT_EQ(chain.ends, 3);
}

}  // namespace action_relevance_comments_test
