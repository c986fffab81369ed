// The standard responses, the reason phrases and the replay of a response into a receiver.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/system/system_error.hpp>

#include "Core/Streams/DataReceiver.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpErrors.h"
#include "tests/UStringText.h"

namespace http_response_test {

using zln_test::Text;

UStringRef<UTF8> U(std::string_view text) { return UTF8Ref(text); }

// An absent field gives an empty list, so comparing with a list of one value also checks that the
// field is there.
std::vector<std::string> ValuesOf(HTTPHeaders const& headers, std::string_view name) {
  std::vector<std::string> values;
  if (auto const* list = headers.Values(U(name))) {
    for (auto const& value : *list) values.push_back(Text(value.Ref()));
  }
  return values;
}

// Writes down the body calls into the response recorder's list.
class BodyRecorder : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // The list is held by reference and belongs to the response recorder, so the body's calls land
  // between that recorder's own and the order of both can be checked.
  explicit BodyRecorder(std::vector<std::string>& calls) : m_calls(calls) {}
  void Start() override { m_calls.push_back("body start"); }
  // An empty piece still leaves an entry, "body ", so a call without data can be told from no
  // call.
  void Receive(ConstData data) override { m_calls.push_back("body " + MakeString(data)); }
  void ReceiveEnd() override { m_calls.push_back("body end"); }

 private:
  std::vector<std::string>& m_calls;
};

// Writes down every call of a response replay, in order.
class SeparateRecorder : public HTTPResponseReceiver {
 public:
  void Start(HTTP::StatusCode status, UStringRef<UTF8> const& reason) override {
    calls.push_back("start " + std::to_string(status) + " " + Text(reason));
  }
  void InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) override {
    calls.push_back(Text(name) + ": " + Text(value));
  }
  // Nothing is written down here; the body's own Start leaves the first mark.
  DataReceiver& StartBody() override { return body; }
  void ReceiveEnd() override { calls.push_back("end"); }

  std::vector<std::string> calls;
  // Members are built in the order they are declared, so the list exists before the body recorder
  // binds to it.
  BodyRecorder body{calls};
};

struct PhraseCase {
  HTTP::StatusCode status;
  std::string phrase;
};

void PrintTo(PhraseCase const& c, std::ostream* os) { *os << c.status; }

class Phrases : public ::testing::TestWithParam<PhraseCase> {};

TEST_P(Phrases, AreTheServersOwn) { EXPECT_EQ(Text(ReasonPhrase(GetParam().status)), GetParam().phrase); }

// The texts are fixed and in places not the usual ones, such as "Object Moved" for 302 and
// "InsufficientStorage" for 507. A status without an entry, even 204 or a negative one, gives an
// empty phrase and no error.
INSTANTIATE_TEST_SUITE_P(
    Codes, Phrases,
    ::testing::Values(PhraseCase{200, "OK"}, PhraseCase{206, "Partial Content"}, PhraseCase{301, "Moved Permanently"},
                      PhraseCase{302, "Object Moved"}, PhraseCase{400, "Bad Request"}, PhraseCase{401, "Unauthorized"},
                      PhraseCase{403, "Forbidden"}, PhraseCase{404, "Not Found"},
                      PhraseCase{405, "Method Not Allowed"}, PhraseCase{406, "Not Acceptable"},
                      PhraseCase{414, "Request-URI Too Long"}, PhraseCase{500, "Internal Server Error"},
                      PhraseCase{501, "Not Implemented"}, PhraseCase{503, "Service Unavailable"},
                      PhraseCase{507, "InsufficientStorage"}, PhraseCase{204, ""}, PhraseCase{418, ""},
                      PhraseCase{0, ""}, PhraseCase{-1, ""}));

