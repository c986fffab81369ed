/*
 * Tests whether a PKCS#7 signature and one of its signers have the narrow form expected of signed
 * messages. The signer test first repeats the test of the whole structure, then compares the
 * signer's fields with the certificate and the listed digests. Nothing is verified
 * cryptographically here, and a doubtful or missing field gives false.
 */
#include "Crypto/Signatures/SignedDataForm.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstring>

namespace {

bool HasNoOrNullParameters(X509_ALGOR const* algorithm) {
  if (algorithm == nullptr || algorithm->algorithm == nullptr) return false;
  ASN1_TYPE const* const parameter = algorithm->parameter;
  return parameter == nullptr || parameter->type == V_ASN1_NULL;
}

bool IsVersionOne(ASN1_INTEGER const* version) { return version != nullptr && ASN1_INTEGER_get(version) == 1; }

// Compares the DER bytes, which is stricter than X509_NAME_cmp: names that differ only in letter
// case or string type are unequal here.
bool SameEncoding(X509_NAME const* a, X509_NAME const* b) {
  unsigned char const* aBytes = nullptr;
  unsigned char const* bBytes = nullptr;
  std::size_t aLength = 0, bLength = 0;
  if (a == nullptr || b == nullptr) return false;
  if (X509_NAME_get0_der(a, &aBytes, &aLength) != 1 || X509_NAME_get0_der(b, &bBytes, &bLength) != 1) return false;
  return aLength == bLength && std::memcmp(aBytes, bBytes, aLength) == 0;
}

bool ListsDigest(STACK_OF(X509_ALGOR) * digests, int nid) {
  for (int i = 0; i < sk_X509_ALGOR_num(digests); ++i) {
    X509_ALGOR const* const algorithm = sk_X509_ALGOR_value(digests, i);
    if (algorithm != nullptr && OBJ_obj2nid(algorithm->algorithm) == nid) return true;
  }
  return false;
}

}  // namespace

bool IsStrictSignedData(pkcs7_st* signature) {
  if (signature == nullptr || OBJ_obj2nid(signature->type) != NID_pkcs7_signed || signature->d.sign == nullptr)
    return false;
  PKCS7_SIGNED const* const signedData = signature->d.sign;
  if (!IsVersionOne(signedData->version)) return false;
  PKCS7 const* const contents = signedData->contents;
  if (contents == nullptr || OBJ_obj2nid(contents->type) != NID_pkcs7_data) return false;
  // The content type must be present but its data absent, as the signature is detached.
  if (contents->d.data != nullptr) return false;
  for (int i = 0; i < sk_X509_ALGOR_num(signedData->md_algs); ++i)
    if (!HasNoOrNullParameters(sk_X509_ALGOR_value(signedData->md_algs, i))) return false;
  return true;
}

bool IsStrictSignerInfo(pkcs7_st* signature, pkcs7_signer_info_st* signerInfo, x509_st* certificate) {
  if (!IsStrictSignedData(signature) || signerInfo == nullptr || certificate == nullptr) return false;
  if (!IsVersionOne(signerInfo->version)) return false;
  if (!HasNoOrNullParameters(signerInfo->digest_alg) || !HasNoOrNullParameters(signerInfo->digest_enc_alg))
    return false;
  int const digest = OBJ_obj2nid(signerInfo->digest_alg->algorithm);
  // Unknown algorithms all map to NID_undef, so without the first test two different unknown ones
  // would count as equal.
  if (digest == NID_undef || !ListsDigest(signature->d.sign->md_algs, digest)) return false;
  if (signerInfo->issuer_and_serial == nullptr ||
      !SameEncoding(signerInfo->issuer_and_serial->issuer, X509_get_issuer_name(certificate)))
    return false;
  EVP_PKEY* const key = X509_get0_pubkey(certificate);
  if (key == nullptr) return false;
  int const algorithm = OBJ_obj2nid(signerInfo->digest_enc_alg->algorithm);
  if (algorithm == NID_undef) return false;
  int signatureDigest = NID_undef;
  int keyType = NID_undef;
  // A bare key algorithm ("rsaEncryption") names no digest; a combined one names both.
  if (OBJ_find_sigid_algs(algorithm, &signatureDigest, &keyType) == 1) {
    // With sha256WithRSAEncryption the lookup gives SHA-256 and RSA, so a signer whose digest
    // algorithm is SHA-384 is refused. Ed25519 gives no digest, and the comparison is skipped.
    if (signatureDigest != NID_undef && signatureDigest != digest) return false;
  } else {
    keyType = algorithm;
  }
  // The named key algorithm must fit the certificate's key: rsaEncryption passes with an RSA key
  // and fails with an elliptic curve key.
  return keyType == EVP_PKEY_get_base_id(key);
}
