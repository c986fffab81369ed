// The request parser: whole heads and the same heads split at every byte, the error results,
// the bounds of a head, and the categories' messages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "tests/CaseText.h"
#include "tests/UStringText.h"

namespace http_request_parse_test {

using zln_test::Text;
using zn::HttpRequestParseError;

struct Field {
  std::string name;
  std::vector<std::string> values;
};

struct HeadCase {
  std::string head;
  HttpRequestParseError result;
  HTTPMethod method = HTTPMethod::GET;
  std::string target = {};
  zn::HttpVersion version = 0;
  std::vector<Field> fields = {};
};

void PrintTo(HeadCase const& c, std::ostream* os) { *os << zln_test::CaseText(c.head); }

// What a parse left: the error, the bytes consumed and the record.
struct Outcome {
  HttpRequestParseError error;
  std::size_t consumed;
};

Outcome ParseWhole(std::string const& head, zn::HttpRequest& request) {
  boost::system::error_code ec;
  std::size_t const consumed = zn::HttpRequestParse(ConstData(head), request, ec);
  EXPECT_EQ(&ec.category(), &zn::GetHttpRequestParseCategory());
  return {static_cast<HttpRequestParseError>(ec.value()), consumed};
}

// Feeds the head as the reader does: the first `split` bytes, then the rest with what was not
// consumed in front. Returns the first result that is not incomplete, or incomplete.
Outcome ParseSplit(std::string const& head, std::size_t split, zn::HttpRequest& request) {
  std::string pending = head.substr(0, split);
  std::size_t total = 0;
  boost::system::error_code ec;
  std::size_t consumed = zn::HttpRequestParse(ConstData(pending), request, ec);
  if (ec != HttpRequestParseError::incomplete) return {static_cast<HttpRequestParseError>(ec.value()), consumed};
  total += consumed;
  pending = pending.substr(consumed) + head.substr(split);
  consumed = zn::HttpRequestParse(ConstData(pending), request, ec);
  return {static_cast<HttpRequestParseError>(ec.value()), total + consumed};
}

void ExpectRecord(HeadCase const& c, zn::HttpRequest const& request) {
  EXPECT_EQ(request.method, c.method);
  EXPECT_EQ(Text(request.target.UText()), c.target);
  EXPECT_EQ(request.version, c.version);
  EXPECT_EQ(request.headers.size(), c.fields.size());
  for (auto const& field : c.fields) {
    auto const* values = request.headers.Values(UTF8Ref(field.name));
    ASSERT_NE(values, nullptr) << field.name;
    std::vector<std::string> got;
    for (auto const& value : *values) got.push_back(Text(value.Ref()));
    EXPECT_EQ(got, field.values) << field.name;
  }
}

class HeadTable : public ::testing::TestWithParam<HeadCase> {};

TEST_P(HeadTable, WholeGivesTheRecordAndConsumesTheHead) {
  HeadCase const& c = GetParam();
  zn::HttpRequest request;
  Outcome const outcome = ParseWhole(c.head, request);
  EXPECT_EQ(outcome.error, c.result);
  if (c.result == HttpRequestParseError::ok) {
    EXPECT_EQ(outcome.consumed, c.head.size());
    ExpectRecord(c, request);
  } else {
    EXPECT_EQ(outcome.consumed, 0u);
  }
}

TEST_P(HeadTable, ARecordReusedAfterAnotherHeadParsesAsANewOne) {
  HeadCase const& c = GetParam();
  // The record first holds a head with more names than the case (and one of them twice), as a
  // connection's record does; after Reset it must show nothing of it.
  zn::HttpRequest request;
  std::string const earlier = "POST /earlier/target?x=1 HTTP/1.0\r\nHost: earlier\r\nAccept: a\r\naccept: b\r\n"
                              "X-One: 1\r\nX-Two: 2\r\nX-Three: 3\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(ParseWhole(earlier, request).error, HttpRequestParseError::ok);
  request.Reset();
  EXPECT_EQ(request.headers.size(), 0u);
  EXPECT_EQ(request.version, 0);
  Outcome const outcome = ParseWhole(c.head, request);
  EXPECT_EQ(outcome.error, c.result);
  if (c.result == HttpRequestParseError::ok) {
    EXPECT_EQ(outcome.consumed, c.head.size());
    ExpectRecord(c, request);
    EXPECT_FALSE(request.headers.contains(UTF8Ref("X-Three")));
  }
}

TEST_P(HeadTable, EverySplitGivesTheSameResultAndNoEarlySuccess) {
  HeadCase const& c = GetParam();
  for (std::size_t split = 0; split <= c.head.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split));
    // The first piece alone never completes a head that ends later.
    if (split < c.head.size()) {
      zn::HttpRequest alone;
      Outcome const first = ParseWhole(c.head.substr(0, split), alone);
      EXPECT_NE(first.error, HttpRequestParseError::ok);
    }
    zn::HttpRequest request;
    Outcome const outcome = ParseSplit(c.head, split, request);
    EXPECT_EQ(outcome.error, c.result);
    if (c.result == HttpRequestParseError::ok) {
      EXPECT_EQ(outcome.consumed, c.head.size());
      ExpectRecord(c, request);
    }
  }
}

