#pragma once
// How a request engine worker sets up TLS from the agent's client identity and trust settings,
// and the two certificate checks of relay connections. The checks find the exchange's own copy
// of the credentials through the connection's ex-data, so what a handshake adds to the trusted
// store stays in that copy.

#include "Core/StringFamily/UStringRef.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HTTP/HttpTrustSettings.h"

struct ssl_ctx_st;
struct ssl_st;
struct x509_store_ctx_st;

// The ex-data index of the connection objects at which the credentials hang; allocated once.
int GetClientAuthCredDataIndex();
// The credentials hung at the connection a certificate check belongs to; null when none are.
ClientAuthenticationCredentials* ClientCredentialsOf(x509_store_ctx_st* context);

// Relay traffic through a TLS-inspecting tunnel: an expired tunnel certificate still passes.
extern "C" int verify_tunnel_callback(int preverified, x509_store_ctx_st* context);
// The relay's certificate judged by the agent's own rules (see ClientCredentialsTLS.cpp). Never
// throws.
extern "C" int verify_clientauth_callback(int preverified, x509_store_ctx_st* context);

// The request engine's process-wide trust settings. Start-up sets the tunnel certificate file;
// the file-download layer sets the other two before an outside download. A request copies them
// when it starts (CurrentHttpTrustSettings) and keeps its copy to the end.
void OverrideHttps(FileLocation const& tunnelCertificateFile);
void SetCaCertPath(FileLocation const& caBundle);
void SetAllowUntrustedSites(bool allow);
HttpTrustSettings CurrentHttpTrustSettings();

// What one exchange's TLS set-up keeps for the length of the connection: the extension callback
// reads `customCAUsed` whenever it adds its ClientHello extension.
struct ClientTLSSetup {
  bool customCAUsed = false;
  // The relay is judged by verify_clientauth_callback; the credentials are attached to the
  // connection object.
  bool clientAuthenticationMode = false;
  // Outside site verified against the CA bundle: the host name is checked too.
  bool verifyOutsideHost = false;
};

// Configures the fresh client context of one exchange (after the cipher settings, before the
// connection object is made). `credentials` is the exchange's own copy. Throws the OpenSSL
// failures of loading a verification file or presenting the client certificate.
void ConfigureClientTLSContext(ssl_ctx_st* context, ClientAuthenticationCredentials& credentials,
                               HttpTrustSettings const& trust, bool externalSite, bool isConnect,
                               ClientTLSSetup& setup);

// Prepares the connection object: the credentials as ex-data whenever either relay flag is set,
// the server name (SNI, not for address literals) and, for a verified outside site, the host
// name the certificate must carry. Throws when OpenSSL refuses.
void PrepareClientConnection(ssl_st* ssl, ClientAuthenticationCredentials& credentials,
                             ClientTLSSetup const& setup, bool externalSite, UStringRef<UTF8> const& host);

// After a completed handshake: whether the relay's own certificate (not merely some certificate
// of its chain) chains, through the certificates it sent and the agent's CA certificate, to the
// trusted store of the credentials. False outside relay-authentication mode, without a store or
// a peer certificate, and for any verification failure (an expired certificate included). Never
// throws.
bool RelayChainVerified(ssl_st* ssl, ClientAuthenticationCredentials const& credentials, ClientTLSSetup const& setup);

// With relay authentication not required a relay certificate that failed the agent's own checks
// is accepted (the content the relay serves carries its own signatures). Logs that once per
// relay host, so the condition is visible without flooding the log.
void NoteUncheckedRelayCertificate(ClientAuthenticationCredentials const& credentials,
                                   ClientTLSSetup const& setup, UStringRef<UTF8> const& host);
