#include <gtest/gtest.h>

#include <openssl/x509.h>
#include <sys/resource.h>

#include <algorithm>
#include <vector>

#include "Crypto/Revocation/X509RevocationStore.h"
#include "Network/HTTP/Get/IndirectRevocationPort.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/TestRoot.h"

namespace {

using namespace server_test;
using test_relay::SiteKind;

constexpr long kRevokedSerial = 4711;

// Revoked only for the one serial; the store must also hold lists for the server to ask.
class RevokedSerial : public IndirectRevocationPort {
 public:
  bool IsComputerIndirectlyRevoked(x509_st* certificate, x509_store_st*) override {
    return ASN1_INTEGER_get(X509_get0_serialNumber(certificate)) == kRevokedSerial;
  }
};

// The client certificates of the cases, as PEM files (certificate and chain, key).
struct ClientFiles {
  std::string folder;
  std::string Cert(std::string const& name) const { return folder + "/" + name + ".pem"; }
  std::string Key(std::string const& name) const { return folder + "/" + name + ".key"; }
  void Write(std::string const& name, test_relay::Identity const& identity, std::vector<x509_st*> const& chain) const {
    std::string text = PEM(identity.certificate.Get());
    for (x509_st* certificate : chain) text += PEM(certificate);
    WriteText(Cert(name), text);
    WriteText(Key(name), test_relay::PrivateKeyPEM(identity.key.Get()));
  }
};

ClientFiles MakeClientFiles(std::string const& folder) {
  ClientFiles files{folder};
  test_relay::OwnerNames const names{"site", "http://relay.example/cgi-bin/gather", "Org", "relay.example"};
  files.Write("owner", PKI().MakeOwner(SiteKind::Enterprise, names, 77), {PKI().Registrar(SiteKind::Enterprise).certificate.Get()});
  files.Write("foreign", PKI().MakeForeignOwner(SiteKind::Enterprise, names, 78),
              {PKI().ForeignRegistrar(SiteKind::Enterprise).certificate.Get()});
  files.Write("revoked", PKI().MakeOwner(SiteKind::Enterprise, names, kRevokedSerial),
              {PKI().Registrar(SiteKind::Enterprise).certificate.Get()});
  // Self-signed: the owner's own key signs a copy of its certificate.
  test_relay::Identity self = PKI().MakeOwner(SiteKind::Enterprise, names, 79);
  X509_set_issuer_name(self.certificate.Get(), X509_get_subject_name(self.certificate.Get()));
  X509_sign(self.certificate.Get(), self.key.Get(), EVP_sha256());
  files.Write("self", self, {});
  return files;
}

std::string Curl(std::string const& url, std::string const& extra = "") {
  std::string output;
  RunTool("curl -sS -k -v --http1.1 --max-time 10 " + extra + " " + url, output);
  return output;
}

std::string StatusOf(std::string const& output) {
  std::size_t const at = output.find("< HTTP/1.1 ");
  return at == std::string::npos ? "none" : output.substr(at + 11, 3);
}

TEST(HttpServerTlsTest, LoopbackPeersNeedNoCertificateAndGetsShareTheConnection) {
  ServerRun run;
  EchoHandler& secure = run.Echo(HTTPMethod::GET, "/secure");
  secure.httpsOnly = true;
  run.Start(true, 2);
  ASSERT_FALSE(run.bindError);
  std::string const base = "https://127.0.0.1:" + std::to_string(run.Port());
  std::string const output = Curl(base + "/secure/1 " + base + "/secure/2");
  EXPECT_NE(output.find("ok /secure/1"), std::string::npos) << output;
  EXPECT_NE(output.find("ok /secure/2"), std::string::npos) << output;
  EXPECT_NE(output.find("Re-using existing connection"), std::string::npos) << output;
  EXPECT_EQ(secure.calls.load(), 2);
}

TEST(HttpServerTlsTest, ASilentTlsPeerIsClosedAfterTheReadTimeOut) {
  ServerRun run;
  run.configuration.ReadTimeOut = std::chrono::seconds(1);
  run.Echo(HTTPMethod::GET, "/a");
  run.Start(true, 2);
  // Connects and never starts the handshake.
  Client silent = Client::Tcp(run.Port());
  EXPECT_TRUE(silent.ClosedWithin(5000));
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (run.Gauge() != 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(run.Gauge(), 0u);
}

// Hostile connections of three kinds, all begun at once without waiting for the server: silent
// (the first twenty, enough for every slot), a head begun and never ended, bytes that are no
// handshake. Each is given up to 5 s to connect
// and say its part; those that did not connect keep trying.
std::vector<int> HostileConnections(unsigned short port, int count) {
  std::vector<int> hostile;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  for (int i = 0; i < count; ++i) {
    int const connection = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connection < 0) break;
    ::connect(connection, reinterpret_cast<sockaddr*>(&to), sizeof to);
    hostile.push_back(connection);
  }
  std::vector<bool> spoken(hostile.size(), false);
  std::size_t left = hostile.size();
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (left > 0 && std::chrono::steady_clock::now() < end) {
    std::vector<pollfd> waits;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < hostile.size(); ++i) {
      if (spoken[i]) continue;
      waits.push_back({hostile[i], POLLOUT, 0});
      which.push_back(i);
    }
    if (::poll(waits.data(), waits.size(), 100) <= 0) continue;
    for (std::size_t k = 0; k < waits.size(); ++k) {
      if (waits[k].revents == 0) continue;
      std::size_t const i = which[k];
      spoken[i] = true;
      --left;
      char const* say = i < 20 ? "" : i % 3 == 1 ? "GET /secure HTTP/1.1\r\nX-Slow: " : i % 3 == 2 ? "GET /secure HTTP/1.1\r\n\r\n" : "";
      if (*say != 0) ::send(hostile[i], say, std::strlen(say), MSG_NOSIGNAL);
    }
  }
  return hostile;
}

