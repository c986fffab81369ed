// Files served to peers by the real server: whole files and ranges, the cap on concurrent
// transfers, hostile paths, content types and the connection log.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "Files/FileLocation.h"
#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "Universe/HTTP/ZnHttp/Server/HttpConnectionLog.h"
#include "Universe/HTTP/ZnHttp/Server/HttpResponseFileBody.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace file_serving_test {

using server_test::Client;
using server_test::RunTool;
using server_test::ServerRun;

// The seed fixes the bytes, so a failing comparison can be repeated with the same content.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

void WriteBytes(std::string const& path, std::string const& bytes) {
  // The stream is a temporary that closes at the end of the statement, so the whole file is on
  // disk before a request asks for it. A file already there is replaced.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as empty, which is how a log that was not written shows up as
// no lines.
std::string ReadBytes(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Get(std::string const& target, std::string const& extra = "") {
  // Each field in the extra text must bring its own line end, since the empty line that closes the
  // head follows directly. The request does not ask to close, so the connection can carry further
  // requests.
  return "GET " + target + " HTTP/1.1\r\nHost: h\r\n" + extra + "\r\n";
}

// A response without a complete head gives an empty body instead of throwing.
std::string BodyOf(std::string const& response) {
  std::size_t const head = response.find("\r\n\r\n");
  return head == std::string::npos ? std::string() : response.substr(head + 4);
}

// Without a line end the whole text is returned, so a failed comparison shows what did arrive.
std::string StatusLine(std::string const& response) { return response.substr(0, response.find("\r\n")); }

// A server whose file root is a folder of the run, with the counted file handler on "/".
class FileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The root must be in the configuration before the server starts, and tests put their files
    // below it.
    root = run.folder + "/root";
    ::mkdir(root.c_str(), 0755);
    run.configuration.RootPath = root;
  }
  // The handler is handed over to the run, and only a plain pointer is kept for reading its count,
  // valid as long as the run holds the handler. Further routes and settings are made before this
  // call, as it starts the server. A limit of 0 does not refuse everything: the tests that pass it
  // still get their files.
  void StartWith(std::uint64_t limit, bool tls = false) {
    auto handler = std::make_unique<zn::CountedFileHandler>(limit);
    files = handler.get();
    run.Route(HTTPMethod::GET, "/", std::move(handler));
    run.Start(tls);
    ASSERT_FALSE(run.bindError) << run.bindError.message();
  }
  // Opens a connection of its own for the one request; tests about a kept connection hold a client
  // themselves.
  std::string Fetch(std::string const& target, std::string const& extra = "") {
    Client client = Client::Tcp(run.Port());
    client.Send(Get(target, extra));
    return client.Response();
  }

  ServerRun run;
  std::string root;
  zn::CountedFileHandler* files = nullptr;
};

TEST_F(FileServer, AFileByItsHashOverTlsArrivesWholeWithItsLengthAndTime) {
  std::string const bytes = RandomBytes(1000, 1);
  WriteBytes(root + "/4f2a9c", bytes);
  StartWith(5, true);
  std::string const port = std::to_string(run.Port());
  std::string const out = run.folder + "/out";
  std::string output;
  // The k switch makes curl accept the test server's certificate, and the head goes to a file of
  // its own so that the body can be compared byte for byte.
  ASSERT_EQ(RunTool("curl -sk -D " + run.folder + "/head -o " + out + " https://127.0.0.1:" + port + "/4f2a9c", output),
            0)
      << output;
  EXPECT_EQ(ReadBytes(out), bytes);
  std::string const head = ReadBytes(run.folder + "/head");
  EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
  EXPECT_NE(head.find("Content-Length: 1000\r\n"), std::string::npos) << head;
  // Only the form of the date is checked, as the time is whatever the file got when it was
  // written.
  EXPECT_TRUE(std::regex_search(head, std::regex("Last-Modified: \\w{3}, \\d{2} \\w{3} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n")))
      << head;
  EXPECT_EQ(head.find("Content-Type"), std::string::npos) << "secure headers are off";
  ASSERT_EQ(RunTool("curl -sk -o /dev/null -w '%{http_code}' https://127.0.0.1:" + port + "/absent", output), 0);
  EXPECT_EQ(output, "404");
  ASSERT_EQ(RunTool("curl -sk -o /dev/null -w '%{http_code}' https://127.0.0.1:" + port + "/", output), 0);
  EXPECT_EQ(output, "500") << "the root is a folder";
}

