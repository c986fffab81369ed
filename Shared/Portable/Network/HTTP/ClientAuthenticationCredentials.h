#pragma once
// The agent's TLS client identity with the flags by which a relay's certificate is judged. Relay
// handling fills one and hands it, inside the AuthenticationHandler, to every exchange; each
// exchange works on its own copy, so what a handshake adds to its trusted store stays there.

#include "Crypto/OpenSSL/OpenSSLOwners.h"

class ClientAuthenticationCredentials {
 public:
  ClientAuthenticationCredentials() = default;
  // Independent copies: the key and the certificates are duplicated and the store is a new
  // store with the same objects and settings. Throw the duplication failures of the key, the
  // certificates and the store (only for lack of memory).
  ClientAuthenticationCredentials(ClientAuthenticationCredentials const& other);
  // Assigning a source without a store leaves this one without a store.
  ClientAuthenticationCredentials& operator=(ClientAuthenticationCredentials const& other);
  ~ClientAuthenticationCredentials();

  AutoEVP_PKEY privateKey;
  AutoX509 certificate;
  // The client certificate's issuer: sent as an extra chain certificate and offered as an
  // untrusted intermediate when the relay's chain is built.
  AutoX509 caCertificate;
  // Sent as an extra chain certificate when the client certificate names the custom authority.
  AutoX509 rootCertificate;
  // The relay's certificate must chain to it.
  AutoX509_STORE trustedCertificates;
  // Relay requests run with TLS even for http URLs and through a proxy tunnel.
  bool useHttps = false;
  // A relay certificate that fails the agent's own checks is judged by OpenSSL's verdict instead
  // of being accepted.
  bool authenticationRequired = false;
  // The client certificate is presented and the relay checked by the agent's own rules.
  bool useClientAuthentication = false;
  // Set when the agent's own checks accepted a certificate of the relay's chain.
  bool relayCertificateAccepted = false;
};
