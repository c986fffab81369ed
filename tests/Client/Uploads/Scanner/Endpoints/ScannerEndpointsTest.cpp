/*
 * Runs the scanner's upload, delete, status and notification handlers behind a real server and
 * checks what clients get back. The fixture configures the manager, Start registers the routes and
 * opens the server, and the tests then send raw HTTP text, mostly over the local socket, because
 * TCP and TLS connections are answered with 403. Results are checked in the response and on disk,
 * where ordinary archives lie in one folder and transient ones in another below it. Notification
 * tests keep streams open while the manager forwards texts to them. The parsing helpers and the
 * event channel are also tested directly, without a server.
 */
#include "Client/Uploads/Scanner/Endpoints/ScannerEndpoints.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerNotifications.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerRequests.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "tests/Client/Reports/Archives/ArchiveTestFixture.h"
#include "tests/Client/Uploads/Scanner/ScannerTestFixture.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace scanner_endpoints_test {

namespace fs = std::filesystem;
using archive_manager_test::Names;
using archive_manager_test::ReadAll;
using archive_manager_test::Sha256Hex;
using archive_manager_test::WriteAll;
using server_test::Client;

// The length is counted from the body, so "[]" is sent with Content-Length: 2. A test that needs a
// wrong or absent length has to build its head from kUpload instead.
std::string Post(std::string const& target, std::string const& body, char const* method = "POST") {
  return std::string(method) + " " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}
// Everything after the first blank line is the body; a response whose head never ended gives an
// empty string.
std::string Body(std::string const& response) {
  std::size_t const head = response.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : response.substr(head + 4);
}
// Without a line end the whole text is returned. Callers compare the first 12 characters, as in
// "HTTP/1.1 200", and so leave the reason phrase out.
std::string Status(std::string const& response) { return response.substr(0, response.find("\r\n")); }
// Matches a whole header line, with exact case and spacing. The cut at the blank line takes away
// the last field's line end, so one is added again; the line ends on both sides of the searched
// text keep "Result: 1" from matching "Result: 12".
bool HasField(std::string const& response, std::string const& field) {
  return (response.substr(0, response.find("\r\n\r\n")) + "\r\n").find("\r\n" + field + "\r\n") != std::string::npos;
}

class ScannerEndpoints : public zln_test::ScannerFixture {
 protected:
  // The base fixture must come first because the manager is used right after it. The local socket
  // is switched on here, before Start opens the server.
  void SetUp() override {
    ScannerFixture::SetUp();
    manager->Configure(ScannerConfiguration{}, ClientAuthenticationCredentials{});
    run = std::make_unique<server_test::ServerRun>(2);
    run->configuration.ListenOnLocalSocket = true;
  }
  // The server is dropped before the base fixture is torn down, because its handlers were built on
  // the manager.
  void TearDown() override {
    run.reset();
    ScannerFixture::TearDown();
  }
  // Kept apart from SetUp so that a test can choose TLS or change settings before the server
  // opens. The routes are registered before the server starts. A bind error fails the assertion,
  // which returns from this helper only.
  void Start(bool tls = false) {
    run->Route(HTTPMethod::POST, "/scanner/upload", std::make_unique<zn::ScannerUploadHandler>(*manager));
    run->Route(HTTPMethod::DELETE, "/scanner/delete", std::make_unique<zn::ScannerDeleteHandler>());
    run->Route(HTTPMethod::GET, "/scanner/status", std::make_unique<zn::ScannerStatusHandler>());
    run->Route(HTTPMethod::GET, "/scanner/notifications", std::make_unique<zn::ScannerNotificationsHandler>(*manager));
    run->Start(tls);
    ASSERT_FALSE(run->bindError) << run->bindError.message();
  }
  // Opens a new connection for each request, so no test depends on the state an earlier request
  // left behind. EXPECT is used because the ASSERT macros cannot stand in a function that returns
  // a value.
  std::string Local(std::string const& request) {
    Client client = Client::Local(run->SocketPath());
    EXPECT_TRUE(client.Send(request));
    return client.Response();
  }
  // The transient value goes in without quotes, so it must be a JSON literal such as true or
  // false. The path is not escaped and must hold no quotes or backslashes.
  std::string UploadBody(fs::path const& path, char const* transient = "false") {
    return "{\"path\":\"" + path.string() + "\",\"fileset\":\"fs\",\"transient\":" + transient + ",\"app\":\"/opt/a\"}";
  }
  // The hash is pasted into the JSON as it is, which suits the plain names, dots and slashes used
  // by the callers. Names that need escapes are tested as finished JSON in the body cases.
  std::string Delete(std::string const& hash) {
    return Local(Post("/scanner/delete", "{\"hash\":\"" + hash + "\"}", "DELETE"));
  }
  std::string StatusBody() { return Body(Local("GET /scanner/status HTTP/1.1\r\nHost: x\r\n\r\n")); }