TEST(HttpServerTlsTest, APeerWithACertificateIsServedWhileHostileConnectionsHoldTheSlots) {
  rlimit files{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
  if (files.rlim_cur < 4200) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4200);
    setrlimit(RLIMIT_NOFILE, &files);
  }
  if (files.rlim_cur < 4200) GTEST_SKIP() << "the process may not open 4,200 descriptors";
  std::string const folder = TempFolder();
  ClientFiles const certificates = MakeClientFiles(folder);
  ServerRun run;
  run.configuration.MaxConnections = 20;
  run.Echo(HTTPMethod::GET, "/secure").httpsOnly = true;
  run.trusted = {PKI().Root().certificate.Get(), PKI().Registrar(SiteKind::Enterprise).certificate.Get()};
  run.Start(true, 2);
  ASSERT_FALSE(run.bindError);
  std::string const url = "https://127.0.0.1:" + std::to_string(run.Port()) + "/secure/peer";
  for (int count : {20, 200, 2000}) {
    SCOPED_TRACE(std::to_string(count) + " hostile connections");
    std::vector<int> const hostile = HostileConnections(run.Port(), count);
    // The peer's whole exchange, handshake included, is bounded by 2 s.
    std::string const output =
        Curl(url, "--max-time 2 --cert " + certificates.Cert("owner") + " --key " + certificates.Key("owner"));
    EXPECT_EQ(StatusOf(output), "200") << output.substr(0, 2000);
    EXPECT_NE(output.find("ok /secure/peer"), std::string::npos);
    for (int const connection : hostile) ::close(connection);
  }
  run.Stop();
  std::system(("rm -rf " + folder).c_str());
}

