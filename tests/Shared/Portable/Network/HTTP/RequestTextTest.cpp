/*
 * Fixes the exact bytes of outgoing HTTP/1.0 requests and the behaviour of two line helpers. One
 * builder returns the request line and fields as a single text, which a parameterised table
 * compares whole. The other returns just the request line and hands the fields to a receiver, so
 * FieldCollector records them as they arrive and the test joins them for comparison. The remaining
 * tests cover the length limit of the request line, the search for a line break and the renaming
 * of header names.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Formats/MIME/MessageReader.h"
#include "Network/HTTP/RequestText.h"
#include "tests/CaseText.h"
#include "tests/UStringText.h"

namespace request_text_test {

namespace {

using zln_test::Text;

// One row of the table: the arguments of prepareRequestCommand() in call order, then the text it
// must return. The length is passed in each row but shows up as Content-Length for POST and PUT
// alone, where even 0 is written.
struct RequestCase {
  char const* name;
  enumHttpMethod method;
  char const* host;
  std::uint16_t port;
  char const* path;
  bool tls, proxy, connect;
  char const* authorization;
  char const* proxyAuthorization;
  std::uint64_t length;
  char const* expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(RequestCase const& c, std::ostream* os) { *os << c.name; }

class RequestCommand : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestCommand, WritesTheExactBytes) {
  RequestCase const& c = GetParam();
  AutoUString<UTF8> const request =
      prepareRequestCommand(c.method, UTF8Ref(c.host), c.port, UTF8Ref(c.path), c.tls, c.proxy, c.connect,
                            UTF8Ref(c.authorization), UTF8Ref(c.proxyAuthorization), c.length);
  // The expected texts stop after the last field's line break, so the blank line that ends a
  // header block is not part of the result.
  EXPECT_EQ(Text(request.Ref()), c.expected);
}

// The Host field leaves out the port when it is the default of the scheme: 80 without TLS, 443
// with it. So port 443 with TLS gives "h", while port 80 with TLS gives "h:80". CONNECT names the
// port even when it is 443. A method without a text leaves no leading space, so that line starts
// with the path.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RequestCommand,
    ::testing::Values(
        RequestCase{"direct_get", HttpMethodGET, "h", 80, "/a", false, false, false, "", "", 0,
                    "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: h\r\nAccept: */*\r\n"},
        RequestCase{"tls_default_port", HttpMethodGET, "h", 443, "/a", true, false, false, "", "", 0,
                    "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: h\r\nAccept: */*\r\n"},
        RequestCase{"tls_on_port_80", HttpMethodGET, "h", 80, "/a", true, false, false, "", "", 0,
                    "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: h:80\r\nAccept: */*\r\n"},
        RequestCase{
            "tunnel", HttpMethodGET, "h", 443, "/a", false, true, true, "", "", 0,
            "CONNECT h:443 HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: h:443\r\nAccept: */*\r\n"},
        RequestCase{"proxy_tls", HttpMethodGET, "h", 52311, "/x", true, true, false, "", "", 0,
                    "GET https://h:52311/x HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: h:52311\r\n"
                    "Accept: */*\r\n"},
        RequestCase{"proxy_plain_default", HttpMethodGET, "h", 80, "/x", false, true, false, "", "", 0,
                    "GET http://h/x HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nHost: h\r\nAccept: */*\r\n"},
        // A tunnel is asked for with GET only; a POST goes through the proxy as an absolute URL.
        RequestCase{
            "proxy_post_with_connect", HttpMethodPOST, "h", 80, "/p", false, true, true, "", "", 5,
            "POST http://h/p HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nContent-Length: 5\r\nHost: h\r\n"
            "Accept: */*\r\n"},
        RequestCase{
            "post_empty_body", HttpMethodPOST, "h", 80, "/p", false, false, false, "", "", 0,
            "POST /p HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\nHost: h\r\nAccept: */*\r\n"},
        RequestCase{"put_with_both_authorizations", HttpMethodPUT, "h", 8080, "/u", false, false, false,
                    "Basic YTpi", "Basic Yzpk", 18446744073709551615ull,
                    "PUT /u HTTP/1.0\r\nConnection: Keep-Alive\r\nContent-Length: 18446744073709551615\r\n"
                    "Host: h:8080\r\nAccept: */*\r\nAuthorization: Basic YTpi\r\n"
                    "Proxy-Authorization: Basic Yzpk\r\n"},
        RequestCase{"unknown_method", enumHttpMethod(7), "h", 80, "/a", false, false, false, "", "", 0,
                    "/a HTTP/1.0\r\nConnection: Keep-Alive\r\nHost: h\r\nAccept: */*\r\n"}),
    [](auto const& info) { return std::string(info.param.name); });

// Collects the fields the receiver is handed, as "name=value".
class FieldCollector : public MessageReceiver, private DataReceiver {
 public:
  void Start(unsigned long long) override {}
  // Opens a new entry "name=" and returns this same object as the receiver of the value. The
  // conversion to the private base DataReceiver is allowed because it happens inside the class.
  DataReceiver& StartField(unsigned long long, ConstData name) override {
    m_fields.emplace_back(std::string(name.begin(), name.end()) + "=");
    return *this;
  }
  void EndField(unsigned long long) override {}
  // Body lines go to a receiver that is separate from the fields, so they can't end up in
  // m_fields.
  LineReceiver& StartBody(unsigned long long) override { return m_ignore; }
  void ReceiveEnd(unsigned long long) override {}

