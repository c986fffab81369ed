#pragma once
// Sole owners of OpenSSL objects. Every object the system creates, reads, duplicates or takes a
// reference to lives in exactly one owner, which frees it with the object type's own release
// function. Owners move; they never copy, so an object cannot be freed twice. OpenSSL's headers
// stay out of here: the owners name the objects by their structure tags.
//
// The BIO layer lives here too: single BIOs, filter chains, and the BIOs through which OpenSSL
// reads from a DataReader and writes to a DataWriter.

#include <utility>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Crypto/Base/OpenSSLFailures.h"

struct x509_st;
struct stack_st_X509;
struct X509_crl_st;
struct stack_st_X509_CRL;
struct x509_revoked_st;
struct X509_name_st;
struct X509_req_st;
struct x509_store_st;
struct x509_store_ctx_st;
struct X509_extension_st;
struct stack_st_X509_EXTENSION;
struct x509_attributes_st;
struct stack_st_X509_ATTRIBUTE;
struct pkcs7_st;
struct pkcs7_signer_info_st;
struct evp_pkey_st;
struct evp_pkey_ctx_st;
struct evp_md_ctx_st;
struct evp_md_st;
struct bio_st;
struct bio_method_st;
struct asn1_string_st;
struct AUTHORITY_KEYID_st;
struct x509_object_st;

class DataReader;
class DataWriter;

// One OpenSSL object or none. Dispose does nothing for null.
template <typename T, void (*Dispose)(T*)>
class AutoOpenSSL {
 public:
  using Object = T;

  AutoOpenSSL() noexcept = default;
  // Adopts an object the caller may free.
  explicit AutoOpenSSL(T* object) noexcept : m_object(object) {}
  // The source is emptied before the object held until now is freed, so a self-move keeps it.
  AutoOpenSSL(AutoOpenSSL&& other) noexcept : m_object(other.Release()) {}
  AutoOpenSSL& operator=(AutoOpenSSL&& other) noexcept {
    T* const taken = other.Release();
    if (taken != m_object) Dispose(std::exchange(m_object, taken));
    return *this;
  }
  AutoOpenSSL(AutoOpenSSL const&) = delete;
  AutoOpenSSL& operator=(AutoOpenSSL const&) = delete;
  ~AutoOpenSSL() { Dispose(m_object); }

  T* Get() const noexcept { return m_object; }
  bool IsEmpty() const noexcept { return m_object == nullptr; }
  // Gives the object up without freeing it.
  T* Release() noexcept { return std::exchange(m_object, nullptr); }
  void Reset(T* object = nullptr) noexcept { Dispose(std::exchange(m_object, object)); }
  void swap(AutoOpenSSL& other) noexcept { std::swap(m_object, other.m_object); }

  static void DisposeObject(T* object) { Dispose(object); }

 private:
  T* m_object = nullptr;
};

void DisposeX509(x509_st* certificate);
void DisposeX509Stack(stack_st_X509* stack);
void DisposeX509ReferenceStack(stack_st_X509* stack);
void DisposeX509_CRL(X509_crl_st* crl);
void DisposeX509_CRLStack(stack_st_X509_CRL* stack);
void DisposeX509_REVOKED(x509_revoked_st* entry);
void DisposeX509_NAME(X509_name_st* name);
void DisposeX509_REQ(X509_req_st* request);
void DisposeX509Store(x509_store_st* store);
void DisposeX509Extension(X509_extension_st* extension);
void DisposeX509ExtensionStack(stack_st_X509_EXTENSION* stack);
void DisposeX509Attribute(x509_attributes_st* attribute);
void DisposeX509AttributeStack(stack_st_X509_ATTRIBUTE* stack);
void DisposePKCS7(pkcs7_st* pkcs7);
void DisposePKCS7SignerInfo(pkcs7_signer_info_st* signerInfo);
void DisposeEVP_PKEY(evp_pkey_st* key);
void DisposeBIO(bio_st* bio);
void DisposeBIODeque(bio_st* first);
void DisposeASN1BitString(asn1_string_st* value);
void DisposeASN1Integer(asn1_string_st* value);
void DisposeASN1OctetString(asn1_string_st* value);
void DisposeASN1UTCTime(asn1_string_st* value);
void DisposeAuthorityKeyID(AUTHORITY_KEYID_st* keyID);

