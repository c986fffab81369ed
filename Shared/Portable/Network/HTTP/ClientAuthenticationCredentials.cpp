#include "Network/HTTP/ClientAuthenticationCredentials.h"

#include "Crypto/Keys/Keys.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Stores.h"

ClientAuthenticationCredentials::ClientAuthenticationCredentials(
    ClientAuthenticationCredentials const& other) {
  *this = other;
}

ClientAuthenticationCredentials& ClientAuthenticationCredentials::operator=(
    ClientAuthenticationCredentials const& other) {
  if (this == &other) return *this;
  useHttps = other.useHttps;
  authenticationRequired = other.authenticationRequired;
  useClientAuthentication = other.useClientAuthentication;
  relayCertificateAccepted = other.relayCertificateAccepted;
  privateKey = DuplicatePrivateKey(other.privateKey.Get());
  certificate = DuplicateX509(other.certificate.Get());
  caCertificate = DuplicateX509(other.caCertificate.Get());
  rootCertificate = DuplicateX509(other.rootCertificate.Get());
  if (other.trustedCertificates.Get() != nullptr) {
    trustedCertificates = DuplicateX509_STORE(other.trustedCertificates.Get());
  } else {
    trustedCertificates.Reset();
  }
  return *this;
}

ClientAuthenticationCredentials::~ClientAuthenticationCredentials() = default;
