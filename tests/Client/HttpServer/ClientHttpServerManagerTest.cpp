// The agent's HTTP server manager over a key storage folder, a masthead and a scanner of each
// test's own: what it serves for which settings and credentials, its pause and shut-down, its log
// channels and the faults it survives.

#include "Client/HttpServer/ClientHttpServerManager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "Client/FastEvaluation/SSLSecretDump.h"
#include "Client/Logging/LogService/LogManager.h"
#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileLocation.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/Client/Uploads/Scanner/ScannerTestFixture.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"
#include "tests/support/NetworkNamespace.h"

namespace client_http_server_manager_test {

namespace fs = std::filesystem;
using server_test::Client;
using server_test::RunTool;

// Cuts at the first line end. Without one, find returns npos and the whole text comes back, so an
// empty response gives an empty status.
std::string Status(std::string const& response) { return response.substr(0, response.find("\r\n")); }

// Polls every 20 milliseconds on the calling thread, so the condition may touch fixture state such
// as the drained log items. The last call after the deadline catches a condition that came true
// during the final sleep.
bool WaitUntil(std::function<bool()> const& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto const end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

// The port in the address stays zero, which makes the kernel choose a free one at bind;
// getsockname then reads the choice back. The socket is closed so that the server under test can
// bind the port itself.
unsigned short FreePort() {
  int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The probe is a real connection from a temporary client that sends no request, so a server under
// test sees it as a short, silent peer.
bool TcpListens(unsigned short port) { return Client::Tcp(port).IsConnected(); }
bool LocalListens(std::string const& path) { return Client::Local(path).IsConnected(); }

// Keeps every line of the named logs the log manager delivers, whichever thread logs.
class RecordingWriter : public LogWriter {
 public:
  // Lines of other logs, such as "audit-ssl", are turned down here, so Has can find only what went
  // to "debug" or "critical".
  bool IsWriting(UStringRef<UTF8> const& logName) const override {
    std::string const name(AsStringView(logName));
    return name == "debug" || name == "critical";
  }
  // Hands the text on without a prefix or time, so tests can search for the message as it was
  // logged.
  AutoUString<UTF8> Format(UStringRef<UTF8> const&, UStringRef<UTF8> const& text) override {
    return CopiedUString<UTF8>(text).Release();
  }
  void Write(UStringRef<UTF8> const& message) override {
    // Log lines may come from the server's threads while the test thread searches them in Has, so
    // both take the same mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(AsStringView(message));
  }
  using LogWriter::Write;
  bool Sync() const override { return true; }
  bool Has(std::string const& text) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto const& line : m_lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  // Mutable because Has is const and still has to lock it.
  mutable std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// The order of the members matters: the agent's certificate is issued by the CA, whose address its
// initialiser takes, so the CA must be built first.
struct Credentials {
  site_pki::Party ca = site_pki::Issue({"Agent Client CA", {}, "Acme"}, nullptr, 31, true);
  site_pki::Party agent = site_pki::Issue({"agent.peer.example", {}, "Acme"}, &ca, 32, false);
};

// Gives each test its own storage folder, port, masthead and log recorder. A test first writes
// settings and credentials, then calls Init, which reads them, and then Serve, which lets the
// server run. Whether something listens or was logged has to be waited for afterwards, since the
// run goes on in the background.
class HttpServerManager : public zln_test::ScannerFixture {
 protected:
  void SetUp() override {
    ScannerFixture::SetUp();
    InstallLogServiceAsLogPort();
    // The stores must exist before the storage path and the settings of a test are written through
    // them.
    stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    storage = fs::path(m_root) / "storage";
    keys = storage / "KeyStorage";
    files = fs::path(m_root) / "files";
    fs::create_directories(keys);
    fs::create_directories(files);
    // The agent's storage folder as its options name it; the machine's configuration names none.
    MacintoshPlatform::OptionsManager::ResetForTesting();
    stores->Options().Set(UTF8Ref("GlobalOptions"), UTF8Ref("StoragePath"), UTF8Ref(storage.string()), Instant::Now());
    // Chosen anew for each test and given to the options below, so that TcpListens probes the very
    // port the server is configured with.
    port = FreePort();
    MacintoshPlatform::OptionsManager::SetListenPort(port, "");
    MacintoshPlatform::OptionsManager::SetRequireTLS13(false);
    masthead = (fs::path(m_root) / "actionsite.afxm").string();
    WriteMasthead(signer);
    LogManager::The().AddWriter(&recorder);
    LogManager::The().Start();
  }
  void TearDown() override {
    // The server goes first, because its services hold pointers into this fixture and its run
    // still logs. Then the recorder, a fixture member, is unregistered before the log manager
    // stops, and the setting stores are released once nothing above reads them.
    ClientHttpServerManager::Destroy();
    LogManager::The().RemoveWriter(&recorder);
    LogManager::The().Stop();
    ClearSSLSecretOutputFile();
    stores.reset();
    ScannerFixture::TearDown();
  }

  // Replaces the masthead file at the same path. The signer decides which hierarchy the masthead
  // belongs to, and the extra headers let a test add options such as the custom-CA one.
  void WriteMasthead(masthead_test::Signer const& by, std::vector<std::string> extra = {}) {
    masthead_files::WriteFile(masthead, masthead_files::SignedMasthead(
                                            masthead_files::Headers("http://relay.example:52311/cgi-bin/zngather/actionsite",
                                                                    std::move(extra)),
                                            by));
  }
  // A failed ASSERT leaves only this helper, not the test that called it, so the name is added to
  // the message to show which setting was refused.
  void Setting(std::string const& name, std::string const& value) {
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueString(name, value)) << name;
  }
  // Peers are served only with this setting on. It has to be written before Init or before a
  // refresh, since the configuration keeps the values it read then.
  void PeerSharing() { Setting("_ZLNClient_Kintra_Enabled", "1"); }
  // Each flag decides whether its file is written. A false flag does not remove a file from an
  // earlier call, so missing credentials need a fixture that has not written them yet. Calling it
  // again replaces the files with the current state of the credentials member.
  void WriteCredentials(bool certificate = true, bool ca = true, bool key = true) {
    if (certificate) masthead_files::WriteFile((keys / "__ClientCertificate.crt").string(), server_test::PEM(credentials.agent.Get()));
    if (ca) masthead_files::WriteFile((keys / "__ClientCACertificate.crt").string(), server_test::PEM(credentials.ca.Get()));
    if (key) {
      WriteSecurePrivateKey(credentials.agent.key.Get(), FileLocation(UTF8Ref((keys / "__ClientKey.pvk").string())), true);
    }
  }
  // A scanner without this call gives the server nothing to serve on the local socket, which is
  // how some tests get a manager with no work.
  void ConfigureScanner() { manager->Configure(ScannerConfiguration{}, ClientAuthenticationCredentials{}); }

  // The functions capture the fixture and read its members when they are called, not when they are
  // made. A test can therefore change powerSaving after Init and see the effect, and the server
  // must be destroyed before the fixture.
  ClientHttpServerServices Services() {
    ClientHttpServerServices services;
    services.scanner = [this] { return manager.get(); };
    services.fileRoot = [this] { return FileLocation(UTF8Ref(files.string())); };
    services.logQueue = &logQueue;
    services.powerSaving = [this] { return powerSaving; };
    services.localSocketPath = SocketPath();
    return services;
  }
  // Init, then what the service loop does while the manager is paused; whether it resumed.
  ClientHttpServerManager& Init(bool localServices = false, ClientHttpServerServices services = {}) {
    // An empty scanner function means that the caller gave no services, and the fixture's own
    // replace the whole set. A test that wants no scanner must therefore pass a function that
    // returns null, not leave the function empty.
    return ClientHttpServerManager::Init(MacintoshPlatform::OptionsManager::The(), localServices, true,
                                         services.scanner ? std::move(services) : Services());
  }
  // Plays one pass of the service loop: name the masthead, read the settings again, ask whether
  // there is anything to serve, and only then resume. True means that the resume was acknowledged,
  // not that a socket listens; a broken masthead also gives true, so callers wait for the socket
  // separately.
  bool Serve(ClientHttpServerManager& server) {
    server.SetMastheadLocation(FileLocation(UTF8Ref(masthead)));
    server.RefreshHttpServerConfiguration(MacintoshPlatform::OptionsManager::The());
    if (!server.ShouldStartHttpServer()) return false;
    return server.Resume(30);
  }
  std::string SocketPath() const { return m_root + "/http.sock"; }
  // Opens a new connection for each request. The send is checked with EXPECT, so a failure is
  // noted and the helper still returns whatever response there is.
  std::string Local(std::string const& request) {
    Client client = Client::Local(SocketPath());
    EXPECT_TRUE(client.Send(request));
    return client.Response();
  }
  // The texts of the log items queued so far, kept across calls.
  std::vector<std::pair<std::string, bool>> const& Items() {
    UIDataList items;
    logQueue.ReadMessages(items);
    for (auto& item : items) {
      // Queue items of other kinds are dropped here, as the tests look only at log lines and their
      // debug flag.
      if (auto* line = dynamic_cast<UILogData*>(item.get())) logItems.emplace_back(line->message, line->debug);
    }
    return logItems;
  }
  // Text and debug flag must both fit, so a line that arrives on the wrong channel is not found.
  // The search covers the whole test so far: a line logged by an earlier server of the same test
  // still counts.
  bool HasItem(std::string const& text, bool debug) {
    for (auto const& [message, flag] : Items())
      if (flag == debug && message.find(text) != std::string::npos) return true;
    return false;
  }
  std::string OpenSsl(std::string const& arguments) {
    std::string output;
    // The echo gives s_client one line and then the end of its input, so it finishes instead of
    // waiting for more. The tool's result is not looked at, because a refused handshake is an
    // expected outcome and the tests judge the printed text.
    RunTool("sh -c \"echo | openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " " + arguments + "\"", output);
    return output;
  }

  std::unique_ptr<MacintoshPlatform::AgentSettingStores> stores;
  // Members are built in the order of declaration, so these services are in place before the
  // signer and the credentials below are made.
  masthead_files::InstalledServices signerServices;
  masthead_test::Signer signer = masthead_files::ActionSigner();
  Credentials credentials;
  RecordingWriter recorder;
  UIDataQueue logQueue;
  std::vector<std::pair<std::string, bool>> logItems;
  bool powerSaving = false;
  fs::path storage, keys, files;
  std::string masthead;
  unsigned short port = 0;
};

// ADD_FAILURE marks the branch in which no exception came. Destroy resets the single instance,
// which is what lets other tests call Init twice in a row with a Destroy between.
TEST_F(HttpServerManager, InitOnceAndTheOnlyAfterIt) {
  EXPECT_FALSE(ClientHttpServerManager::IsInitialized());
  try {
    ClientHttpServerManager::The();
    ADD_FAILURE() << "The before Init did not throw";
  } catch (ExceptionPL const& error) {
    EXPECT_STREQ(error.what(), "ClientHttpServerManager not initialized yet");
  }
  ClientHttpServerManager& first = Init();
  EXPECT_TRUE(ClientHttpServerManager::IsInitialized());
  EXPECT_EQ(&ClientHttpServerManager::The(), &first);
  try {
    Init();
    ADD_FAILURE() << "a second Init did not throw";
  } catch (ExceptionPL const& error) {
    EXPECT_STREQ(error.what(), "ClientHttpServerManager already initialized");
  }
  // A new manager does not run by itself: it stays paused until Resume is called.
  EXPECT_TRUE(first.IsPaused());
  ClientHttpServerManager::Destroy();
  EXPECT_FALSE(ClientHttpServerManager::IsInitialized());
}

// Credentials alone are not enough: without the sharing setting there are no peers to serve, and
// without a configured scanner there is no local socket.
TEST_F(HttpServerManager, NothingToServeLeavesItPausedAndNothingListening) {
  WriteCredentials();
  ClientHttpServerManager& server = Init();
  EXPECT_FALSE(Serve(server));
  EXPECT_TRUE(server.IsPaused());
  EXPECT_FALSE(TcpListens(port));
  EXPECT_FALSE(LocalListens(SocketPath()));
  // Resumed all the same, a pass finds nothing to serve.
  ASSERT_TRUE(server.Resume(30));
  // That nothing happens cannot be waited for, so the run gets 300 milliseconds in which a wrongly
  // opened socket would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(TcpListens(port));
  EXPECT_FALSE(LocalListens(SocketPath()));
}

// The three flags go straight to WriteCredentials, and a false one leaves that file out. The line
// is the log text that names the file found missing.
struct MissingCase {
  char const* name;
  bool certificate, ca, key;
  char const* line;
};
void PrintTo(MissingCase const& c, std::ostream* out) { *out << c.name; }

class HttpServerMissingCredentials : public HttpServerManager, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(HttpServerMissingCredentials, MeanNoPeerServing) {
  PeerSharing();
  WriteCredentials(GetParam().certificate, GetParam().ca, GetParam().key);
  ClientHttpServerManager& server = Init();
  // Missing files are noticed as early as Init, before any masthead is named or a run is started.
  // The reason goes to the log manager, so it is looked up in the recorder and not in the queue.
  EXPECT_FALSE(server.Configuration().ServePeers);
  EXPECT_TRUE(recorder.Has(GetParam().line)) << GetParam().line;
  // With peer serving ruled out and no scanner configured, nothing is left to serve and Serve
  // stops before the resume.
  EXPECT_FALSE(Serve(server));
  EXPECT_FALSE(TcpListens(port));
}

// The last row fixes the order of the checks: with all three files missing, the certificate is the
// one reported.
INSTANTIATE_TEST_SUITE_P(
    Files, HttpServerMissingCredentials,
    ::testing::Values(
        MissingCase{"certificate", false, true, true, "ClientHttpServerManager: could not start because the certificate is missing"},
        MissingCase{"ca", true, false, true, "ClientHttpServerManager: could not start because client CA is missing"},
        MissingCase{"key", true, true, false, "ClientHttpServerManager: could not start because the private key is missing"},
        MissingCase{"all", false, false, false, "ClientHttpServerManager: could not start because the certificate is missing"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(HttpServerManager, LocalServicesOrPassiveSharingServeNoPeers) {
  PeerSharing();
  WriteCredentials();
  {
    ClientHttpServerManager& server = Init(true);
    EXPECT_FALSE(server.Configuration().ServePeers);
    EXPECT_FALSE(Serve(server));
    // Needed before the next Init, which would throw while an instance exists.
    ClientHttpServerManager::Destroy();
  }
  Setting("_ZLNClient_Kintra_IsPassive", "1");
  ClientHttpServerManager& server = Init();
  EXPECT_FALSE(server.Configuration().ServePeers);
  Setting("_ZLNClient_Kintra_IsPassive", "0");
  // The same manager picks up a changed setting through a refresh: with the passive setting back
  // at 0, peers are served without a new Init.
  server.RefreshHttpServerConfiguration(MacintoshPlatform::OptionsManager::The());
  EXPECT_TRUE(server.Configuration().ServePeers);
}

// Here the files are present, so the check for missing files passes and peer serving stays
// configured. The fault comes out only when the run reads them.
struct UnreadableCase {
  char const* name;
  char const* file;  // the key storage file spoiled
  bool foreignKey;   // a key of another certificate instead of a damaged file
  char const* line;  // the line that names the cause
  bool debug;        // whether that line goes to the debug log
};
void PrintTo(UnreadableCase const& c, std::ostream* out) { *out << c.name; }

class HttpServerUnreadableCredentials : public HttpServerManager, public ::testing::WithParamInterface<UnreadableCase> {
 protected:
  void Spoil() {
    if (GetParam().foreignKey) {
      // A well-formed key that belongs to a different certificate: it can be read, and only
      // comparing it with the agent's certificate shows the fault.
      site_pki::Party const other = site_pki::Issue({"other", {}, ""}, nullptr, 77, false);
      ::unlink((keys / GetParam().file).c_str());
      WriteSecurePrivateKey(other.key.Get(), FileLocation(UTF8Ref((keys / GetParam().file).string())), true);
    } else {
      masthead_files::WriteFile((keys / GetParam().file).string(), "not what it should be");
    }
  }
};

// Spoiled peer credentials must not take the scanner down with them: the local socket is served
// while the port stays closed.
TEST_P(HttpServerUnreadableCredentials, ServeOnlyTheScanner) {
  PeerSharing();
  WriteCredentials();
  Spoil();
  ConfigureScanner();
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return LocalListens(SocketPath()); }));
  EXPECT_FALSE(TcpListens(port));
  EXPECT_TRUE(HasItem(GetParam().line, GetParam().debug)) << GetParam().line;
  // The general line accompanies the three damaged files but not the foreign key, which was
  // readable and fails later, at the match with the certificate.
  EXPECT_EQ(HasItem("ClientHttpServerManager: could not read client credentials", true), !GetParam().foreignKey);
}

// Serve still succeeds, because the files exist and the configuration asks for peers. The run then
// finds the credentials unusable, and with no scanner there is no reason to build a server at all.
TEST_P(HttpServerUnreadableCredentials, WithoutAScannerBuildNoServer) {
  PeerSharing();
  WriteCredentials();
  Spoil();
  // A server built all the same would fail on this masthead and say so.
  masthead_files::WriteFile(masthead, "not a masthead");
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return HasItem(GetParam().line, GetParam().debug); })) << GetParam().line;
  // Leaves half a second for a server built by mistake to fail on the masthead and log its line.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (auto const& [message, debug] : Items()) {
    // A masthead failure is logged with this prefix and without the debug flag, so a line of that
    // form would betray a built server. rfind from position 0 tests for a prefix only; the
    // expected "ClientHttpServer: Error" lines do not match it, and the foreign key's line carries
    // the debug flag.
    EXPECT_FALSE(!debug && message.rfind("ClientHttpServerManager: ", 0) == 0) << message;
  }
  EXPECT_FALSE(TcpListens(port));
}