TEST(ErrorHTTPResponse, IsAPageNamingTheStatus) {
  HTTPResponse const notFound = ErrorHTTPResponse(404);
  EXPECT_EQ(notFound.status, 404);
  EXPECT_EQ(Text(notFound.body.Ref()),
            "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>404 -- Not Found</h1></body></html>");
  EXPECT_EQ(ValuesOf(notFound.headers, "Content-Type"), std::vector<std::string>{"text/html; charset=UTF-8"});
  // For a status without a phrase the page still has its number, and the text simply ends after
  // the dashes.
  EXPECT_EQ(Text(ErrorHTTPResponse(418).body.Ref()),
            "<!DOCTYPE html><html><head><title>Error</title></head><body><h1>418 -- </h1></body></html>");
}

TEST(Factories, SetStatusBodyAndContentType) {
  struct Made {
    HTTPResponse response;
    HTTP::StatusCode status;
    std::string body;
    std::string type;
  };
  // The length is given because a plain literal would end at the zero byte and leave just "a". The
  // binary response must carry all 3 bytes.
  std::string const bytes("a\0b", 3);
  // A vector copies its elements out of a braced list, so each response here has also been through
  // its copy constructor. The two JSON errors show that the phrase is the default message and that
  // quotes in a given message are escaped.
  std::vector<Made> const made = {
      {BinaryHTTPResponse(bytes), 200, bytes, "application/octet-stream"},
      {PlainTextHTTPResponse(U("hi")), 200, "hi", "text/plain; charset=UTF-8"},
      {PlainTextHTTPResponse(403, U("no")), 403, "no", "text/plain; charset=UTF-8"},
      {ApplicationXMLHTTPResponse(201, U("<a/>")), 201, "<a/>", "application/xml"},
      {ApplicationJsonHttpResponse(202, U("[1]")), 202, "[1]", "application/json"},
      {JsonErrorHttpResponse(501), 501, "{\"error\":\"Not Implemented\"}", "application/json"},
      {JsonErrorHttpResponse(400, U("bad \"x\"")), 400, "{\"error\":\"bad \\\"x\\\"\"}", "application/json"},
  };
  for (auto const& m : made) {
    SCOPED_TRACE(m.body);
    EXPECT_EQ(m.response.status, m.status);
    EXPECT_EQ(Text(m.response.body.Ref()), m.body);
    EXPECT_EQ(ValuesOf(m.response.headers, "content-type"), std::vector<std::string>{m.type});
    // Content-Type is the sole field. No length is set here; StartReceiveAndEnd adds one when the
    // response is replayed.
    EXPECT_EQ(m.response.headers.size(), 1u);
  }
}

// The field says "1" for 200 and "0" for 206, so a partial answer doesn't count as a success,
// although its code begins with 2 as well.
TEST(ClientHTTPResponse, CarriesTheAgentStatusField) {
  HTTPResponse const partial = ClientHTTPResponse(206);
  EXPECT_EQ(ValuesOf(partial.headers, "x-zelnor-itclient-status"), std::vector<std::string>{"0"});
  EXPECT_FALSE(partial.HasBody());
  HTTPResponse const ok = ClientHTTPResponse(200, U("done"));
  EXPECT_EQ(ValuesOf(ok.headers, "x-zelnor-itclient-status"), std::vector<std::string>{"1"});
  EXPECT_EQ(Text(ok.body.Ref()), "done");
  EXPECT_TRUE(ok.HasBody());
}

TEST(CgiHTTPResponse, AddsTheCgiFieldsInOrder) {
  HTTPResponse const response = CgiHTTPResponse(500, U("x"));
  EXPECT_EQ(response.status, 500);
  auto const date = ValuesOf(response.headers, "Date");
  ASSERT_EQ(date.size(), 1u);
  // The time changes from run to run, so only length and ending are checked. A weekday with comma
  // and blank takes 5 characters, the date and time 20 and the zone 6, which makes 31.
  EXPECT_EQ(date[0].size(), 31u);
  EXPECT_EQ(date[0].substr(date[0].size() - 6), " +0000");
  EXPECT_EQ(ValuesOf(response.headers, "MIME-Version"), std::vector<std::string>{"1.0"});
  // Two separate values under one name, not one value joined with a comma.
  EXPECT_EQ(ValuesOf(response.headers, "Cache-Control"), (std::vector<std::string>{"no-cache", "private"}));
  EXPECT_EQ(ValuesOf(response.headers, "Expires"), std::vector<std::string>{"0"});
  EXPECT_EQ(ValuesOf(response.headers, "Pragma"), std::vector<std::string>{"no-cache"});
  EXPECT_EQ(ValuesOf(response.headers, "Content-Type"), std::vector<std::string>{"text/plain; charset=utf-8"});
  EXPECT_EQ(ValuesOf(response.headers, "x-zelnor-itclient-status"), std::vector<std::string>{"0"});
}

