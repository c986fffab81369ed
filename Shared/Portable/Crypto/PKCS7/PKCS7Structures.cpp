#include "Crypto/PKCS7/PKCS7Structures.h"

#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "Core/CaughtException.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/PKCS7/PKCS7Attributes.h"
#include "Crypto/X509/X509Certificates.h"

namespace {

// Room in the call's frame for the usual sizes, the heap beyond.
class ScratchBuffer {
 public:
  explicit ScratchBuffer(std::uint64_t size) {
    if (size > sizeof m_local) m_heap.resize(size);
  }
  Buffer Whole() {
    unsigned char* const start = m_heap.empty() ? m_local : m_heap.data();
    return Buffer(Data(start, start + (m_heap.empty() ? sizeof m_local : m_heap.size())));
  }

 private:
  unsigned char m_local[2048];
  std::vector<unsigned char> m_heap;
};

}  // namespace

AutoPKCS7 CreatePKCS7() {
  PKCS7* const pkcs7 = PKCS7_new();
  if (!pkcs7) throw CreatePKCS7Failed();
  return AutoPKCS7(pkcs7);
}

AutoPKCS7 DuplicatePKCS7(PKCS7* pkcs7) {
  PKCS7* const copy = pkcs7 ? PKCS7_dup(pkcs7) : nullptr;
  if (!copy) throw DuplicatePKCS7Failed();
  return AutoPKCS7(copy);
}

void SetType(PKCS7* pkcs7, int nid) {
  if (!pkcs7 || !PKCS7_set_type(pkcs7, nid)) throw PKCS7SetTypeFailed();
}

void ContentNew(PKCS7* pkcs7, int nid) {
  if (!pkcs7 || !PKCS7_content_new(pkcs7, nid)) throw PKCS7ContentNewFailed();
}

long SetDetached(PKCS7* pkcs7, bool detached) { return PKCS7_set_detached(pkcs7, detached ? 1 : 0); }

void SetCipher(PKCS7* pkcs7, EVP_CIPHER const* cipher) {
  if (!pkcs7 || !PKCS7_set_cipher(pkcs7, cipher)) throw PKCS7SetCipherFailed();
}

PKCS7_RECIP_INFO* AddRecipient(PKCS7* pkcs7, X509* certificate) {
  PKCS7_RECIP_INFO* const recipient =
      pkcs7 && certificate ? PKCS7_add_recipient(pkcs7, certificate) : nullptr;
  if (!recipient) throw PKCS7AddRecipientFailed();
  return recipient;
}

void AddRecipients(PKCS7* pkcs7, STACK_OF(X509) * certificates) {
  for (int i = 0; i < sk_X509_num(certificates); ++i) AddRecipient(pkcs7, sk_X509_value(certificates, i));
}

void AddCertificate(PKCS7* pkcs7, X509* certificate) {
  if (!pkcs7 || !certificate || !PKCS7_add_certificate(pkcs7, certificate)) throw PKCS7AddCertificateFailed();
}

void AddCertificates(PKCS7* pkcs7, STACK_OF(X509) * certificates) {
  for (int i = 0; i < sk_X509_num(certificates); ++i) AddCertificate(pkcs7, sk_X509_value(certificates, i));
}

void AddRevocationList(PKCS7* pkcs7, X509_CRL* crl) {
  if (!pkcs7 || !crl || !PKCS7_add_crl(pkcs7, crl)) throw PKCS7AddRevocationListFailed();
}

void AddRevocationLists(PKCS7* pkcs7, STACK_OF(X509_CRL) * crls) {
  for (int i = 0; i < sk_X509_CRL_num(crls); ++i) AddRevocationList(pkcs7, sk_X509_CRL_value(crls, i));
}

void AddSigner(PKCS7* pkcs7, AutoPKCS7SignerInfo& signer) {
  if (!pkcs7 || signer.IsEmpty() || !PKCS7_add_signer(pkcs7, signer.Get())) throw PKCS7AddSignerFailed();
  signer.Release();
}