// The damaged files are each named in a line meant for the normal log, while a key that does not
// fit gives a debug line known only by its prefix.
INSTANTIATE_TEST_SUITE_P(
    Files, HttpServerUnreadableCredentials,
    ::testing::Values(
        UnreadableCase{"certificate", "__ClientCertificate.crt", false, "ClientHttpServer: Error reading client certificate file: ", false},
        UnreadableCase{"key", "__ClientKey.pvk", false, "ClientHttpServer: Error reading client private key file: ", false},
        UnreadableCase{"ca", "__ClientCACertificate.crt", false, "ClientHttpServer: Error reading client CA file: ", false},
        UnreadableCase{"foreign_key", "__ClientKey.pvk", true, "ClientHttpServerManager: ", true}),
    [](auto const& info) { return std::string(info.param.name); });

// Runs the same unreadable root file past two certificates, one without the custom-CA extension
// and one with it, and then mends the file. Only the extension makes the file matter.
TEST_F(HttpServerManager, TheCustomRootFileMustBeReadableForACertificateThatNamesIt) {
  PeerSharing();
  masthead_files::WriteFile((keys / "__ClientCustomRootCertificate.crt").string(), "not a certificate");
  // Without the custom-CA extension the file is not read: peers are served.
  WriteCredentials();
  {
    ClientHttpServerManager& server = Init();
    ASSERT_TRUE(Serve(server));
    EXPECT_TRUE(WaitUntil([&] { return TcpListens(port); }));
    ClientHttpServerManager::Destroy();
  }
  EXPECT_FALSE(HasItem("ClientHttpServer: Error reading client root file: ", false));
  // With it, the unreadable file rules peer serving out.
  AddZLNCustomCertificateAuthorityExtension(credentials.agent.Get());
  // Adding the extension changed the signed part of the certificate, so the CA has to sign it
  // again before it is written out; the old signature would no longer fit.
  X509_sign(credentials.agent.Get(), credentials.ca.key.Get(), EVP_sha256());
  WriteCredentials();
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  EXPECT_TRUE(WaitUntil([&] { return HasItem("ClientHttpServer: Error reading client root file: ", false); }));
  EXPECT_FALSE(TcpListens(port));
  // A readable one lets it serve again.
  masthead_files::WriteFile((keys / "__ClientCustomRootCertificate.crt").string(), server_test::PEM(credentials.ca.Get()));
  // The root file is read for a run, so the running one has to pause and be resumed before the
  // mended file counts.
  ASSERT_TRUE(server.Pause(1));
  ASSERT_TRUE(Serve(server));
  EXPECT_TRUE(WaitUntil([&] { return TcpListens(port); }));
}

