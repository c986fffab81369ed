#pragma once
// The relay certificate check of the handler-driven GET: the request engine's check by the
// agent's own rules, and beside it registration's indirect revocations. A relay certificate that
// the own rules do not accept and that has been revoked indirectly is refused when relay
// authentication is required.

struct x509_store_ctx_st;

namespace HttpGetTLS {

int verify_clientauth_callback(int preverified, x509_store_ctx_st* context);

}  // namespace HttpGetTLS