  std::unique_ptr<server_test::ServerRun> run;
};

// Uses curl as a client that shares no code with the server. The 64 characters of the answer serve
// as the file's name and as its expected digest, so the test ties together the reply, the place on
// disk and the stored bytes.
TEST_F(ScannerEndpoints, UploadOnTheLocalSocketAnswersTheDigestOfThePlacedArchive) {
  Start();
  WriteAll(tree / "set/a", "alpha");
  std::string output;
  server_test::RunTool("curl -sS -i --max-time 10 --unix-socket " + run->SocketPath() +
                           " -X POST --data-binary '" + UploadBody(tree / "set") + "' http://x/scanner/upload",
                       output);
  // A search backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  ASSERT_EQ(output.rfind("HTTP/1.1 200 ", 0), 0u) << output;
  EXPECT_TRUE(HasField(output, "Result: 0")) << output;
  std::string const hex = Body(output);
  ASSERT_EQ(hex.size(), 64u) << output;
  EXPECT_EQ(Sha256Hex(ReadAll(upload / "sha256" / hex)), hex);
}

// The request may hold the mark {T} where the path of the test's tree belongs, since the cases are
// made before a fixture exists. The status is the three-digit code as text.
struct BodyCase {
  char const* name;
  std::string request;
  char const* status;
};
void PrintTo(BodyCase const& c, std::ostream* out) { *out << c.name; }

// The parameter comes in through WithParamInterface because the fixture already brings the
// GoogleTest base class; TestWithParam would add a second one.
class ScannerEndpointBodies : public ScannerEndpoints, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(ScannerEndpointBodies, AnswerByTheirShape) {
  Start();
  WriteAll(tree / "set/a", "alpha");
  std::string request = GetParam().request;
  // Requests without the mark are sent unchanged, which keeps the deliberately odd lengths of the
  // cases built on kUpload.
  std::size_t const at = request.find("{T}");
  if (at != std::string::npos) {
    // The body names the test's tree: the request is made again with its length.
    request.replace(at, 3, tree.string());
    // The request line is split at its first two spaces: "POST /scanner/upload HTTP/1.1" gives
    // "POST" and the 15 characters "/scanner/upload". Post then counts the body anew, because the
    // old length was taken while {T} still stood for the path.
    std::string const method = request.substr(0, request.find(' '));
    std::string const target = request.substr(method.size() + 1, request.find(' ', method.size() + 1) - method.size() - 1);
    request = Post(target, Body(request), method.c_str());
  }
  std::string const response = Local(request);
  EXPECT_EQ(Status(response).substr(0, 12), std::string("HTTP/1.1 ") + GetParam().status) << response;
}