TEST_F(HttpServerManager, TheSettingsGiveTheLimitsAndTheTimeOuts) {
  Setting("_ZLNClient_HTTPServer_MaxConnections", "3");
  Setting("_ZLNClient_Kintra_MaxActiveFileDownloads", "5");
  Setting("_ZLNClient_HTTPServer_ReadTimeOut", "7");
  Setting("_ZLNClient_HTTPServer_WriteTimeOut", "9");
  MacintoshPlatform::OptionsManager::SetRequireTLS13(true);
  // Init alone fills the configuration from settings and options, so no server needs to run. The
  // copy keeps the values for the checks below.
  zn::HTTPServerConfiguration const configuration = Init().Configuration();
  // The stored limit of 3 connections is too low for 5 file downloads and comes out as 10, while
  // the download limit itself is kept at 5.
  EXPECT_EQ(configuration.MaxConnections, 10u);
  EXPECT_EQ(configuration.MaxActiveFileDownloads, 5u);
  EXPECT_EQ(configuration.IoThreadCount, 1u);
  EXPECT_EQ(configuration.ReadTimeOut, std::chrono::seconds(7));
  EXPECT_EQ(configuration.WriteTimeOut, std::chrono::seconds(9));
  EXPECT_EQ(configuration.Port, port);
  EXPECT_TRUE(configuration.RequireTLS13);
  EXPECT_EQ(configuration.RootPath, files.string());
  EXPECT_EQ(configuration.CertificateFile, (keys / "__ClientCertificate.crt").string());
  EXPECT_EQ(configuration.PrivateKeyFile, (keys / "__ClientKey.pvk").string());
}