PKCS7_SIGNED* GetSigned(PKCS7* pkcs7) {
  if (!pkcs7 || OBJ_obj2nid(pkcs7->type) != NID_pkcs7_signed || !pkcs7->d.sign) throw WrongPKCS7Type();
  return pkcs7->d.sign;
}

PKCS7_ENVELOPE* GetEnveloped(PKCS7* pkcs7) {
  if (!pkcs7 || OBJ_obj2nid(pkcs7->type) != NID_pkcs7_enveloped || !pkcs7->d.enveloped)
    throw WrongPKCS7Type();
  return pkcs7->d.enveloped;
}

AutoX509ReferenceStack GetSigners(PKCS7* pkcs7, STACK_OF(X509) * others) {
  // OpenSSL leaves an error queued when a signer cannot be found; the empty answer says it.
  AutoX509ReferenceStack signers(pkcs7 ? PKCS7_get0_signers(pkcs7, others, 0) : nullptr);
  if (signers.IsEmpty()) ERR_clear_error();
  return signers;
}

bool Matches(PKCS7_SIGNER_INFO* signer, X509* certificate) {
  if (!signer || !certificate || !signer->issuer_and_serial) return false;
  PKCS7_ISSUER_AND_SERIAL const* const id = signer->issuer_and_serial;
  ASN1_INTEGER const* const serial = X509_get0_serialNumber(certificate);
  X509_NAME* const issuer = X509_get_issuer_name(certificate);
  if (!id->serial || !id->issuer || !serial || !issuer) return false;
  return ASN1_INTEGER_cmp(id->serial, serial) == 0 && X509_NAME_cmp(id->issuer, issuer) == 0;
}

AutoPKCS7 ReadPKCS7(BIO* bio) {
  PKCS7* const pkcs7 = bio ? d2i_PKCS7_bio(bio, nullptr) : nullptr;
  if (!pkcs7) throw ReadPKCS7Failed();
  return AutoPKCS7(pkcs7);
}

void WritePKCS7(BIO* bio, PKCS7* pkcs7) {
  if (!bio || !pkcs7 || i2d_PKCS7_bio(bio, pkcs7) <= 0) throw WritePKCS7Failed();
}

std::string WritePKCS7(PKCS7* pkcs7) {
  std::string der;
  StringReceiver receiver(der);
  receiver.Start();
  AutoBIO const bio = NewWritingBIO(receiver);
  WritePKCS7(bio.Get(), pkcs7);
  FlushBIO(bio.Get());
  receiver.ReceiveEnd();
  return der;
}

AutoBIODeque PKCS7DataInit(PKCS7* pkcs7, DataWriter& writer) {
  AutoBIO data = NewWritingBIO(writer);
  BIO* const chain = pkcs7 ? PKCS7_dataInit(pkcs7, data.Get()) : nullptr;
  if (!chain) throw PKCS7DataInitFailed();  // the data BIO is freed by its owner
  data.Release();
  AutoBIODeque deque;
  deque = AutoBIO(chain);
  return deque;
}

AutoBIODeque PKCS7DataDecode(PKCS7* pkcs7, EVP_PKEY* key, DataReader& reader, X509* certificate) {
  AutoBIO data = NewReadingBIO(reader);
  BIO* const chain = pkcs7 ? PKCS7_dataDecode(pkcs7, key, data.Get(), certificate) : nullptr;
  if (!chain) throw PKCS7DataDecodeFailed();
  data.Release();
  AutoBIODeque deque;
  deque = AutoBIO(chain);
  return deque;
}

void SignatureVerify(BIO* chain, PKCS7* pkcs7, PKCS7_SIGNER_INFO* signer, X509* certificate) {
  // A verification that fails on a worker thread is rethrown on the waiting one as itself.
  RegisterExceptionCopier<PKCS7SignatureVerifyFailed>();
  if (!chain || !pkcs7 || !signer || !certificate ||
      PKCS7_signatureVerify(chain, pkcs7, signer, certificate) <= 0) {
    throw PKCS7SignatureVerifyFailed();
  }
}