// A connection holds the served folder open between its requests, for a second at most: a
// folder put in the root's place is served within that second, on the same connection, also
// when the folder it holds was opened in an earlier second than the request before.
TEST_F(FileServer, AKeptConnectionServesAReplacedRootFolderWithinASecond) {
  WriteBytes(root + "/f", "old");
  StartWith(0);
  Client client = Client::Tcp(run.Port());
  ASSERT_TRUE(client.Send(Get("/f")));
  ASSERT_EQ(BodyOf(client.Response()), "old");
  // The next request in a later second than the first.
  std::time_t const first = std::time(nullptr);
  auto const later = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::time(nullptr) == first && std::chrono::steady_clock::now() < later)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // If the wait ran out in the same second, the next request would not cover the case of a folder
  // opened in an earlier second, so the test stops here.
  ASSERT_NE(std::time(nullptr), first);
  ASSERT_TRUE(client.Send(Get("/f")));
  ASSERT_EQ(BodyOf(client.Response()), "old");
  // An open descriptor follows the renamed folder, so a server still holding it goes on finding
  // the old file there. That is what makes the old and new folders distinguishable.
  ASSERT_EQ(::rename(root.c_str(), (root + ".gone").c_str()), 0);
  ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
  WriteBytes(root + "/f", "new");
  std::string body;
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The first answers may still be old while the held folder is in use. The loop stops at the
  // first body that differs, so an error answer ends it too and then fails the comparison below.
  do {
    ASSERT_TRUE(client.Send(Get("/f")));
    body = BodyOf(client.Response());
  } while (body == "old" && std::chrono::steady_clock::now() < end);
  EXPECT_EQ(body, "new");
}

// The folder a kept connection holds is let go when it is opened again in a later second, and when
// the connection ends: however long the connection lasts, the server holds one descriptor of it
// at most, and none once the connection is gone.
TEST_F(FileServer, AKeptConnectionHoldsOneDescriptorOfTheRootFolderHoweverLongItLasts) {
  WriteBytes(root + "/f", "x");
  StartWith(0);
  Client client = Client::Tcp(run.Port());
  // The links under /proc name the resolved path, so the root has to be resolved as well before
  // the two can be equal.
  std::filesystem::path const folder = std::filesystem::canonical(root);
  // The server runs in this process, so its open descriptors are listed among the test's own.
  auto const held = [&folder] {
    int count = 0;
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      // The server may close a descriptor between the listing and this read. With the error
      // argument that gives an empty path, which does not match, instead of an exception.
      if (std::filesystem::read_symlink(entry.path(), error) == folder) ++count;
    }
    return count;
  };
  // Requests over three changes of the second (the bound only keeps a stalled run finite).
  std::time_t const start = std::time(nullptr);
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::time(nullptr) < start + 3 && std::chrono::steady_clock::now() < end) {
    ASSERT_TRUE(client.Send(Get("/f")));
    ASSERT_EQ(BodyOf(client.Response()), "x");
  }
  ASSERT_GE(std::time(nullptr), start + 3);
  // Both 0 and 1 are right here; a folder left open at each change of the second would have added
  // up to more.
  EXPECT_LE(held(), 1);
  client.Close();
  // The server learns of the closed connection on its own time, so the count is polled until it
  // falls to 0 or the bound is reached.
  auto const gone = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (held() != 0 && std::chrono::steady_clock::now() < gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(held(), 0) << "the ended connection's folder is still open";
}

TEST_F(FileServer, AnUnreadableFileIs403) {
  if (::geteuid() == 0) GTEST_SKIP() << "the test runs as root, which may read any file";
  WriteBytes(root + "/locked", "secret");
  ::chmod((root + "/locked").c_str(), 0);
  StartWith(5);
  EXPECT_EQ(StatusLine(Fetch("/locked")), "HTTP/1.1 403 Forbidden");
}

