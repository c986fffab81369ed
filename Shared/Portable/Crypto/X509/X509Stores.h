#pragma once
// Certificate stores and verification: stores of certificates and revocation lists, the
// verification context (which installs the system's issuer check on its store), and the
// verified chain.

#include <cstdint>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct X509_VERIFY_PARAM_st;

// The store's slot of application data that belongs to the store's user and is carried over by
// duplication; allocated from OpenSSL once per process.
int X509StoreUserDataIndex();

// Throws NewX509_STORE_Failed.
AutoX509_STORE NewX509_STORE();
// A new store with the source's certificates and lists, verification parameters, callbacks and
// user data slot; lookup methods are not copied. Throws NewX509_STORE_Failed,
// AddToX509_STORE_Failed, DuplicateX509_STORE_Failed.
AutoX509_STORE DuplicateX509_STORE(x509_store_st* source);
// The store takes its own reference. Throw AddToX509_STORE_Failed (also for an object that is
// neither a certificate nor a list).
void AddToX509_STORE(x509_store_st* store, x509_st* certificate);
void AddToX509_STORE(x509_store_st* store, X509_crl_st* crl);
void AddToX509_STORE(x509_store_st* store, x509_object_st* object);
// Whether the store holds a certificate equal to this one; read under the store's lock, so it
// may run while another thread adds to the store. Throws NewX509_OBJECT_Failed.
bool X509_STOREContains(x509_store_st* store, x509_st* certificate);
void AddToX509_STOREIfNecessary(x509_store_st* store, x509_st* certificate);
// Throws SetVerifyParamFailed.
void SetVerifyParam(x509_store_st* store, X509_VERIFY_PARAM_st* parameters);

// One verification: the store, the certificate and the untrusted intermediates are borrowed
// and must outlive it. Making one installs ZLN_check_issued as the store's issuer check, which
// the store keeps.
class AutoX509_STORE_CTX {
 public:
  // Throws X509_STORE_CTX_new_Failed, X509_STORE_CTX_init_Failed.
  AutoX509_STORE_CTX(x509_store_st* store, x509_st* certificate, stack_st_X509* untrusted);
  ~AutoX509_STORE_CTX();
  AutoX509_STORE_CTX(AutoX509_STORE_CTX const&) = delete;
  AutoX509_STORE_CTX& operator=(AutoX509_STORE_CTX const&) = delete;

  x509_store_ctx_st* Get() const { return m_context; }
  // OpenSSL's verification result code.
  int Error() const;
  // The store verified against.
  x509_store_st* getCTX() const;

 private:
  x509_store_ctx_st* m_context;
};

// Throws the exception of the context's result code (ThrowX509VerifyError) unless the
// verification succeeds.
void VerifyCertificates(AutoX509_STORE_CTX const& context);
// The certificate first, then its issuers up to the trust anchor, each with its own reference;
// issuers are found by the system's name comparison. Throws NoTrustedCertificates for a null
// store, the context's and the verification's exceptions.
AutoX509Stack BuildVerifiedChain(x509_store_st* store, x509_st* certificate, stack_st_X509* untrusted,
                                 int purpose);