// Ends after the Host line, without the blank line that closes a head, so that each user can add
// its own length field or none.
std::string const kUpload = "POST /scanner/upload HTTP/1.1\r\nHost: x\r\n";
INSTANTIATE_TEST_SUITE_P(
    Cases, ScannerEndpointBodies,
    ::testing::Values(
        BodyCase{"extra_members", Post("/scanner/upload", R"({"path":"{T}/set","fileset":"fs","transient":false,"app":"/opt/a","more":[1,{}]})"), "200"},
        BodyCase{"no_transient", Post("/scanner/upload", R"({"path":"{T}/set","fileset":"fs","app":"/opt/a"})"), "400"},
        BodyCase{"transient_text", Post("/scanner/upload", R"({"path":"{T}/set","fileset":"fs","transient":"false","app":"/opt/a"})"), "400"},
        BodyCase{"fileset_line_break", Post("/scanner/upload", R"({"path":"{T}/set","fileset":"fs\r\nKeepFileSet-x","transient":false,"app":"/opt/a"})"), "400"},
        BodyCase{"app_line_feed", Post("/scanner/upload", R"({"path":"{T}/set","fileset":"fs","transient":false,"app":"/opt\na"})"), "400"},
        BodyCase{"path_nul", Post("/scanner/upload", R"({"path":"{T}/set\u0000/a","fileset":"fs","transient":false,"app":"/opt/a"})"), "400"},
        BodyCase{"no_path", Post("/scanner/upload", R"({"fileset":"fs","transient":false,"app":"/opt/a"})"), "400"},
        BodyCase{"no_fileset", Post("/scanner/upload", R"({"path":"{T}/set","transient":false,"app":"/opt/a"})"), "400"},
        BodyCase{"no_app", Post("/scanner/upload", R"({"path":"{T}/set","fileset":"fs","transient":false})"), "400"},
        BodyCase{"path_number", Post("/scanner/upload", R"({"path":7,"fileset":"fs","transient":false,"app":"/opt/a"})"), "400"},
        BodyCase{"not_json", Post("/scanner/upload", "path=/x"), "400"},
        BodyCase{"array", Post("/scanner/upload", "[]"), "400"},
        BodyCase{"empty", kUpload + "Content-Length: 0\r\n\r\n", "400"},
        BodyCase{"too_large", kUpload + "Content-Length: 65537\r\n\r\n", "413"},
        BodyCase{"huge_length", kUpload + "Content-Length: 99999999999999999999999\r\n\r\n", "413"},
        BodyCase{"delete_no_hash", Post("/scanner/delete", R"({"name":"x"})", "DELETE"), "400"},
        BodyCase{"delete_hash_number", Post("/scanner/delete", R"({"hash":1})", "DELETE"), "400"},
        BodyCase{"delete_parent", Post("/scanner/delete", R"({"hash":".."})", "DELETE"), "400"},
        BodyCase{"delete_dot", Post("/scanner/delete", R"({"hash":"."})", "DELETE"), "400"},
        BodyCase{"delete_backslash", Post("/scanner/delete", R"({"hash":"a\\b"})", "DELETE"), "400"},
        BodyCase{"delete_nul", Post("/scanner/delete", R"({"hash":"a\u0000b"})", "DELETE"), "400"},
        BodyCase{"delete_empty", Post("/scanner/delete", R"({"hash":""})", "DELETE"), "400"}),
    [](auto const& info) { return std::string(info.param.name); });

// Without a usable length the server cannot tell where the body ends, so it closes the connection.
// An absent length and "12x" are treated alike: the leading 12 is not taken as a number. The
// second try needs its own client because the first connection is gone.
TEST_F(ScannerEndpoints, ARequestWithoutLengthGetsNoAnswer) {
  Start();
  Client client = Client::Local(run->SocketPath());
  ASSERT_TRUE(client.Send(kUpload + "\r\n"));
  EXPECT_TRUE(client.ClosedWithin(5000));
  Client other = Client::Local(run->SocketPath());
  ASSERT_TRUE(other.Send(kUpload + "Content-Length: 12x\r\n\r\n"));
  EXPECT_TRUE(other.ClosedWithin(5000));
}

// The upload and delete heads announce 100 bytes that are never sent. An answer within five
// seconds therefore shows that the refusal does not wait for the body. The two GET routes are
// refused in the same way.
TEST_F(ScannerEndpoints, TcpIsRefusedWithoutReadingTheBody) {
  Start();
  for (std::string const& head :
       {kUpload + "Content-Length: 100\r\n\r\n", std::string("DELETE /scanner/delete HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"),
        std::string("GET /scanner/status HTTP/1.1\r\nHost: x\r\n\r\n"),
        std::string("GET /scanner/notifications HTTP/1.1\r\nHost: x\r\n\r\n")}) {
    Client client = Client::Tcp(run->Port());
    ASSERT_TRUE(client.Send(head));
    EXPECT_EQ(Status(client.Response(5000)).substr(0, 12), "HTTP/1.1 403") << head;
  }
  // The folder for archives does not exist either, so no refused request placed anything.
  EXPECT_FALSE(fs::exists(upload / "sha256"));
}