// The first byte and length say which part of the 1000-byte file the body must be; the length is
// also the Content-Length expected.
struct RangeCase {
  char const* range;
  char const* status;
  std::size_t first;
  std::size_t length;
  char const* contentRange;  // empty: none
};
void PrintTo(RangeCase const& c, std::ostream* os) { *os << "'" << c.range << "'"; }

// The fixture is already a test class, so the parameter comes in through the interface class and
// not through TestWithParam, which would bring in the test base a second time.
class Ranges : public FileServer, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(Ranges, SendThePartOrTheWholeFile) {
  std::string const bytes = RandomBytes(1000, 2);
  WriteBytes(root + "/f", bytes);
  StartWith(5);
  RangeCase const& c = GetParam();
  std::string const response = Fetch("/f", std::string("Range: ") + c.range + "\r\n");
  EXPECT_EQ(StatusLine(response), c.status);
  EXPECT_EQ(BodyOf(response), bytes.substr(c.first, c.length));
  EXPECT_NE(response.find("Content-Length: " + std::to_string(c.length) + "\r\n"), std::string::npos) << response;
  // An empty text begins with its terminating zero, so this is true only for the cases that expect
  // the header.
  if (*c.contentRange) {
    EXPECT_NE(response.find(std::string("Content-Range: ") + c.contentRange + "\r\n"), std::string::npos);
  } else {
    EXPECT_EQ(response.find("Content-Range"), std::string::npos);
  }
}

// The file's last byte is 999. An end beyond it is cut back: 990-5000 sends 990 to 999, 10 bytes.
// Where the cut leaves the whole file, as with 0-99999999, the answer is a plain 200. Forms that
// are not served in part also get the whole file with 200, not an error: an open end, a suffix,
// several ranges, a start at or past 1000, and an end before the start.
INSTANTIATE_TEST_SUITE_P(
    Values, Ranges,
    ::testing::Values(RangeCase{"bytes=0-99", "HTTP/1.1 206 Partial Content", 0, 100, "bytes 0-99/1000"},
                      RangeCase{"BYTES=10-10", "HTTP/1.1 206 Partial Content", 10, 1, "bytes 10-10/1000"},
                      RangeCase{"bytes=990-5000", "HTTP/1.1 206 Partial Content", 990, 10, "bytes 990-999/1000"},
                      RangeCase{"bytes=999-2000", "HTTP/1.1 206 Partial Content", 999, 1, "bytes 999-999/1000"},
                      RangeCase{"bytes=100-", "HTTP/1.1 200 OK", 0, 1000, ""},
                      RangeCase{"bytes=0-1,5-6", "HTTP/1.1 200 OK", 0, 1000, ""},
                      RangeCase{"bytes=0-99999999", "HTTP/1.1 200 OK", 0, 1000, ""},
                      RangeCase{"bytes=0-999", "HTTP/1.1 200 OK", 0, 1000, ""},
                      RangeCase{"bytes=1000-1005", "HTTP/1.1 200 OK", 0, 1000, ""},
                      RangeCase{"bytes=20-10", "HTTP/1.1 200 OK", 0, 1000, ""},
                      RangeCase{"bytes=-100", "HTTP/1.1 200 OK", 0, 1000, ""}));

struct HostileCase {
  char const* target;
  char const* status;
};
void PrintTo(HostileCase const& c, std::ostream* os) { *os << c.target; }

class HostilePaths : public FileServer, public ::testing::WithParamInterface<HostileCase> {};

// Sets up links that lead out of the root by an absolute path, to a file and to a folder, and by a
// relative one from a subfolder. Their targets exist, so a 404 means that the server did not
// follow them.
TEST_P(HostilePaths, NeverGiveAByteFromOutsideTheRoot) {
  WriteBytes(root + "/x", "inside");
  ::symlink("/etc/passwd", (root + "/passwd").c_str());
  ::symlink("/etc", (root + "/etc").c_str());
  ::mkdir((root + "/sub").c_str(), 0755);
  ::symlink("../../", (root + "/sub/up").c_str());
  StartWith(5);
  std::string const response = Fetch(GetParam().target);
  EXPECT_EQ(StatusLine(response), GetParam().status) << response;
  std::string const passwd = ReadBytes("/etc/passwd");
  std::string const body = BodyOf(response);
  // Only three bodies are acceptable: nothing, the file inside the root, or an HTML error page.
  EXPECT_TRUE(body.empty() || body == "inside" || body.find("<html>") != std::string::npos ||
              body.find("<HTML>") != std::string::npos)
      << body;
  // The start of the real file is enough to recognise it, also inside an error page.
  EXPECT_EQ(body.find(passwd.substr(0, 8)), std::string::npos);
}