  std::vector<std::string> const& Fields() const { return m_fields; }

 private:
  void Start() override {}
  // Appends to the newest entry, so a value delivered in several pieces is joined again.
  // StartField() must have run first, since back() on an empty vector is undefined.
  void Receive(ConstData text) override { m_fields.back().append(text.begin(), text.end()); }
  void ReceiveEnd() override {}

  std::vector<std::string> m_fields;
  IgnoreLineReceiver m_ignore;
};

TEST(RequestCommandWithReceiver, GivesTheLineAndTheFieldsInOrder) {
  struct Case {
    bool post, tls, proxy, connect;
    std::uint16_t port;
    char const* line;
    char const* fields;  // "name=value" joined by "|"
  };
  // The last row asks for a tunnel with POST: the line keeps the absolute URL, with port 81
  // because it isn't the default for plain HTTP. The second row leaves out port 443 because TLS is
  // on.
  Case const cases[] = {
      {false, false, false, false, 8080, "GET /a HTTP/1.0\r\n", "Connection=Keep-Alive|Host=h|Accept=*/*"},
      {true, true, true, false, 443, "POST https://h/a HTTP/1.0\r\n",
       "Proxy-Connection=Keep-Alive|Content-Length=3|Host=h|Accept=*/*|Authorization=A"},
      {false, false, true, true, 443, "CONNECT h:443 HTTP/1.0\r\n",
       "Proxy-Connection=Keep-Alive|Host=h|Accept=*/*"},
      {true, false, true, true, 81, "POST http://h:81/a HTTP/1.0\r\n",
       "Proxy-Connection=Keep-Alive|Content-Length=3|Host=h|Accept=*/*"},
  };
  for (Case const& c : cases) {
    FieldCollector fields;
    // The length 3 is passed for each row, yet the GET and CONNECT rows expect no Content-Length.
    // The authorization is non-empty just for the row with both POST and TLS, and an empty one
    // must produce no field.
    AutoUString<UTF8> const line = prepareRequestCommandWithReceiver(
        c.post, UTF8Ref("h"), c.port, UTF8Ref("/a"), c.tls, c.proxy, c.connect,
        UTF8Ref(c.post && c.tls ? "A" : ""), UTF8Ref(""), 3, fields);
    EXPECT_EQ(Text(line.Ref()), c.line);
    std::string joined;
    // The separator goes before each field but the first, so the joined text has no trailing "|"
    // and also shows the order of arrival.
    for (std::string const& field : fields.Fields()) joined += (joined.empty() ? "" : "|") + field;
    EXPECT_EQ(joined, c.fields) << c.line;
  }
}

TEST(RequestCommandWithReceiver, CutsTheLineAt8192Bytes) {
  // The path is 9001 bytes long, which alone is more than the limit.
  std::string const path = "/" + std::string(9000, 'p');
  FieldCollector fields;
  AutoUString<UTF8> const line = prepareRequestCommandWithReceiver(
      false, UTF8Ref("h"), 80, UTF8Ref(path), false, false, false, UTF8Ref(""), UTF8Ref(""), 0, fields);
  EXPECT_EQ(line.SizeInUnits(), 8192u);
  // "GET " takes 4 of the 8192 bytes, leaving 8188 for the path. The version and the line break
  // are cut off with the rest of the path, so the result is not a complete line.
  EXPECT_EQ(Text(line.Ref()), "GET " + path.substr(0, 8188));
}

// The result is an index, and CR LF counts as one break: "abc\r\ndef" gives 4, the place of the
// LF. A lone CR or LF is a break by itself, so "\n\r" gives 0. In "a\r\r\n" the first CR is not
// followed by LF, so the break ends at 1.
TEST(FindNextLineBreak, EndsAtTheLastCharacterOfTheFirstBreak) {
  std::pair<std::string_view, std::size_t> const cases[] = {
      {"abc\r\ndef", 4},           {"abc\rdef\n", 3},        {"abc\ndef\r", 3}, {"abc\r", 3},
      {"abc", kLineBreakNotFound}, {"", kLineBreakNotFound}, {"\n\r", 0},       {"a\r\r\n", 1},
  };
  for (auto const& [text, expected] : cases) {
    EXPECT_EQ(FindNextLineBreak(text), expected) << zln_test::CaseText(text);
  }
}

TEST(SubstituteHeaderNames, RenamesAtLineStartsAndDropsAnUnendedLine) {
  EXPECT_EQ(SubstituteHeaderNames("a: 1\r\nb: 2\r\n", "a:", "x-a:"), "x-a: 1\r\nb: 2\r\n");
  // Here "a:" in the middle of the second line stays, "A:" stays because the comparison is
  // case-sensitive, and a lone CR ends the third line. The final "a: 4" has no break and is
  // dropped.
  EXPECT_EQ(SubstituteHeaderNames("a: 1\r\nb: a: 2\nA: 3\ra: 4", "a:", "x-a:"), "x-a: 1\r\nb: a: 2\nA: 3\r");
  // A line no longer than the name keeps it.
  EXPECT_EQ(SubstituteHeaderNames("a:\n", "a:\n", "x"), "a:\n");
  // Without a line break there is no complete line, so nothing is returned even though the name
  // matches.
  EXPECT_EQ(SubstituteHeaderNames("no break", "no", "x"), "");
}

}  // namespace

}  // namespace request_text_test