using AutoX509 = AutoOpenSSL<x509_st, DisposeX509>;
// Owns its certificates: disposing frees every member, then the stack.
using AutoX509Stack = AutoOpenSSL<stack_st_X509, DisposeX509Stack>;
// Borrows its certificates: disposing frees the stack only; the members must outlive it.
using AutoX509ReferenceStack = AutoOpenSSL<stack_st_X509, DisposeX509ReferenceStack>;
using AutoX509_CRL = AutoOpenSSL<X509_crl_st, DisposeX509_CRL>;
using AutoX509_CRLStack = AutoOpenSSL<stack_st_X509_CRL, DisposeX509_CRLStack>;
using AutoX509_REVOKED = AutoOpenSSL<x509_revoked_st, DisposeX509_REVOKED>;
using AutoX509_NAME = AutoOpenSSL<X509_name_st, DisposeX509_NAME>;
using AutoX509_REQ = AutoOpenSSL<X509_req_st, DisposeX509_REQ>;
using AutoX509_STORE = AutoOpenSSL<x509_store_st, DisposeX509Store>;
using AutoX509Extension = AutoOpenSSL<X509_extension_st, DisposeX509Extension>;
using AutoX509ExtensionStack = AutoOpenSSL<stack_st_X509_EXTENSION, DisposeX509ExtensionStack>;
using AutoX509Attribute = AutoOpenSSL<x509_attributes_st, DisposeX509Attribute>;
using AutoX509AttributeStack = AutoOpenSSL<stack_st_X509_ATTRIBUTE, DisposeX509AttributeStack>;
using AutoPKCS7 = AutoOpenSSL<pkcs7_st, DisposePKCS7>;
using AutoPKCS7SignerInfo = AutoOpenSSL<pkcs7_signer_info_st, DisposePKCS7SignerInfo>;
using AutoEVP_PKEY = AutoOpenSSL<evp_pkey_st, DisposeEVP_PKEY>;
using AutoBIO = AutoOpenSSL<bio_st, DisposeBIO>;
using AutoASN1BitString = AutoOpenSSL<asn1_string_st, DisposeASN1BitString>;
using AutoASN1Integer = AutoOpenSSL<asn1_string_st, DisposeASN1Integer>;
using AutoASN1OctetString = AutoOpenSSL<asn1_string_st, DisposeASN1OctetString>;
using AutoASN1UTCTime = AutoOpenSSL<asn1_string_st, DisposeASN1UTCTime>;
using AutoAuthorityKeyID = AutoOpenSSL<AUTHORITY_KEYID_st, DisposeAuthorityKeyID>;

// Disposers for the generic Owned holder, for objects that live inside one function.
struct DisposeByX509ObjectFree {
  void operator()(x509_object_st* object) const;
};
struct DisposeEVP_PKEY_CTX {
  void operator()(evp_pkey_ctx_st* context) const;
};

// A digest context for the length of a scope; it cannot be handed on.
class AutoEVP_MD_CTX {
 public:
  // Throws AutoEVP_MD_CTX_new_Failed.
  AutoEVP_MD_CTX();
  ~AutoEVP_MD_CTX();
  AutoEVP_MD_CTX(AutoEVP_MD_CTX const&) = delete;
  AutoEVP_MD_CTX& operator=(AutoEVP_MD_CTX const&) = delete;

  evp_md_ctx_st* Get() const { return m_context; }

 private:
  evp_md_ctx_st* m_context;
};

// A chain of BIOs linked with BIO_push, in the order data passes through them: the first BIO
// receives the caller's writes.
class AutoBIODeque {
 public:
  AutoBIODeque() noexcept = default;
  AutoBIODeque(AutoBIODeque&& other) noexcept : m_chain(std::move(other.m_chain)) {}
  AutoBIODeque& operator=(AutoBIODeque&& other) noexcept {
    m_chain = std::move(other.m_chain);
    return *this;
  }
  // The BIO becomes the whole chain; the chain held until now is freed.
  AutoBIODeque& operator=(AutoBIO&& first) noexcept;

  // Appends behind the last BIO; the chain must not be empty (its first BIO is placed by
  // assignment).
  void PushBack(AutoBIO bio);
  // Unlinks the first BIO and hands it over; the rest stays.
  AutoBIO PopFront();

  bio_st* Front() const { return m_chain.Get(); }
  bool IsEmpty() const { return m_chain.IsEmpty(); }

 private:
  AutoOpenSSL<bio_st, DisposeBIODeque> m_chain;
};

// Throws NewBIOFailed.
AutoBIO NewBIO(bio_method_st const* method);
// A read-only memory BIO over the bytes, which are not copied and must outlive it.
AutoBIO NewBIO(ConstData bytes);
// A digest filter set to the digest. Throws NewBIOFailed or NewDigestBIOFailed.
AutoBIO NewDigestBIO(evp_md_st const* digest);

// One BIO_read of at most the buffer's room, appended to the buffer; nothing when it is full.
// Throws BIOReadFailed when the read gives nothing.
bio_st* operator>>(bio_st* bio, Buffer& buffer);
// One BIO_write of the whole range; nothing for an empty range. Throws BIOWriteFailed.
bio_st* operator<<(bio_st* bio, ConstData bytes);
// Throws FlushBIOFailed.
void FlushBIO(bio_st* bio);

// BIOs over the system's streams; the BIO never owns the reader or writer, which must outlive
// it. An exception of the reader or writer never passes into OpenSSL: the BIO reports failure.
AutoBIO NewReadingBIO(DataReader& reader);
AutoBIO NewWritingBIO(DataWriter& writer);
