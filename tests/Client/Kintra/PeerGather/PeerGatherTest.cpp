// This agent serving a site to peers: the site request and the site-file request over the
// HTTP server and a site store holding a site gathered from the stand-in relay, and another
// site gathered from that server as a peer would.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>

#include "Client/Kintra/PeerGather/GatherResponses.h"
#include "Client/Kintra/PeerGather/KintraGatherPlugIn.h"
#include "Client/Kintra/PeerGather/KintraGatherSiteFileHandler.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"
#include "tests/Client/Sites/Gather/QuietGatherServices.h"
#include "Core/ThreadGroup.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "tests/Shared/Portable/Universe/HTTP/Legacy/LegacyTestSupport.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace peer_gather_test {

using gather_test::PathOf;
using gather_test::ReadAll;
using gather_test::Relay;
using server_test::Client;
using server_test::ServerRun;

std::string Encoded(std::string const& text) {
  static char const kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// One answer as it came: the status, the head and the body.
struct Reply {
  int status = 0;
  std::string head;
  std::string body;
  // The first value of the field, names compared without case; "(none)" without one.
  std::string Field(std::string const& name) const {
    std::string lowerHead = head;
    std::transform(lowerHead.begin(), lowerHead.end(), lowerHead.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string lowerName = name;
    std::transform(lowerName.begin(), lowerName.end(), lowerName.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t const at = lowerHead.find("\r\n" + lowerName + ": ");
    if (at == std::string::npos) return "(none)";
    std::size_t const start = at + 4 + name.size();
    return head.substr(start, head.find("\r\n", start) - start);
  }
};

Reply Parse(std::string const& text) {
  Reply reply;
  std::size_t const end = text.find("\r\n\r\n");
  if (text.size() < 12 || end == std::string::npos) return reply;
  reply.status = std::stoi(text.substr(9, 3));
  reply.head = text.substr(0, end + 2);
  reply.body = text.substr(end + 4);
  return reply;
}

class PeerGather : public gather_test::GatherFixture {
 protected:
  void SetUp() override {
    GatherFixture::SetUp();
    Gather::SetServices({nullptr, nullptr, &m_control, nullptr, nullptr, &m_content});
    Relay().ClearFaults();
  }
  void TearDown() override {
    m_run.reset();
    GatherFixture::TearDown();
  }

  static test_relay::PublishedSite const& Publish(std::string const& name) { return PublishTwoVersions(name); }
  TransportStatus Sync(Site& site, test_relay::PublishedSite const& published, std::string const& gatherURL,
                       bool fromPeer) {
    return SyncFrom(site, published, gatherURL, fromPeer, m_auth);
  }
  // A site of the store at the relay's version 2.
  Site& Served(test_relay::PublishedSite const& published) {
    Site* const site = MakeSite(published.name, published.gatherURL);
    TransportStatus const status = Sync(*site, published, published.gatherURL, false);
    EXPECT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
    EXPECT_EQ(site->Version(), 2u);
    return *site;
  }
  void StartServer(bool tls) {
    m_run = std::make_unique<ServerRun>(2);
    m_run->plugIns.emplace_back(HTTPMethod::GET, std::make_unique<KintraGatherPlugIn>());
    m_run->registrations.emplace_back([](zn::HttpRequestRouter& router) {
      router.Register(HTTPMethod::GET, std::make_unique<KintraGatherSiteFileHandler>());
    });
    m_run->Start(tls);
    ASSERT_FALSE(m_run->bindError);
  }
  Reply Ask(std::string const& method, std::string const& target,
            std::vector<std::pair<std::string, std::string>> const& fields) {
    Client client = Client::Tcp(m_run->Port());
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_run->Port()) +
                          "\r\nConnection: close\r\n";
    for (auto const& [name, value] : fields) request += name + ": " + value + "\r\n";
    EXPECT_TRUE(client.Send(request + "\r\n"));
    return Parse(client.ReadFor(10000));
  }
  static bool Exists(FileLocation const& location) { return std::filesystem::exists(PathOf(location)); }
  // The names in the folder that are not the store's own ("__..."); none when it is absent.
  static std::vector<std::string> ContentNames(FileLocation const& folder) {
    std::vector<std::string> names;
    if (!Exists(folder)) return names;
    for (auto const& entry : std::filesystem::directory_iterator(PathOf(folder))) {
      std::string const name = entry.path().filename().string();
      if (name.rfind("__", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  gather_test::QuietContent m_content;
  gather_test::RecordingControl m_control;
  AuthenticationHandler m_auth;
  std::unique_ptr<ServerRun> m_run;
};

std::string const kAgent = "Zelnor ZLNClient 10.0.9.1";

enum class Target { Site, NoQuery, NoURL, Mailbox, Unknown };
enum class Body { Empty, FileList, Page };

struct SiteCase {
  char const* name;
  Target target;
  std::vector<std::pair<std::string, std::string>> fields;
  int status;
  char const* mirrorStatus;  // "{v}" stands for the site's version
  Body body;
};
void PrintTo(SiteCase const& c, std::ostream* out) { *out << c.name; }

class SiteRequest : public PeerGather, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(SiteRequest, IsAnsweredAsTheRelayWould) {
  SiteCase const& c = GetParam();
  test_relay::PublishedSite const& published = Publish(std::string("Peer Site ") + c.name);
  Site& site = Served(published);
  StartServer(false);
  std::string target;
  switch (c.target) {
    case Target::Site: target = "/site?url=" + Encoded(published.gatherURL); break;
    case Target::NoQuery: target = "/site"; break;
    case Target::NoURL: target = "/site?site=" + Encoded(published.gatherURL); break;
    case Target::Mailbox: target = "/site?url=" + Encoded(Relay().HttpBase() + "/sites/mailboxsite1234"); break;
    case Target::Unknown: target = "/site?url=" + Encoded(published.gatherURL + "-elsewhere"); break;
  }
  Reply const reply = Ask("GET", target, c.fields);
  EXPECT_EQ(reply.status, c.status) << reply.head;
  std::string mirror = c.mirrorStatus;
  if (std::size_t const at = mirror.find("{v}"); at != std::string::npos) mirror.replace(at, 3, std::to_string(site.Version()));
  EXPECT_EQ(reply.Field("x-zln-gather-mirror-status"), mirror) << reply.head;
  switch (c.body) {
    case Body::Empty:
      EXPECT_EQ(reply.Field("content-length"), "0");
      EXPECT_EQ(reply.body, "");
      break;
    case Body::FileList: {
      std::string const list = ReadAll(PathOf(StoragePath::SiteFileList(site.DataFolder())));
      ASSERT_FALSE(list.empty());
      EXPECT_EQ(reply.Field("content-length"), std::to_string(list.size()));
      EXPECT_TRUE(reply.body == list) << "the body is the site's file list, byte for byte";
      break;
    }
    case Body::Page:
      EXPECT_EQ(reply.Field("Content-Type"), "text/html");
      EXPECT_NE(reply.body.find("The requested Corvane site cannot be serviced by this server.<P>\r\n"),
                std::string::npos)
          << reply.body;
      EXPECT_NE(reply.body.find("(" + mirror + ")\r\n</BODY></HTML>\r\n"), std::string::npos) << reply.body;
      break;
  }
  if (c.body != Body::Page && reply.status == 200) {
    EXPECT_EQ(reply.Field("MIME-Version"), "1.0");
    EXPECT_EQ(reply.Field("Expires"), "0");
    EXPECT_EQ(reply.Field("Content-type"), "text/plain");
    EXPECT_NE(reply.Field("x-zelnor-directory-server-date"), "(none)");
    EXPECT_NE(reply.head.find("Cache-Control: private\r\n"), std::string::npos) << reply.head;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteRequest,
    ::testing::Values(
        SiteCase{"same version", Target::Site,
                 {{"x-zelnor-client-site-version", "2"}, {"x-zelnor-client-site-many-version", "2"}, {"User-Agent", kAgent}},
                 200, "1,{v}", Body::Empty},
        SiteCase{"underscore fields", Target::Site,
                 {{"x-zelnor-client-site-version", ""}, {"x_zelnor_client_site_version", "2"},
                  {"x_zelnor_client_site_many_version", "2"}},
                 200, "1,{v}", Body::Empty},
        SiteCase{"older version", Target::Site,
                 {{"x-zelnor-client-site-version", "1"}, {"x-zelnor-client-site-many-version", "1"}, {"User-Agent", kAgent}},
                 200, "1,{v}", Body::FileList},
        SiteCase{"nothing held", Target::Site, {{"User-Agent", kAgent}}, 200, "1,{v}", Body::FileList},
        SiteCase{"newer version from an agent", Target::Site,
                 {{"x-zelnor-client-site-version", "3"}, {"x-zelnor-client-site-many-version", "3"}, {"User-Agent", kAgent}},
                 404, "19", Body::Page},
        SiteCase{"newer version from a browser", Target::Site,
                 {{"x-zelnor-client-site-version", "3"}, {"x-zelnor-client-site-many-version", "3"},
                  {"User-Agent", "Mozilla/5.0"}},
                 200, "19", Body::Page},
        SiteCase{"no query", Target::NoQuery, {{"User-Agent", kAgent}}, 404, "7", Body::Page},
        SiteCase{"no url", Target::NoURL, {{"User-Agent", kAgent}}, 404, "6", Body::Page},
        SiteCase{"unknown site", Target::Unknown, {{"User-Agent", kAgent}}, 404, "19", Body::Page}));

struct RefusalCase {
  char const* name;
  Target target;
  std::vector<std::pair<std::string, std::string>> fields;
  int status;
};
void PrintTo(RefusalCase const& c, std::ostream* out) { *out << c.name; }

class SiteRefusal : public PeerGather, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(SiteRefusal, IsAnErrorPageWithoutTheMirrorStatus) {
  RefusalCase const& c = GetParam();
  test_relay::PublishedSite const& published = Publish(std::string("Peer Refusal ") + c.name);
  Served(published);
  StartServer(false);
  std::string const target = c.target == Target::Mailbox
                                 ? "/site?url=" + Encoded(Relay().HttpBase() + "/sites/mailboxsite1234")
                                 : "/site?url=" + Encoded(published.gatherURL);
  Reply const reply = Ask("GET", target, c.fields);
  EXPECT_EQ(reply.status, c.status) << reply.head;
  EXPECT_EQ(reply.Field("x-zln-gather-mirror-status"), "(none)");
}

INSTANTIATE_TEST_SUITE_P(Cases, SiteRefusal,
                         ::testing::Values(RefusalCase{"mailbox site", Target::Mailbox, {{"User-Agent", kAgent}}, 501},
                                           RefusalCase{"referer of another host", Target::Site,
                                                       {{"Referer", "https://elsewhere.example/page"}}, 401},
                                           RefusalCase{"origin of another host", Target::Site,
                                                       {{"Origin", "https://elsewhere.example"}}, 401}));

TEST_F(PeerGather, APostIsRefusedByTheRouterBeforeThePlugInRuns) {
  test_relay::PublishedSite const& published = Publish("Peer Post");
  Served(published);
  StartServer(false);
  Reply const reply = Ask("POST", "/site?url=" + Encoded(published.gatherURL), {{"Content-Length", "0"}});
  EXPECT_EQ(reply.status, 405);
  EXPECT_EQ(reply.Field("x-zln-gather-mirror-status"), "(none)");
}

TEST_F(PeerGather, AListThatCannotBeReadIsAnswered500WithItsCauseAndLogged) {
  server_test::LogLines log;
  test_relay::PublishedSite const& published = Publish("Peer Lost List");
  Site& site = Served(published);
  std::filesystem::remove(PathOf(StoragePath::SiteFileList(site.DataFolder())));
  StartServer(false);
  std::string const target = "/site?url=" + Encoded(published.gatherURL);
  Reply const reply = Ask("GET", target, {{"User-Agent", kAgent}, {"x-zelnor-client-site-version", "1"}});
  EXPECT_EQ(reply.status, 500) << reply.head;
  EXPECT_EQ(reply.Field("x-zln-gather-mirror-status"), "(none)") << "the started answer was dropped";
  EXPECT_FALSE(reply.body.empty());
  std::vector<std::string> const logged = log.With("debug|(127.0.0.1)(ZLNPeerGather: /site?url=");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find(")" + reply.body), std::string::npos) << logged[0] << "\n" << reply.body;
}

TEST(GatherResponses, ThePageForStatusOneIsTheVersionPage) {
  HTTPResponse const page = MakeHttpResponse(true, GatherMirrorStatus::StatusOK, UTF8Ref("current"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(std::string(AsStringView(page.body.Ref())),
            "<HTML><HEAD>\r\n<TITLE> Configuration </TITLE>\r\n</HEAD><BODY>\r\n<H1>Version</H1>\r\n<P>\r\n"
            "current(1)\r\n</BODY></HTML>\r\n");
  HTTPResponse const none = MakeHttpResponse(true, 0, UTF8Ref("x"));
  EXPECT_EQ(none.status, 404);
  EXPECT_FALSE(none.headers.contains(UTF8Ref(cGatherStatusHeader)));
  HTTPResponse const standard = MakeStandardGatherResponse(12);
  EXPECT_EQ(standard.status, 200);
  EXPECT_EQ(std::string(AsStringView(standard.headers.ValueOrEmpty(UTF8Ref(cGatherStatusHeader)))), "1,12");
  EXPECT_FALSE(standard.HasBody());
}

// ---------------------------------------------------------------------------------------------

enum class FileQuery { Named, NoURL, NoFile, NoQuery, Unknown, Mailbox };

struct FileCase {
  char const* name;
  FileQuery query;
  char const* file;
  int status;
  char const* body;  // null: not looked at
};
void PrintTo(FileCase const& c, std::ostream* out) { *out << c.name; }

class SiteFileRequest : public PeerGather, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SiteFileRequest, SendsOnlyFilesInsideTheSiteFolder) {
  FileCase const& c = GetParam();
  test_relay::PublishedSite const& published = Publish(std::string("Peer File ") + c.name);
  Site& site = Served(published);
  // A file beside the site folder, and a link in the folder that leads to it.
  std::string const outside = PathOf(site.SiteFolder()) + "/../outside.txt";
  gather_test::WriteAll(outside, "not for peers");
  ASSERT_EQ(::symlink(outside.c_str(), (PathOf(site.SiteFolder()) + "/leak.txt").c_str()), 0);
  StartServer(false);
  std::string const url = "url=" + Encoded(published.gatherURL);
  std::string const file = std::string("file=") + Encoded(c.file);
  std::string target = "/site/file";
  switch (c.query) {
    case FileQuery::Named: target += "?" + url + "&" + file; break;
    case FileQuery::NoURL: target += "?" + file; break;
    case FileQuery::NoFile: target += "?" + url; break;
    case FileQuery::NoQuery: break;
    case FileQuery::Unknown: target += "?url=" + Encoded(published.gatherURL + "-elsewhere") + "&" + file; break;
    case FileQuery::Mailbox:
      target += "?url=" + Encoded(Relay().HttpBase() + "/sites/mailboxsite1234") + "&" + file;
      break;
  }
  Reply const reply = Ask("GET", target, {{"User-Agent", kAgent}});
  EXPECT_EQ(reply.status, c.status) << target << "\n" << reply.head;
  if (c.body != nullptr) {
    EXPECT_EQ(reply.body, c.body);
  }
  EXPECT_EQ(reply.body.find("not for peers"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SiteFileRequest,
    ::testing::Values(FileCase{"listed file", FileQuery::Named, "a.txt", 200, "alpha, again\r\n"},
                      FileCase{"climbing name that stays inside", FileQuery::Named, "../a.txt", 200, "alpha, again\r\n"},
                      FileCase{"climbing name to nothing", FileQuery::Named, "../outside.txt", 404, nullptr},
                      FileCase{"deep climb", FileQuery::Named, "../../../../etc/passwd", 404, nullptr},
                      FileCase{"link out of the folder", FileQuery::Named, "leak.txt", 404, nullptr},
                      FileCase{"missing file", FileQuery::Named, "b.txt", 404, nullptr},
                      FileCase{"name that is no UTF-8", FileQuery::Named, "a\x9f", 400, nullptr},
                      FileCase{"no url", FileQuery::NoURL, "a.txt", 400, nullptr},
                      FileCase{"no file", FileQuery::NoFile, "a.txt", 400, nullptr},
                      FileCase{"no query", FileQuery::NoQuery, "a.txt", 400, nullptr},
                      FileCase{"unknown site", FileQuery::Unknown, "a.txt", 404, nullptr},
                      FileCase{"mailbox site", FileQuery::Mailbox, "a.txt", 501, nullptr}));

// The handler called directly, as the router would for any method: a session that keeps what it
// was asked to send.
class RecordingSession : public zn::HttpSession {
 public:
  void AsyncSendResponse(HTTPResponse response, zn::HttpCompletion completion) override {
    statuses.push_back(response.status);
    completion({});
  }
  void AsyncSendFileBeneath(FileLocation const&, FileLocation const& location, bool, zn::HttpCompletion completion) override {
    files.push_back(PathOf(location));
    completion({});
  }
  std::vector<int> statuses;
  std::vector<std::string> files;
};

TEST_F(PeerGather, TheSiteFileHandlerRefusesAnotherMethodItself) {
  test_relay::PublishedSite const& published = Publish("Peer Direct");
  Site& site = Served(published);
  KintraGatherSiteFileHandler handler;
  auto session = std::make_shared<RecordingSession>();
  std::string const target = "/site/file?url=" + Encoded(published.gatherURL) + "&file=a.txt";
  int completions = 0;
  for (HTTPMethod const method : {HTTPMethod::POST, HTTPMethod::GET}) {
    zn::HttpRequest request;
    request.method = method;
    request.SetTarget(ConstData(std::string_view(target)));
    handler.AsyncProcessRequestImpl(session, request, [&](boost::system::error_code) { ++completions; });
  }
  EXPECT_EQ(completions, 2);
  EXPECT_EQ(session->statuses, std::vector<int>{405});
  EXPECT_EQ(session->files, std::vector<std::string>{PathOf(site.SiteFolder()) + "/a.txt"});
}

// The older entry over the writing connection pool, as a select-style host would call it.
TEST_F(PeerGather, TheSiteFilePlugInsOlderEntryAnswersThroughThePool) {
  test_relay::PublishedSite const& published = Publish("Peer Older Entry");
  Site& site = Served(published);
  std::string const outside = PathOf(site.SiteFolder()) + "/../outside-older.txt";
  gather_test::WriteAll(outside, "not for peers");
  ASSERT_EQ(::symlink(outside.c_str(), (PathOf(site.SiteFolder()) + "/leak.txt").c_str()), 0);
  std::string const query = "?url=" + Encoded(published.gatherURL) + "&file=";
  struct Case {
    char const* name;
    bool serveFiles;
    HTTPMethod method;
    std::string target;
    char const* range;  // null: none
    int status;
    char const* body;  // null: not looked at
  };
  Case const cases[] = {
      {"no files served", false, HTTPMethod::GET, "/site/file" + query + "a.txt", nullptr, 501, nullptr},
      {"listed file", true, HTTPMethod::GET, "/site/file" + query + "a.txt", nullptr, 200, "alpha, again\r\n"},
      {"part of it", true, HTTPMethod::GET, "/site/file" + query + "a.txt", "bytes=7-", 206, "again\r\n"},
      {"range ending first", true, HTTPMethod::GET, "/site/file" + query + "a.txt", "bytes=6-2", 416, nullptr},
      {"range no number", true, HTTPMethod::GET, "/site/file" + query + "a.txt", "bytes=six-", 400, nullptr},
      {"climb", true, HTTPMethod::GET, "/site/file" + query + "../outside-older.txt", nullptr, 404, nullptr},
      {"link", true, HTTPMethod::GET, "/site/file" + query + "leak.txt", nullptr, 404, nullptr},
      {"post", true, HTTPMethod::POST, "/site/file" + query + "a.txt", nullptr, 405, nullptr},
      {"no query", true, HTTPMethod::GET, "/site/file", nullptr, 400, nullptr},
  };
  KintraGatherSiteFilePlugIn plugIn;
  for (Case const& c : cases) {
    zn::HTTPServerConfiguration configuration;
    configuration.ServeFiles = c.serveFiles;
    configuration.UseKeepAlive = false;
    WritingHTTPConnectionPool pool(configuration);
    ThreadGroup threads;
    HTTPStopFlag stop{false};
    legacy_test::Pair pair;
    std::vector<std::pair<std::string, std::string>> fields;
    if (c.range != nullptr) fields.emplace_back("Range", c.range);
    auto request = legacy_test::Request(pair, configuration, c.method, fields, legacy_test::OutsideAddress(), c.target);
    plugIn.ProcessRequest(request, pool, stop, configuration, threads);
    request.reset();
    ASSERT_EQ(pool.ConnectionCount(), 1u) << c.name;
    for (int i = 0; i < 100 && pool.ConnectionCount() != 0; ++i) {
      SocketSet set;
      pool.AddSocketsForSelect(set);
      set.Select(TimeInterval(10'000));
      pool.PumpSockets(set, TimeMark::Now());
    }
    std::string const response = legacy_test::ReadAvailable(pair.peer);
    EXPECT_EQ(legacy_test::StatusOf(response), c.status) << c.name << "\n" << response;
    if (c.body != nullptr) {
      EXPECT_EQ(legacy_test::BodyOf(response), c.body) << c.name;
    }
    EXPECT_EQ(response.find("not for peers"), std::string::npos) << c.name;
    // A site's file goes as it is: no attachment, no forced secure set, no peer download.
    if (c.status == 200 || c.status == 206) {
      EXPECT_EQ(response.find("Content-Disposition"), std::string::npos) << c.name;
      EXPECT_EQ(response.find("X-Frame-Options"), std::string::npos) << c.name;
    }
    EXPECT_TRUE(pool.StartedPeerDownloads().empty()) << c.name;
  }
}

TEST_F(PeerGather, TheSiteFilePlugInsThreadEntryIsNeverRouted) {
  KintraGatherSiteFilePlugIn plugIn;
  EXPECT_EQ(plugIn.FirstPath(), "site/file");
  EXPECT_THROW(plugIn.Run(nullptr), KintraGatherSiteFileRouteError);
}

// ---------------------------------------------------------------------------------------------

class PeerGatherOverTLS : public PeerGather {
 protected:
  void SetUp() override {
    PeerGather::SetUp();
    ClientAuthenticationCredentials& credentials = m_auth.Credentials();
    credentials.trustedCertificates = AutoX509_STORE(X509_STORE_new());
    X509_STORE_add_cert(credentials.trustedCertificates.Get(), server_test::PKI().Root().certificate.Get());
    credentials.authenticationRequired = true;
    credentials.useClientAuthentication = true;
  }
  // An agent's server sends its TLS chain as a relay does: the leaf and its server signing
  // certificate.
  void StartSecureServer() {
    StartServer(true);
    ASSERT_EQ(SSL_CTX_add1_chain_cert(m_run->server->TlsContext()->native_handle(),
                                      server_test::PKI().ServerSigning().certificate.Get()),
              1);
  }
  std::string PeerURL(test_relay::PublishedSite const& published) const {
    return "https://127.0.0.1:" + std::to_string(m_run->Port()) + "/site?url=" + Encoded(published.gatherURL);
  }
};

TEST_F(PeerGatherOverTLS, AnotherSiteGathersFromThePeerWhatTheRelayServes) {
  test_relay::PublishedSite const& published = Publish("Peer Across");
  Site& served = Served(published);
  StartSecureServer();
  Relay().ClearRequests();
  Site* const copy = MakeSite("Peer Across Copy", published.gatherURL + "-copy");
  TransportStatus const status = Sync(*copy, published, PeerURL(published), true);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_TRUE(Relay().Requests().empty()) << "everything came from the peer";
  EXPECT_EQ(copy->Version(), served.Version());
  EXPECT_TRUE(ReadAll(PathOf(StoragePath::SiteFileList(copy->DataFolder()))) ==
              ReadAll(PathOf(StoragePath::SiteFileList(served.DataFolder()))));
  EXPECT_EQ(ContentNames(copy->SiteFolder()), ContentNames(served.SiteFolder()));
  for (test_relay::PublishedEntry const& entry : published.entries) {
    EXPECT_EQ(ReadAll(PathOf(copy->SiteFolder()) + "/" + entry.name), entry.bytes) << entry.name;
  }

  // A gather of the current site asks again and keeps what it has.
  TransportStatus const again = Sync(*copy, published, PeerURL(published), true);
  EXPECT_TRUE(again.GetSuccess()) << AsStringView(again.GetText().Ref());
  EXPECT_EQ(copy->Version(), 2u);
}

TEST_F(PeerGatherOverTLS, AListChangedByOneByteIsRefusedAndNothingOfItIsKept) {
  test_relay::PublishedSite const& published = Publish("Peer Tampered");
  Site& served = Served(published);
  std::string const listPath = PathOf(StoragePath::SiteFileList(served.DataFolder()));
  std::string list = ReadAll(listPath);
  ASSERT_GT(list.size(), 100u);
  list[list.size() / 2] = static_cast<char>(list[list.size() / 2] ^ 0x01);
  gather_test::WriteAll(listPath, list);
  StartSecureServer();
  Site* const copy = MakeSite("Peer Tampered Copy", published.gatherURL + "-copy");
  TransportStatus const status = Sync(*copy, published, PeerURL(published), true);
  EXPECT_FALSE(status.GetSuccess());
  // Which check refuses it (the signature's structure or its value) depends on where the
  // changed byte falls in a list signed with keys made for this run.
  std::string const text(AsStringView(status.GetText().Ref()));
  constexpr std::string_view kRefused = "Zelnor could not verify the authenticity of the site content.\n";
  EXPECT_EQ(text.rfind(kRefused, 0), 0u) << text;
  std::string const cause = text.substr(std::min(text.size(), kRefused.size()));
  EXPECT_TRUE(cause.rfind("NoAuthorizedSignature (", 0) == 0 || cause == "NoVerifiedSignature") << text;
  EXPECT_EQ(copy->Version(), 0u);
  EXPECT_FALSE(Exists(StoragePath::SiteFileList(copy->DataFolder())));
  EXPECT_FALSE(Exists(StoragePath::SiteFileListNew(copy->DataFolder())));
  EXPECT_TRUE(ContentNames(copy->SiteFolder()).empty());
  EXPECT_TRUE(ContentNames(copy->GatherFolder()).empty());
}

}  // namespace peer_gather_test