// The request would be a valid upload on the local socket, so only the kind of connection can
// cause the 403. The -k option makes curl accept the test certificate, and --http1.1 keeps the
// status line in the form that is searched for.
TEST_F(ScannerEndpoints, TlsIsRefused) {
  Start(true);
  WriteAll(tree / "set/a", "alpha");
  std::string output;
  server_test::RunTool("curl -sS -k -i --http1.1 --max-time 10 -X POST --data-binary '" + UploadBody(tree / "set") +
                           "' https://127.0.0.1:" + std::to_string(run->Port()) + "/scanner/upload",
                       output);
  EXPECT_NE(output.find("HTTP/1.1 403 "), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(upload / "sha256"));
}

// Each refusal has its own Result code and text, while the busy case also checks the status 500.
// The order matters: the busy flag has to be cleared before the next request, and the
// configuration that blocks sending stays in force once it is set, so it comes last.
TEST_F(ScannerEndpoints, RefusedBuildsAnswerTheirCodeAndText) {
  Start();
  WriteAll(tree / "set/a", "alpha");
  // Setting the flag by hand stands for a build in progress, without the timing of a second real
  // upload.
  manager->Busy().store(true);
  std::string const busy = Local(Post("/scanner/upload", UploadBody(tree / "set")));
  EXPECT_EQ(Status(busy).substr(0, 12), "HTTP/1.1 500");
  EXPECT_TRUE(HasField(busy, "Result: 2"));
  EXPECT_EQ(Body(busy), "ScannerManager is currently processing another archive request. Please try again later.");
  manager->Busy().store(false);
  std::string const missing = Local(Post("/scanner/upload", UploadBody(tree / "none")));
  EXPECT_TRUE(HasField(missing, "Result: 1"));
  EXPECT_EQ(Body(missing), "sourceLocation " + (tree / "none").string() + " does not exist.");
  ScannerConfiguration configuration;
  configuration.reportEncryption = 0;
  manager->Configure(configuration, ClientAuthenticationCredentials{});
  std::string const sealed = Local(Post("/scanner/upload", UploadBody(tree / "set")));
  EXPECT_TRUE(HasField(sealed, "Result: 3"));
  EXPECT_EQ(Body(sealed), "Not sending archive; encryption required and server is not compatible.");
}

// The same name is placed in both folders, so each delete shows which one is searched first. The
// first call removes the ordinary file and leaves the transient one, the second removes that, and
// the third finds nothing and answers 500 with Result 1. The success text is the same for both
// kinds.
TEST_F(ScannerEndpoints, DeleteRemovesTheOrdinaryArchiveFirstThenTheTransientThenNothing) {
  Start();
  std::string const hex(64, 'c');
  WriteAll(upload / "sha256" / hex, "ordinary");
  WriteAll(upload / "sha256/Scanner/sha256" / hex, "transient");
  std::string first = Delete(hex);
  EXPECT_EQ(Status(first).substr(0, 12), "HTTP/1.1 200");
  EXPECT_TRUE(HasField(first, "Result: 0"));
  EXPECT_EQ(Body(first), "The archive file named " + hex + " has been deleted");
  EXPECT_FALSE(fs::exists(upload / "sha256" / hex));
  EXPECT_TRUE(fs::exists(upload / "sha256/Scanner/sha256" / hex));
  EXPECT_EQ(Body(Delete(hex)), "The archive file named " + hex + " has been deleted");
  EXPECT_FALSE(fs::exists(upload / "sha256/Scanner/sha256" / hex));
  std::string const gone = Delete(hex);
  EXPECT_EQ(Status(gone).substr(0, 12), "HTTP/1.1 500");
  EXPECT_TRUE(HasField(gone, "Result: 1"));
  EXPECT_EQ(Body(gone), "The archive file named " + hex + " does not exist");
}

