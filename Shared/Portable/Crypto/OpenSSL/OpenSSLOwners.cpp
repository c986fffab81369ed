#include "Crypto/OpenSSL/OpenSSLOwners.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <mutex>

#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"

void DisposeX509(X509* certificate) { X509_free(certificate); }
void DisposeX509Stack(STACK_OF(X509) * stack) { sk_X509_pop_free(stack, X509_free); }
void DisposeX509ReferenceStack(STACK_OF(X509) * stack) { sk_X509_free(stack); }
void DisposeX509_CRL(X509_CRL* crl) { X509_CRL_free(crl); }
void DisposeX509_CRLStack(STACK_OF(X509_CRL) * stack) { sk_X509_CRL_pop_free(stack, X509_CRL_free); }
void DisposeX509_REVOKED(X509_REVOKED* entry) { X509_REVOKED_free(entry); }
void DisposeX509_NAME(X509_NAME* name) { X509_NAME_free(name); }
void DisposeX509_REQ(X509_REQ* request) { X509_REQ_free(request); }
void DisposeX509Store(X509_STORE* store) { X509_STORE_free(store); }
void DisposeX509Extension(X509_EXTENSION* extension) { X509_EXTENSION_free(extension); }
void DisposeX509ExtensionStack(STACK_OF(X509_EXTENSION) * stack) {
  sk_X509_EXTENSION_pop_free(stack, X509_EXTENSION_free);
}
void DisposeX509Attribute(X509_ATTRIBUTE* attribute) { X509_ATTRIBUTE_free(attribute); }
void DisposeX509AttributeStack(STACK_OF(X509_ATTRIBUTE) * stack) {
  sk_X509_ATTRIBUTE_pop_free(stack, X509_ATTRIBUTE_free);
}
void DisposePKCS7(PKCS7* pkcs7) { PKCS7_free(pkcs7); }
void DisposePKCS7SignerInfo(PKCS7_SIGNER_INFO* signerInfo) { PKCS7_SIGNER_INFO_free(signerInfo); }
void DisposeEVP_PKEY(EVP_PKEY* key) { EVP_PKEY_free(key); }
void DisposeBIO(BIO* bio) { BIO_free(bio); }
void DisposeASN1BitString(ASN1_BIT_STRING* value) { ASN1_BIT_STRING_free(value); }
void DisposeASN1Integer(ASN1_INTEGER* value) { ASN1_INTEGER_free(value); }
void DisposeASN1OctetString(ASN1_OCTET_STRING* value) { ASN1_OCTET_STRING_free(value); }
void DisposeASN1UTCTime(ASN1_UTCTIME* value) { ASN1_UTCTIME_free(value); }
void DisposeAuthorityKeyID(AUTHORITY_KEYID* keyID) { AUTHORITY_KEYID_free(keyID); }

void DisposeBIODeque(BIO* first) {
  // Unlink each BIO before freeing it: BIO_free alone would leave its successor dangling in
  // OpenSSL's view of the chain.
  while (first) {
    BIO* const next = BIO_pop(first);
    BIO_free(first);
    first = next;
  }
}

void DisposeByX509ObjectFree::operator()(X509_OBJECT* object) const { X509_OBJECT_free(object); }
void DisposeEVP_PKEY_CTX::operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }

AutoEVP_MD_CTX::AutoEVP_MD_CTX() : m_context(EVP_MD_CTX_new()) {
  if (!m_context) throw AutoEVP_MD_CTX_new_Failed();
}

AutoEVP_MD_CTX::~AutoEVP_MD_CTX() { EVP_MD_CTX_free(m_context); }

AutoBIODeque& AutoBIODeque::operator=(AutoBIO&& first) noexcept {
  m_chain.Reset(first.Release());
  return *this;
}

void AutoBIODeque::PushBack(AutoBIO bio) {
  if (m_chain.IsEmpty()) throw NewBIOFailed();
  BIO_push(m_chain.Get(), bio.Release());
}

AutoBIO AutoBIODeque::PopFront() {
  BIO* const first = m_chain.Release();
  if (!first) return AutoBIO();
  m_chain.Reset(BIO_pop(first));
  return AutoBIO(first);
}

AutoBIO NewBIO(BIO_METHOD const* method) {
  BIO* const bio = BIO_new(method);
  if (!bio) throw NewBIOFailed();
  return AutoBIO(bio);
}

AutoBIO NewBIO(ConstData bytes) {
  // BIO_new_mem_buf takes an int length; a longer range must not be cut silently.
  if (bytes.size() > std::size_t(INT_MAX)) throw NewBIOFailed();
  static unsigned char const nothing = 0;
  void const* const start = bytes.empty() ? &nothing : bytes.begin();
  BIO* const bio = BIO_new_mem_buf(start, static_cast<int>(bytes.size()));
  if (!bio) throw NewBIOFailed();
  return AutoBIO(bio);
}