TEST(HTTPResponse, OverrideWithKeepsTheBodyWhenTheOtherHasNone) {
  HTTPResponse mine = PlainTextHTTPResponse(U("content"));
  mine.headers.Add(U("Keep"), U("k"));
  // An empty body means "none" to OverrideWith, so the status and fields of this response replace
  // the old ones while the text "content" stays.
  HTTPResponse other(404, U(""));
  other.headers.Add(U("content-type"), U("text/html"));
  mine.OverrideWith(other);
  EXPECT_EQ(mine.status, 404);
  EXPECT_EQ(Text(mine.body.Ref()), "content");
  EXPECT_EQ(ValuesOf(mine.headers, "Content-Type"), std::vector<std::string>{"text/html"});
  EXPECT_EQ(ValuesOf(mine.headers, "keep"), std::vector<std::string>{"k"});
  mine.OverrideWith(HTTPResponse(201, U("new")));
  EXPECT_EQ(mine.status, 201);
  EXPECT_EQ(Text(mine.body.Ref()), "new");
  HTTPHeaders fields;
  fields.Add(U("KEEP"), U("k2"));
  // The overload for headers alone replaces "Keep" although the case differs, as names are
  // compared without regard to it.
  mine.OverrideWith(fields);
  EXPECT_EQ(ValuesOf(mine.headers, "keep"), std::vector<std::string>{"k2"});
}