// The canary file lies outside the archive folders, and the link inside them points to it. If a
// delete followed the link or climbed out by its name, the canary would be gone.
TEST_F(ScannerEndpoints, DeleteNeverLeavesTheBufferNorTakesFoldersOrLinks) {
  Start();
  WriteAll(fs::path(m_root) / "canary", "alive");
  WriteAll(upload / "sha256/Scanner/sha256/keep", "transient");
  fs::create_directories(upload / "sha256");
  fs::create_symlink(fs::path(m_root) / "canary", upload / "sha256" / "link");
  // The plain slashes make this more than one name component, so it is refused with 400. The next
  // name passes that check because %2F is not decoded; it is then just a file name that does not
  // exist, hence 500.
  EXPECT_EQ(Status(Delete("../../canary")).substr(0, 12), "HTTP/1.1 400");
  EXPECT_EQ(Status(Delete("..%2F..%2Fcanary")).substr(0, 12), "HTTP/1.1 500");
  // Scanner is a real folder and link a real entry, yet both are answered with Result 1, the same
  // code as for a missing file.
  EXPECT_TRUE(HasField(Delete("Scanner"), "Result: 1"));
  EXPECT_TRUE(HasField(Delete("link"), "Result: 1"));
  EXPECT_EQ(ReadAll(fs::path(m_root) / "canary"), "alive");
  EXPECT_TRUE(fs::exists(upload / "sha256/Scanner/sha256/keep"));
  EXPECT_TRUE(fs::is_symlink(upload / "sha256" / "link"));
}

// Files are created out of order to show the sorting within each group: "_aa" comes before "bb"
// because the underscore has the lower byte value. The groups are not merged, so "aa" and "bb" of
// the transient folder follow at the end, and a name found in both appears twice. Neither the
// Scanner folder nor the one named folder is listed.
TEST_F(ScannerEndpoints, StatusListsOrdinaryThenTransientArchivesAndNoFolders) {
  Start();
  EXPECT_EQ(StatusBody(), "[]");
  WriteAll(upload / "sha256/bb", "1");
  WriteAll(upload / "sha256/_aa", "2");
  WriteAll(upload / "sha256/Scanner/sha256/aa", "3");
  WriteAll(upload / "sha256/Scanner/sha256/bb", "4");
  fs::create_directories(upload / "sha256/Scanner/sha256/folder");
  std::string const response = Local("GET /scanner/status HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(HasField(response, "Result: 0"));
  EXPECT_EQ(Body(response), R"(["_aa","bb","aa","bb"])");
}

// The buffer setting points to a path the test does not create. A missing folder counts as an
// empty list, not as an error.
TEST_F(ScannerEndpoints, StatusWithoutABufferFolderIsEmpty) {
  ASSERT_TRUE(MacintoshPlatform::SetSettingValueFileLocation("_ZLNClient_UploadManager_BufferDirectory",
                                                             FileLocation(UTF8Ref((global / "nowhere").string()))));
  Start();
  EXPECT_EQ(StatusBody(), "[]");
}

struct JsonCase {
  char const* name;
  std::string names;
  std::string json;
};
void PrintTo(JsonCase const& c, std::ostream* out) { *out << c.name; }
// Checks the list writer without a server: its input is one text with a name on each line.
class ArchiveNamesJsonCases : public ::testing::TestWithParam<JsonCase> {};
TEST_P(ArchiveNamesJsonCases, EscapeAsJson) { EXPECT_EQ(zn::ArchiveNamesJson(GetParam().names), GetParam().json); }
INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveNamesJsonCases,
    ::testing::Values(JsonCase{"none", "", "[]"}, JsonCase{"empty_lines", "\n\n", "[]"},
                      JsonCase{"two", "a\nb\n", R"(["a","b"])"}, JsonCase{"no_final_feed", "a\nb", R"(["a","b"])"},
                      JsonCase{"quote_backslash", "q\"\\\n", R"(["q\"\\"])"},
                      JsonCase{"controls", std::string("\b\t\f\r\x01\x1f", 6), R"(["\b\t\f\r\u0001\u001f"])"},
                      JsonCase{"utf8_and_del", "\xc3\xa9\x7f", "[\"\xc3\xa9\x7f\"]"}),
    [](auto const& info) { return std::string(info.param.name); });