// Without the sharing setting the TCP port stays closed, and scanner routes, files and the site
// route are all reached through the local socket.
TEST_F(HttpServerManager, TheScannerAloneIsServedOnTheLocalSocket) {
  ConfigureScanner();
  masthead_files::WriteFile((files / "abc").string(), "file bytes");
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return LocalListens(SocketPath()); }));
  EXPECT_FALSE(TcpListens(port));
  // Twelve characters cover "HTTP/1.1 " and the three digits of the code, so the reason phrase is
  // left out of the comparison.
  EXPECT_EQ(Status(Local("GET /scanner/status HTTP/1.1\r\nHost: x\r\n\r\n")).substr(0, 12), "HTTP/1.1 200");
  // An empty object here and an empty list below are refused as bad requests with 400, which also
  // shows that both routes exist, as an unrouted path would give 501.
  EXPECT_EQ(Status(Local("DELETE /scanner/delete HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}")).substr(0, 12),
            "HTTP/1.1 400");
  EXPECT_EQ(Status(Local("POST /scanner/upload HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n[]")).substr(0, 12),
            "HTTP/1.1 400");
  std::string const file = Local("GET /abc HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Status(file).substr(0, 12), "HTTP/1.1 200") << file;
  EXPECT_NE(file.find("file bytes"), std::string::npos);
  EXPECT_EQ(Status(Local("GET /site/file HTTP/1.1\r\nHost: x\r\n\r\n")).substr(0, 12), "HTTP/1.1 400");
  // The site route is registered: it answers, where an unrouted path gets 501.
  std::string const site = Local("GET /site?url=http://relay.example:52311/cgi-bin/zngather/actionsite HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Status(site).rfind("HTTP/1.1 ", 0), 0u) << site;
  EXPECT_NE(Status(site).substr(0, 12), "HTTP/1.1 501") << site;
}

// The counterpart of the scanner test: with credentials and sharing but no configured scanner,
// only the TCP port is served.
TEST_F(HttpServerManager, ThePeerServerShowsTheAgentCertificateWithItsCA) {
  PeerSharing();
  WriteCredentials();
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return TcpListens(port); }));
  EXPECT_FALSE(LocalListens(SocketPath()));
  std::string const shown = OpenSsl("-showcerts");
  EXPECT_NE(shown.find("CN = agent.peer.example"), std::string::npos) << shown;
  // With -showcerts, s_client numbers the chain from 0, the server's own certificate. Entry 1
  // being the CA proves that the server sends it along and not just its leaf.
  EXPECT_NE(shown.find("1 s:CN = Agent Client CA"), std::string::npos) << shown;
  EXPECT_NE(OpenSsl("-tls1_2").find("New, TLSv1.2"), std::string::npos);
  // A file by its path over TLS from loopback.
  masthead_files::WriteFile((files / "0123abcd").string(), "peer file");
  std::string output;
  // No client certificate is given and the file still arrives, because the request comes from
  // loopback; the off-loopback test below expects 403 for the same request. The -k option is
  // needed as curl does not know the test CA.
  RunTool("curl -sS -k -i --http1.1 --max-time 10 https://127.0.0.1:" + std::to_string(port) + "/0123abcd", output);
  EXPECT_NE(output.find("peer file"), std::string::npos) << output;
  RunTool("curl -sS -k -i --http1.1 --max-time 10 -X POST --data-binary x https://127.0.0.1:" + std::to_string(port) +
              "/scanner/upload",
          output);
  // Scanner routes belong to the local socket, so an upload through the peer port must not
  // succeed, even from loopback.
  EXPECT_EQ(output.find("HTTP/1.1 200"), std::string::npos) << output;
}

