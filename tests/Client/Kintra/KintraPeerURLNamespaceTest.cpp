// A peer download URL for a link-local IPv6 peer reaches that peer: inside a network namespace of
// its own, a stand-in server listens on every address, a link carries fe80::2, and the URL the
// download cache writes for that peer (host in brackets with its zone) is fetched over TLS.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/URL/URL.h"
#include "tests/Client/Kintra/KintraDoubles.h"
#include "tests/support/NetworkNamespace.h"
#include "tests/support/Relay/TestRelay.h"

namespace kintra_peer_url_namespace_test {

namespace {

constexpr unsigned kBoundSeconds = 30;

// Returns an empty text on success, otherwise a description of the first step that failed. The
// test compares that text with "", so a failure inside the namespace says what went wrong.
std::string Fetch() {
  test_relay::TestRelay relay("::");
  relay.AddRoute("/ab12", [](test_relay::RecordedRequest const&) {
    test_relay::RouteReply reply;
    reply.body = "the peer's copy";
    return reply;
  });
  kintra_test::FakeEnvironment environment;
  KintraConfiguration configuration;
  configuration.Bind(&environment, nullptr, nullptr, nullptr);
  configuration.enabled = true;
  // The cache writes this port into the peer's URL, so it must be the one the server really
  // listens on.
  configuration.listenPort = relay.Address().httpsPort;
  KintraDownloadCache cache(configuration);
  cache.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  // The size of 15 is the length of "the peer's copy", the body the route returns.
  PeerDownloadsAvailable(cache, 1, {KintraRelevantDownload{"ab12", "sha256", 15}});
  // The target is moved to Available and given its peer by hand, in place of an offer heard from
  // the network. GetDownloadURL can then choose that peer.
  if (!cache.WithTarget("ab12", [](KintraDownloadTargetRequest& target) {
        target.status = Available;
        target.AddPeerAddress(31, "fe80::2%zlnp0", 4);
      }))
    return "no target for the file";
  std::string url;
  std::string peer;
  std::string subnet;
  if (!cache.GetDownloadURL("ab12", url, peer, subnet)) return "no peer URL";
  // The zone follows a bare percent sign inside the brackets. It names the interface a link-local
  // address belongs to, without which the address could not be reached.
  std::string const expected = "https://[fe80::2%zlnp0]:" + std::to_string(relay.Address().httpsPort) + "/ab12";
  if (url != expected) return "the URL is " + url + " instead of " + expected;

  AuthenticationHandler auth;
  ClientAuthenticationCredentials& credentials = auth.Credentials();
  // The store holds just the test server's own root, and authentication is required, so the fetch
  // succeeds only if the server's certificate chains to that root.
  credentials.trustedCertificates = AutoX509_STORE(X509_STORE_new());
  X509_STORE_add_cert(credentials.trustedCertificates.Get(), relay.PKI().Root().certificate.Get());
  credentials.authenticationRequired = true;
  std::string const target = relay.Folder() + "/fetched";
  HeaderHandler headers(nullptr, UTF8Ref("Zelnor ZLNClient"));
  unsigned long long bytes = 0;
  TransportStatus const status = Transport::GetURL(URL(UTF8Ref(url)), FileLocation(UTF8Ref(target)), bytes, headers,
                                                   auth, nullptr, DownloadStopFunction(nullptr));
  if (!status.GetSuccess()) return "the fetch failed: " + std::string(AsStringView(status.GetText().Ref()));
  std::ifstream in(target, std::ios::binary);
  std::string const body{std::istreambuf_iterator<char>(in), {}};
  if (body != "the peer's copy") return "the fetched file holds '" + body + "'";
  // The check for an empty list comes first because back() on an empty container is undefined.
  if (relay.Requests().empty() || !relay.Requests().back().tls) return "the relay saw no TLS request";
  return "";
}

TEST(PeerURLNamespace, ALinkLocalPeersURLWithItsZoneIsFetched) {
  // Both ends of the veth pair stay in the namespace and are brought up, so the link has a
  // carrier. "nodad" skips duplicate address detection, which would otherwise leave fe80::2
  // unusable for a moment.
  test_support::NamespaceRun const run = test_support::RunInNetworkNamespace(
      "ip link set lo up && ip link add zlnp0 type veth peer name zlnp1 && "
      "ip -6 addr add fe80::2/64 dev zlnp0 nodad && ip link set zlnp1 up && ip link set zlnp0 up",
      kBoundSeconds, [] { return Fetch(); });
  // A system that forbids namespaces makes the test skip, not fail. This has to come before the
  // status and message are checked.
  if (run.refused) GTEST_SKIP() << "the system gives this process no network namespace with a veth pair";
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.message, "");
}

}  // namespace

}  // namespace kintra_peer_url_namespace_test
