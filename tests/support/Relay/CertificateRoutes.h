#pragma once
// The stand-in relay's client-certificate routes: the key exchanges ("/key-exchange",
// "/manual-key-exchange": a POST of a PEM request followed by an identifier block, answered with
// the client certificate signed by the relay's client authority, that authority, an optional
// custom root and an optional identifier block), the certificate updates
// ("/update-client-certificate", "/manual-update-client-certificate",
// "/token-update-client-certificate": a GET over a connection that presents the current client
// certificate, whose "computer-id" must match it, answered with a fresh certificate for the same
// key) and the relay-chain question ("/relay-chain-version?Version=..."). Faults can be set per
// path. Test support only.

#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/Relay/RelayPKI.h"
#include "tests/support/Relay/TestRelay.h"

namespace test_relay {

enum class CertificateFault {
  None,
  // HTTP 409 with a text body.
  Conflict,
  // HTTP 404 with a text body.
  NotFound,
  // HTTP 200, "x-zelnor-itclient-status: 0" and the fault's text as body.
  StatusZero,
  // Only the client certificate's block.
  OneBlock,
  // The identifier's begin marker without its end marker.
  OpenIdentifier,
  // A certificate naming another computer id than the request.
  OtherComputerId,
  // Nothing answered until the relay stops.
  Hang,
  // Status 1 and a body one byte over 1 MiB.
  Oversized,
};

struct CertificateRouteSettings {
  // The id issued when the request names 0.
  std::uint64_t issuedComputerId = 4242;
  // Sent after the authority when set.
  bool sendCustomRoot = false;
  // Sent as an identifier block when not empty (its text as given, line breaks included).
  std::string identifier;
  std::chrono::seconds validity{std::chrono::hours(24) * 398};
  // How long before now the certificate starts.
  std::chrono::seconds startsBefore{std::chrono::hours(1)};
  // Whether an issued certificate takes the request's extensions (its DNS name).
  bool copyRequestExtensions = true;
  // What "/relay-chain-version" compares with.
  std::string chainVersion = "0.0.0.0";
  // The certificate the relay remembers for an update asked without one (an agent whose own has
  // expired); the token route also wants "Authorization: Bearer {token}".
  x509_st* knownCertificate = nullptr;
  std::string token;
  // Called with each certificate before it is signed (extensions of the system).
  std::function<void(x509_st*)> decorate;
};

class CertificateRoutes {
 public:
  // Registers the routes on the relay; the authority signs what they issue, the custom root is
  // what they send as such. Both must outlive the routes.
  CertificateRoutes(TestRelay& relay, Identity const& authority, x509_st* customRoot);
  ~CertificateRoutes();
  CertificateRoutes(CertificateRoutes const&) = delete;
  CertificateRoutes& operator=(CertificateRoutes const&) = delete;

  void Configure(std::function<void(CertificateRouteSettings&)> const& change);
  CertificateRouteSettings Settings() const;
  // A fault for the route path ("/key-exchange"); the text is the body of the fault's answer.
  void SetFault(std::string const& path, CertificateFault fault, std::string const& text = "nope");
  void ClearFaults();
  // The client certificates issued so far (PEM), in order: the signers the relay knows.
  std::vector<std::string> Issued() const;

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace test_relay