TEST_F(HttpServerManager, RequiringTls13RefusesTls12) {
  PeerSharing();
  WriteCredentials();
  // Set before Init, because the configuration takes the option over when it is read.
  MacintoshPlatform::OptionsManager::SetRequireTLS13(true);
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return TcpListens(port); }));
  std::string const refused = OpenSsl("-tls1_2");
  EXPECT_EQ(refused.find("New, TLSv1.2"), std::string::npos) << refused;
  // This is what s_client prints when no handshake was completed. The TLS 1.3 connection after it
  // shows that the server was up and refused only the older version.
  EXPECT_NE(refused.find("Cipher is (NONE)"), std::string::npos) << refused;
  EXPECT_NE(OpenSsl("-tls1_3").find("New, TLSv1.3"), std::string::npos);
}

TEST_F(HttpServerManager, APauseStopsTheRunAndTellsTheScanner) {
  PeerSharing();
  WriteCredentials();
  ConfigureScanner();
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return TcpListens(port) && LocalListens(SocketPath()); }));
  // Two connections are open when the pause comes: a notification stream, which must still get its
  // last event, and a silent one on the port, which must be closed.
  Client stream = Client::Local(SocketPath());
  ASSERT_TRUE(stream.Send("GET /scanner/notifications HTTP/1.1\r\nHost: x\r\n\r\n"));
  // The stream's head comes once the stream listens to the scanner's notifications.
  std::string received = stream.ReadUntil("\r\n\r\n");
  ASSERT_NE(received.find("\r\n\r\n"), std::string::npos) << received;
  Client idle = Client::Tcp(port);
  ASSERT_TRUE(idle.IsConnected());
  EXPECT_TRUE(server.Pause(10));
  // Appended to what was read before, as part of the event may already have arrived together with
  // the head.
  received += stream.ReadUntil("event: ClientNotification\ndata: 6\n\n");
  EXPECT_NE(received.find("event: ClientNotification\ndata: 6\n\n"), std::string::npos) << received;
  EXPECT_TRUE(idle.ClosedWithin(10000));
  EXPECT_FALSE(TcpListens(port));
  EXPECT_FALSE(LocalListens(SocketPath()));
  // The next pass of the service loop starts it again.
  ASSERT_TRUE(Serve(server));
  EXPECT_TRUE(WaitUntil([&] { return TcpListens(port) && LocalListens(SocketPath()); }));
}