// For any kind other than Known, the expected length is the 12345 that the test put in beforehand.
struct LengthCase {
  char const* text;
  zn::BodyLength kind;
  std::size_t length;
};
// The quotes make an empty text and the trailing blank of "1 " visible in a failure message.
void PrintTo(LengthCase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }
class ContentLengths : public ::testing::TestWithParam<LengthCase> {};
TEST_P(ContentLengths, ReadAsDecimal) {
  // A start value that no case parses to shows whether the function wrote its output: it must do
  // so only for a Known length.
  std::size_t length = 12345;
  EXPECT_EQ(zn::ParseContentLength(GetParam().text, 65536, length), GetParam().kind);
  EXPECT_EQ(length, GetParam().length);
}
// The limit itself is allowed and one more is not. Leading zeros do not count against it, so
// "0065536" is still 65536. The longest text is ten times 2^64, which would wrap to exactly 0 in
// 64 bits; expecting TooLarge catches a reader that misses the overflow. Signs, blanks and letters
// make the length Unknown.
INSTANTIATE_TEST_SUITE_P(Cases, ContentLengths,
                         ::testing::Values(LengthCase{"", zn::BodyLength::Unknown, 12345},
                                           LengthCase{"0", zn::BodyLength::Known, 0},
                                           LengthCase{"65536", zn::BodyLength::Known, 65536},
                                           LengthCase{"65537", zn::BodyLength::TooLarge, 12345},
                                           LengthCase{"0065536", zn::BodyLength::Known, 65536},
                                           LengthCase{"184467440737095516160", zn::BodyLength::TooLarge, 12345},
                                           LengthCase{"-1", zn::BodyLength::Unknown, 12345},
                                           LengthCase{"1 ", zn::BodyLength::Unknown, 12345},
                                           LengthCase{"9x", zn::BodyLength::Unknown, 12345}));

// Asks the router directly, without a server or a connection, and tells the handlers apart by
// their dynamic type. A known path with the wrong method must lead to the router's own
// MethodNotAllowed object, which is compared by address.
TEST_F(ScannerEndpoints, TheRoutesLeadToTheirHandlers) {
  zn::HttpRequestRouter router;
  zn::AddScannerRoutes(router, *manager);
  auto handler = [&](HTTPMethod method, std::string const& path) {
    zn::HttpRequest request;
    request.method = method;
    // The target is passed as a begin and an end pointer into the path, which outlives the lookup
    // made in the same call.
    request.SetTarget(ConstData(reinterpret_cast<unsigned char const*>(path.data()),
                                reinterpret_cast<unsigned char const*>(path.data()) + path.size()));
    return router.Lookup(request);
  };
  EXPECT_NE(dynamic_cast<zn::ScannerUploadHandler*>(handler(HTTPMethod::POST, "/scanner/upload")), nullptr);
  EXPECT_NE(dynamic_cast<zn::ScannerDeleteHandler*>(handler(HTTPMethod::DELETE, "/scanner/delete")), nullptr);
  EXPECT_NE(dynamic_cast<zn::ScannerStatusHandler*>(handler(HTTPMethod::GET, "/scanner/status")), nullptr);
  EXPECT_NE(dynamic_cast<zn::ScannerNotificationsHandler*>(handler(HTTPMethod::GET, "/scanner/notifications")), nullptr);
  EXPECT_EQ(handler(HTTPMethod::GET, "/scanner/upload"), &router.MethodNotAllowed());
}

TEST(ScannerEndpointPieces, JsonErrorsAndNameComponents) {
  boost::system::error_code const ok = zn::JsonDeserializeError::ok;
  boost::system::error_code const bad = zn::JsonDeserializeError::parse_error;
  EXPECT_STREQ(bad.category().name(), "zn::JsonDeserialize");
  EXPECT_EQ(ok.message(), "ok");
  EXPECT_EQ(bad.message(), "JSON parsing error");
  EXPECT_EQ(zn::GetJsonDeserializeCategory().message(2), "Unknown JSON error");
  // Only exactly one or two dots are refused as names; "..." is an ordinary file name and passes.
  for (char const* good : {"abc", "_x", "a.b", "..."}) EXPECT_TRUE(zn::IsSingleNameComponent(good)) << good;
  // The name with the NUL needs its length of 3 given explicitly. Built from the literal alone it
  // would end after "a", which is a good name.
  for (std::string const& refused : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                     std::string("a\\b"), std::string("a\0b", 3)})
    EXPECT_FALSE(zn::IsSingleNameComponent(refused)) << refused;
  // The members stand in a different order than in the other upload bodies, since the reader must
  // go by name and not by position.
  zn::ScannerUploadRequest const upload = zn::JSONDeserializeUploadRequest(
      UTF8Ref(R"({"app":"A","transient":true,"fileset":"F","path":"/p"})"));
  EXPECT_EQ(upload.path, "/p");
  EXPECT_EQ(upload.fileset, "F");
  EXPECT_TRUE(upload.transient);
  EXPECT_EQ(upload.app, "A");
}

