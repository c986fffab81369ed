// Request boundaries on one connection of the real server: pipelined requests answered in their
// order, an answer to a head that could not be read (or was refused) the connection's last, and
// a NUL byte in a file path refused.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace request_boundaries_test {

using server_test::Client;
using server_test::ServerRun;

// Text without a line end comes back whole, since find gives npos; an empty response yields an
// empty status and fails the comparison.
std::string StatusOf(std::string const& response) { return response.substr(0, response.find("\r\n")); }

// The 4 keeps the blank line, so even the last field still ends in CRLF and a search for
// "\r\nConnection: close\r\n" can match it there.
std::string HeadOfResponse(std::string const& response) { return response.substr(0, response.find("\r\n\r\n") + 4); }

class RequestBoundaries : public ::testing::Test {
 protected:
  void SetUp() override {
    echo = &run.Echo(HTTPMethod::GET, "/a");
    run.Start(false);
    // A fatal failure in SetUp keeps the test body from running, so no test talks to a server that
    // did not bind.
    ASSERT_FALSE(run.bindError) << run.bindError.message();
  }
  ServerRun run;
  server_test::EchoHandler* echo = nullptr;
};

TEST_F(RequestBoundaries, PipelinedRequestsAreEachAnsweredInTheirOrder) {
  Client client = Client::Tcp(run.Port());
  std::string requests;
  // The number in each path ties an answer to its request: the i-th answer must hold "ok /a/i", so
  // a swapped pair fails.
  for (int i = 1; i <= 5; ++i) requests += "GET /a/" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(client.Send(requests));
  for (int i = 1; i <= 5; ++i) {
    std::string const response = client.Response();
    EXPECT_EQ(StatusOf(response), "HTTP/1.1 200 OK") << i;
    EXPECT_NE(response.find("ok /a/" + std::to_string(i)), std::string::npos) << i << ": " << response;
  }
  // Then the connection waits for more, as a kept connection does.
  ASSERT_TRUE(client.Send("GET /a/6 HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_NE(client.Response().find("ok /a/6"), std::string::npos);
  // Five pipelined requests and one later: 6 also shows that none was handled twice.
  EXPECT_EQ(echo->calls.load(), 6);
}

TEST_F(RequestBoundaries, AnErrorAnswerIsTheConnectionsLastAndWhatFollowsIsNeverARequest) {
  // A request the echo route would answer. It goes out in the same Send as the refused head, so a
  // server that read on after its error would raise echo->calls.
  std::string const tail = "GET /a/tail HTTP/1.1\r\nHost: x\r\n\r\n";
  struct Case {
    char const* what;
    std::string head;
    char const* status;
  } const cases[] = {
      {"a malformed field", "GET /a/1 HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400"},
      {"a head past the limit", "GET /a/1 HTTP/1.1\r\nX-Padding: " + std::string(8223, 'p') + "\r\n\r\n",
       "HTTP/1.1 413"},
      {"a method the server does not know", "BREW /a/1 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 501"},
      {"a path no route serves", "GET /elsewhere HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 501"},
  };
  for (Case const& refused : cases) {
    SCOPED_TRACE(refused.what);
    Client client = Client::Tcp(run.Port());
    ASSERT_TRUE(client.Send(refused.head + tail));
    std::string const response = client.Response();
    // "HTTP/1.1 " is nine characters and the code three, so 12 compares the status without its
    // reason phrase.
    EXPECT_EQ(StatusOf(response).substr(0, 12), refused.status) << response.substr(0, 200);
    EXPECT_NE(HeadOfResponse(response).find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_TRUE(client.ClosedWithin(5000));
  }
  // Covers the refused heads as well as the tails: two of them name /a/1, which the route would
  // serve if the head were accepted.
  EXPECT_EQ(echo->calls.load(), 0);
}

TEST_F(RequestBoundaries, TheBodyOfAGetIsNeverReadAsTheNextRequest) {
  std::string const smuggled = "GET /a/smuggled HTTP/1.1\r\nHost: x\r\n\r\n";
  // Each framing supplies the last field, the blank line and the body. The first body has exactly
  // the announced length; the second is not valid chunked data, as its first character, G, is no
  // hex digit.
  for (std::string const& framing :
       {"Content-Length: " + std::to_string(smuggled.size()) + "\r\n\r\n" + smuggled,
        std::string("Transfer-Encoding: chunked\r\n\r\n") + smuggled}) {
    Client client = Client::Tcp(run.Port());
    ASSERT_TRUE(client.Send("GET /a/first HTTP/1.1\r\nHost: x\r\n" + framing));
    std::string const response = client.Response();
    EXPECT_NE(response.find("ok /a/first"), std::string::npos) << response;
    EXPECT_TRUE(client.ClosedWithin(5000));
  }
  // One call for each framing; a third would mean that a body had been run as a request.
  EXPECT_EQ(echo->calls.load(), 2);
}

class NulInPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string const root = run.folder + "/root";
    ::mkdir(root.c_str(), 0755);
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before the server starts.
    std::ofstream(root + "/a.txt") << "the file";
    run.configuration.RootPath = root;
    run.Route(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(5));
    run.Start(false);
    ASSERT_FALSE(run.bindError) << run.bindError.message();
  }
  // The target goes into the request line unchanged, so "%00" reaches the server still encoded.
  // Each call uses its own connection, because a refusal ends the one it came on.
  std::string Fetch(std::string const& target) {
    Client client = Client::Tcp(run.Port());
    client.Send("GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n");
    return client.Response();
  }
  ServerRun run;
};

TEST_F(NulInPath, ADecodedNulIsRefusedAndNeverCutsThePath) {
  // The plain name must work first, or the refusals below could just mean that the file is not
  // there.
  EXPECT_EQ(StatusOf(Fetch("/a.txt")), "HTTP/1.1 200 OK");
  // Cut at the NUL, "/a.txt%00.html" would become "/a.txt" and serve the file. "%2500" decodes
  // once to the literal text "%00", and only a second decoding would make a NUL of it.
  for (char const* target : {"/a.txt%00.html", "/a.txt%00", "/%00/a.txt", "/a.txt%2500"}) {
    std::string const response = Fetch(target);
    EXPECT_EQ(response.find("the file"), std::string::npos) << target;
    EXPECT_NE(StatusOf(response), "HTTP/1.1 200 OK") << target;
  }
  EXPECT_EQ(StatusOf(Fetch("/a.txt%00.html")), "HTTP/1.1 400 Bad Request");
}

// A 400 that the file handler gives (not the head's reader) ends the connection as well.
TEST_F(NulInPath, AHandlersRefusalIsTheConnectionsLastAnswer) {
  Client client = Client::Tcp(run.Port());
  // The second request names a file that exists, so it would earn a 200 if the connection carried
  // on.
  ASSERT_TRUE(client.Send("GET /a.txt%00.html HTTP/1.1\r\nHost: h\r\n\r\nGET /a.txt HTTP/1.1\r\nHost: h\r\n\r\n"));
  std::string const response = client.Response();
  EXPECT_EQ(StatusOf(response), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(HeadOfResponse(response).find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(client.ClosedWithin(5000));
}

}  // namespace request_boundaries_test