TEST_F(HttpServerManager, ShutDownEndsTheBindRetryAtOnce) {
  PeerSharing();
  WriteCredentials();
  // The port is taken on every address.
  int const taken = ::socket(AF_INET6, SOCK_STREAM, 0);
  // With IPV6_V6ONLY off, the one IPv6 socket bound to the any address also occupies the port for
  // IPv4, so the server cannot bind either.
  int off = 0;
  ::setsockopt(taken, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(port);
  address.sin6_addr = in6addr_any;
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  // Waiting for this line makes sure that the server is already in its 30 second wait when the
  // shut-down comes.
  EXPECT_TRUE(WaitUntil([&] { return HasItem("Unable to start http server: socket may already be in use on port " +
                                                 std::to_string(port) + ",  next retry in 30 seconds",
                                             false); }));
  auto const before = std::chrono::steady_clock::now();
  EXPECT_TRUE(server.Shutdown(5));
  // An end within 3 seconds shows that the shut-down woke the waiting run and did not sit out the
  // 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
  ::close(taken);
}

TEST_F(HttpServerManager, TheLogChannelsBecomeQueueItems) {
  PeerSharing();
  WriteCredentials();
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return TcpListens(port); }));
  // The cipher line of the start, at "debug".
  EXPECT_TRUE(WaitUntil([&] { return HasItem("HTTPS server on port " + std::to_string(port) + " uses the following TLS ciphers: ", true); }));
  // Lines from another thread, as the I/O threads write them.
  std::thread([] {
    // Neither log is "debug", so both lines are expected without the debug flag. The thread is
    // joined before the checks, which do not wait: the items must be in the queue once
    // QueueMessage has returned.
    LogManager::The().QueueMessage(UTF8Ref("audit-ssl"), UTF8Ref("handshake of a peer"), false);
    LogManager::The().QueueMessage(UTF8Ref("critical"), UTF8Ref("a critical line"), false);
  }).join();
  EXPECT_TRUE(HasItem("handshake of a peer", false));
  EXPECT_TRUE(HasItem("a critical line", false));
  // The agent's logging, running before the pass, still runs after it.
  ASSERT_TRUE(server.Pause(1));
  EXPECT_FALSE(LogManager::The().IsStopped());
  // Counted after the pause, when the run has ended. The log manager still runs, so an unchanged
  // count means that the run took its own writer away and not that logging is off.
  std::size_t const count = Items().size();
  LogManager::The().QueueMessage(UTF8Ref("critical"), UTF8Ref("after the run"), false);
  EXPECT_EQ(Items().size(), count) << "a writer stayed registered after the run";
}

// The mirror of the test before: a run needs the log manager and starts it if it was stopped, and
// afterwards leaves it as it was found.
TEST_F(HttpServerManager, AStoppedLogManagerIsStoppedAgainAfterTheRun) {
  LogManager::The().Stop();
  ConfigureScanner();
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return LocalListens(SocketPath()); }));
  EXPECT_FALSE(LogManager::The().IsStopped());
  ASSERT_TRUE(server.Pause(1));
  EXPECT_TRUE(LogManager::The().IsStopped());
}

TEST_F(HttpServerManager, WithoutAScannerTheLocalSocketIsNotServed) {
  ConfigureScanner();
  ClientHttpServerServices services = Services();
  // A function that returns null, not an empty one, as Init would replace services without a
  // scanner function. The scanner is configured, so only its absence here can close the local
  // socket.
  services.scanner = [] { return static_cast<ScannerManager*>(nullptr); };
  ClientHttpServerManager& server = Init(false, std::move(services));
  EXPECT_FALSE(server.Configuration().ListenOnLocalSocket);
  EXPECT_FALSE(Serve(server));
}

TEST_F(HttpServerManager, SleepLogicFollowsThePowerSaveMode) {
  ClientHttpServerManager& server = Init();
  EXPECT_EQ(server.SleepLogic(), 100u);
  // The change comes after Init and counts at the next call, since the manager asks the service
  // function again: the value goes from 100 to 1000.
  powerSaving = true;
  EXPECT_EQ(server.SleepLogic(), 1000u);
}

// The run outlives a failed load. No Pause or Serve stands between the broken masthead and the
// good one, so the server must come back to the file by itself.
TEST_F(HttpServerManager, AMastheadThatCannotBeLoadedIsLoggedAndTriedAgain) {
  ConfigureScanner();
  masthead_files::WriteFile(masthead, "not a masthead");
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  EXPECT_TRUE(WaitUntil([&] { return HasItem("ClientHttpServerManager: ", false); }));
  EXPECT_FALSE(LocalListens(SocketPath()));
  // The failure was logged but did not end the manager, which is what makes the later attempt
  // possible.
  EXPECT_FALSE(server.HasEnded());
  // A later pass serves once the masthead is whole.
  WriteMasthead(signer);
  EXPECT_TRUE(WaitUntil([&] { return LocalListens(SocketPath()); }));
}

TEST_F(HttpServerManager, AStopThreadThatCannotStartIsLoggedAndTriedAgain) {
  ConfigureScanner();
  ClientHttpServerServices services = Services();
  std::atomic<int> attempts{0};
  // Stands in for the creation of the stop thread. The first call throws the error that
  // std::thread gives when the system cannot start a thread; later calls start a real one.
  services.startThread = [&attempts](std::function<void()> body) {
    if (++attempts == 1) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
  };
  ClientHttpServerManager& server = Init(false, std::move(services));
  ASSERT_TRUE(Serve(server));
  EXPECT_TRUE(WaitUntil([&] { return LocalListens(SocketPath()); }));
  // The socket listens before the stop thread is started: the second attempt comes after it.
  EXPECT_TRUE(WaitUntil([&] { return attempts.load() >= 2; })) << attempts.load();
  // The line names the cause in the error's own words.
  std::string const cause = std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)).what();
  EXPECT_TRUE(WaitUntil([&] { return HasItem("ClientHttpServerManager: " + cause, false); })) << cause;
  EXPECT_FALSE(server.HasEnded());
}