AutoBIO NewDigestBIO(EVP_MD const* digest) {
  AutoBIO bio = NewBIO(BIO_f_md());
  if (BIO_set_md(bio.Get(), digest) <= 0) throw NewDigestBIOFailed();
  return bio;
}

BIO* operator>>(BIO* bio, Buffer& buffer) {
  std::uint64_t const room = buffer.RoomLength();
  if (room == 0) return bio;
  int const read = BIO_read(bio, buffer.Cursor(), static_cast<int>(std::min<std::uint64_t>(room, INT_MAX)));
  if (read <= 0) throw BIOReadFailed();
  buffer.Advance(std::uint64_t(read));
  return bio;
}

BIO* operator<<(BIO* bio, ConstData bytes) {
  while (!bytes.empty()) {
    // BIO_write takes an int: a range above that size goes in pieces rather than cut short.
    int const length = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    int const written = BIO_write(bio, bytes.begin(), length);
    if (written <= 0) throw BIOWriteFailed();
    bytes = ConstData(bytes.begin() + written, bytes.end());
  }
  return bio;
}

void FlushBIO(BIO* bio) {
  if (BIO_flush(bio) <= 0) throw FlushBIOFailed();
}

namespace {

constexpr int kDataBIOType = 1024;

int DataBIO_free(BIO*) { return 1; }

int DataBIO_read(BIO* bio, char* out, int length) {
  auto* const reader = static_cast<DataReader*>(BIO_get_data(bio));
  try {
    if (reader->Finished()) return 0;
    if (length <= 0) return 0;
    Buffer buffer(
        Data(reinterpret_cast<unsigned char*>(out), reinterpret_cast<unsigned char*>(out) + length));
    *reader >> buffer;
    return static_cast<int>(buffer.FilledLength());
  } catch (...) {
    return -1;
  }
}

long ReadingBIO_ctrl(BIO* bio, int command, long, void*) {
  auto* const reader = static_cast<DataReader*>(BIO_get_data(bio));
  try {
    if (command == BIO_CTRL_PENDING) return reader->Finished() ? 0 : 1;
    if (command == BIO_CTRL_EOF) return reader->Finished() ? 1 : 0;
  } catch (...) {
  }
  return 0;
}

int DataBIO_write(BIO* bio, char const* in, int length) {
  auto* const writer = static_cast<DataWriter*>(BIO_get_data(bio));
  try {
    if (length <= 0) return 0;
    *writer << ConstData(in, std::size_t(length));
    return length;
  } catch (...) {
    return -1;
  }
}

int DataBIO_puts(BIO* bio, char const* text) {
  std::size_t const length = std::strlen(text);
  if (length > std::size_t(INT_MAX)) return -1;
  return DataBIO_write(bio, text, static_cast<int>(length));
}

long WritingBIO_ctrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

// Made once per process and never freed. A failed attempt leaves nothing behind and lets the
// next call try again, which std::call_once gives when the callable throws.
template <typename Failure, typename Setup>
BIO_METHOD const* MethodTable(std::once_flag& once, BIO_METHOD*& table, char const* name, Setup setup) {
  std::call_once(once, [&] {
    BIO_METHOD* const made = BIO_meth_new(kDataBIOType, name);
    if (!made || !setup(made) || BIO_meth_set_destroy(made, DataBIO_free) != 1) {
      BIO_meth_free(made);
      throw Failure();
    }
    table = made;
  });
  return table;
}

AutoBIO AttachedBIO(BIO_METHOD const* method, void* stream) {
  AutoBIO bio = NewBIO(method);
  BIO_set_data(bio.Get(), stream);
  BIO_set_init(bio.Get(), 1);
  return bio;
}

}  // namespace

AutoBIO NewReadingBIO(DataReader& reader) {
  static std::once_flag once;
  static BIO_METHOD* table = nullptr;
  BIO_METHOD const* const method =
      MethodTable<NewReadingBIOFailed>(once, table, "data reader", [](BIO_METHOD* m) {
        return BIO_meth_set_read(m, DataBIO_read) == 1 && BIO_meth_set_ctrl(m, ReadingBIO_ctrl) == 1;
      });
  return AttachedBIO(method, &reader);
}

AutoBIO NewWritingBIO(DataWriter& writer) {
  static std::once_flag once;
  static BIO_METHOD* table = nullptr;
  BIO_METHOD const* const method =
      MethodTable<NewWritingBIOFailed>(once, table, "data writer", [](BIO_METHOD* m) {
        return BIO_meth_set_write(m, DataBIO_write) == 1 && BIO_meth_set_puts(m, DataBIO_puts) == 1 &&
               BIO_meth_set_ctrl(m, WritingBIO_ctrl) == 1;
      });
  return AttachedBIO(method, &writer);
}