using E = HttpRequestParseError;

INSTANTIATE_TEST_SUITE_P(
    Heads, HeadTable,
    ::testing::Values(
        HeadCase{"GET / HTTP/1.1\r\nHost: a\r\n\r\n", E::ok, HTTPMethod::GET, "/", 11, {{"Host", {"a"}}}},
        HeadCase{"POST /x HTTP/1.0\r\n\r\n", E::ok, HTTPMethod::POST, "/x", 10, {}},
        HeadCase{"PUT /p HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::PUT, "/p", 11, {}},
        HeadCase{"DELETE /d HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::DELETE, "/d", 11, {}},
        HeadCase{"HEAD / HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::HEAD, "/", 11, {}},
        HeadCase{"CONNECT h:1 HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::CONNECT, "h:1", 11, {}},
        HeadCase{"TRACE / HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::TRACE, "/", 11, {}},
        HeadCase{"OPTIONS * HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::OPTIONS, "*", 11, {}},
        HeadCase{"PATCH / HTTP/1.1\r\n\r\n", E::unsupported},
        HeadCase{"get / HTTP/1.1\r\n\r\n", E::unsupported},
        HeadCase{"GET / HTTP/1.2\r\n\r\n", E::unsupported},
        HeadCase{"GET / HTTP/2.0\r\n\r\n", E::syntax},
        HeadCase{"GETX / HTTP/1.1\r\n\r\n", E::syntax},
        HeadCase{"GET /a b HTTP/1.1\r\n\r\n", E::syntax},
        HeadCase{"GET /a\"b HTTP/1.1\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\n\r\n", E::syntax},
        HeadCase{"GET  HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::GET, "", 11, {}},
        HeadCase{"GET /q?a=1&b=%41 HTTP/1.1\r\n\r\n", E::ok, HTTPMethod::GET, "/q?a=1&b=%41", 11, {}},
        HeadCase{"GET / HTTP/1.1\r\nHost: a\r\n folded\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\n\tfolded: x\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\n\rX: y\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\nA:\r\nB: b\r\n\r\n", E::ok, HTTPMethod::GET, "/", 11, {{"A", {""}}, {"B", {"b"}}}},
        HeadCase{"GET / HTTP/1.1\r\nA: \t v \t\r\n\r\n", E::ok, HTTPMethod::GET, "/", 11, {{"A", {"v"}}}},
        HeadCase{"GET / HTTP/1.1\r\nA:  x  y \r\n\r\n", E::ok, HTTPMethod::GET, "/", 11, {{"A", {"x  y"}}}},
        HeadCase{"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", E::ok, HTTPMethod::GET, "/", 11,
                 {{"Host", {"a", "b"}}}},
        HeadCase{"GET / HTTP/1.1\r\nA: \xFF\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\nA: x\xFFy\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\nA: \xFE\x80\r\n\r\n", E::ok, HTTPMethod::GET, "/", 11, {{"A", {"\xFE\x80"}}}},
        HeadCase{"GET / HTTP/1.1\r\nA b: c\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\n: c\r\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\nA: c\n\r\n", E::syntax},
        HeadCase{"GET / HTTP/1.1\r\nA: c\rX\r\n\r\n", E::syntax}));

// Field names: the characters of a token pass, a separator stops the name.
TEST(HeaderFieldName, TokenCharactersMakeTheName) {
  std::string const name = "!#$%&'*+-.^_`|~09AZaz";
  zn::HttpRequest request;
  Outcome const outcome = ParseWhole("GET / HTTP/1.1\r\n" + name + ": v\r\n\r\n", request);
  ASSERT_EQ(outcome.error, E::ok);
  EXPECT_EQ(Text(request.headers.ValueOrEmpty(UTF8Ref(name))), "v");
  for (char separator : std::string("\"(),/;<=>?@[\\]{}")) {
    zn::HttpRequest other;
    EXPECT_EQ(ParseWhole(std::string("GET / HTTP/1.1\r\nA") + separator + "B: v\r\n\r\n", other).error, E::syntax)
        << separator;
  }
}

// Target characters: every byte outside the set ends the target, and the space rule refuses it.
TEST(TargetRule, BytesOutsideTheSetEndTheTarget) {
  std::string const allowed =
      "!#$%&'()*+,-./0123456789:;=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_abcdefghijklmnopqrstuvwxyz~";
  zn::HttpRequest request;
  ASSERT_EQ(ParseWhole("GET " + allowed + " HTTP/1.1\r\n\r\n", request).error, E::ok);
  EXPECT_EQ(Text(request.target.UText()), allowed);
  for (int c = 0; c < 256; ++c) {
    if (allowed.find(char(c)) != std::string::npos || c == ' ') continue;
    zn::HttpRequest other;
    EXPECT_EQ(ParseWhole(std::string("GET /") + char(c) + " HTTP/1.1\r\n\r\n", other).error, E::syntax) << c;
  }
}

// The first bytes of a head, each prefix in a heap block of exactly its size: a rule that
// looks past its end reads outside the block, which the address sanitizer reports.
TEST(HttpRequestParse, APrefixNeverCompletesOrReadsPastItsEnd) {
  std::string const head = "OPTIONS /a/b?c=d HTTP/1.0\r\nX-Name:   v a l \t\r\nEmpty:\r\nLast:x\r\n\r\n";
  zn::HttpRequest full;
  ASSERT_EQ(ParseWhole(head, full).error, E::ok);
  for (std::size_t k = 0; k < head.size(); ++k) {
    zn::HttpRequest request;
    boost::system::error_code ec;
    std::vector<unsigned char> const exact(head.begin(), head.begin() + std::ptrdiff_t(k));
    std::size_t const consumed = zn::HttpRequestParse(ConstData(exact.data(), exact.size()), request, ec);
    EXPECT_EQ(ec, HttpRequestParseError::incomplete) << k;
    EXPECT_LE(consumed, k);
    // A field kept from a prefix is whole: the same as in the full head.
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it) {
      EXPECT_EQ(Text(it.Value()), Text(full.headers.ValueOrEmpty(it.Name()))) << k;
    }
  }
}

TEST(HttpRequestParse, ACompleteHeadLeavesTheBodyUnconsumed) {
  zn::HttpRequest request;
  std::string const head = "POST /u HTTP/1.1\r\nContent-Length: 4\r\n\r\n";
  Outcome const outcome = ParseWhole(head + "body", request);
  EXPECT_EQ(outcome.error, E::ok);
  EXPECT_EQ(outcome.consumed, head.size());
}

TEST(HttpRequestParse, APartialLineIsNotConsumed) {
  zn::HttpRequest request;
  Outcome const outcome = ParseWhole("GET / HTTP/1.1\r\nHost: a\r\nUser-Ag", request);
  EXPECT_EQ(outcome.error, E::incomplete);
  EXPECT_EQ(outcome.consumed, std::string("GET / HTTP/1.1\r\nHost: a\r\n").size());
  EXPECT_EQ(Text(request.headers.ValueOrEmpty(HTTPHeaders::Host)), "a");
}

// Values are scanned several bytes at a time: a byte no value may hold ends the run wherever it
// stands in a long value, and a tab or any byte from 0x20 to 0xFE never does.
TEST(HttpRequestParse, EveryByteOfALongValueIsChecked) {
  std::string const plain = "abcdefghijklmnopqrstuvwxyz0123";
  for (std::size_t at = 0; at < plain.size(); ++at) {
    for (unsigned char bad : {0x00, 0x01, 0x0A, 0x1F, 0xFF}) {
      std::string value = plain;
      value[at] = static_cast<char>(bad);
      zn::HttpRequest request;
      EXPECT_EQ(ParseWhole("GET / HTTP/1.1\r\nX: " + value + "\r\n\r\n", request).error, E::syntax)
          << "byte " << unsigned(bad) << " at " << at;
    }
    for (unsigned char good : {0x09, 0x20, 0x21, 0x7F, 0x80, 0xFE}) {
      std::string value = plain;
      value[at] = static_cast<char>(good);
      zn::HttpRequest request;
      ASSERT_EQ(ParseWhole("GET / HTTP/1.1\r\nX: " + value + "\r\n\r\n", request).error, E::ok)
          << "byte " << unsigned(good) << " at " << at;
      std::string expected = value;
      while (!expected.empty() && (expected.back() == ' ' || expected.back() == '\t')) expected.pop_back();
      std::size_t first = 0;
      while (first < expected.size() && (expected[first] == ' ' || expected[first] == '\t')) ++first;
      EXPECT_EQ(Text(request.headers.ValueOrEmpty(UTF8Ref("x"))), expected.substr(first));
    }
  }
}

TEST(HttpRequestParse, ManyFieldsBeyondTheInlineListAllArrive) {
  std::string head = "GET / HTTP/1.1\r\n";
  for (int i = 0; i < 40; ++i) head += "F" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
  zn::HttpRequest request;
  ASSERT_EQ(ParseWhole(head + "\r\n", request).error, E::ok);
  EXPECT_EQ(request.headers.size(), 40u);
  EXPECT_EQ(Text(request.headers.ValueOrEmpty(UTF8Ref("f39"))), "39");
}

// One call never consumes more than a head may hold, whoever feeds it.
TEST(HttpRequestParse, OneCallStopsAtTheHeadLimit) {
  std::string const line = "GET / HTTP/1.1\r\n";
  std::string const field = "X: " + std::string(8192 - line.size() - 7, 'v') + "\r\n";
  ASSERT_EQ(line.size() + field.size(), 8192u - 2);
  zn::HttpRequest exact;
  EXPECT_EQ(ParseWhole(line + field + "\r\n", exact).error, E::ok);
  zn::HttpRequest over;
  Outcome const outcome = ParseWhole(line + "Y" + field + "\r\n", over);
  EXPECT_EQ(outcome.error, E::header_limit_reached);
  EXPECT_EQ(outcome.consumed, 0u);
  zn::HttpRequest longLine;
  EXPECT_EQ(ParseWhole("GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n\r\n", longLine).error,
            E::header_limit_reached);
}

// Reading stops at the field that crosses the limit: what follows it is never parsed, so a bad
// field after it still reports the limit (and a long run of fields after it costs nothing).
TEST(HttpRequestParse, NothingPastTheHeadLimitIsParsed) {
  std::string const line = "GET / HTTP/1.1\r\n";
  std::string const field = "X: " + std::string(8180, 'v') + "\r\n";
  zn::HttpRequest request;
  Outcome const outcome = ParseWhole(line + field + "A b: c\r\n\r\n", request);
  EXPECT_EQ(outcome.error, E::header_limit_reached);
  EXPECT_EQ(outcome.consumed, 0u);
  EXPECT_EQ(request.headers.size(), 0u);
}

TEST(HttpRequest, ResetAndCopyKeepTheTargetPartsOverTheirOwnText) {
  zn::HttpRequest request;
  ASSERT_EQ(ParseWhole("PUT /a/b?q=1 HTTP/1.0\r\nHost: h\r\n\r\n", request).error, E::ok);
  zn::HttpRequest copy(request);
  zn::HttpRequest assigned;
  assigned = request;
  request.Reset();
  EXPECT_EQ(request.method, HTTPMethod::GET);
  EXPECT_TRUE(request.target.empty());
  EXPECT_EQ(request.version, 0);
  EXPECT_TRUE(request.headers.empty());
  for (zn::HttpRequest const* r : {&copy, &assigned}) {
    EXPECT_EQ(r->method, HTTPMethod::PUT);
    EXPECT_EQ(r->version, 10);
    EXPECT_EQ(Text(r->parsedTarget.Path().UText()), "/a/b");
    EXPECT_EQ(Text(r->parsedTarget.Query().UText()), "q=1");
    EXPECT_EQ(r->parsedTarget.UText().begin(), r->target.UText().begin());
    EXPECT_EQ(Text(r->headers.ValueOrEmpty(HTTPHeaders::Host)), "h");
  }
}

struct MessageCase {
  int code;
  std::string parse;
  std::string validation;
  std::string plugIn;
};

void PrintTo(MessageCase const& c, std::ostream* os) { *os << c.code; }

class CategoryMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(CategoryMessages, NameEveryCodeInWords) {
  MessageCase const& c = GetParam();
  auto const& parse = zn::GetHttpRequestParseCategory();
  auto const& validation = zn::GetRequestValidationCategory();
  auto const& plugIn = zn::GetHTTPPlugInErrorCategory();
  char buffer[64];
  EXPECT_EQ(plugIn.message(c.code), c.plugIn);
  EXPECT_EQ(std::string(plugIn.message(c.code, buffer, sizeof buffer)), c.plugIn);
  EXPECT_EQ(parse.message(c.code), c.parse);
  EXPECT_EQ(std::string(parse.message(c.code, buffer, sizeof buffer)), c.parse);
  EXPECT_EQ(validation.message(c.code), c.validation);
  EXPECT_EQ(std::string(validation.message(c.code, buffer, sizeof buffer)), c.validation);
}

INSTANTIATE_TEST_SUITE_P(Codes, CategoryMessages,
                         ::testing::Values(MessageCase{0, "ok", "Unknown error 0", "Unknown error 0"},
                                           MessageCase{1, "incomplete", "not an https request", "Abort"},
                                           MessageCase{2, "unsupported", "invalid certificate", "Generic HTTPPlugIn error"},
                                           MessageCase{3, "syntax", "Unknown error 3", "Unknown error 3"},
                                           MessageCase{4, "header limit reached", "Unknown error 4", "Unknown error 4"},
                                           MessageCase{5, "Unknown error 5", "Unknown error 5", "Unknown error 5"},
                                           MessageCase{-7, "Unknown error -7", "Unknown error -7", "Unknown error -7"}));

TEST(Categories, HaveTheirNamesAndMakeTheirCodes) {
  EXPECT_STREQ(zn::GetHttpRequestParseCategory().name(), "zn::HttpRequestParse");
  EXPECT_STREQ(zn::GetRequestValidationCategory().name(), "zn::RequestValidation");
  boost::system::error_code const parse = E::syntax;
  EXPECT_EQ(parse.value(), 3);
  EXPECT_EQ(&parse.category(), &zn::GetHttpRequestParseCategory());
  boost::system::error_code const validation = zn::RequestValidationError::invalid_certificate;
  EXPECT_EQ(validation.value(), 2);
  EXPECT_EQ(validation.message(), "invalid certificate");
  EXPECT_STREQ(zn::GetHTTPPlugInErrorCategory().name(), "HTTPPlugIn");
  boost::system::error_code const plugIn = zn::HTTPPlugInError::abort;
  EXPECT_EQ(plugIn.value(), 1);
  EXPECT_EQ(&plugIn.category(), &zn::GetHTTPPlugInErrorCategory());
}

}  // namespace http_request_parse_test
