#include "Network/HTTP/Get/HttpGetTLS.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <openssl/x509_vfy.h>

#include <string>

#include "Client/Registration/IndirectRevocationPort.h"
#include "Core/AccessLock.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/X509/X509Stores.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"

namespace {

AccessLock clientCredentialDataIndexLock;
int clientCredentialDataIndex = -1;

std::string CommonName(X509* certificate) {
  X509_NAME* const name = X509_get_subject_name(certificate);
  if (name == nullptr) return std::string();
  int const length = X509_NAME_get_text_by_NID(name, NID_commonName, nullptr, 0);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  X509_NAME_get_text_by_NID(name, NID_commonName, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

bool BeginsWith(std::string const& text, char const* prefix) { return text.rfind(prefix, 0) == 0; }

// The agent's own rules: the current certificate chains to the trusted store and is one the
// relay hierarchy vouches for.
bool AcceptedByOwnRules(ClientAuthenticationCredentials& credentials, X509* current, X509* leaf) {
  if (credentials.trustedCertificates.Get() == nullptr) return false;
  AutoX509Stack untrusted = AutoX509Stack(sk_X509_new_null());
  if (untrusted.Get() == nullptr) return false;
  if (credentials.caCertificate.Get() != nullptr && sk_X509_push(untrusted.Get(), credentials.caCertificate.Get()) > 0) {
    X509_up_ref(credentials.caCertificate.Get());
  }
  try {
    BuildVerifiedChain(credentials.trustedCertificates.Get(), current, untrusted.Get(), X509_PURPOSE_ANY);
  } catch (...) {
    return false;
  }
  if (leaf != nullptr && HasZLNCustomCertificateAuthorityExtension(leaf)) return true;
  std::string const currentName = CommonName(current);
  if (BeginsWith(currentName, "ServerSigningCertificate") ||
      (leaf != nullptr && BeginsWith(CommonName(leaf), "CustomServerTLSCertificate"))) {
    try {
      AddToX509_STOREIfNecessary(credentials.trustedCertificates.Get(), current);
    } catch (...) {
      return false;
    }
    credentials.relayCertificateAccepted = true;
    return true;
  }
  if (currentName == "Client Certificate Authority") {
    credentials.relayCertificateAccepted = true;
    return true;
  }
  return false;
}

}  // namespace

namespace HttpGetTLS {

int GetClientAuthCredDataIndex() {
  AccessLocker locker(clientCredentialDataIndexLock);
  if (clientCredentialDataIndex == -1) {
    static char argument[] = "ClientAuthCredData";
    clientCredentialDataIndex = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0, argument, nullptr, nullptr, nullptr);
  }
  return clientCredentialDataIndex;
}

int verify_tunnel_callback(int preverified, X509_STORE_CTX* context) {
  if (X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED) return 1;
  return preverified;
}

int verify_clientauth_callback(int preverified, X509_STORE_CTX* context) {
  ClientAuthenticationCredentials* credentials = nullptr;
  auto* const ssl =
      static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  int const index = GetClientAuthCredDataIndex();
  if (ssl != nullptr && index != -1) {
    credentials = static_cast<ClientAuthenticationCredentials*>(SSL_get_ex_data(ssl, index));
  }
  X509* const current = X509_STORE_CTX_get_current_cert(context);
  if (credentials != nullptr && current != nullptr) {
    bool revoked = false;
    if (credentials->trustedCertificates.Get() != nullptr) {
      if (IndirectRevocationPort* const port = IndirectRevocationPort::Installed()) {
        revoked = port->IsComputerIndirectlyRevoked(current, credentials->trustedCertificates.Get());
      }
    }
    if (AcceptedByOwnRules(*credentials, current, X509_STORE_CTX_get0_cert(context))) return 1;
    if (!credentials->authenticationRequired) return 1;
    if (revoked) return 0;
  }
  int const error = X509_STORE_CTX_get_error(context);
  if (error == X509_V_ERR_CERT_NOT_YET_VALID) return 1;
  // An expired client certificate of the agent's own hierarchy must be renewed, not tolerated.
  if (error == X509_V_ERR_CERT_HAS_EXPIRED && GetZLNClientCertificateVersion(current) == 0) return 1;
  return preverified;
}

}  // namespace HttpGetTLS
