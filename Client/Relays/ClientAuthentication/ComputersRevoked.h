#pragma once
// Computers revoked by the server rather than by their certificate's issuer: an indirect
// revocation list counts only when it carries the certificate of its own signer and that
// certificate chains, with no revoked certificate, to the client-authentication trust store.
// The HTTP client asks through IndirectRevocationPort; start-up installs ClientIndirectRevocation.

#include "Crypto/Revocation/IndirectRevocation.h"
#include "Network/HTTP/Get/IndirectRevocationPort.h"

class ComputersRevokedPolicy : public IndirectRevocationPolicy {
 public:
  // Borrowed; the caller keeps it alive while the policy is used.
  explicit ComputersRevokedPolicy(x509_store_st* trustStore) : m_trustStore(trustStore) {}
  // The certificate itself is not consulted. Throws the chain's verification failure and
  // CertificateRevoked for a revoked certificate in the signer's chain.
  bool IndirectRevocationIsAuthorized(x509_st* certificate, X509_crl_st* crl) const override;

 private:
  x509_store_st* m_trustStore;
};

// Whether an indirect revocation list that the trust store vouches for names the certificate.
bool IsComputerIndirectlyRevoked(x509_st* certificate, x509_store_st* trustStore);

class ClientIndirectRevocation : public IndirectRevocationPort {
 public:
  bool IsComputerIndirectlyRevoked(x509_st* certificate, x509_store_st* trustStore) override;
  static ClientIndirectRevocation& The();
};
