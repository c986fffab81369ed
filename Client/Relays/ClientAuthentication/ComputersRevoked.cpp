#include "Client/Relays/ClientAuthentication/ComputersRevoked.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"
#include "Crypto/X509/X509Stores.h"

bool ComputersRevokedPolicy::IndirectRevocationIsAuthorized(x509_st*, X509_crl_st* crl) const {
  // A list without supporting certificates has no issuer among them.
  AutoX509Stack const supporting = GetSupportingCertificates(crl);
  x509_st* const issuer = FindIssuingCertificate(crl, supporting.Get());
  if (!issuer) return false;
  AutoX509Stack const chain = BuildVerifiedChain(m_trustStore, issuer, supporting.Get(), X509_PURPOSE_ANY);
  CheckRevocation(chain.Get(), X509RevocationStore::The());
  return true;
}

bool IsComputerIndirectlyRevoked(x509_st* certificate, x509_store_st* trustStore) {
  if (!certificate || !trustStore) return false;
  return X509RevocationStore::The().IsIndirectlyRevoked(certificate, ComputersRevokedPolicy(trustStore));
}

bool ClientIndirectRevocation::IsComputerIndirectlyRevoked(x509_st* certificate, x509_store_st* trustStore) {
  try {
    return ::IsComputerIndirectlyRevoked(certificate, trustStore);
  } catch (...) {
    return false;
  }
}

ClientIndirectRevocation& ClientIndirectRevocation::The() {
  static ClientIndirectRevocation port;
  return port;
}
