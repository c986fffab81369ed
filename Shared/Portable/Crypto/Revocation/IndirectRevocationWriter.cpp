/*
 * Extends a copy of the revoker's latest list, or a new list, with one signed inner list per
 * certificate, signs the result and reads it back from the store to confirm that it was admitted.
 * The store stays as it was until the final Add, so a failure before that leaves no trace in it.
 * Both single-certificate forms end in the one that takes a stack.
 */
#include "Crypto/Revocation/IndirectRevocationWriter.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>

#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/PKCS7/PKCS7Extensions.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"

namespace {

// The revoker's latest list in the store, or a new one that names it by issuer name and key
// identifier.
AutoX509_CRL ListToExtend(X509* revoker, X509RevocationStore const& store) {
  AutoX509_CRL crl = store.GetBestCRL(revoker);
  if (crl.IsEmpty()) {
    crl = CreateX509_CRL();
    SetIssuerName(crl.Get(), X509_get_subject_name(revoker));
    AutoAuthorityKeyID const keyID = MakeAuthorityKeyID(revoker);
    AddExtension(crl.Get(), MakeX509Extension(keyID.Get()).Get());
  } else if (X509_cmp_current_time(X509_CRL_get0_lastUpdate(crl.Get())) > 0) {
    throw IndirectCertificateRevocationFailed(
        "Unable to create new CRL during indirect certificate revocation because an existing CRL has an "
        "issue "
        "time in the future.");
  }
  return crl;
}

void AppendIndirectRevocation(X509_CRL* crl, X509* certificate, EVP_PKEY* key) {
  AutoX509_CRL const list = CreateX509_CRL();
  SetIssuerName(list.Get(), X509_get_issuer_name(certificate));
  SetLastUpdate(list.Get(), NewASN1UTCTimeNow().Get());
  AutoX509_REVOKED entry = CreateX509_REVOKED();
  SetSerialNumber(entry.Get(), const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(certificate)));
  SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
  AddX509_REVOKED(list.Get(), std::move(entry));
  Sign(list.Get(), key, EVP_sha256());
  AddZLNIndirectRevocationExtension(crl, MakeEmbeddedBody(list.Get()).Get());
}

// Compares the DER encodings byte for byte. i2d allocates each buffer, which is freed here; the
// length test keeps two failed encodings, both negative, from passing as equal.
bool SameList(X509_CRL* a, X509_CRL* b) {
  if (!a || !b) return false;
  unsigned char* derA = nullptr;
  unsigned char* derB = nullptr;
  int const lengthA = i2d_X509_CRL(a, &derA);
  int const lengthB = i2d_X509_CRL(b, &derB);
  bool const same = lengthA > 0 && lengthA == lengthB && std::equal(derA, derA + lengthA, derB);
  OPENSSL_free(derA);
  OPENSSL_free(derB);
  return same;
}

}  // namespace

void IndirectlyRevokeCertificates(STACK_OF(X509) * certificates, X509* revoker, EVP_PKEY* key,
                                  STACK_OF(X509) * supporting, X509RevocationStore& store) {
  AutoX509_CRL const crl = ListToExtend(revoker, store);
  // A copied list still bears its old time, and the store takes only a strictly later one.
  SetLastUpdate(crl.Get(), NewASN1UTCTimeNow().Get());
  for (int i = 0; i < sk_X509_num(certificates); ++i)
    AppendIndirectRevocation(crl.Get(), sk_X509_value(certificates, i), key);

  AutoX509Stack offered = DuplicateX509Stack(supporting);
  PushX509(offered, revoker);
  // Read before the old extension is deleted, so that certificates already carried by the list
  // survive into the new one.
  AutoX509Stack const present = GetSupportingCertificates(crl.Get());
  AutoX509Stack const all = MergeDistinct(present.Get(), offered.Get());
  DeleteSupportingCertificates(crl.Get());
  AddSupportingCertificatesExtension(crl.Get(), all.Get());
  // The signature covers the extensions and the time, so signing comes after every change to the
  // list.
  Sign(crl.Get(), key, EVP_sha256());

  // The revoker is in this stack, which lets Add find the signer.
  store.Add(crl.Get(), all.Get());
  // A list issued within the same second as the stored one is not later, so the store keeps the
  // old one: the revocation would be lost without a word.
  AutoX509_CRL const stored = store.GetBestCRL(revoker);
  if (!SameList(stored.Get(), crl.Get())) {
    throw IndirectCertificateRevocationFailed(
        "Unable to admit the new CRL during indirect certificate revocation because the revocation store "
        "holds a "
        "CRL of the same or a later issue time.");
  }
}

void IndirectlyRevokeCertificate(X509* certificate, X509* revoker, EVP_PKEY* key, STACK_OF(X509) * supporting,
                                 X509RevocationStore& store) {
  AutoX509Stack certificates = CreateX509Stack();
  PushX509(certificates, certificate);
  IndirectlyRevokeCertificates(certificates.Get(), revoker, key, supporting, store);
}

void IndirectlyRevokeCertificate(ASN1_INTEGER* serial, X509_NAME* issuer, X509* revoker, EVP_PKEY* key,
                                 STACK_OF(X509) * supporting, X509RevocationStore& store) {
  // Serial number and issuer name are all that AppendIndirectRevocation reads from a certificate,
  // so this otherwise unfilled one is enough.
  AutoX509 const bare = CreateX509();
  SetSerialNumber(bare.Get(), serial);
  SetIssuerName(bare.Get(), issuer);
  IndirectlyRevokeCertificate(bare.Get(), revoker, key, supporting, store);
}