// The result leaves out the first "data: ", which the writer of the event has to supply. A line
// feed, a carriage return or the pair of both counts as one break, and a break at the end gives a
// last empty data line. Without the repeated prefix, the text "event: x" after a break would be
// read as a field of the stream.
TEST(ScannerEventData, EveryLineBecomesItsOwnDataLine) {
  EXPECT_EQ(zn::EventDataLines("f:3"), "f:3");
  EXPECT_EQ(zn::EventDataLines("a\nevent: x"), "a\ndata: event: x");
  EXPECT_EQ(zn::EventDataLines("a\r\nb\rc\n"), "a\ndata: b\ndata: c\ndata: ");
}

// With no receiver the send must use up its full 50 ms before it fails. That failure also closes
// the channel, so the second send fails too, although it was given five seconds.
TEST(ScannerEventChannel, ASendNobodyTakesFailsInTimeAndClosesTheChannel) {
  zn::EventChannel channel;
  auto const start = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel.Send({"e", "d"}, std::chrono::milliseconds(50)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(channel.Closed());
  EXPECT_FALSE(channel.Send({"e", "d"}, std::chrono::milliseconds(5000)));
}

TEST(ScannerEventChannel, ASendWaitsForTheReceiverAndHandsTheEventOver) {
  boost::asio::io_context context;
  zn::EventChannel channel;
  std::promise<bool> sent;
  // Send blocks until a receiver takes the event, so it needs its own thread. The promise lets the
  // test wait for the outcome with a time limit.
  std::thread sender([&] { sent.set_value(channel.Send({"e", "d"}, std::chrono::milliseconds(5000))); });
  std::string got;
  channel.AsyncReceive(context.get_executor(), [&](boost::system::error_code ec, zn::SseEvent event) {
    EXPECT_FALSE(ec);
    got = event.event + "/" + event.data;
  });
  auto future = sent.get_future();
  // The context has not run yet at this point. A true result from Send therefore means that the
  // event was handed to the receiver, not that its handler has finished; the handler runs in
  // run_for below.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_TRUE(future.get());
  sender.join();
  context.run_for(std::chrono::seconds(1));
  EXPECT_EQ(got, "e/d");
  // An expired wait answers timed_out once; a stale expiry does nothing.
  int timeouts = 0;
  // The returned number identifies this one wait. Expiring wait + 1 matches nothing, the first
  // Expire(wait) ends the wait, and the repeat finds it already over, so the count stays at 1.
  std::uint64_t const wait = channel.AsyncReceive(context.get_executor(), [&](boost::system::error_code ec, zn::SseEvent) {
    timeouts += ec == boost::asio::error::timed_out;
  });
  channel.Expire(wait + 1);
  channel.Expire(wait);
  channel.Expire(wait);
  // A context that ran out of work counts as stopped, and a further run would return at once
  // without calling the handler unless it is restarted.
  context.restart();
  context.run_for(std::chrono::seconds(1));
  EXPECT_EQ(timeouts, 1);
  // Closing hands a pending receiver an error.
  boost::system::error_code closed;
  channel.AsyncReceive(context.get_executor(), [&](boost::system::error_code ec, zn::SseEvent) { closed = ec; });
  channel.Close();
  context.restart();
  context.run_for(std::chrono::seconds(1));
  EXPECT_TRUE(closed);
}

class ScannerNotifications : public ScannerEndpoints {
 protected:
  // Reads the head here, so that later reads of the returned client begin with the first event.
  // The stream stays open as long as that client does.
  Client Stream() {
    Client client = Client::Local(run->SocketPath());
    EXPECT_TRUE(client.Send("GET /scanner/notifications HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string const head = client.Response(5000);
    EXPECT_EQ(Status(head).substr(0, 12), "HTTP/1.1 200") << head;
    EXPECT_TRUE(HasField(head, "Content-Type: text/event-stream")) << head;
    EXPECT_TRUE(HasField(head, "Cache-Control: no-cache")) << head;
    return client;
  }
  // Forwards until the streams have connected their slots (the head is written first).
  void Forward(std::string const& text, ScannerNotificationSource source = ScannerNotificationSource::Relay) {
    manager->ForwardScannerNotification(UTF8Ref(text), source);
  }
  // Collects text in slices of up to 50 ms until count events have arrived or the time is up. It
  // may return fewer events, or more if several came in one slice, so callers have to check the
  // text.
  static std::string ReadEvents(Client& client, std::size_t count, int boundMs = 5000) {
    std::string text;
    auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // An event ends with an empty line, so "a\n\nb\n\n" counts as two. The whole text is counted
    // anew each round, which also finds an end that was split between two reads.
    auto events = [&] {
      std::size_t n = 0;
      for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) ++n;
      return n;
    };
    while (events() < count && std::chrono::steady_clock::now() < end) text += client.ReadFor(50);
    return text;
  }
};

// Comparing the whole text for both streams proves order and completeness at once. The source
// picks the event's name, and the text with a line break arrives as one event with two data lines.
TEST_F(ScannerNotifications, EveryOpenStreamGetsEachNotificationInOrder) {
  Start();
  Client first = Stream();
  Client second = Stream();
  Forward("f1:3");
  Forward("f2:3");
  Forward("two\nlines", ScannerNotificationSource::Client);
  std::string const expected =
      "event: RelayNotification\ndata: f1:3\n\nevent: RelayNotification\ndata: f2:3\n\n"
      "event: ClientNotification\ndata: two\ndata: lines\n\n";
  EXPECT_EQ(ReadEvents(first, 3), expected);
  EXPECT_EQ(ReadEvents(second, 3), expected);
}

// With no stream open there is no receiver to wait for, so the call must return well within two
// seconds and the text is dropped.
TEST_F(ScannerNotifications, WithoutStreamsForwardingReturnsAtOnce) {
  Start();
  auto const start = std::chrono::steady_clock::now();
  Forward("lost:3");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(ScannerNotifications, QuietStreamsGetPingsAndAClosedOneEndsWhileOthersGoOn) {
  // The interval is shared by all tests in the process, so it is shortened before the server
  // starts and set to a minute at the end. Otherwise pings would mix into the exact texts that
  // other stream tests compare.
  zn::SetScannerPingInterval(std::chrono::milliseconds(200));
  Start();
  Client gone = Stream();
  Client stays = Stream();
  EXPECT_EQ(ReadEvents(stays, 2), "event: ping\ndata: true\n\nevent: ping\ndata: true\n\n");
  gone.Close();
  // The closed stream is noticed at its next ping; then forwarding reaches the other only.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // Takes up pings that have gathered meanwhile, so that fewer of them count towards the three
  // events read after forwarding.
  ReadEvents(stays, 1);
  auto const start = std::chrono::steady_clock::now();
  Forward("after:3");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Pings go on every 200 ms and can come before or after the notification, so it is searched for
  // in the text instead of comparing the whole.
  std::string const events = ReadEvents(stays, 3);
  EXPECT_NE(events.find("event: RelayNotification\ndata: after:3\n\n"), std::string::npos) << events;
  zn::SetScannerPingInterval(std::chrono::milliseconds(60000));
}

// The pool's threads end before the leak check, taking their per-thread crypto state along.
class JoinScannerWorkers : public ::testing::Environment {
 public:
  // GoogleTest calls this once, after the last test, when the fixtures have already dropped their
  // servers. The pool is told to stop before it is joined, so that the join need not wait for work
  // still queued.
  void TearDown() override {
    zn::cWorkers.stop();
    zn::cWorkers.join();
  }
};
::testing::Environment* const g_joinWorkers = ::testing::AddGlobalTestEnvironment(new JoinScannerWorkers);

}  // namespace scanner_endpoints_test