AutoPKCS7SignerInfo CreatePKCS7_SIGNER_INFO() {
  PKCS7_SIGNER_INFO* const signer = PKCS7_SIGNER_INFO_new();
  if (!signer) throw CreatePKCS7_SIGNER_INFOFailed();
  return AutoPKCS7SignerInfo(signer);
}

void SetSignerInfo(PKCS7_SIGNER_INFO* signer, X509* certificate, EVP_PKEY* key, EVP_MD const* digest) {
  CheckCertificateMatchesPrivateKey(certificate, key);
  if (!signer || !PKCS7_SIGNER_INFO_set(signer, certificate, key, digest)) throw SetSignerInfoFailed();
}

AutoPKCS7SignerInfo CreateSignerInfo(X509* certificate, EVP_PKEY* key, EVP_MD const* digest) {
  AutoPKCS7SignerInfo signer = CreatePKCS7_SIGNER_INFO();
  SetSignerInfo(signer.Get(), certificate, key, digest);
  return signer;
}

AutoPKCS7SignerInfo SignAttributeStack(AutoX509AttributeStack attributes, X509* certificate, EVP_PKEY* key,
                                       EVP_MD const* digest) {
  ScratchBuffer encoded(X509AttributeStackWrittenSizeBound(attributes.Get()));
  Buffer encoding = encoded.Whole();
  WriteX509AttributeStack(encoding, attributes.Get());

  ScratchBuffer signed_(MaximumSignedHashSize(key));
  Buffer signature = signed_.Whole();
  MakeSignedHash(signature, encoding.Filled(), digest, key);

  AutoPKCS7SignerInfo signer = CreateSignerInfo(certificate, key, digest);
  sk_X509_ATTRIBUTE_pop_free(signer.Get()->auth_attr, X509_ATTRIBUTE_free);
  signer.Get()->auth_attr = attributes.Release();
  ConstData const bytes = signature.Filled();
  if (bytes.size() > std::uint64_t(INT_MAX) ||
      !ASN1_OCTET_STRING_set(signer.Get()->enc_digest, bytes.begin(), int(bytes.size()))) {
    throw SetSignerInfoFailed();
  }
  return signer;
}

std::uint64_t PKCS7SignerInfoWrittenSizeBound(PKCS7_SIGNER_INFO* signer) {
  int const length = signer ? i2d_PKCS7_SIGNER_INFO(signer, nullptr) : -1;
  if (length < 0) throw PKCS7SignerInfoWrittenSizeBoundFailed();
  return std::uint64_t(length);
}

void WritePKCS7SignerInfo(Buffer& buffer, PKCS7_SIGNER_INFO* signer) {
  int const length = signer ? i2d_PKCS7_SIGNER_INFO(signer, nullptr) : -1;
  if (length <= 0 || buffer.RoomLength() < std::uint64_t(length)) throw WritePKCS7SignerInfoFailed();
  unsigned char* out = buffer.Cursor();
  if (i2d_PKCS7_SIGNER_INFO(signer, &out) != length) throw WritePKCS7SignerInfoFailed();
  buffer.Advance(std::uint64_t(length));
}

AutoPKCS7SignerInfo ReadPKCS7SignerInfo(ConstBuffer& buffer) {
  unsigned char const* cursor = buffer.Cursor();
  long const length = long(std::min<std::uint64_t>(buffer.RemainingLength(), std::uint64_t(LONG_MAX)));
  PKCS7_SIGNER_INFO* const signer = d2i_PKCS7_SIGNER_INFO(nullptr, &cursor, length);
  if (!signer) throw ReadPKCS7SignerInfoFailed();
  buffer.AdvanceTo(cursor);
  return AutoPKCS7SignerInfo(signer);
}