TEST(HTTPResponse, HeaderAddsEveryValueAndBodyReplaces) {
  HTTPResponse response(200, U("a"));
  // Header returns the response, so calls can be chained. It adds both values under one name,
  // whereas Body replaces what was there.
  response.Header(U("Vary"), {CopiedUString<UTF8>(U("x")), CopiedUString<UTF8>(U("y"))}).Body(U("b"));
  EXPECT_EQ(ValuesOf(response.headers, "vary"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Text(response.body.Ref()), "b");
  HTTPResponse const copy(response);
  EXPECT_EQ(Text(copy.body.Ref()), "b");
  // Equal text at different addresses: the copy has its own bytes and doesn't share those of the
  // first response.
  EXPECT_NE(copy.body.Ref().begin(), response.body.Ref().begin());
}

TEST(StartReceiveAndEnd, AddsALengthOnlyWhenTheFieldsHaveNone) {
  SeparateRecorder without;
  // 204 has no phrase, so the start entry ends in a blank. Even an empty body is started, given
  // one empty piece and ended, and the end of the response comes after the end of the body.
  StartReceiveAndEnd(without, HTTPResponse(204, U("")));
  EXPECT_EQ(without.calls,
            (std::vector<std::string>{"start 204 ", "Content-Length: 0", "body start", "body ", "body end", "end"}));
  SeparateRecorder with;
  HTTPResponse response = PlainTextHTTPResponse(U("hello"));
  // Written in small letters, so the search for an existing length has to ignore case, or the
  // receiver would get two lengths.
  response.headers.Add(U("content-length"), U("5"));
  StartReceiveAndEnd(with, response);
  // The start, two fields, three body calls and the end make 7; an added length would make 8.
  ASSERT_EQ(with.calls.size(), 7u);
  EXPECT_EQ(with.calls[0], "start 200 OK");
  EXPECT_EQ(std::count(with.calls.begin(), with.calls.end(), "content-length: 5"), 1);
  EXPECT_EQ(std::count_if(with.calls.begin(), with.calls.end(),
                          [](std::string const& c) { return c.rfind("Content-Length", 0) == 0; }),
            0);
  EXPECT_EQ(std::vector<std::string>(with.calls.end() - 4, with.calls.end()),
            (std::vector<std::string>{"body start", "body hello", "body end", "end"}));
  SeparateRecorder given;
  // Here the caller gives the parts one by one, and its own phrase is passed on, so a status
  // missing from the table can still have one.
  StartReceiveAndEnd(given, 299, U("Odd"), HTTPHeaders(), U(std::string(1234, 'b')));
  EXPECT_EQ(given.calls[0], "start 299 Odd");
  EXPECT_EQ(given.calls[1], "Content-Length: 1234");
}

TEST(PutAllFields, PassesFieldsOfTextUntilTheFirstEmptyLineOrError) {
  SeparateRecorder recorder;
  PutAllFields(recorder, U("A: 1\r\nB:  2 \r\n\r\nC: 3\r\n"));
  EXPECT_EQ(recorder.calls, (std::vector<std::string>{"A: 1", "B: 2"}));
  SeparateRecorder broken;
  try {
    // Fields are passed on as they are read. When the bad line throws, "A" has already reached the
    // receiver and "C" does not, so a receiver has to expect an error after some fields.
    PutAllFields(broken, U("A: 1\r\nbad line\r\nC: 3\r\n"));
    FAIL() << "no error";
  } catch (boost::system::system_error const& error) {
    EXPECT_EQ(error.code(), zn::HttpRequestParseError::syntax);
  }
  EXPECT_EQ(broken.calls, std::vector<std::string>{"A: 1"});
  SeparateRecorder entire;
  PutEntireField(entire, U("N"), U("v"));
  HTTPHeaders map;
  map.Add(U("X"), U("1"));
  map.Add(U("x"), U("2"));
  PutAllFields(entire, map);
  // Out of a map, the second value comes with the name as first added, "X", even though it was
  // added under "x".
  EXPECT_EQ(entire.calls, (std::vector<std::string>{"N: v", "X: 1", "X: 2"}));
}

TEST(HTTPResponseReceiver, DefaultsDiscardTheBody) {
  HTTPResponseReceiver receiver;
  // The same object is expected from both calls, so the default body receiver is one shared object
  // and not a new one for each response.
  EXPECT_EQ(&receiver.StartBody(), &DataReceiver::Ignore());
  EXPECT_NO_THROW(StartReceiveAndEnd(receiver, PlainTextHTTPResponse(U("x"))));
}

struct RedirectCase {
  std::string request;
  std::string host;
  std::string location;
};

void PrintTo(RedirectCase const& c, std::ostream* os) { *os << c.request << " at " << c.host; }

class Redirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P(Redirect, KeepsHostPortPathAndQueryUnderHttps) {
  RedirectCase const& c = GetParam();
  HTTPHeaders fields;
  // The target's host is taken from this field, so the request needs it even when its URL names a
  // host.
  fields.Add(HTTPHeaders::Host, U(c.host));
  URL const url(U(c.request));
  HTTPResponse const response = RedirectToHttpsResponse(url, fields);
  EXPECT_EQ(response.status, 301);
  EXPECT_EQ(ValuesOf(response.headers, "Location"), std::vector<std::string>{c.location});
  // The body is the ordinary error page for 301, for clients that show it and don't follow the
  // redirect.
  EXPECT_EQ(Text(response.body.Ref()), Text(ErrorHTTPResponse(301).body.Ref()));
  EXPECT_EQ(ValuesOf(response.headers, "Content-Type"), std::vector<std::string>{"text/html; charset=UTF-8"});
}

// The port is kept as it was asked for and not changed to the usual one for https. In the last row
// the Host field wins over the host in the URL, and the query "q" is passed on as written, without
// an added "=".
INSTANTIATE_TEST_SUITE_P(
    Requests, Redirect,
    ::testing::Values(RedirectCase{"/site/file?a=1&b=2", "peer.example:52311", "https://peer.example:52311/site/file?a=1&b=2"},
                      RedirectCase{"/", "10.0.0.1", "https://10.0.0.1/"},
                      RedirectCase{"http://old:80/x?q", "new:443", "https://new:443/x?q"}));

}  // namespace http_response_test