// Compares the server's key log with the one that the OpenSSL client writes for the same session,
// then checks that a pause and a resume go on with the same file.
TEST_F(HttpServerManager, TheKeyLogHoldsTheSessionSecretsAcrossAReload) {
  PeerSharing();
  WriteCredentials();
  std::string const keyLog = m_root + "/keylog.txt";
  Setting("_ZLNClient_HTTPServer_SSLPreMasterSecretPath", keyLog);
  ClientHttpServerManager& server = Init();
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return TcpListens(port); }));
  std::string const clientLog = m_root + "/client-keylog.txt";
  OpenSsl("-keylogfile " + clientLog);
  // Reads the file anew at each call, so waiting conditions see what has been appended since. A
  // file that cannot be opened reads as empty.
  auto read = [](std::string const& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  // Every secret line of the client's own log (its comment lines aside), in whatever order.
  std::vector<std::string> expected;
  std::istringstream lines(read(clientLog));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') expected.push_back(line + "\n");
  // A TLS 1.3 session gives five secrets: two for the handshake, two for the traffic and the
  // exporter's. The check also keeps an empty client log from making the comparison below pass
  // with nothing compared.
  ASSERT_GE(expected.size(), 5u);
  EXPECT_TRUE(WaitUntil([&] {
    // Each expected line carries its newline, so a line that the server has only half written does
    // not match yet and the wait goes on.
    std::string const written = read(keyLog);
    for (auto const& line : expected)
      if (written.find(line) == std::string::npos) return false;
    return true;
  })) << read(keyLog);
  struct stat before {};
  ASSERT_EQ(::stat(keyLog.c_str(), &before), 0);
  // The mask drops the file type bits; what remains must let the owner read and write and give
  // group and others nothing, as the secrets can decrypt the sessions.
  EXPECT_EQ(before.st_mode & 0777, 0600u);
  // A masthead reload refreshes the configuration: the same file stays open and grows.
  ASSERT_TRUE(server.Pause(1));
  ASSERT_TRUE(Serve(server));
  ASSERT_TRUE(WaitUntil([&] { return TcpListens(port); }));
  // Measured once the server listens again and before the next handshake, so that growth can come
  // only from new sessions.
  std::size_t const length = read(keyLog).size();
  OpenSsl("");
  EXPECT_TRUE(WaitUntil([&] { return read(keyLog).size() > length; }));
  struct stat after {};
  ASSERT_EQ(::stat(keyLog.c_str(), &after), 0);
  // The same inode means that the file was continued and not replaced by a new one under the same
  // path.
  EXPECT_EQ(before.st_ino, after.st_ino);
}

// Writes a peer's certificate and key for curl; returns curl's arguments for them.
std::string PeerArguments(site_pki::Party const& peer, std::string const& folder, std::string const& name) {
  // The name picks the files, so peers that share a folder need different names. The paths are
  // returned without quotes and must therefore hold no spaces.
  server_test::WriteText(folder + "/" + name + ".pem", server_test::PEM(peer.Get()));
  server_test::WriteText(folder + "/" + name + ".key", test_relay::PrivateKeyPEM(peer.key.Get()));
  return "--cert " + folder + "/" + name + ".pem --key " + folder + "/" + name + ".key";
}

// A masthead signer under a registrar of its own below the test root, and a peer's client
// certificate that only that registrar signs.
struct Hierarchy {
  // One number gives three serials: with 41 the owner gets 41, the registrar 141 and the peer 241,
  // and with 51 they are 51, 151 and 251, so certificates of the two hierarchies never share one.
  explicit Hierarchy(std::string const& name, long serial)
      : registrar(site_pki::Issue({"ActionSite Registrar: " + name, {}, ""}, &test_built_in_roots::TestRoot(NID_sha256),
                                  serial + 100, true)),
        peer(site_pki::Issue({"peer " + name, {}, "Acme"}, &registrar, serial + 200, false)) {
    // EVP_PKEY_Q_keygen takes the RSA size as a variadic argument and reads it as a size_t; a
    // plain int literal would be passed with the wrong type.
    AutoEVP_PKEY rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(1024)));
    site_pki::Party owner = site_pki::Issue({"Action Owner", {"Server:relay.example"}, "Acme"}, &registrar, serial, false,
                                            masthead_files::OwnerExtensions(), std::move(rsa));
    signer.key = std::move(owner.key);
    signer.certificate = std::move(owner.certificate);
    // A copy of its own, since the registrar member keeps its certificate and the signer frees
    // what it holds.
    signer.registrar = AutoX509(X509_dup(registrar.Get()));
  }
  // Must stay above the peer: members are initialised in this order, and the peer's certificate is
  // issued with the registrar's key.
  site_pki::Party registrar;
  site_pki::Party peer;
  masthead_test::Signer signer;
};

std::string Curl(std::string const& url, std::string const& extra = "") {
  std::string output;
  // The -i option puts the status line into the output, where StatusOf looks for it. The URL is
  // quoted because the site query holds a question mark.
  RunTool("curl -sS -k -i --http1.1 --max-time 10 " + extra + " '" + url + "'", output);
  return output;
}
// The status code of the last response curl shows.
std::string StatusOf(std::string const& output) {
  // The last match is taken, as an interim response such as 100 Continue may come before the final
  // one. "HTTP/1.1 " is nine characters long, so the code starts at offset 9.
  std::size_t const at = output.rfind("HTTP/1.1 ");
  return at == std::string::npos ? std::string("(none)") : output.substr(at + 9, 3);
}

