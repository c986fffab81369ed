#include "Crypto/X509/X509Stores.h"

#include <openssl/crypto.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "Core/Owned.h"
#include "Crypto/X509/X509IssuerChecks.h"

namespace {

class StoreLock {
 public:
  explicit StoreLock(X509_STORE* store) : m_store(store) { X509_STORE_lock(store); }
  ~StoreLock() { X509_STORE_unlock(m_store); }
  StoreLock(StoreLock const&) = delete;
  StoreLock& operator=(StoreLock const&) = delete;

 private:
  X509_STORE* m_store;
};

using OwnedX509Object = Owned<X509_OBJECT*, DisposeByX509ObjectFree>;

void CopyCallbacks(X509_STORE* from, X509_STORE* to) {
  X509_STORE_set_verify(to, X509_STORE_get_verify(from));
  X509_STORE_set_verify_cb(to, X509_STORE_get_verify_cb(from));
  X509_STORE_set_get_issuer(to, X509_STORE_get_get_issuer(from));
  X509_STORE_set_check_issued(to, X509_STORE_get_check_issued(from));
  X509_STORE_set_check_revocation(to, X509_STORE_get_check_revocation(from));
  X509_STORE_set_get_crl(to, X509_STORE_get_get_crl(from));
  X509_STORE_set_check_crl(to, X509_STORE_get_check_crl(from));
  X509_STORE_set_cert_crl(to, X509_STORE_get_cert_crl(from));
  X509_STORE_set_cleanup(to, X509_STORE_get_cleanup(from));
  X509_STORE_set_check_policy(to, X509_STORE_get_check_policy(from));
  X509_STORE_set_lookup_certs(to, X509_STORE_get_lookup_certs(from));
  X509_STORE_set_lookup_crls(to, X509_STORE_get_lookup_crls(from));
}

}  // namespace

int X509StoreUserDataIndex() {
  static int const index =
      CRYPTO_get_ex_new_index(CRYPTO_EX_INDEX_X509_STORE, 0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

AutoX509_STORE NewX509_STORE() {
  X509_STORE* const store = X509_STORE_new();
  if (!store) throw NewX509_STORE_Failed();
  return AutoX509_STORE(store);
}

AutoX509_STORE DuplicateX509_STORE(X509_STORE* source) {
  AutoX509_STORE copy = NewX509_STORE();
  if (!source) throw DuplicateX509_STORE_Failed();
  {
    StoreLock const lock(source);
    STACK_OF(X509_OBJECT)* const objects = X509_STORE_get0_objects(source);
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      AddToX509_STORE(copy.Get(), sk_X509_OBJECT_value(objects, i));
    }
  }
  if (X509_STORE_set1_param(copy.Get(), X509_STORE_get0_param(source)) != 1)
    throw DuplicateX509_STORE_Failed();
  CopyCallbacks(source, copy.Get());
  int const index = X509StoreUserDataIndex();
  if (index < 0 || X509_STORE_set_ex_data(copy.Get(), index, X509_STORE_get_ex_data(source, index)) != 1) {
    throw DuplicateX509_STORE_Failed();
  }
  return copy;
}

void AddToX509_STORE(X509_STORE* store, X509* certificate) {
  if (!store || !certificate || X509_STORE_add_cert(store, certificate) != 1) throw AddToX509_STORE_Failed();
}

void AddToX509_STORE(X509_STORE* store, X509_CRL* crl) {
  if (!store || !crl || X509_STORE_add_crl(store, crl) != 1) throw AddToX509_STORE_Failed();
}

void AddToX509_STORE(X509_STORE* store, X509_OBJECT* object) {
  if (!object) throw AddToX509_STORE_Failed();
  switch (X509_OBJECT_get_type(object)) {
    case X509_LU_X509:
      AddToX509_STORE(store, X509_OBJECT_get0_X509(object));
      return;
    case X509_LU_CRL:
      AddToX509_STORE(store, X509_OBJECT_get0_X509_CRL(object));
      return;
    default:
      throw AddToX509_STORE_Failed();
  }
}

bool X509_STOREContains(X509_STORE* store, X509* certificate) {
  OwnedX509Object const object(X509_OBJECT_new());
  if (!object.Get()) throw NewX509_OBJECT_Failed();
  if (!store || !certificate) return false;
  if (X509_OBJECT_set1_X509(object.Get(), certificate) != 1) throw NewX509_OBJECT_Failed();
  StoreLock const lock(store);
  return X509_OBJECT_retrieve_match(X509_STORE_get0_objects(store), object.Get()) != nullptr;
}

void AddToX509_STOREIfNecessary(X509_STORE* store, X509* certificate) {
  if (!X509_STOREContains(store, certificate)) AddToX509_STORE(store, certificate);
}

void SetVerifyParam(X509_STORE* store, X509_VERIFY_PARAM* parameters) {
  if (!store || !parameters || X509_STORE_set1_param(store, parameters) != 1) throw SetVerifyParamFailed();
}

AutoX509_STORE_CTX::AutoX509_STORE_CTX(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted)
    : m_context(X509_STORE_CTX_new()) {
  if (!m_context) throw X509_STORE_CTX_new_Failed();
  if (store) {
    // Other threads may be verifying against the same store.
    StoreLock const lock(store);
    X509_STORE_set_check_issued(store, ZLN_check_issued);
  }
  if (X509_STORE_CTX_init(m_context, store, certificate, untrusted) != 1) {
    X509_STORE_CTX_free(m_context);
    throw X509_STORE_CTX_init_Failed();
  }
}

AutoX509_STORE_CTX::~AutoX509_STORE_CTX() { X509_STORE_CTX_free(m_context); }

int AutoX509_STORE_CTX::Error() const { return X509_STORE_CTX_get_error(m_context); }

X509_STORE* AutoX509_STORE_CTX::getCTX() const { return X509_STORE_CTX_get0_store(m_context); }

void VerifyCertificates(AutoX509_STORE_CTX const& context) {
  if (X509_verify_cert(context.Get()) != 1) ThrowX509VerifyError(context.Error());
}

AutoX509Stack BuildVerifiedChain(X509_STORE* store, X509* certificate, STACK_OF(X509) * untrusted,
                                 int purpose) {
  if (!store) throw NoTrustedCertificates();
  AutoX509_STORE_CTX const context(store, certificate, untrusted);
  X509_STORE_CTX_set_purpose(context.Get(), purpose);
  {
    StoreLock const lock(store);
    sk_X509_OBJECT_set_cmp_func(X509_STORE_get0_objects(store), ZLN_x509_object_cmp);
  }
  VerifyCertificates(context);
  return AutoX509Stack(X509_STORE_CTX_get1_chain(context.Get()));
}
