#include "Network/HTTP/Get/HttpGetTLS.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "Network/HTTP/Get/IndirectRevocationPort.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"

namespace HttpGetTLS {

int verify_clientauth_callback(int preverified, X509_STORE_CTX* context) {
  // Called from inside the TLS library: nothing may escape. A failure refuses the certificate.
  try {
    ClientAuthenticationCredentials* const credentials = ClientCredentialsOf(context);
    X509* const current = X509_STORE_CTX_get_current_cert(context);
    IndirectRevocationPort* const port = IndirectRevocationPort::Installed();
    if (credentials == nullptr || current == nullptr || port == nullptr ||
        credentials->trustedCertificates.Get() == nullptr || !credentials->authenticationRequired ||
        !port->IsComputerIndirectlyRevoked(current, credentials->trustedCertificates.Get())) {
      return ::verify_clientauth_callback(preverified, context);
    }
    // Revoked: only the own rules can still accept it. Judged as revoked, the request engine's
    // check falls back on nothing, so its answer is the own rules' alone.
    int const error = X509_STORE_CTX_get_error(context);
    X509_STORE_CTX_set_error(context, X509_V_ERR_CERT_REVOKED);
    if (::verify_clientauth_callback(0, context) == 1) {
      X509_STORE_CTX_set_error(context, error);
      return 1;
    }
    return 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace HttpGetTLS