// Plain dot components are resolved within the root, so "/../x" still finds x. Escaped slashes and
// backslashes do not lead out and end as 404. A zero byte or a byte that is not valid UTF-8 makes
// the request itself bad, hence 400.
INSTANTIATE_TEST_SUITE_P(
    Paths, HostilePaths,
    ::testing::Values(HostileCase{"/../x", "HTTP/1.1 200 OK"}, HostileCase{"/./x", "HTTP/1.1 200 OK"},
                      HostileCase{"/%2e%2e%2f..%2fetc%2fpasswd", "HTTP/1.1 404 Not Found"},
                      HostileCase{"/..%5c..%5cetc%5cpasswd", "HTTP/1.1 404 Not Found"},
                      HostileCase{"/x%00/../../etc/passwd", "HTTP/1.1 400 Bad Request"},
                      HostileCase{"/passwd", "HTTP/1.1 404 Not Found"},
                      HostileCase{"/etc/passwd", "HTTP/1.1 404 Not Found"},
                      HostileCase{"/sub/up/etc/passwd", "HTTP/1.1 404 Not Found"},
                      HostileCase{"/%ff", "HTTP/1.1 400 Bad Request"}));

// A plug-in names the root and the file apart: a file whose path does not start with the root's,
// whole components, is not below it and opens nothing, even where the rest of its path names a
// file below the root.
TEST_F(FileServer, AFileOutsideTheNamedRootOpensNothing) {
  // This name is as long as the root's: cutting the root's length off the path without comparing
  // would leave "/f", which exists below the root.
  std::string const other = run.folder + "/rout";
  ::mkdir(other.c_str(), 0755);
  // This name begins with the root's whole text, so it passes a comparison of characters and fails
  // only one of whole components.
  std::string const longer = run.folder + "/rootx";
  ::mkdir(longer.c_str(), 0755);
  // Each folder gets a file of the same name, so a wrong match would open something and be
  // noticed. The content names its folder.
  for (std::string const& folder : {root, other, longer}) WriteBytes(folder + "/f", "bytes of " + folder);
  for (std::string const& outside : {other + "/f", longer + "/f"}) {
    zn::HttpResponseFileBody body;
    boost::system::error_code ec;
    body.open_beneath(FileLocation(UTF8Ref(root)), FileLocation(UTF8Ref(outside)), std::nullopt, ec);
    EXPECT_EQ(ec, boost::system::errc::no_such_file_or_directory) << outside;
    // A failed open must leave no descriptor behind in the body.
    EXPECT_EQ(body.native_handle(), -1) << outside;
  }
  zn::HttpResponseFileBody inside;
  boost::system::error_code ec;
  // The same call with a file that is below the root succeeds, which shows that the failures above
  // come from the path.
  inside.open_beneath(FileLocation(UTF8Ref(root)), FileLocation(UTF8Ref(root + "/f")), std::nullopt, ec);
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_EQ(inside.size(), ("bytes of " + root).size());
}

// A client that asks for a large file and reads nothing, so that its transfer stays running.
Client StalledTransfer(unsigned short port) {
  Client client = Client::Tcp(port);
  // The response is left unread: once the socket buffers are full the server's send cannot go on,
  // and the transfer keeps its place in the count.
  client.Send(Get("/big"));
  return client;
}

