// Stripping comments from relevance text: each case whole and cut in two at every byte, which
// must agree.

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Evaluation/RelevanceComments/RelevanceCommentStripper.h"
#include "tests/Client/Evaluation/RelevanceComments/ChunkedFeedTestSupport.h"

namespace relevance_comment_stripper_test {

// One relevance text and what must remain of it, used by the cut runs and the byte by byte run.
struct Case {
  char const* name;
  std::string input;
  // Nothing: UnterminatedRelevanceComment.
  std::optional<std::string> stripped;
};

// Lets GoogleTest print the name of a failing case; it is found through the namespace of Case.
void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

std::vector<Case> const kCases = {
    {"BlankOnEachSide", "a /* x */ b", "a   b"},
    {"EmptyComment", "x/**/y", "x y"},
    {"LoneSlash", "a/b", "a/b"},
    {"CloseWithoutOpen", "a*/b", "a*/b"},
    {"EndsInSlash", "a/", "a/"},
    {"OnlySlash", "/", "/"},
    {"DoubleSlash", "a//b", "a//b"},
    {"SlashBeforeComment", "a//*x*/b", "a/ b"},
    {"SlashAfterComment", "/**//", " /"},
    {"Unterminated", "a /* b", std::nullopt},
    {"OpenOnly", "/*", std::nullopt},
    {"OpenAndSlash", "/*/", std::nullopt},
    {"EndsInStar", "a /* b *", std::nullopt},
    {"NoNesting", "/* /* */ */", "  */"},
    {"RunOfStars", "a/***/b/* ** ***/c", "a b c"},
    {"StarsThenText", "/* * / */x", " x"},
    {"QuoteHoldsOpen", "name of \"/*\" & x", "name of \"/*\" & x"},
    {"QuoteThenComment", "\"a\"/*b*/\"c\"", "\"a\" \"c\""},
    {"CommentHoldsQuote", "a /* \" */ b", "a   b"},
    {"UnterminatedQuote", "x \"/* y", "x \"/* y"},
    {"SlashBeforeQuote", "a/\"/*\"", "a/\"/*\""},
    {"BreaksInComment", "a/*\r\nx\n*/b", "a b"},
    {"BreaksElsewhere", "a\r\nb\nc\r", "a\r\nb\nc\r"},
    {"Empty", "", ""},
    {"Multibyte", "caf\xC3\xA9 /* \xE4\xB8\xAD */ x", "caf\xC3\xA9   x"},
    {"TwoComments", "1/*a*/+/*b*/2", "1 + 2"},
};

class RelevanceCommentStripperTest : public ::testing::TestWithParam<Case> {};

TEST_P(RelevanceCommentStripperTest, WholeAndInTwoPiecesAgree) {
  Case const& c = GetParam();
  ConstData const input(std::string_view(c.input));
  if (c.stripped) {
    EXPECT_EQ(StripRelevanceComments(input), *c.stripped);
  } else {
    EXPECT_THROW(StripRelevanceComments(input), UnterminatedRelevanceComment);
  }
  // Both end positions are included, so an empty first or last piece is tried as well. The cuts
  // also fall between slash and star, and within a multibyte character.
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    relevance_comments_test::SeparatePieces const separate =
        relevance_comments_test::SeparatePieces::Split(c.input, cut);
    std::vector<ConstData> const& pieces = separate.Pieces();
    if (c.stripped) {
      EXPECT_EQ(StripRelevanceComments(ConstDataRopeReference(pieces)), *c.stripped) << "cut at " << cut;
    } else {
      EXPECT_THROW(StripRelevanceComments(ConstDataRopeReference(pieces)), UnterminatedRelevanceComment)
          << "cut at " << cut;
    }
  }
}

