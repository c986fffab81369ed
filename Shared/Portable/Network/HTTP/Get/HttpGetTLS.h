#pragma once
// The TLS verification of the handler-driven GET: the ex-data slot under which an exchange's
// copy of the TLS client credentials rides on its connection, and the two callbacks by which a
// relay's certificate is judged. Outside sites are judged by OpenSSL's own verdict.

struct x509_store_ctx_st;

namespace HttpGetTLS {

// Allocated once, on first use; -1 when OpenSSL refused.
int GetClientAuthCredDataIndex();
// A relay judged against the tunnel certificate file: an expired certificate passes, anything
// else is OpenSSL's verdict.
int verify_tunnel_callback(int preverified, x509_store_ctx_st* context);
// A relay judged by the agent's own rules over the credentials found under the ex-data slot.
int verify_clientauth_callback(int preverified, x509_store_ctx_st* context);

}  // namespace HttpGetTLS
