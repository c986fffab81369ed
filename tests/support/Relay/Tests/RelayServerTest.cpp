// The relay's answers on loopback: directories at the gather path and through the gather
// program, files and archives at their URLs, keep-alive on HTTP/1.0, HTTPS accepted by the openssl
// tool and by the agent's request engine with relay authentication, and the faults per path.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Core/Parsing/TimeText.h"
#include "tests/support/Relay/RelayNotify.h"
#include "tests/support/Relay/Tests/RelayTestSupport.h"

namespace relay_server_test {

using relay_test::RelaySuite;

// Each header passed in must end with its own CR LF, since only the empty line that closes the
// head is added. Get("/a") gives "GET /a HTTP/1.0", the Host line and that empty line.
std::string Get(std::string const& target, std::string const& headers = "",
                std::string const& version = "1.0") {
  return "GET " + target + " HTTP/" + version + "\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

// A reply without a line end comes back whole, and an empty reply stays empty, so a failed
// comparison shows what arrived.
std::string StatusLine(std::string const& reply) { return reply.substr(0, reply.find("\r\n")); }

// These tests share one relay. Tests that stop it, update a site or change its TLS answers make a
// relay of their own further down.
class RelayServer : public RelaySuite {
 protected:
  static std::uint16_t Port() { return s_relay->Address().httpPort; }
};

TEST_F(RelayServer, DirectoriesAnswerAtTheGatherPathAndThroughTheGatherProgram) {
  std::string const query =
      "Time=15Dec07:01:02&rand=0a1b2c3d&ManyVersionSha1=da39a3ee5e6b4b0d3255bfef95601890afd80709";
  // The older form separates the fields with question marks in place of ampersands and brings its
  // own leading one, so it is appended directly to the path.
  std::string const oldQuery =
      "?Time=15Dec07:01:02?rand=0a1b2c3d?ManyVersionSha1=da39a3ee5e6b4b0d3255bfef95601890afd80709";
  std::string const mirror = "/cgi-bin/znenterprise/ZLNGatherMirror.exe?url=";
  // One directory is asked for in six ways: by its path with the new and the old query, through
  // the gather program with each of them, with the program's path in other letter case, and with
  // the site's URL percent-encoded. All must give the same reply.
  std::vector<std::string> const targets = {
      s_enterprise->gatherPath + "?" + query,
      s_enterprise->gatherPath + oldQuery,
      mirror + s_enterprise->gatherURL + "&" + query,
      mirror + s_enterprise->gatherURL + oldQuery,
      "/CGI-BIN/znenterprise/zlngathermirror.exe?url=" + s_enterprise->gatherURL + "&" + query,
      mirror + "http%3A%2F%2F127.0.0.1%3A" + std::to_string(Port()) + "%2Fsites%2Ftest_content&" + query,
  };
  for (std::string const& target : targets) {
    std::string const reply = relay_test::Exchange(Port(), Get(target, "x_zelnor_directory: signed\r\n"));
    EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK") << target;
    // The body must be the published list byte for byte, whichever way the request came.
    EXPECT_EQ(relay_test::ReplyBody(reply), s_enterprise->list) << target;
    EXPECT_EQ(relay_test::ReplyHeader(reply, "Content-Length"), std::to_string(s_enterprise->list.size()));
    EXPECT_EQ(relay_test::ReplyHeader(reply, "x-zln-http-local-addr"), "/files/test_content/");
    EXPECT_EQ(relay_test::ReplyHeader(reply, "x-zlngather-fullsite-url"),
              "/archives/test_content/__fullsite3");
    EXPECT_EQ(relay_test::ReplyHeader(reply, "x-zlngather-fullsite-size"),
              std::to_string(s_enterprise->fullSite.size()));
    // The date is one the agent's time reader takes.
    std::string const date = relay_test::ReplyHeader(reply, "x-zelnor-directory-server-date");
    EXPECT_NO_THROW(TextToTime(UTF8Ref(date))) << date;
    // The request names no client version, so there is nothing to offer a difference from.
    EXPECT_EQ(relay_test::ReplyHeader(reply, "x-zlngather-diffsite-url"), "");
  }
  // Every request was kept with its headers.
  std::vector<test_relay::RecordedRequest> const requests = s_relay->Requests();
  // Stops before the indexing below if the numbers differ. It also needs a log that holds nothing
  // from earlier tests.
  ASSERT_EQ(requests.size(), targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    EXPECT_EQ(requests[i].target, targets[i]);
    EXPECT_EQ(requests[i].Header("x_zelnor_directory"), "signed");
    EXPECT_TRUE(requests[i].HasHeader("x_zelnor_directory"));
    // Header gives empty text for a header that wasn't sent, so only HasHeader can tell a missing
    // header from an empty one.
    EXPECT_FALSE(requests[i].HasHeader("x_zelnor_client_valid"));
    EXPECT_EQ(requests[i].Header("x_zelnor_client_valid"), "");
    // The version is kept as one number, 10 for HTTP/1.0.
    EXPECT_EQ(requests[i].version, 10u);
  }

  // An unknown site, by either way, is not found.
  EXPECT_EQ(StatusLine(relay_test::Exchange(Port(), Get("/sites/elsewhere?" + query))),
            "HTTP/1.0 404 Not Found");
  EXPECT_EQ(StatusLine(relay_test::Exchange(Port(),
                                            Get(mirror + s_relay->HttpBase() + "/sites/elsewhere&" + query))),
            "HTTP/1.0 404 Not Found");
  // Cutting the five characters of "?url=" leaves the gather program's path without any query,
  // which must be answered as not found.
  EXPECT_EQ(StatusLine(relay_test::Exchange(Port(), Get(mirror.substr(0, mirror.size() - 5)))),
            "HTTP/1.0 404 Not Found");
}

TEST_F(RelayServer, ACurrentClientGetsAnEmptyAnswerAndAnOlderOneItsDifference) {
  struct Case {
    char const* what;
    std::string headers;
    // True where the list is left out and the length is 0.
    bool empty;
    // The expected path of the difference, or empty where the reply must not offer one.
    std::string difference;
  };
  // The site stands at version 3. An empty answer needs the valid header and a matching version,
  // and where both version headers are sent, a differing many-version is enough to get the full
  // list. A difference goes to clients at 1 or 2 whether or not they say they are valid; version 0
  // has nothing to build on and gets none.
  std::vector<Case> const cases = {
      {"current and valid", "x_zelnor_client_site_version: 3\r\nx_zelnor_client_valid: true\r\n", true, ""},
      {"current many-version and valid",
       "x_zelnor_client_site_many_version: 3\r\nx_zelnor_client_valid: true\r\n", true, ""},
      {"current but not valid", "x_zelnor_client_site_version: 3\r\n", false, ""},
      {"valid without versions", "x_zelnor_client_valid: true\r\n", false, ""},
      {"valid, other many-version",
       "x_zelnor_client_site_version: 3\r\nx_zelnor_client_site_many_version: 2\r\nx_zelnor_client_valid: "
       "true\r\n",
       false, ""},
      {"older and valid", "x_zelnor_client_site_version: 2\r\nx_zelnor_client_valid: true\r\n", false,
       "/archives/test_content/__diffsite2"},
      {"oldest", "x_zelnor_client_site_version: 1\r\n", false, "/archives/test_content/__diffsite1"},
      {"never gathered", "x_zelnor_client_site_version: 0\r\n", false, ""},
  };
  for (Case const& c : cases) {
    std::string const reply = relay_test::Exchange(Port(), Get(s_enterprise->gatherPath, c.headers));
    EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK") << c.what;
    // An empty answer is still a 200 with a length of 0, not another status.
    EXPECT_EQ(relay_test::ReplyHeader(reply, "Content-Length"),
              c.empty ? "0" : std::to_string(s_enterprise->list.size()))
        << c.what;
    EXPECT_EQ(relay_test::ReplyHeader(reply, "x-zlngather-diffsite-url"), c.difference) << c.what;
    // The file base is sent even when the list is left out.
    EXPECT_NE(relay_test::ReplyHeader(reply, "x-zln-http-local-addr"), "") << c.what;
  }
}

TEST_F(RelayServer, FilesAndArchivesAnswerAtEveryURLTheAgentBuilds) {
  for (test_relay::PublishedEntry const& entry : s_enterprise->entries) {
    std::string const lastComponent = entry.url.substr(entry.url.rfind('/') + 1);
    // Each entry must be reachable by its haurlName and by its last component under the site's
    // file base, and at its own full URL.
    for (std::string const& url : {s_relay->HttpBase() + s_enterprise->fileBase + entry.haurlName,
                                   s_relay->HttpBase() + s_enterprise->fileBase + lastComponent, entry.url}) {
      relay_test::Fetched const fetched = relay_test::Fetch(url);
      // The result tells how the exchange went and the status what the server said. The missing
      // file below shows the difference, with result 0 and status 404.
      EXPECT_EQ(fetched.result, 0) << url;
      EXPECT_EQ(fetched.status, 200) << url;
      EXPECT_EQ(fetched.body, entry.bytes) << url;
    }
  }
  relay_test::Fetched const full = relay_test::Fetch(s_relay->HttpBase() + s_enterprise->fullSitePath);
  EXPECT_EQ(full.body, s_enterprise->fullSite);
  // Both maps are keyed by the version the client comes from. A path without a matching difference
  // would make at throw.
  for (auto const& [from, path] : s_enterprise->differencePaths) {
    EXPECT_EQ(relay_test::Fetch(s_relay->HttpBase() + path).body, s_enterprise->differences.at(from)) << from;
  }
  relay_test::Fetched const missing =
      relay_test::Fetch(s_relay->HttpBase() + s_enterprise->fileBase + "nothing");
  EXPECT_EQ(missing.result, 0);
  EXPECT_EQ(missing.status, 404);
}

TEST_F(RelayServer, KeepAliveRequestsAreAnsweredOnOneConnectionAndNoReplyIsChunked) {
  std::string const file = s_enterprise->fileBase + s_enterprise->entries[0].haurlName;
  std::string const keepAlive = Get(file, "Connection: keep-alive\r\n");
  // All three requests are sent at once on one connection, and only the last lacks the keep-alive
  // header.
  std::string const reply =
      relay_test::Exchange(Port(), keepAlive + keepAlive + Get(file), std::chrono::milliseconds(2000));
  // The start of a reply up to the length line, with the exact order of the headers. Counting it
  // counts complete heads, whatever the file contents are.
  std::string const one = "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                          std::to_string(s_enterprise->entries[0].bytes.size()) + "\r\n";
  std::size_t count = 0;
  // Each search starts one past the last match, so no reply is counted twice.
  for (std::size_t at = reply.find(one); at != std::string::npos; at = reply.find(one, at + 1)) ++count;
  EXPECT_EQ(count, 3u) << reply;
  EXPECT_EQ(reply.find("Transfer-Encoding"), std::string::npos);
  EXPECT_NE(reply.find("Connection: keep-alive"), std::string::npos);
  // The last request did not ask to keep the connection: the relay closed it after answering.
  EXPECT_EQ(reply.substr(reply.rfind("Connection: ")).substr(0, 17), "Connection: close");
  std::vector<test_relay::RecordedRequest> const requests = s_relay->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The relay numbers its connections, and the first and last request must bear the same number.
  EXPECT_EQ(requests[0].connection, requests[2].connection);

  // HTTP/1.1 keeps the connection unless asked to close; a reply for each, with its length.
  std::string const eleven =
      relay_test::Exchange(Port(), Get(file, "", "1.1") + Get(file, "Connection: close\r\n", "1.1"));
  EXPECT_EQ(eleven.rfind("HTTP/1.1 200 OK", 0), 0u);
  // The first reply begins at 0, so a search from 1 can only find the second one.
  EXPECT_NE(eleven.find("HTTP/1.1 200 OK", 1), std::string::npos);

  // Whatever the answer, it has a length and no chunks.
  for (std::string const& target :
       {std::string("/nowhere"), s_enterprise->gatherPath, s_enterprise->fullSitePath}) {
    std::string const answer = relay_test::Exchange(Port(), Get(target));
    EXPECT_NE(relay_test::ReplyHeader(answer, "Content-Length"), "") << target;
    EXPECT_EQ(answer.find("chunked"), std::string::npos) << target;
    // The length must match the bytes that arrive, for the 404 as well as for the list and the
    // archive.
    EXPECT_EQ(std::to_string(relay_test::ReplyBody(answer).size()),
              relay_test::ReplyHeader(answer, "Content-Length"));
  }
  // A request that is not HTTP is refused with a length too, and the connection ends.
  std::string const refused = relay_test::Exchange(Port(), "NOT HTTP AT ALL\r\n\r\n");
  EXPECT_EQ(StatusLine(refused), "HTTP/1.0 400 Bad Request");
  EXPECT_NE(relay_test::ReplyHeader(refused, "Content-Length"), "");
}

TEST_F(RelayServer, HttpsIsAcceptedByTheOpensslToolAndByTheEngineWithRelayAuthentication) {
  std::string const port = std::to_string(s_relay->Address().httpsPort);
  // By default s_client carries on after a failed verification; -verify_return_error makes it
  // fail, so the exit code means something. -verify_ip also ties the certificate to the address.
  relay_test::ToolResult const tool = relay_test::RunTool(
      {"openssl", "s_client", "-connect", "127.0.0.1:" + port, "-CAfile", s_relay->RootCertificateFile(),
       "-verify_return_error", "-verify_ip", "127.0.0.1", "-brief"},
      s_relay->Folder() + "/s_client-output");
  ASSERT_TRUE(tool.ran);
  EXPECT_EQ(tool.exitCode, 0) << tool.output;
  EXPECT_NE(tool.output.find("Verification: OK"), std::string::npos) << tool.output;

  std::string const url = s_relay->HttpsBase() + s_action->gatherPath;
  // The last argument is the root that the engine is to accept for this relay.
  relay_test::Fetched const trusted = relay_test::Fetch(url, "", s_relay->PKI().Root().certificate.Get());
  EXPECT_EQ(trusted.result, 0);
  EXPECT_EQ(trusted.status, 200);
  EXPECT_EQ(trusted.body, s_action->list);
  // The engine hands the reply headers over in lower case, as the agent reads them.
  EXPECT_NE(trusted.replyHeaders.find("x-zln-http-local-addr: /files/actionsite/"), std::string::npos)
      << trusted.replyHeaders;
  std::vector<test_relay::RecordedRequest> const requests = s_relay->Requests();
  // Calling back on an empty vector is undefined, so the log is checked first.
  ASSERT_FALSE(requests.empty());
  EXPECT_TRUE(requests.back().tls);

  // A relay whose chain reaches another root is refused in the handshake.
  relay_test::Fetched const foreign =
      relay_test::Fetch(url, "", s_relay->PKI().ForeignRoot().certificate.Get());
  // Either of the two codes counts as the refusal, so the test doesn't depend on which one the
  // engine reports.
  EXPECT_TRUE(foreign.result == -13 || foreign.result == -14) << foreign.result;
}

TEST_F(RelayServer, FaultsAreServedOnTheirPathAlone) {
  test_relay::PublishedEntry const& entry = s_enterprise->entries[0];
  std::string const file = s_enterprise->fileBase + entry.haurlName;
  std::string const other = s_enterprise->fileBase + s_enterprise->entries[1].haurlName;
  std::string const full = s_enterprise->fullSitePath;

  s_relay->SetFault(file, {test_relay::FaultKind::ChangedByte});
  std::string changed = relay_test::ReplyBody(relay_test::Exchange(Port(), Get(file)));
  // The loop below indexes both texts by the size of the first, so the sizes have to agree before
  // it runs.
  ASSERT_EQ(changed.size(), entry.bytes.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < changed.size(); ++i) differing += changed[i] != entry.bytes[i] ? 1 : 0;
  // Exactly one byte may differ. The length stays right, so a client can notice the change only
  // from the content.
  EXPECT_EQ(differing, 1u);
  EXPECT_EQ(relay_test::ReplyBody(relay_test::Exchange(Port(), Get(other))), s_enterprise->entries[1].bytes);

  s_relay->SetFault(full, {test_relay::FaultKind::ShortBody});
  std::string const shortReply = relay_test::Exchange(Port(), Get(full, "Connection: keep-alive\r\n"));
  // The head promises the whole archive while half of it follows: for 101 bytes the length says
  // 101 and the body has 50.
  EXPECT_EQ(relay_test::ReplyHeader(shortReply, "Content-Length"),
            std::to_string(s_enterprise->fullSite.size()));
  EXPECT_EQ(relay_test::ReplyBody(shortReply).size(), s_enterprise->fullSite.size() / 2);

  struct Case {
    test_relay::FaultKind kind;
    std::string status;
  };
  // A new fault on a path takes the place of the one before, so the changed byte set above no
  // longer shows. The fault on the gather path is checked through the gather program's URL, which
  // must give the same status.
  for (Case const& c : {Case{test_relay::FaultKind::NotFound, "HTTP/1.0 404 Not Found"},
                        Case{test_relay::FaultKind::Unavailable, "HTTP/1.0 503 Service Unavailable"}}) {
    s_relay->SetFault(file, {c.kind});
    EXPECT_EQ(StatusLine(relay_test::Exchange(Port(), Get(file))), c.status);
    s_relay->SetFault(s_enterprise->gatherPath, {c.kind});
    EXPECT_EQ(StatusLine(relay_test::Exchange(
                  Port(), Get(s_enterprise->mirrorURL.substr(s_relay->HttpBase().size())))),
              c.status);
  }
  // After clearing, the same file comes back whole, so the faults altered the replies and not the
  // published bytes.
  s_relay->ClearFaults();
  EXPECT_EQ(relay_test::ReplyBody(relay_test::Exchange(Port(), Get(file))), entry.bytes);

  // Directory faults lie on the gather path and reach the gather program's answer too.
  std::string const mirrorTarget = s_enterprise->mirrorURL.substr(s_relay->HttpBase().size()) + "&Time=x";
  s_relay->SetFault(s_enterprise->gatherPath, {test_relay::FaultKind::MalformedDate});
  std::string const undated = relay_test::Exchange(Port(), Get(mirrorTarget));
  // The counterpart of the date check on a normal reply: here the agent's reader has to throw,
  // while the list itself stays as published.
  EXPECT_ANY_THROW(TextToTime(UTF8Ref(relay_test::ReplyHeader(undated, "x-zelnor-directory-server-date"))));
  EXPECT_EQ(relay_test::ReplyBody(undated), s_enterprise->list);
  s_relay->SetFault(s_enterprise->gatherPath, {test_relay::FaultKind::ForeignSignature});
  EXPECT_EQ(relay_test::ReplyBody(relay_test::Exchange(Port(), Get(mirrorTarget))),
            s_enterprise->foreignList);
  // This time the gather path is asked directly, so the signature faults are seen by both ways.
  s_relay->SetFault(s_enterprise->gatherPath, {test_relay::FaultKind::RevokedSignature});
  EXPECT_EQ(relay_test::ReplyBody(relay_test::Exchange(Port(), Get(s_enterprise->gatherPath))),
            s_enterprise->revokedList);
  // The other site keeps its own list.
  EXPECT_EQ(relay_test::ReplyBody(relay_test::Exchange(Port(), Get(s_action->gatherPath))), s_action->list);
}

TEST_F(RelayServer, AStallHoldsTheAnswerAndTheEngineGivesUpOnIt) {
  std::string const file = s_enterprise->fileBase + s_enterprise->entries[0].haurlName;
  s_relay->SetFault(file, {test_relay::FaultKind::Stall, std::chrono::milliseconds(600)});
  // Nothing within 300 ms of silence, then the answer.
  EXPECT_EQ(relay_test::Exchange(Port(), Get(file), std::chrono::milliseconds(300)), "");
  auto const start = std::chrono::steady_clock::now();
  std::string const late = relay_test::Exchange(Port(), Get(file), std::chrono::milliseconds(3000));
  // The bound lies below the 600 ms stall to leave room for timing differences. It still can't be
  // met by an answer sent without a stall.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(relay_test::ReplyBody(late), s_enterprise->entries[0].bytes);

  // A long stall: the engine's watchdog ends the exchange when its idle grace runs out.
  s_relay->SetFault(file, {test_relay::FaultKind::Stall, std::chrono::milliseconds(20000)});
  // The grace is a setting outside this test, so it is saved here and put back right after the
  // request, before the check, to leave other tests with the usual value.
  HttpWatchdogGrace const saved = GetHttpWatchdogGrace();
  SetHttpWatchdogGrace({TimeInterval::FromMilliseconds(300), TimeInterval::FromSeconds(5)});
  AuthenticationHandler auth;
  relay_test::RecordingHeaderHandler handler("");
  GetStopAdapter stop;
  // The engine writes the body to a file, and this object provides the place for it.
  TemporaryFileLocation const destination;
  std::int32_t status = 0;
  HttpRequestResult const result = commonHttpRequestWithProgress(
      HttpMethodGET, URL(UTF8Ref(s_relay->HttpBase() + file)), auth, FileLocation(), destination.Location(),
      handler, &status, TimeInterval::FromMilliseconds(500), nullptr, stop);
  SetHttpWatchdogGrace(saved);
  // The request must fail with this code long before the 20-second stall would have let the answer
  // through.
  EXPECT_EQ(result, -28);
}

TEST(RelayStop, StoppingEndsStalledConnectionsAtOnce) {
  test_relay::TestRelay relay;
  test_relay::SiteSpec spec;
  spec.name = "Stalled";
  spec.versions = {{1, {{"a", "a"}}}};
  test_relay::PublishedSite const& site = relay.AddSite(spec);
  relay.SetFault(site.gatherPath, {test_relay::FaultKind::Stall, std::chrono::milliseconds(60000)});
  // The request blocks while the relay stalls, so it runs in a thread of its own and leaves this
  // one free to call Stop.
  std::thread client([&] {
    relay_test::Exchange(relay.Address().httpPort, Get(site.gatherPath), std::chrono::milliseconds(20000));
  });
  // Waits up to five seconds for the request to be logged. Stopping earlier could find no
  // connection to end, and the test would show nothing.
  for (int wait = 0; wait < 500 && relay.Requests().empty(); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto const start = std::chrono::steady_clock::now();
  relay.Stop();
  // Five seconds is far below both the client's 20 seconds and the 60-second stall, so neither of
  // them running out can explain a pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The thread uses relay and site by reference, so it must be joined before they go. The second
  // time check shows that the client was let go too, not just that Stop returned.
  client.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Here -1 means that no connection could be made, so the port is no longer listening.
  EXPECT_EQ(zln_test::ConnectToLoopback(relay.Address().httpPort), -1);
}

TEST(RelayStop, ARestartListensAgainOnTheSamePortsWithEverythingKept) {
  test_relay::TestRelay relay;
  test_relay::SiteSpec spec;
  spec.name = "Restarted";
  spec.versions = {{1, {{"a", "a"}}}};
  test_relay::PublishedSite const& site = relay.AddSite(spec);
  // Kept from before the stop, so that the check after the restart compares against the old number
  // and not against itself.
  std::uint16_t const port = relay.Address().httpPort;
  relay.Stop();
  EXPECT_EQ(zln_test::ConnectToLoopback(port), -1);
  relay.Restart();
  EXPECT_EQ(relay.Address().httpPort, port);
  std::string const reply = relay_test::Exchange(port, Get(site.gatherPath), std::chrono::milliseconds(5000));
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 200 OK");
  // The site was added before the stop and isn't added again, so its content and the reference to
  // it must outlive the restart.
  EXPECT_EQ(relay_test::ReplyBody(reply), site.list);
  // Verifying against the root shows that the HTTPS side came back with a certificate that still
  // chains to it.
  relay_test::Fetched const https =
      relay_test::Fetch(relay.HttpsBase() + site.gatherPath, "", relay.PKI().Root().certificate.Get());
  EXPECT_EQ(https.status, 200);
  // A second stop and the destructor's end it again.
  relay.Stop();
  EXPECT_EQ(zln_test::ConnectToLoopback(port), -1);
}

TEST(RelayUpdate, ANewVersionIsServedSignedByTheSameOwnerAndTheOldReferenceStays) {
  test_relay::TestRelay relay;
  test_relay::SiteSpec spec;
  spec.name = "Updated";
  spec.versions = {{1, {{"a", "first"}}}};
  // This reference is read again after the update, so UpdateSite must leave the old record in
  // place and untouched.
  test_relay::PublishedSite const& first = relay.AddSite(spec);
  // Version 2 changes one file and adds another. The earlier version stays in the list, which
  // gives the relay what it needs for the difference from 1.
  spec.versions.push_back({2, {{"a", "second"}, {"b", "new"}}});
  test_relay::PublishedSite const& second = relay.UpdateSite(spec);
  EXPECT_EQ(first.version, 1u);
  EXPECT_EQ(second.version, 2u);
  // X509_cmp gives 0 for equal certificates, while EVP_PKEY_eq gives 1 for equal keys and 0 or
  // less otherwise.
  EXPECT_EQ(X509_cmp(first.owner.certificate.Get(), second.owner.certificate.Get()), 0);
  EXPECT_EQ(EVP_PKEY_eq(first.owner.key.Get(), second.owner.key.Get()), 1);
  // A client that holds the first masthead must be able to go on with it after the update.
  EXPECT_EQ(second.masthead, first.masthead);
  std::uint16_t const port = relay.Address().httpPort;
  EXPECT_EQ(relay_test::ReplyBody(relay_test::Exchange(port, Get(second.gatherPath), std::chrono::milliseconds(5000))),
            second.list);
  EXPECT_EQ(relay_test::ReplyBody(relay_test::Exchange(port, Get(second.fullSitePath), std::chrono::milliseconds(5000))),
            second.fullSite);
  // at(1) below would throw if the difference from version 1 were missing.
  ASSERT_EQ(second.differencePaths.count(1), 1u);
  EXPECT_EQ(relay_test::ReplyBody(
                relay_test::Exchange(port, Get(second.differencePaths.at(1)), std::chrono::milliseconds(5000))),
            second.differences.at(1));
  spec.name = "Never published";
  // A site is found by its name, so an update under an unknown name is refused with an exception
  // and doesn't add a site.
  EXPECT_THROW(relay.UpdateSite(spec), std::runtime_error);
}

TEST(RelayTls, TheHttpPortAnswersTlsWhenAskedAndTheForeignCertificateIsRefused) {
  test_relay::TestRelay relay;
  test_relay::SiteSpec spec;
  spec.name = "Both";
  spec.versions = {{1, {{"a", "a"}}}};
  test_relay::PublishedSite const& site = relay.AddSite(spec);
  // An https URL with the port of the plain listener, which answers TLS only after it is told to.
  std::string const url = "https://127.0.0.1:" + std::to_string(relay.Address().httpPort) + site.gatherPath;
  x509_st* const root = relay.PKI().Root().certificate.Get();
  // Only the status is checked, because the way in which a plain listener fails a TLS client
  // doesn't matter here.
  EXPECT_NE(relay_test::Fetch(url, "", root).status, 200) << "TLS on the HTTP port before it is asked for";
  relay.AnswerTLSOnHttpPort();
  relay_test::Fetched const secure = relay_test::Fetch(url, "", root);
  EXPECT_EQ(secure.status, 200);
  EXPECT_EQ(secure.body, site.list);
  // Plain requests on the same port are still answered.
  EXPECT_EQ(relay_test::ReplyBody(
                relay_test::Exchange(relay.Address().httpPort, Get(site.gatherPath), std::chrono::milliseconds(5000))),
            site.list);
  relay.PresentForeignCertificate();
  // The relay now shows a certificate from the other root. The same URL fails under the usual root
  // and works under the foreign one, so the refusal comes from the certificate and not from a
  // listener that stopped answering.
  relay_test::Fetched const refused = relay_test::Fetch(url, "", root);
  EXPECT_TRUE(refused.result == -13 || refused.result == -14) << refused.result;
  relay_test::Fetched const foreign = relay_test::Fetch(url, "", relay.PKI().ForeignRoot().certificate.Get());
  EXPECT_EQ(foreign.status, 200);
}

TEST(RelayNotify, TheDatagramIsTheAgentsTwentyOneByteFormAndReachesTheListenPort) {
  std::string const datagram = test_relay::NotificationDatagram(0x01020304, test_relay::kGatherActionCommand, 0xA0B0C0D0);
  // Five bytes of text, three big-endian numbers of four bytes and "DONE" make 21. The length is
  // given because the zero bytes would otherwise end the text early. The literal is split before
  // "DONE" because its D is a hex digit and would be read as part of the escape \xD0.
  EXPECT_EQ(datagram, std::string("ZLN10\x01\x02\x03\x04\x00\x00\x00\x02\xA0\xB0\xC0\xD0" "DONE", 21));
  std::uint16_t const port = test_relay::FreeUdpPort();
  // Port 0 would let bind choose any port, and the notification would then be sent elsewhere.
  ASSERT_NE(port, 0);
  int const listener = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in const address = test_relay::LoopbackAddress(port);
  // The socket is bound before anything is sent, since a datagram to a port without a listener is
  // lost.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
  EXPECT_TRUE(test_relay::SendNotification(port, 7, 13, 9));
  char buffer[64];
  // MSG_DONTWAIT keeps a missing datagram from blocking the test for good; recv then returns -1.
  ssize_t const received = ::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
  ::close(listener);
  // The -1 of a failed recv is raised to 0, which gives an empty text and a plain mismatch. Turned
  // into a size directly, it would be a huge length.
  EXPECT_EQ(std::string(buffer, std::size_t(std::max<ssize_t>(received, 0))), test_relay::NotificationDatagram(7, 13, 9));
}

}  // namespace relay_server_test