// Transfers start and end on the server's side, so the count is polled, 500 times 20 ms or about
// ten seconds, before giving up.
bool WaitForActive(zn::CountedFileHandler const& files, std::uint64_t count) {
  for (int i = 0; i < 500; ++i) {
    if (files.Active() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST_F(FileServer, TheSixthTransferIsRefusedUntilOneEndsAndFailedSendsGiveTheirCountBack) {
  int const fd = ::open((root + "/big").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // 512 MiB is far more than the socket buffers take, so none of the stalled transfers can finish
  // by itself.
  ASSERT_EQ(::ftruncate(fd, 512 << 20), 0);  // sparse: no disk used
  ::close(fd);
  WriteBytes(root + "/small", "small");
  StartWith(5);
  std::vector<Client> running;
  for (int i = 0; i < 5; ++i) running.push_back(StalledTransfer(run.Port()));
  // All five must be counted before the next request; otherwise that one could take a free place
  // and be served.
  ASSERT_TRUE(WaitForActive(*files, 5));
  std::string const refused = Fetch("/small");
  EXPECT_EQ(StatusLine(refused), "HTTP/1.1 503 Service Unavailable");
  // No transfer has ended yet: the refused peer is told to come back in a second.
  EXPECT_NE(refused.find("\r\nRetry-After: 1\r\n"), std::string::npos) << refused;
  // The refused request must neither keep a place nor free one.
  EXPECT_EQ(files->Active(), 5u);
  running[0].Close();  // the client goes mid-file: the send fails and gives its count back
  // The place is free only once the server has seen the failed send, so the next request waits for
  // the count to show it.
  ASSERT_TRUE(WaitForActive(*files, 4));
  std::string const served = Fetch("/small");
  EXPECT_EQ(StatusLine(served), "HTTP/1.1 200 OK");
  EXPECT_EQ(BodyOf(served), "small");
  running.clear();
  // With every client gone the count must come back to exactly 0, or places would be lost for
  // good.
  EXPECT_TRUE(WaitForActive(*files, 0));
}

// Sends files through the session's location form, as an attachment or not.
class LocationHandler : public zn::HttpRequestHandler {
 public:
  LocationHandler(std::string folder, bool attachment) : m_folder(std::move(folder)), m_attachment(attachment) {}
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session, zn::HttpRequest const& request,
                               zn::HttpCompletion completion) override {
    std::string const target = server_test::Text(request.target.UText());
    // Only the last component of the target is kept, with its slash: "/files/page.html" becomes
    // "/page.html" below the folder. The completion is handed on to the session, which calls it
    // for the transfer.
    session->AsyncSendFile(FileLocation(UTF8Ref(m_folder + target.substr(target.rfind('/')))), std::nullopt,
                           m_attachment, std::move(completion));
  }

 private:
  std::string m_folder;
  bool m_attachment;
};

// The type is the one expected for the given file name, security setting and attachment flag
// together.
struct TypeCase {
  char const* name;
  bool secure;
  bool attachment;
  char const* type;  // empty: none
};
void PrintTo(TypeCase const& c, std::ostream* os) { *os << c.name << (c.secure ? " secure" : "") << (c.attachment ? " attachment" : ""); }

class ContentTypes : public FileServer, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ContentTypes, FollowTheTableTheSettingAndTheAttachmentFlag) {
  TypeCase const& c = GetParam();
  WriteBytes(root + "/" + c.name, "content");
  run.configuration.UseSecureHeaders = c.secure;
  // This route has to be added before the server is started, and it takes the targets under
  // "/files" while the counted handler on "/" serves the rest.
  run.Route(HTTPMethod::GET, "/files", std::make_unique<LocationHandler>(root, c.attachment));
  StartWith(5);
  std::string const response = Fetch(std::string("/files/") + c.name);
  EXPECT_EQ(StatusLine(response), "HTTP/1.1 200 OK");
  EXPECT_EQ(BodyOf(response), "content");
  if (*c.type) {
    EXPECT_NE(response.find(std::string("Content-Type: ") + c.type + "\r\n"), std::string::npos) << response;
  } else {
    EXPECT_EQ(response.find("Content-Type:"), std::string::npos) << response;
  }
  // Both headers are needed to count as an attachment; one alone reads as not attached.
  bool const attached = response.find("Content-Transfer-Encoding: Binary\r\n") != std::string::npos &&
                        response.find("Content-Disposition: attachment\r\n") != std::string::npos;
  EXPECT_EQ(attached, c.attachment);
  // The request path form names its type the same way.
  std::string const direct = Fetch(std::string("/") + c.name);
  // The path form has no attachment flag, so only the cases without it can be compared.
  if (!c.attachment && *c.type) { EXPECT_NE(direct.find(std::string("Content-Type: ") + c.type), std::string::npos); }
}

// The table of types minds the case of the extension: "PAGE.HTML" gets no type even with secure
// headers on. An attachment is sent as application/octet-stream whatever the setting and the
// extension.
INSTANTIATE_TEST_SUITE_P(Files, ContentTypes,
                         ::testing::Values(TypeCase{"page.html", true, false, "text/html"},
                                           TypeCase{"PAGE.HTML", true, false, ""},
                                           TypeCase{"photo.jpg", true, false, "image/pjpeg"},
                                           TypeCase{"page.html", false, false, ""},
                                           TypeCase{"page.html", true, true, "application/octet-stream"},
                                           TypeCase{"page.html", false, true, "application/octet-stream"}));

TEST_F(FileServer, AFileLargerThanTheInlineBufferUsesAPooledBlockAndArrivesWhole) {
  // 196731 bytes: three full blocks of 65536 and a rest of 123, so the last piece is a short one.
  std::string const bytes = RandomBytes(3 * 65536 + 123, 3);
  WriteBytes(root + "/large", bytes);
  StartWith(5);
  Client client = Client::Tcp(run.Port());
  for (int i = 0; i < 3; ++i) {  // kept alive: each response leaves the buffer as it found it
    client.Send(Get("/large"));
    std::string const response = client.Response();
    EXPECT_EQ(BodyOf(response), bytes) << i;
  }
  // The range starts 6 bytes before the first multiple of 65536 and ends 9 bytes into the block
  // after the second: 6 + 65536 + 9 = 65551 bytes, both ends counted.
  client.Send(Get("/large", "Range: bytes=65530-131080\r\n"));
  EXPECT_EQ(BodyOf(client.Response()), bytes.substr(65530, 65551));
}

// ---------------------------------------------------------------------------------------------

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  // The tm structure counts years from 1900 and months from 0, so March 2026 is 126 and 2.
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // A negative value has mktime work out whether summer time applies on that day. A fixed value
  // could move the result by an hour, and so over midnight into another day's file.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

class ConnectionLog : public FileServer {
 protected:
  void SetUp() override {
    // The base comes first, as it creates the root that the file below is written to. The log
    // folder is set here, before any test starts its server.
    FileServer::SetUp();
    logs = run.folder + "/logs";
    ::mkdir(logs.c_str(), 0755);
    run.configuration.ConnectionLogFolder = logs;
    WriteBytes(root + "/f", "file");
  }
  // The clock is shared by the whole process, so the test's one is dropped by handing over an
  // empty function; otherwise later tests would log at its fixed time.
  void TearDown() override { zn::SetHttpConnectionLogClock({}); }
  void At(std::time_t when) {
    zn::SetHttpConnectionLogClock([when] { return when; });
  }
  // Gives no lines for a file that does not exist. The tests read it straight after a response, so
  // a request's line must be in the file by the time its client has the answer.
  std::vector<std::string> Lines(std::string const& name) {
    std::vector<std::string> lines;
    std::istringstream in(ReadBytes(logs + "/" + name));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string logs;
};

TEST_F(ConnectionLog, RequestsOverLocalMidnightGoToTwoDayFiles) {
  StartWith(5);
  // The two requests are one second apart in local time, on either side of midnight.
  At(LocalTime(2026, 3, 7, 23, 59, 59));
  Fetch("/f?user=bob&password=hunter2");
  At(LocalTime(2026, 3, 8, 0, 0, 0));
  Fetch("/absent");
  auto const first = Lines("20260307.log");
  auto const second = Lines("20260308.log");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  // The offset is matched by form only, so the test holds in any time zone.
  EXPECT_TRUE(std::regex_match(first[0], std::regex("2026-03-07 23:59:59 [+-]\\d{4} -- 127\\.0\\.0\\.1 GET /f\\?.*")))
      << first[0];
  EXPECT_EQ(first[0].find("hunter2"), std::string::npos) << "logged URLs are sanitised: " << first[0];
  EXPECT_TRUE(std::regex_match(second[0], std::regex("2026-03-08 00:00:00 [+-]\\d{4} -- 127\\.0\\.0\\.1 GET /absent")))
      << second[0];
}

TEST_F(ConnectionLog, ConcurrentRequestsGiveWholeLines) {
  // Above the 50 clients, so that the limit on connections does not get in the way of any request.
  run.configuration.MaxConnections = 64;
  StartWith(0);
  At(LocalTime(2026, 3, 9, 12, 0, 0));
  std::vector<std::thread> threads;
  for (int i = 0; i < 50; ++i) threads.emplace_back([this, i] { Fetch("/f?n=" + std::to_string(i)); });
  // Every response is in before the file is read, so all lines must be there.
  for (auto& thread : threads) thread.join();
  auto const lines = Lines("20260309.log");
  ASSERT_EQ(lines.size(), 50u);
  // A set drops repeats: 50 lines with 50 different numbers means that each request was logged
  // exactly once.
  std::set<std::string> numbers;
  std::regex const whole("2026-03-09 12:00:00 [+-]\\d{4} -- 127\\.0\\.0\\.1 GET /f\\?n=(\\d+)");
  for (auto const& line : lines) {
    std::smatch match;
    // The whole line has to match, so two lines written into each other would fail here.
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    numbers.insert(match[1]);
  }
  EXPECT_EQ(numbers.size(), 50u);
}

TEST_F(ConnectionLog, TheURLFormWritesTheSameLine) {
  At(LocalTime(2026, 3, 10, 8, 30, 5));
  // Called directly, without a server: the URL is logged in full, scheme and host included, but
  // without the password's value.
  zn::LogHTTPConnection(run.configuration, HTTPMethod::POST, URL(UTF8Ref("http://h/post?password=x&n=1")),
                        boost::asio::ip::make_address("192.0.2.7"));
  auto const lines = Lines("20260310.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("2026-03-10 08:30:05 [+-]\\d{4} -- 192\\.0\\.2\\.7 POST http://h/post\\?.*")))
      << lines[0];
  EXPECT_EQ(lines[0].find("password=x"), std::string::npos) << lines[0];
  // With no folder set the second call writes nothing, so the day file still has its one line.
  run.configuration.ConnectionLogFolder.reset();
  zn::LogHTTPConnection(run.configuration, HTTPMethod::GET, URL(UTF8Ref("http://h/")),
                        boost::asio::ip::make_address("192.0.2.7"));
  EXPECT_EQ(Lines("20260310.log").size(), 1u);
}

TEST_F(ConnectionLog, NoFolderNoFileAndAMissingFolderNothing) {
  // The folder is named but not created. The request is still answered, and the log neither
  // creates the folder nor falls back to the one above.
  run.configuration.ConnectionLogFolder = logs + "/missing";
  StartWith(5);
  Fetch("/f");
  EXPECT_TRUE(std::filesystem::is_empty(logs));
}

// A day-file name with other than digits where the date stands is no old log, whatever its
// digits would read as: the clean-up never deletes it.
TEST_F(ConnectionLog, TheCleanUpNeverDeletesANameThatIsNoDate) {
  run.configuration.ConnectionLogRetention = 7;
  // Each name has eight characters before the extension, as a real day file has, so length alone
  // does not rule it out.
  for (char const* name : {"20x60312.log", "2026-312.log", "202603x2.log"}) WriteBytes(logs + "/" + name, "old\n");
  StartWith(5);
  At(LocalTime(2026, 3, 20, 12, 0, 0));
  Fetch("/f");
  for (char const* name : {"20x60312.log", "2026-312.log", "202603x2.log"})
    EXPECT_TRUE(std::filesystem::exists(logs + "/" + name)) << name;
  EXPECT_EQ(Lines("20260320.log").size(), 1u);
}

TEST_F(ConnectionLog, TheCleanUpKeepsTheRetentionAndRunsOnceADay) {
  run.configuration.ConnectionLogRetention = 7;
  // With 20 March as today and 7 days kept, the 13th is the oldest day to stay. Names that read as
  // a real date outside the kept days are deleted, also a day to come; names that are no calendar
  // date stay, whatever their age.
  for (char const* name : {"20260312.log", "20260313.log", "20260321.log", "notes.log", "20260230.log",
                           "20260131.log", "20260132.log", "20240229.log", "20250229.log", "20000229.log",
                           "19000229.log", "20261301.log", "20260100.log", "20260312.txt"}) {
    WriteBytes(logs + "/" + name, "old\n");
  }
  ::mkdir((logs + "/20260101.log").c_str(), 0755);
  StartWith(5);
  std::time_t const noon = LocalTime(2026, 3, 20, 12, 0, 0);
  At(noon);
  Fetch("/f");
  namespace fs = std::filesystem;
  EXPECT_FALSE(fs::exists(logs + "/20260312.log")) << "eight days old";
  EXPECT_TRUE(fs::exists(logs + "/20260313.log")) << "seven days old";
  EXPECT_FALSE(fs::exists(logs + "/20260321.log")) << "a day to come";
  EXPECT_TRUE(fs::exists(logs + "/notes.log"));
  EXPECT_TRUE(fs::exists(logs + "/20260230.log")) << "no date";
  EXPECT_FALSE(fs::exists(logs + "/20260131.log"));
  EXPECT_TRUE(fs::exists(logs + "/20260132.log")) << "no date";
  EXPECT_FALSE(fs::exists(logs + "/20240229.log")) << "a leap day";
  EXPECT_TRUE(fs::exists(logs + "/20250229.log")) << "no leap year";
  EXPECT_FALSE(fs::exists(logs + "/20000229.log")) << "a leap day of a fourth century";
  EXPECT_TRUE(fs::exists(logs + "/19000229.log")) << "no leap year in a century";
  EXPECT_TRUE(fs::exists(logs + "/20261301.log")) << "no month 13";
  EXPECT_TRUE(fs::exists(logs + "/20260100.log")) << "no day 0";
  EXPECT_TRUE(fs::exists(logs + "/20260312.txt")) << "not a log file";
  // A folder stays even though its name is that of an old day file.
  EXPECT_TRUE(fs::is_directory(logs + "/20260101.log"));
  EXPECT_EQ(Lines("20260320.log").size(), 1u);
  // The pass runs again only when more than a day has passed since the last one.
  static std::atomic<std::time_t> now;
  // The server's threads read this time while the test changes it, hence the atomic; being static,
  // it can be used by a lambda that captures nothing.
  now = noon;
  zn::SetHttpConnectionLogClock([] { return now.load(); });
  Fetch("/f");  // the clock's change counts as a start: the pass runs at once
  // Put back as a probe: it is old enough to be deleted, so it stays only as long as no pass runs.
  WriteBytes(logs + "/20260312.log", "again\n");
  // 86400 seconds are exactly one day, which is not yet more than a day, so this request runs no
  // pass.
  now = noon + 86400;
  Fetch("/f");
  EXPECT_TRUE(fs::exists(logs + "/20260312.log")) << "exactly a day since the last pass";
  // One second later the condition holds and the request starts the next pass.
  now = noon + 86401;
  Fetch("/f");
  EXPECT_FALSE(fs::exists(logs + "/20260312.log")) << "more than a day since the last pass";
}

TEST_F(ConnectionLog, ANameThatIsNoDateEndsThePass) {
  run.configuration.ConnectionLogRetention = 1;
  // Entries are visited in the folder's order: only the outcome for the dated files that a pass
  // would remove is looked at when the bad name ends it first.
  WriteBytes(logs + "/2026xx01.log", "bad\n");
  StartWith(5);
  At(LocalTime(2026, 3, 20, 12, 0, 0));
  Fetch("/f");
  // The bad name itself is not deleted, though the retention is only one day.
  EXPECT_TRUE(std::filesystem::exists(logs + "/2026xx01.log"));
  // A pass that ends early does not cost the request its own line.
  EXPECT_EQ(Lines("20260320.log").size(), 1u);
}

}  // namespace file_serving_test