// The scenario inside a network namespace of its own, where the server listens on a veth
// address: its peers are not loopback. Returns what went wrong, empty when nothing did.
std::string OffLoopbackScenario(ClientFiles const& files) {
  std::string problems;
  auto expect = [&problems](bool ok, std::string const& what) {
    if (!ok) problems += what + "\n";
  };
  RevokedSerial revocation;
  IndirectRevocationPort::Install(&revocation);
  AutoX509_CRL const list = PKI().RevocationList(SiteKind::Enterprise, {kRevokedSerial});
  stack_st_X509* signers = sk_X509_new_null();
  sk_X509_push(signers, PKI().Registrar(SiteKind::Enterprise).certificate.Get());
  X509RevocationStore::The().Add(list.Get(), signers);
  sk_X509_free(signers);
  expect(!X509RevocationStore::The().IsEmpty(), "the revocation list was not admitted");

  ServerRun run;
  run.configuration.BindAddressList = "10.77.0.1";
  run.configuration.ListenOnLocalSocket = true;
  run.Echo(HTTPMethod::GET, "/secure").httpsOnly = true;
  run.Echo(HTTPMethod::GET, "/open").requirement = 1;
  run.trusted = {PKI().Root().certificate.Get(), PKI().Registrar(SiteKind::Enterprise).certificate.Get()};
  run.Start(true, 2);
  if (run.bindError) return "bind: " + run.bindError.message();
  std::string const base = "https://10.77.0.1:" + std::to_string(run.Port());
  struct Case {
    char const* name;
    std::string args;
    char const* status;
  } const cases[] = {
      {"no certificate", "", "403"},
      {"foreign CA", "--cert " + files.Cert("foreign") + " --key " + files.Key("foreign"), "403"},
      {"indirectly revoked", "--cert " + files.Cert("revoked") + " --key " + files.Key("revoked"), "403"},
      {"self-signed", "--cert " + files.Cert("self") + " --key " + files.Key("self"), "403"},
      {"masthead hierarchy", "--cert " + files.Cert("owner") + " --key " + files.Key("owner"), "200"},
  };
  for (auto const& c : cases) {
    std::string const output = Curl(base + "/secure", c.args);
    expect(StatusOf(output) == c.status, std::string(c.name) + ": " + StatusOf(output) + "\n" + output);
    if (std::string(c.status) == "403") {
      expect(output.find("application/json") != std::string::npos, std::string(c.name) + ": not JSON");
    }
  }
  // A request refused for its credential ends its connection: the next one needs a new one.
  std::string const refusedTwice = Curl(base + "/secure/1 " + base + "/secure/2");
  expect(refusedTwice.find("Re-using existing connection") == std::string::npos,
         "a refused peer kept its connection:\n" + refusedTwice);
  expect(refusedTwice.find("Connection: close") != std::string::npos, "the refusal did not say it closes");
  // A peer with a certificate keeps it.
  std::string const servedTwice =
      Curl(base + "/secure/1 " + base + "/secure/2", "--cert " + files.Cert("owner") + " --key " + files.Key("owner"));
  expect(servedTwice.find("Re-using existing connection") != std::string::npos,
         "a peer with a certificate lost its connection:\n" + servedTwice);
  // A route that waives the certificate.
  expect(StatusOf(Curl(base + "/open")) == "200", "a waiving route refused a peer without certificate");
  // The local socket passes.
  std::string local;
  RunTool("curl -sS -v --http1.1 --max-time 10 --unix-socket " + run.SocketPath() + " http://x/secure", local);
  expect(StatusOf(local) == "200", "the local socket: " + local);

  // A resumed session keeps the verdict of its first handshake: resumed from a ticket (checked
  // again in full) or from the server's session cache (which holds the first verdict).
  for (char const* const ticket : {"", " -no_ticket"}) {
    for (auto const& [name, status] : {std::pair<char const*, char const*>{"self", "403"}, {"owner", "200"}}) {
      std::string const label = std::string(name) + (*ticket != 0 ? " without ticket" : "");
      std::string const session = files.folder + "/" + name + (*ticket != 0 ? ".cached" : "") + ".session";
      std::string const request = "printf 'GET /secure HTTP/1.1\\r\\nHost: x\\r\\nConnection: close\\r\\n\\r\\n' | ";
      std::string const connect = "openssl s_client -tls1_2 -ign_eof -connect 10.77.0.1:" + std::to_string(run.Port()) +
                                  " -cert " + files.Cert(name) + " -key " + files.Key(name) + ticket;
      std::string first, second;
      RunTool(request + connect + " -sess_out " + session, first);
      RunTool(request + connect + " -sess_in " + session, second);
      expect(first.find(std::string("HTTP/1.1 ") + status) != std::string::npos, label + " first: " + first);
      expect(second.find("Reused, ") != std::string::npos, label + " not resumed: " + second);
      expect(second.find(std::string("HTTP/1.1 ") + status) != std::string::npos, label + " resumed: " + second);
    }
  }
  run.Stop();
  IndirectRevocationPort::Install(nullptr);
  X509RevocationStore::The().Clear();
  return problems;
}

TEST(HttpServerTlsTest, OffLoopbackPeersNeedACertificateOfTheMastheadHierarchy) {
  zln_test::TestRoot const root("znserver");
  ClientFiles const files = MakeClientFiles(root.Path());
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(
      "ip link set lo up && ip link add zlnsrv type veth peer name zlncli && ip link set zlnsrv up && "
      "ip link set zlncli up && ip addr add 10.77.0.1/24 dev zlnsrv",
      120, [&files] { return OffLoopbackScenario(files); });
  if (run.refused) GTEST_SKIP() << "the system gives this process no network namespace with a veth pair";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.message, "");
}

}  // namespace
