#pragma once
// A stand-in relay on loopback for the tests and the demo run: it serves sites' directories
// (signed file lists) at each site's gather path and through the relay's gather program, their
// files under the file base, at the publisher's URLs and by relay name, and their full-site and
// difference archives, over HTTP and HTTPS on ports the system picks on 127.0.0.1. Every reply
// carries Content-Length and none is chunked; HTTP/1.0 requests that ask to keep the connection
// are answered on it. Each request's headers are kept for the test, and faults can be set per
// path. Its keys, certificates and mastheads lie in a folder only the running user can enter,
// removed when the relay ends. It is test support, never part of the agent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/Relay/RelayDownloads.h"
#include "tests/support/Relay/RelayPKI.h"
#include "tests/support/Relay/RelayPersistent.h"
#include "tests/support/Relay/RelaySites.h"
#include "tests/support/Relay/RelayTrackers.h"
#include "tests/support/Relay/RelayUploads.h"

namespace test_relay {

enum class FaultKind {
  // One byte of the body changed.
  ChangedByte,
  // The full Content-Length announced, half the body sent, then the connection closed.
  ShortBody,
  NotFound,
  Unavailable,
  // Nothing sent for the stall's time (or until the relay stops), then the normal answer.
  Stall,
  // A directory whose "x-zelnor-directory-server-date" is no date.
  MalformedDate,
  // A directory signed by the foreign hierarchy's owner of the same names.
  ForeignSignature,
  // A directory signed by an owner whose certificate the registrar revoked.
  RevokedSignature,
  // The full Content-Length announced, then the body one byte each `stall` interval.
  Trickle,
  // No Content-Length: the body over and over until the client closes, the relay stops or
  // 1 GiB went.
  Endless,
};

struct Fault {
  FaultKind kind = FaultKind::NotFound;
  // The stall's length; for a trickle, the pause before each byte.
  std::chrono::milliseconds stall{2000};
};

struct RecordedRequest {
  std::uint64_t connection = 0;
  bool tls = false;
  std::string method;
  std::string target;
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  unsigned version = 10;
  // Names in lower case, values as sent, in their order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The client certificate the TLS connection presented, in PEM; empty when none.
  std::string peerCertificate;

  // The first value of the header (name in lower case); empty when absent.
  std::string Header(std::string const& name) const;
  bool HasHeader(std::string const& name) const;
};

// The answer of a route served by another source file; hang holds the connection silent until
// the relay stops.
struct RouteReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hang = false;
};
using Route = std::function<RouteReply(RecordedRequest const&)>;

class TestRelay {
 public:
  // Binds both listeners, makes the hierarchy and the folder, and starts serving. Throws
  // std::runtime_error when any of it fails.
  TestRelay();
  // Listening on another address of the machine instead, such as "::" (every address of both
  // families) inside a network namespace; the URLs it hands out still name 127.0.0.1.
  explicit TestRelay(std::string const& bindAddress);
  // Listening on `bindAddress` with URLs, the site owners' server and the TLS leaf naming
  // `host` (an IPv4 address of the machine, such as a bridge's inside a network namespace).
  TestRelay(std::string const& bindAddress, std::string const& host);
  ~TestRelay();
  TestRelay(TestRelay const&) = delete;
  TestRelay& operator=(TestRelay const&) = delete;

  // Publishes the site and writes its masthead, certificates and revocation list into the folder.
  PublishedSite const& AddSite(SiteSpec const& spec);
  // Serves a new version of the site published under the description's name, signed by the same
  // owner: the description holds every version, the last one served. Its masthead stays as it was; what an
  // earlier call returned stays valid and describes the version it published. Throws
  // std::runtime_error for a name not published.
  PublishedSite const& UpdateSite(SiteSpec const& spec);

  RelayAddress const& Address() const;
  std::string HttpBase() const;
  std::string HttpsBase() const;
  RelayPKI const& PKI() const;

  // The 0700 folder and the files in it.
  std::string const& Folder() const;
  // The root certificate in PEM.
  std::string RootCertificateFile() const;
  // The TLS leaf and the server signing certificate, in PEM.
  std::string ServerChainFile() const;
  // "actionsite.avkm" for the first action site, "{path name}.avkm" for later ones,
  // "{path name}.vkm" otherwise.
  std::string MastheadFile(PublishedSite const& site) const;
  // "{path name}-owner.pem", "{path name}-revoked-owner.pem", "{path name}-foreign-owner.pem",
  // "{path name}-operator.pem", the registrar's revocation list "{path name}-revocations.pem", and
  // the registrar of the kind "{action|enterprise}-registrar.pem".
  std::string SiteFile(PublishedSite const& site, std::string const& suffix) const;
  std::string RegistrarFile(SiteKind kind) const;

  // A fault for requests whose path (percent-decoded, lower case; a directory's fault lies on
  // its gather path, whichever way it is asked for) equals the given one.
  void SetFault(std::string const& path, Fault fault);
  void ClearFaults();
  // The mirror gather URL; GET of it followed by "/-siteversion?url={site URL}&useCRC=1" (the
  // site URL percent-encoded) answers the CRC set for that site URL in "x-zln-siteversion:",
  // and 404 for a site URL without one.
  std::string MirrorGatherURL() const;
  void SetSiteVersionCRC(std::string const& siteUrl, std::uint32_t crc);
  // Requests of any method whose path (percent-decoded, lower case) equals the given one go to
  // the route, called without the relay's lock.
  void AddRoute(std::string const& path, Route route);

  // From now on a TLS client must present a certificate that chains to the relay's root (through
  // the chain certificates it sends); a connection without one fails its handshake. Set it
  // before the requests it is meant for.
  void RequireClientCertificates();
  // From now on a TLS client is asked for a certificate; one it presents must chain to the
  // relay's root, but a client may present none.
  void AskForClientCertificates();

  // From now on a connection to the HTTP port that opens with a TLS handshake is answered over
  // TLS, as on the HTTPS port: one port for both, as an agent's secure requests expect.
  void AnswerTLSOnHttpPort();
  // From now on TLS connections are answered with the foreign hierarchy's server signing
  // certificate and a TLS leaf it issued for the same names.
  void PresentForeignCertificate();

  // The peer trackers' posts and scripted answers.
  PeerTrackers& Trackers();

  std::vector<RecordedRequest> Requests() const;
  void ClearRequests();

  // The upload program, its files and scripts.
  RelayUploads& Uploads();
  // The download mirror, its files, faults and requests.
  RelayDownloads& Downloads();
  // The persistent endpoint ("GET /" over TLS with "x-zln-persistent-header: 1"), its
  // connections and the frames written on them.
  RelayPersistent& Persistent();

  // Ends every connection and stall; the destructor calls it.
  void Stop();
  // After Stop: listens again on the same ports, with everything published, set and recorded
  // kept. Throws std::runtime_error when a port was taken in between.
  void Restart();

  struct Server;

 private:
  std::unique_ptr<Server> m_server;
};

// The query pairs of a request target, in their order, values as sent; an element without "="
// is a key with an empty value.
std::vector<std::pair<std::string, std::string>> QueryPairs(std::string const& target);

}  // namespace test_relay
