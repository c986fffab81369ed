// The rule objects one by one: what each consumes, what it yields, and that a failing rule
// leaves the cursor where it was.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"
#include "tests/CaseText.h"

namespace http_request_rules_test {

using zn::HttpRequestParseError;
using E = HttpRequestParseError;

// A case that expects an error gives only the rule, input and error; the two members left out are
// then zero and empty, and the check of a failing case does not read them.
struct RuleCase {
  std::string rule;
  std::string input;
  E error;
  std::size_t consumed;  // when the rule matches
  std::string value;     // the range it yields, or the number for the method and version
};

// GoogleTest finds this through the parameter's namespace and prints it for a failed case, in
// place of a dump of the bytes.
void PrintTo(RuleCase const& c, std::ostream* os) { *os << c.rule << " " << zln_test::CaseText(c.input); }

struct Ran {
  E error;
  std::size_t consumed;
  std::string value;
};

std::string Of(ConstData range) { return MakeString(range); }

// Picks the rule object by its name in the case and runs it once over the whole input. A rule
// added to the table needs a branch here too: a name that meets no branch returns the starting
// values, ok with nothing consumed.
Ran RunRule(std::string const& rule, std::string const& input) {
  auto const* begin = reinterpret_cast<unsigned char const*>(input.data());
  zn::ParsedBytes cursor = begin;
  zn::ParsedBytes const end = begin + input.size();
  Ran ran{E::ok, 0, ""};
  // Must run after the parse, because it measures how far the cursor has moved. In the one-line
  // branches the parse is an argument of this call, so it is done before the body reads the
  // cursor.
  auto finish = [&](E error, std::string value) {
    ran.error = error;
    ran.value = std::move(value);
    ran.consumed = std::size_t(cursor - begin);
  };
  if (rule == "method") {
    auto const r = zn::methodParser.Parse(cursor, end);
    finish(r.error, std::to_string(int(r.value)));
  } else if (rule == "sp") {
    finish(zn::sp.Parse(cursor, end).error, "");
  } else if (rule == "colon") {
    finish(zn::colon.Parse(cursor, end).error, "");
  } else if (rule == "target") {
    auto const r = zn::targetrule.Parse(cursor, end);
    finish(r.error, Of(r.value));
  } else if (rule == "version") {
    auto const r = zn::httpversionparser.Parse(cursor, end);
    finish(r.error, std::to_string(int(r.value)));
  } else if (rule == "crlf") {
    finish(zn::crlf.Parse(cursor, end).error, "");
  } else if (rule == "name") {
    auto const r = zn::fieldname.Parse(cursor, end);
    finish(r.error, Of(r.value));
  } else if (rule == "value") {
    auto const r = zn::fieldvalue.Parse(cursor, end);
    finish(r.error, Of(r.value));
  } else if (rule == "field") {
    auto const r = zn::headerfield.Parse(cursor, end);
    // The two ranges are joined by an equals sign so that one string checks both: "A: \t b \r\n"
    // gives "A=b", with the blanks around the value gone and all 9 bytes consumed, line end
    // included.
    finish(r.error, Of(r.value.name) + "=" + Of(r.value.value));
  } else if (rule == "line") {
    auto const r = zn::requestline.Parse(cursor, end);
    // Method number, target and version in one string: "GET / HTTP/1.1\r\nX" gives "0 / 11" and
    // consumes 16 bytes, 14 of text and 2 of line end, leaving the X.
    finish(r.error, std::to_string(int(r.value.method)) + " " + Of(r.value.target) + " " + std::to_string(r.value.version));
  }
  return ran;
}

class Rules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(Rules, ConsumeWhatTheyMatchAndNothingOnFailure) {
  RuleCase const& c = GetParam();
  Ran const ran = RunRule(c.rule, c.input);
  EXPECT_EQ(ran.error, c.error);
  // The value counts only for a match. After a failure the one thing a caller may rely on besides
  // the error is that the cursor has not moved.
  if (c.error == E::ok) {
    EXPECT_EQ(ran.consumed, c.consumed);
    EXPECT_EQ(ran.value, c.value);
  } else {
    EXPECT_EQ(ran.consumed, 0u);
  }
}

// Several cases fix how many bytes a rule needs before it decides. The method rule waits for
// seven: "GET /a" has six and is incomplete, "OPTIONS" has seven and matches. It does not judge
// the byte after the name, so "GETX / " matches 3 bytes and the X is left for the next rule. The
// version wants a ninth byte after its eight. The target may be empty before a space, yet no input
// at all is incomplete. In a value, "a\n" is incomplete but "a\nb" is a syntax error.
INSTANTIATE_TEST_SUITE_P(
    Each, Rules,
    ::testing::Values(
        RuleCase{"method", "GET /ab", E::ok, 3, "0"}, RuleCase{"method", "OPTIONS", E::ok, 7, "7"},
        RuleCase{"method", "GET /a", E::incomplete}, RuleCase{"method", "PATCH /", E::unsupported},
        RuleCase{"method", "get / H", E::unsupported}, RuleCase{"method", "GETX / ", E::ok, 3, "0"},
        RuleCase{"sp", " x", E::ok, 1}, RuleCase{"sp", "x", E::syntax}, RuleCase{"sp", "", E::incomplete},
        RuleCase{"colon", ":x", E::ok, 1}, RuleCase{"colon", " :", E::syntax}, RuleCase{"colon", "", E::incomplete},
        RuleCase{"target", "/a?b=c d", E::ok, 6, "/a?b=c"}, RuleCase{"target", "/ab", E::ok, 3, "/ab"},
        RuleCase{"target", " x", E::ok, 0, ""}, RuleCase{"target", "", E::incomplete},
        RuleCase{"version", "HTTP/1.1\r", E::ok, 8, "11"}, RuleCase{"version", "HTTP/1.0\r", E::ok, 8, "10"},
        RuleCase{"version", "HTTP/1.1", E::incomplete}, RuleCase{"version", "HTTP/1.9\r", E::unsupported},
        RuleCase{"version", "HTTP/1.x\r", E::unsupported}, RuleCase{"version", "http/1.1\r", E::syntax},
        RuleCase{"version", "HTTP/2.0\r", E::syntax}, RuleCase{"crlf", "\r\nx", E::ok, 2},
        RuleCase{"crlf", "\r", E::incomplete}, RuleCase{"crlf", "\n\r", E::syntax}, RuleCase{"crlf", "\rx", E::syntax},
        RuleCase{"name", "Host:", E::ok, 4, "Host"}, RuleCase{"name", "Host", E::incomplete},
        RuleCase{"name", ":x", E::syntax}, RuleCase{"name", " Host:", E::syntax},
        RuleCase{"value", "a b \t\r\nX", E::ok, 7, "a b"}, RuleCase{"value", "\r\n", E::ok, 2, ""},
        RuleCase{"value", "a", E::incomplete}, RuleCase{"value", "", E::incomplete},
        RuleCase{"value", "\x01\r\n", E::syntax}, RuleCase{"value", "a\n", E::incomplete},
        RuleCase{"value", "a\nb", E::syntax}, RuleCase{"value", "\xFF\r\n", E::syntax},
        RuleCase{"field", "A: \t b \r\n", E::ok, 9, "A=b"}, RuleCase{"field", "A:\r\n", E::ok, 4, "A="},
        RuleCase{"field", "A b\r\n", E::syntax}, RuleCase{"field", "A:  ", E::incomplete},
        RuleCase{"line", "GET / HTTP/1.1\r\nX", E::ok, 16, "0 / 11"},
        RuleCase{"line", "PUT /a HTTP/1.0\r", E::incomplete}, RuleCase{"line", "PUT /a HTTP/1.0\n\n", E::syntax},
        RuleCase{"line", "GET /a\tHTTP/1.1\r\n", E::syntax}));

// Each rule over the first bytes of a longer text: it never looks past its end.
TEST(Rules, NeverLookPastTheirEnd) {
  // The length is where the rule is told to stop, short of the real text.
  struct Prefix {
    std::string rule, text;
    std::size_t length;
  };
  // The byte at each end would continue the run.
  for (auto const& p : {Prefix{"name", "HostX: a\r\n", 4}, Prefix{"target", "/abcd HTTP", 4},
                        Prefix{"value", "abcd \r\n", 3}, Prefix{"value", "abc  \r\n", 4},
                        Prefix{"field", "A:   b\r\n", 3}, Prefix{"crlf", "\r\n", 1},
                        Prefix{"version", "HTTP/1.1\r\n", 8}, Prefix{"method", "OPTIONS /", 6}}) {
    auto const* begin = reinterpret_cast<unsigned char const*>(p.text.data());
    zn::ParsedBytes cursor = begin;
    // The bytes after this end are real and would change the result if read: "HostX: a" cut at 4
    // shows only "Host", and a rule that looked on would find the X and then the colon and report
    // a match.
    zn::ParsedBytes const end = begin + p.length;
    E error = E::ok;
    if (p.rule == "name") error = zn::fieldname.Parse(cursor, end).error;
    if (p.rule == "value") error = zn::fieldvalue.Parse(cursor, end).error;
    if (p.rule == "field") error = zn::headerfield.Parse(cursor, end).error;
    if (p.rule == "crlf") error = zn::crlf.Parse(cursor, end).error;
    if (p.rule == "version") error = zn::httpversionparser.Parse(cursor, end).error;
    if (p.rule == "method") error = zn::methodParser.Parse(cursor, end).error;
    // The target is the exception: a run that reaches the end is a match, not incomplete, so the
    // range itself is checked. "/abcd HTTP" cut at 4 must yield "/abc", ending exactly at the
    // given end.
    if (p.rule == "target") {
      auto const r = zn::targetrule.Parse(cursor, end);
      EXPECT_EQ(r.value.end(), end) << p.text;
      continue;
    }
    EXPECT_EQ(error, E::incomplete) << p.rule << " " << p.text;
    // An unmoved cursor lets the caller try the same rule again from the same byte once more input
    // is there.
    EXPECT_EQ(cursor, begin);
  }
}

TEST(HeaderFieldNameParser, HashesTheNameAsTheMapDoes) {
  std::string const input = "X-Zelnor-Directory: d";
  auto const* begin = reinterpret_cast<unsigned char const*>(input.data());
  zn::ParsedBytes cursor = begin;
  auto const hashed = zn::fieldname.ParseHashed(cursor, begin + input.size());
  ASSERT_EQ(hashed.error, E::ok);
  // The input has capitals and the expected hash is taken of small letters, so this also holds the
  // hash to ignoring case. Were the two to differ, a parsed name would miss its entry in the map.
  EXPECT_EQ(hashed.value.hash, HTTPHeaders::HTTPFieldHasher::Hash("x-zelnor-directory"));
  // The name alone is 18 bytes; the colon stays for the next rule.
  EXPECT_EQ(cursor - begin, 18);
}

TEST(CharacterTables, HoldTheirRanges) {
  int tokens = 0, targets = 0, values = 0;
  for (int c = 0; c < 256; ++c) {
    // Adding the entries counts the members of each table, as a set entry adds 1.
    tokens += zn::token[c];
    targets += zn::targetchars[c];
    values += zn::vchar[c];
  }
  EXPECT_EQ(tokens, 77);
  EXPECT_EQ(targets, 85);
  // That is 222 bytes. Together with the three checks below it fits one run from 0x21 to 0xFE: the
  // space before it and 0xFF after it are out, and bytes from 0x80 are in.
  EXPECT_EQ(values, 0xFE - 0x21 + 1);
  EXPECT_FALSE(zn::vchar[0x20]);
  EXPECT_FALSE(zn::vchar[0xFF]);
  EXPECT_TRUE(zn::vchar[0x80]);
}

}  // namespace http_request_rules_test
