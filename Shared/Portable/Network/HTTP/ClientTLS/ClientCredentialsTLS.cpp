#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <mutex>
#include <set>
#include <string>

#include "Core/Logging/LogPort.h"
#include "Crypto/X509/SiteCertificateNames.h"
#include "Core/AccessLock.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Stores.h"

namespace {

AccessLock clientCredentialDataIndexLock;
int sClientCredentialDataIndex = -1;

std::mutex sTrustLock;
HttpTrustSettings sTrust;

// Relays already named in the log for an unchecked certificate. Bounded: past the bound the
// note is simply not repeated for new hosts, which keeps a hostile peer list from growing it.
std::mutex sUncheckedLock;
std::set<std::string> sUncheckedRelays;
constexpr std::size_t kUncheckedRelaysKept = 256;

// OpenSSL's purpose code for "any purpose".
constexpr int kAnyPurpose = X509_PURPOSE_ANY;

bool CommonNameIs(x509_st* certificate, std::string_view name) {
  return CommonName(certificate).AsStringView() == name;
}

// The agent's own checks of the certificate at this depth; true accepts it.
bool OwnChecksAccept(ClientAuthenticationCredentials& credentials, x509_st* current, x509_st* leaf) {
  if (credentials.trustedCertificates.Get() == nullptr) return false;
  try {
    AutoX509ReferenceStack untrusted(sk_X509_new_null());
    if (untrusted.Get() == nullptr) return false;
    if (credentials.caCertificate.Get() != nullptr &&
        sk_X509_push(untrusted.Get(), credentials.caCertificate.Get()) <= 0) {
      return false;
    }
    AutoX509Stack const chain =
        BuildVerifiedChain(credentials.trustedCertificates.Get(), current, untrusted.Get(), kAnyPurpose);
    (void)chain;
  } catch (...) {
    return false;
  }
  if (leaf != nullptr && HasZLNCustomCertificateAuthorityExtension(leaf)) return true;
  if (IsServerSigningCertificate(current) || (leaf != nullptr && IsCustomServerTLSCertificate(leaf))) {
    try {
      // Later certificates of this handshake may be signed by it; the addition stays in the
      // exchange's own copy of the store.
      AddToX509_STOREIfNecessary(credentials.trustedCertificates.Get(), current);
    } catch (...) {
      return false;
    }
    credentials.relayCertificateAccepted = true;
    return true;
  }
  if (CommonNameIs(current, "Client Certificate Authority")) {
    credentials.relayCertificateAccepted = true;
    return true;
  }
  return false;
}

bool IsAddressLiteral(std::string const& host) {
  unsigned char scratch[16];
  return inet_pton(AF_INET, host.c_str(), scratch) == 1 || inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

void AddExtraChainCertificate(SSL_CTX* context, x509_st* certificate) {
  AutoX509 copy = DuplicateX509(certificate);
  // The context takes the certificate over only when it accepts it.
  if (SSL_CTX_add_extra_chain_cert(context, copy.Get()) != 1) throw OpenSSLError();
  (void)copy.Release();
}

}  // namespace

int GetClientAuthCredDataIndex() {
  AccessLocker const locker(clientCredentialDataIndexLock);
  if (sClientCredentialDataIndex == -1) {
    sClientCredentialDataIndex = CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_SSL, 0,
                                                         const_cast<char*>("ClientAuthCredData"), nullptr,
                                                         nullptr, nullptr);
  }
  return sClientCredentialDataIndex;
}

extern "C" int verify_tunnel_callback(int preverified, x509_store_ctx_st* context) {
  return X509_STORE_CTX_get_error(context) == X509_V_ERR_CERT_HAS_EXPIRED ? 1 : preverified;
}

namespace {

int JudgeRelayCertificate(int preverified, x509_store_ctx_st* context) {
  x509_st* const current = X509_STORE_CTX_get_current_cert(context);
  ClientAuthenticationCredentials* const credentials = ClientCredentialsOf(context);
  if (credentials != nullptr && current != nullptr) {
    STACK_OF(X509)* const chain = X509_STORE_CTX_get0_untrusted(context);
    x509_st* leaf = X509_STORE_CTX_get0_cert(context);
    if (leaf == nullptr && chain != nullptr && sk_X509_num(chain) > 0) leaf = sk_X509_value(chain, 0);
    if (OwnChecksAccept(*credentials, current, leaf)) return 1;
    if (!credentials->authenticationRequired) return 1;
  }
  int const error = X509_STORE_CTX_get_error(context);
  if (error == X509_V_ERR_CERT_NOT_YET_VALID) return 1;
  if (error == X509_V_ERR_CERT_HAS_EXPIRED && current != nullptr && GetZLNClientCertificateVersion(current) == 0) {
    return 1;
  }
  return preverified;
}

}  // namespace

extern "C" int verify_clientauth_callback(int preverified, x509_store_ctx_st* context) {
  // OpenSSL calls this from C: nothing may escape it, and a failure of the agent's own checks
  // leaves the verdict to OpenSSL.
  try {
    return JudgeRelayCertificate(preverified, context);
  } catch (...) {
    return preverified;
  }
}

void OverrideHttps(FileLocation const& tunnelCertificateFile) {
  std::lock_guard const guard(sTrustLock);
  sTrust.tunnelCertificateFile = tunnelCertificateFile;
}

void SetCaCertPath(FileLocation const& caBundle) {
  std::lock_guard const guard(sTrustLock);
  sTrust.caCertPath = caBundle;
}

void SetAllowUntrustedSites(bool allow) {
  std::lock_guard const guard(sTrustLock);
  sTrust.allowUntrustedSites = allow;
}