// With one byte per chunk the scanner never sees both characters of a comment mark together, so
// everything it knows must survive from call to call. The empty case sends no piece at all.
TEST_P(RelevanceCommentStripperTest, ByteByByteAgrees) {
  Case const& c = GetParam();
  // Must outlive the pieces, which point into its buffers.
  relevance_comments_test::SeparatePieces const separate = relevance_comments_test::SeparatePieces::Bytes(c.input);
  std::vector<ConstData> const& pieces = separate.Pieces();
  if (c.stripped) {
    EXPECT_EQ(StripRelevanceComments(ConstDataRopeReference(pieces)), *c.stripped);
  } else {
    EXPECT_THROW(StripRelevanceComments(ConstDataRopeReference(pieces)), UnterminatedRelevanceComment);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RelevanceCommentStripperTest, ::testing::ValuesIn(kCases),
                         [](::testing::TestParamInfo<Case> const& info) { return std::string(info.param.name); });

TEST(RelevanceCommentStripperStreamTest, TheUTF8FormStripsAlike) {
  // The two-byte character before the comment must come through unharmed, as the scanner only
  // reacts to ASCII characters.
  AutoUString<UTF8> const stripped = StripRelevanceComments(UTF8Ref("caf\xC3\xA9 /* x */ y"));
  EXPECT_EQ(ConstData(stripped.Ref()).AsStringView(), "caf\xC3\xA9   y");
  EXPECT_THROW(StripRelevanceComments(UTF8Ref("/* open")), UnterminatedRelevanceComment);
}

// Records what reaches the downstream, call by call.
class Calls : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override { calls.push_back("start"); }
  void Receive(ConstData data) override { calls.emplace_back(data.AsStringView()); }
  void ReceiveEnd() override { calls.push_back("end"); }
  std::vector<std::string> calls;
};

// Plain text goes on as whole runs of the chunk, not byte by byte, and an open comment keeps
// the downstream from being ended.
TEST(RelevanceCommentStripperStreamTest, PlainRunsGoOnWhole) {
  // Keeps one entry per call, so it shows how the text was divided, which a collected string would
  // hide.
  Calls calls;
  RelevanceCommentStripper stripper;
  StartReceiveAndEnd(stripper(calls), ConstData(std::string_view("exists file \"a/b\" whose (size of it > 2)")));
  // The slash in "a/b" must not split the run: the whole text arrives in one call.
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"start", "exists file \"a/b\" whose (size of it > 2)", "end"}));

  calls.calls.clear();
  // The stripper is still linked to the recorder from the first stream, so only the record was
  // cleared. The blank for the comment arrives as a call of its own.
  StartReceiveAndEnd(stripper, ConstData(std::string_view("ab/*c*/de")));
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"start", "ab", " ", "de", "end"}));

  calls.calls.clear();
  stripper.Start();
  stripper.Receive(ConstData(std::string_view("ab /* c")));
  EXPECT_THROW(stripper.ReceiveEnd(), UnterminatedRelevanceComment);
  // The text before the comment had already gone downstream when the error came up. No blank and
  // no end follow, so a receiver can tell that the stream was not completed.
  EXPECT_EQ(calls.calls, (std::vector<std::string>{"start", "ab "}));
}

// A new stream forgets the state the last one ended in.
TEST(RelevanceCommentStripperStreamTest, StartResetsTheScanner) {
  std::string out;
  StringReceiver collector(out);
  RelevanceCommentStripper stripper;
  stripper(collector).Start();
  stripper.Receive(ConstData(std::string_view("a /* b")));
  EXPECT_THROW(stripper.ReceiveEnd(), UnterminatedRelevanceComment);
  StartReceiveAndEnd(stripper, ConstData(std::string_view("c */ d")));
  EXPECT_EQ(out, "c */ d");

  stripper.Start();
  stripper.Receive(ConstData(std::string_view("x \"y")));
  stripper.ReceiveEnd();
  StartReceiveAndEnd(stripper, ConstData(std::string_view("/**/\"")));
  EXPECT_EQ(out, " \"");
}

}  // namespace relevance_comment_stripper_test
