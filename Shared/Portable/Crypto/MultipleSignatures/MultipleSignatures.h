#pragma once
// The multiple-signature attribute (1.2.840.113549.1.9.16.2.28): when one certificate signs the
// same content with several digest algorithms, each signer information carries the digest of
// its companion's signed attributes, so that the stronger companion cannot be stripped and the
// weaker one left to stand alone.
//
// The value of the attribute is an OCTET STRING holding
//   SEQUENCE { bodyDigestAlgorithm, signatureAlgorithm,
//              OCTET STRING { SEQUENCE { digestAlgorithm, OCTET STRING digest-as-hex-text } } }
// where the digest is written as lower-case hexadecimal text. The extra wrappings and the hex
// text are the form every reader and writer of this system agrees on; keep them.

#include <cstdint>

#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct X509_algor_st;
struct stack_st_PKCS7_SIGNER_INFO;
class HashSet;
class HashAlgorithmSet;
class OpenSSLHashValue;

// The companion signer information's signed-attribute digest.
struct PKCS7_SIGNED_ATTRS_HASH {
  X509_algor_st* digestAlgorithm = nullptr;
  asn1_string_st* digest = nullptr;
};

// One multiple-signature record: which companion (by digest and signature algorithm) and the
// digest of its signed attributes.
struct PKCS7_MULTIPLE_SIGNATURES {
  X509_algor_st* bodyDigestAlgorithm = nullptr;
  X509_algor_st* signatureAlgorithm = nullptr;
  PKCS7_SIGNED_ATTRS_HASH* signedAttrsHash = nullptr;
};

// Frees the algorithm identifiers, the digest string, the inner record and the record.
void DisposePKCS7MultipleSignaturesAttribute(PKCS7_MULTIPLE_SIGNATURES* record);
using AutoPKCS7MultipleSignaturesAttribute =
    AutoOpenSSL<PKCS7_MULTIPLE_SIGNATURES, DisposePKCS7MultipleSignaturesAttribute>;

class NewPKCS7MultipleSignaturesAttributeFailed : public OpenSSLError {};
class DuplicatePKCS7MultipleSignaturesAttributeFailed : public OpenSSLError {};
class DeserializePKCS7MultipleSignaturesAttributeFailed : public OpenSSLError {};
class VerifyMultiSignaturesFailed : public OpenSSLError {};

// The NID under which OpenSSL knows the attribute type. OpenSSL's own tables already hold the
// object identifier (under another name), and attributes read from DER carry that NID, so the
// object is created and added only where the tables lack it.
int MultipleSignaturesNID();

// An empty record with its inner record. Throws NewPKCS7MultipleSignaturesAttributeFailed.
AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute();
// The record naming the companion signed with `bodyDigestNID` and `signatureAlgorithmNID` (the
// NID of the companion signer information's signature algorithm) whose attributes digest to
// `attributesDigest`; the digest algorithm is the value's own. Every algorithm identifier
// carries a NULL parameter.
AutoPKCS7MultipleSignaturesAttribute NewPKCS7MultipleSignaturesAttribute(
    OpenSSLHashValue const& attributesDigest, int bodyDigestNID, int signatureAlgorithmNID);
// A copy made by writing the record and reading it back. Throws
// DuplicatePKCS7MultipleSignaturesAttributeFailed for a record that does not write and read.
AutoPKCS7MultipleSignaturesAttribute DuplicateX509Attribute(PKCS7_MULTIPLE_SIGNATURES const* record);

// The outer encoding as an owned OCTET STRING. Throws NewASN1OctetStringFailed for a record
// with a member missing, or ASN1OctetStringSetFailed.
AutoASN1OctetString SerializePKCS7MultipleSignaturesAttribute(PKCS7_MULTIPLE_SIGNATURES const* record);
// Throws DeserializePKCS7MultipleSignaturesAttributeFailed for anything but the form above.
AutoPKCS7MultipleSignaturesAttribute DeserializePKCS7MultipleSignaturesAttribute(
    asn1_string_st const* octets);
// The signed attribute carrying the record.
AutoX509Attribute MakeX509Attribute(PKCS7_MULTIPLE_SIGNATURES const* record);

// Digests the attributes, leaving out those of the multiple-signature type, in their DER SET OF
// form with every algorithm of the set; `hashes` then holds one digest per algorithm.
void HashAttributesForMultiSignature(stack_st_X509_ATTRIBUTE* attributes, HashSet& hashes,
                                     HashAlgorithmSet const& algorithms);

// Every multiple-signature attribute of `signer` whose companion's digest algorithm is in
// `demanded` must name a companion among `signers` (found through `certificates`) whose signed
// attributes digest as recorded. Returns true, or throws VerifyMultiSignaturesFailed;
// malformed attributes throw DeserializePKCS7MultipleSignaturesAttributeFailed.
bool VerifyMultiSignatures(stack_st_PKCS7_SIGNER_INFO* signers, pkcs7_signer_info_st* signer,
                           HashAlgorithmSet const& demanded, stack_st_X509* certificates);
// Whether the first companion that the record names carries the recorded attribute digest.
bool VerifyMultiSignature(stack_st_PKCS7_SIGNER_INFO* signers, pkcs7_signer_info_st* signer,
                          PKCS7_MULTIPLE_SIGNATURES const* record, stack_st_X509* certificates);
// Whether `candidate` is the record's companion of `signer`: both certificates are found among
// `certificates`, their subjects are equal or equivalent, and the candidate's digest and
// signature algorithms are the recorded ones.
bool MultiSignatureMatches(pkcs7_signer_info_st* signer, PKCS7_MULTIPLE_SIGNATURES const* record,
                           pkcs7_signer_info_st* candidate, stack_st_X509* certificates);