HttpTrustSettings CurrentHttpTrustSettings() {
  std::lock_guard const guard(sTrustLock);
  return sTrust;
}

void ConfigureClientTLSContext(ssl_ctx_st* context, ClientAuthenticationCredentials& credentials,
                               HttpTrustSettings const& trust, bool externalSite, bool isConnect,
                               ClientTLSSetup& setup) {
  setup = ClientTLSSetup();
  if (externalSite) {
    if (trust.allowUntrustedSites || isConnect) return;
    // An empty bundle name trusts nothing: the handshake then fails rather than trusting
    // whatever the default locations hold.
    if (!trust.caCertPath.Path().empty() &&
        SSL_CTX_load_verify_locations(context, trust.caCertPath.LocalPath().Get(), nullptr) != 1) {
      ERR_clear_error();
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    setup.verifyOutsideHost = true;
    return;
  }
  if (!trust.tunnelCertificateFile.Path().empty()) {
    // A tunnel file that cannot be read trusts nothing: the handshake fails.
    if (SSL_CTX_load_verify_locations(context, trust.tunnelCertificateFile.LocalPath().Get(), nullptr) != 1) {
      ERR_clear_error();
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_tunnel_callback);
    return;
  }
  if (!credentials.authenticationRequired && !credentials.useClientAuthentication) return;

  setup.clientAuthenticationMode = true;
  credentials.relayCertificateAccepted = false;
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify_clientauth_callback);
  if (credentials.certificate.Get() != nullptr && credentials.privateKey.Get() != nullptr) {
    if (SSL_CTX_use_certificate(context, credentials.certificate.Get()) != 1) throw OpenSSLError();
    if (SSL_CTX_use_PrivateKey(context, credentials.privateKey.Get()) != 1) throw OpenSSLError();
  }
  if (credentials.caCertificate.Get() != nullptr) AddExtraChainCertificate(context, credentials.caCertificate.Get());
  if (credentials.certificate.Get() != nullptr &&
      HasZLNCustomCertificateAuthorityExtension(credentials.certificate.Get())) {
    if (credentials.rootCertificate.Get() != nullptr) {
      AddExtraChainCertificate(context, credentials.rootCertificate.Get());
    }
    setup.customCAUsed = true;
  }
  if (SSL_CTX_add_custom_ext(context, kCustomCAIndicationExtension, kCustomCAIndicationContexts,
                             AddCustomCAIndicationExtCb, nullptr, &setup.customCAUsed, nullptr, nullptr) != 1) {
    throw OpenSSLError();
  }
}

void PrepareClientConnection(ssl_st* ssl, ClientAuthenticationCredentials& credentials,
                             ClientTLSSetup const& setup, bool externalSite, UStringRef<UTF8> const& host) {
  if (credentials.authenticationRequired || credentials.useClientAuthentication) {
    if (SSL_set_ex_data(ssl, GetClientAuthCredDataIndex(), &credentials) != 1) throw OpenSSLError();
  }
  if (!externalSite) return;
  std::string const name(reinterpret_cast<char const*>(host.begin()), host.SizeInUnits());
  if (name.empty()) return;
  if (!IsAddressLiteral(name) && SSL_set_tlsext_host_name(ssl, name.c_str()) != 1) throw OpenSSLError();
  if (setup.verifyOutsideHost && SSL_set1_host(ssl, name.c_str()) != 1) throw OpenSSLError();
}

bool RelayChainVerified(ssl_st* ssl, ClientAuthenticationCredentials const& credentials, ClientTLSSetup const& setup) {
  if (!setup.clientAuthenticationMode || ssl == nullptr || credentials.trustedCertificates.Get() == nullptr) return false;
  x509_st* const leaf = SSL_get0_peer_certificate(ssl);
  if (leaf == nullptr) return false;
  try {
    AutoX509ReferenceStack untrusted(sk_X509_new_null());
    if (untrusted.Get() == nullptr) return false;
    STACK_OF(X509)* const sent = SSL_get_peer_cert_chain(ssl);
    for (int i = 0; sent != nullptr && i < sk_X509_num(sent); ++i) {
      if (sk_X509_push(untrusted.Get(), sk_X509_value(sent, i)) <= 0) return false;
    }
    if (credentials.caCertificate.Get() != nullptr &&
        sk_X509_push(untrusted.Get(), credentials.caCertificate.Get()) <= 0) {
      return false;
    }
    AutoX509Stack const chain =
        BuildVerifiedChain(credentials.trustedCertificates.Get(), leaf, untrusted.Get(), kAnyPurpose);
    return chain.Get() != nullptr;
  } catch (...) {
    ERR_clear_error();
    return false;
  }
}

void NoteUncheckedRelayCertificate(ClientAuthenticationCredentials const& credentials,
                                   ClientTLSSetup const& setup, UStringRef<UTF8> const& host) {
  if (!setup.clientAuthenticationMode || credentials.authenticationRequired || credentials.relayCertificateAccepted) {
    return;
  }
  std::string const name(reinterpret_cast<char const*>(host.begin()), host.SizeInUnits());
  {
    std::lock_guard const guard(sUncheckedLock);
    if (sUncheckedRelays.size() >= kUncheckedRelaysKept || !sUncheckedRelays.insert(name).second) return;
  }
  LogPortStream("client")
      << "Relay " << std::string_view(name)
      << " presented a certificate the agent's trust store does not vouch for; accepted because relay"
         " authentication is not required";
}

ClientAuthenticationCredentials* ClientCredentialsOf(x509_store_ctx_st* context) {
  auto* const ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  int const index = GetClientAuthCredDataIndex();
  if (ssl == nullptr || index == -1) return nullptr;
  return static_cast<ClientAuthenticationCredentials*>(SSL_get_ex_data(ssl, index));
}
