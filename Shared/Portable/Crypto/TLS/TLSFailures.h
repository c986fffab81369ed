#pragma once
// The failures of the TLS layer, one per OpenSSL step, each an OpenSSLError whose text comes
// from OpenSSL's error queue. Callers catch OpenSSLError for all of them.

#include "Crypto/Base/OpenSSLError.h"

#define ZLN_TLS_FAILURE(Name) \
  class Name : public OpenSSLError {};

// Contexts.
ZLN_TLS_FAILURE(SSL_CTX_new_Failed)
ZLN_TLS_FAILURE(SSL_CTX_use_certificate_Failed)
ZLN_TLS_FAILURE(SSL_CTX_use_PrivateKey_Failed)
ZLN_TLS_FAILURE(SSL_CTX_check_private_key_Failed)
ZLN_TLS_FAILURE(SSL_CTX_use_certificate_chain_file_Failed)
ZLN_TLS_FAILURE(SSL_CTX_use_certificate_file_Failed)
ZLN_TLS_FAILURE(SSL_CTX_use_PrivateKey_file_Failed)
ZLN_TLS_FAILURE(SetSSLCipherListFailure)
ZLN_TLS_FAILURE(SSL_CTX_set_min_proto_version_Failed)
ZLN_TLS_FAILURE(SSL_CTX_set_max_proto_version_Failed)
ZLN_TLS_FAILURE(SSL_CTX_set0_tmp_dh_pkey_Failed)
ZLN_TLS_FAILURE(SSL_CTX_set_session_id_context_Failed)
ZLN_TLS_FAILURE(SSL_CTX_set1_groups_list_Failed)
ZLN_TLS_FAILURE(SSL_CTX_add_custom_ext_Failed)
ZLN_TLS_FAILURE(OSSL_LIB_CTX_new_Failed)
ZLN_TLS_FAILURE(DHFromGroupName_Failed)

// Connections.
ZLN_TLS_FAILURE(SSL_new_Failed)
ZLN_TLS_FAILURE(SSL_set_fd_Failed)
ZLN_TLS_FAILURE(SSL_accept_Failed)
ZLN_TLS_FAILURE(SSL_read_Failed)
ZLN_TLS_FAILURE(SSL_peek_Failed)
ZLN_TLS_FAILURE(SSL_write_Failed)

#undef ZLN_TLS_FAILURE