// Runs the server on an address that is not loopback, where the client certificate decides.
// Scenario gathers its findings as text because the test gets them back as the message of the
// namespace run.
class HttpServerManagerOffLoopback : public HttpServerManager {
 protected:
  // Off loopback peers need a certificate of the masthead's hierarchy; a new masthead takes
  // effect at the next resume. Returns what went wrong, empty when nothing did.
  std::string Scenario() {
    std::string problems;
    auto expect = [&problems](bool ok, std::string const& what) {
      if (!ok) problems += what + "\n";
    };
    Hierarchy const first("First", 41), second("Second", 51);
    // Takes the place of the masthead from SetUp, whose signer belongs to neither of the two
    // hierarchies.
    WriteMasthead(first.signer);
    // Custom roots: the legacy file serves a masthead without the custom-CA header, the other
    // one a masthead with it.
    site_pki::Party const legacyRoot = site_pki::Issue({"Legacy Custom Root", {}, ""}, nullptr, 61, true);
    site_pki::Party const legacyPeer = site_pki::Issue({"legacy peer", {}, ""}, &legacyRoot, 62, false);
    site_pki::Party const customRoot = site_pki::Issue({"Custom Root", {}, ""}, nullptr, 63, true);
    site_pki::Party const customPeer = site_pki::Issue({"custom peer", {}, ""}, &customRoot, 64, false);
    masthead_files::WriteFile((keys / "__ClientCustomRootCertificateLegacy.crt").string(), server_test::PEM(legacyRoot.Get()));
    masthead_files::WriteFile((keys / "__ClientCustomRootCertificate.crt").string(), server_test::PEM(customRoot.Get()));
    std::string const legacyArguments = PeerArguments(legacyPeer, m_root, "legacy");
    std::string const customArguments = PeerArguments(customPeer, m_root, "custom");
    std::string const firstPeer = PeerArguments(first.peer, m_root, "first");
    std::string const secondPeer = PeerArguments(second.peer, m_root, "second");
    masthead_files::WriteFile((files / "0123abcd").string(), "peer file");
    ClientHttpServerManager& server = Init();
    if (!Serve(server)) return "not resumed";
    // Probes the bound address, since the setting restricts the server to it.
    if (!WaitUntil([&] { return Client::Tcp(port, "10.77.0.1").IsConnected(); })) return "nothing listens";
    std::string const base = "https://10.77.0.1:" + std::to_string(port);
    // Each row is one request and its expected code. The rows for 400, 405 and the scanner upload
    // use the accepted peer's certificate, so their codes come from the request itself and not
    // from a refused certificate.
    struct Case {
      char const* name;
      std::string target, arguments;
      char const* status;
    } const before[] = {
        {"file with the hierarchy's certificate", "/0123abcd", firstPeer, "200"},
        {"file without certificate", "/0123abcd", "", "403"},
        {"file with another hierarchy's certificate", "/0123abcd", secondPeer, "403"},
        {"file with the legacy custom root's certificate", "/0123abcd", legacyArguments, "200"},
        {"file with the unselected custom root's certificate", "/0123abcd", customArguments, "403"},
        {"site file without its query", "/site/file", firstPeer, "400"},
        {"scanner upload over TCP", "/scanner/upload", firstPeer + " -X POST --data-binary x", "403"},
        {"a method the path is not served with", "/0123abcd", firstPeer + " -X DELETE", "405"},
    };
    for (auto const& c : before) {
      std::string const output = Curl(base + c.target, c.arguments);
      // The full output goes into the message, since a code alone would not show why a request was
      // refused.
      expect(StatusOf(output) == c.status, std::string(c.name) + ": " + StatusOf(output) + "\n" + output);
    }
    std::string const file = Curl(base + "/0123abcd", firstPeer);
    expect(file.find("peer file") != std::string::npos, "the file's bytes: " + file);
    std::string const site = StatusOf(Curl(base + "/site?url=http://relay.example:52311/cgi-bin/zngather/actionsite", firstPeer));
    // Any answer of the route will do, as nothing need answer at the relay's address. Ruled out
    // are an unrouted path, a refused peer and no response.
    expect(site != "501" && site != "403" && site != "(none)", "the site route: " + site);

    // A new masthead: the service loop pauses, the next resume trusts the new hierarchy only.
    WriteMasthead(second.signer, {"x-zln-use-custom-ca: 1"});
    expect(server.Pause(1), "the pause was not acknowledged");
    // Findings so far are put in front of the early return, or they would be lost.
    if (!Serve(server)) return problems + "not resumed again";
    if (!WaitUntil([&] { return Client::Tcp(port, "10.77.0.1").IsConnected(); })) return problems + "nothing listens again";
    expect(StatusOf(Curl(base + "/0123abcd", secondPeer)) == "200", "the new hierarchy's peer was refused");
    expect(StatusOf(Curl(base + "/0123abcd", firstPeer)) == "403", "the old hierarchy's peer was served");
    expect(StatusOf(Curl(base + "/0123abcd", customArguments)) == "200", "the selected custom root's peer was refused");
    expect(StatusOf(Curl(base + "/0123abcd", legacyArguments)) == "403", "the legacy custom root's peer was served");
    // Ends the server before Scenario returns, while the network it listens on still exists.
    ClientHttpServerManager::Destroy();
    return problems;
  }
};

// Everything that Init reads, from the sharing setting to the bind address, is written before the
// namespace run starts, as Scenario calls Init itself.
TEST_F(HttpServerManagerOffLoopback, PeersNeedACertificateOfTheCurrentMastheadHierarchy) {
  PeerSharing();
  WriteCredentials();
  ConfigureScanner();
  Setting("_ZLNClient_HTTPServer_BindAddressList", "10.77.0.1");
  // The veth pair supplies an interface for 10.77.0.1. A connection to that address from within
  // the namespace also comes from it, so the server sees a peer off loopback although both ends
  // are on one machine.
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(
      "ip link set lo up && ip link add zlnmgr type veth peer name zlnpeer && ip link set zlnmgr up && "
      "ip link set zlnpeer up && ip addr add 10.77.0.1/24 dev zlnmgr",
      120, [this] { return Scenario(); });
  // Without the rights for such a namespace nothing was tested, so the test counts as skipped and
  // returns here.
  if (run.refused) GTEST_SKIP() << "the system gives this process no network namespace with a veth pair";
  EXPECT_EQ(run.status, 0);
  // Empty when Scenario found nothing wrong; otherwise the comparison prints its findings.
  EXPECT_EQ(run.message, "");
}

}  // namespace client_http_server_manager_test
