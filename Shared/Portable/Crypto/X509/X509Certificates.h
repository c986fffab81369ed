#pragma once
// Free functions over one certificate: making, signing, reading fields, comparing for the
// certificate lookups, the SHA-1 fingerprint and the PEM and DER forms. All take raw pointers
// and leave ownership with the caller unless they return an owner. Predicates never throw and
// answer false when an argument or field is missing.

#include <string>
#include <vector>

#include "Core/Buffers.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

// Throw CreateX509Failed; the second decodes DER.
AutoX509 CreateX509();
AutoX509 CreateX509(ConstData der);
// A second owner of the certificate (its reference count raised); empty for null.
AutoX509 NewX509Reference(x509_st* certificate);
// Null gives an empty owner. Throws DuplicateX509_Failed.
AutoX509 DuplicateX509(x509_st* certificate);

// The version as certificates write it: 3 for a version 3 certificate.
long GetVersion(x509_st* certificate);
// The 0-based version, unchanged. Throws SetX509Version_Failed.
void SetVersion(x509_st* certificate, long version);
// The setters copy their argument; each throws its own Set..._Failed.
void SetSerialNumber(x509_st* certificate, asn1_string_st* serial);
void SetIssuerName(x509_st* certificate, X509_name_st* name);
void SetSubjectName(x509_st* certificate, X509_name_st* name);
void SetNotBefore(x509_st* certificate, asn1_string_st* time);
void SetNotAfter(x509_st* certificate, asn1_string_st* time);
void SetPublicKey(x509_st* certificate, evp_pkey_st* key);

// Throws MissingNotAfterValue, InvalidASN1_TIME.
Instant NotAfter(x509_st* certificate);
// End minus start of validity. Throws MissingNotBeforeValue, MissingNotAfterValue,
// InvalidASN1_TIME.
TimeInterval CertificateValidityInterval(x509_st* certificate);

// The bytes of the first subject name entry of the type, exactly as stored; they point into the
// certificate. Empty when there is none or the certificate is null.
ConstData FirstNameEntry(x509_st* certificate, int nid);
ConstData FirstCommonName(x509_st* certificate);
ConstData FirstOrganization(x509_st* certificate);
ConstData FirstCountry(x509_st* certificate);
ConstData FirstEmailAddress(x509_st* certificate);

// The SHA-1 fingerprint of the DER encoding. Throws SHA1HashFailed.
OpenSSLHashValue SHA1Hash(x509_st* certificate);

bool SerialNumbersAreEqual(x509_st* a, x509_st* b);
// Byte-equal DER of the subject public key information.
bool PublicKeysAreEqual(x509_st* a, x509_st* b);
bool SubjectsAreEqual(x509_st* a, x509_st* b);
bool IssuersAreEqual(x509_st* a, x509_st* b);
// Subject and issuer name are equal; no signature is checked.
bool IsSelfSignedCertificate(x509_st* certificate);
bool IsCACertificate(x509_st* certificate);
bool CheckSubjectKeyIdentifier(x509_st* certificate);
// Makes OpenSSL compute and cache the extension data; null does nothing.
void CacheExtensions(x509_st* certificate);
// Same subject, issuer and serial number, and equal subject key identifiers when both have one.
bool IdenticalForCertificateLookup(x509_st* a, x509_st* b);

// Throws AddCertificateExtension_Failed.
void AddExtension(x509_st* certificate, X509_extension_st* extension);
// Removes every extension of the type. Throws DeleteCertificateExtensionsByNID_Failed when the
// NID has no object.
void DeleteExtensionsByNID(x509_st* certificate, int nid);

// Throws SignX509_Failed.
void Sign(x509_st* certificate, evp_pkey_st* key, evp_md_st const* digest);
bool IsSignedBy(x509_st* certificate, evp_pkey_st* key);
bool CertificateMatchesPrivateKey(x509_st* certificate, evp_pkey_st* key);
// Throws CertificateDoesNotMatchPrivateKey.
void CheckCertificateMatchesPrivateKey(x509_st* certificate, evp_pkey_st* key);

// The length of the DER encoding, and the encoding at the buffer's cursor (the caller gives at
// least that much room) or in a new array.
std::uint64_t X509WrittenSizeBound(x509_st* certificate);
void WriteX509(Buffer& buffer, x509_st* certificate);
std::vector<unsigned char> WriteX509(x509_st* certificate);

// Throws PEMReadX509Failed; the Try form gives an empty owner instead and leaves no error queued.
AutoX509 PEMReadX509(bio_st* bio);
AutoX509 PEMTryReadX509(bio_st* bio);
// Throw PEMWriteX509Failed. The second writes OpenSSL's text dump of the certificate first.
void PEMWriteX509(bio_st* bio, x509_st* certificate);
void PEMWriteX509WithText(bio_st* bio, x509_st* certificate);

// A positive random serial number: the sign bit is cleared and zero is drawn again, because a
// serial number must be positive. Throws RandomSerialNumberFailed.
long RandomSerialNumber();
// -1 when the value does not fit a long. Throws SerialNumberFailed when there is none.
long SerialNumber(x509_st* certificate);

// "DNS:a,DNS:b,IP:10.0.0.1" in extension order; other name types are left out. Empty without
// the extension. Throws GetSubjectAltName_Failed for a missing entry, a DNS name that does not
// convert to UTF-8 or holds a zero byte, and an address that is neither 4 nor 16 bytes.
std::string SubjectAltName(x509_st* certificate);
// A copy of the first subject alternative name extension; empty when there is none. Throws
// DuplicateX509Extension_Failed.
AutoX509Extension SubjectAltNameExtension(x509_st* certificate);
// The DNS names of the extension in order. Throws GetSubjectAltName_Failed also when the
// certificate is null or has no such extension.
std::vector<CopiedUString<UTF8>> DnsInSubjectAltName(x509_st* certificate);
// The digest NID of the certificate's signature algorithm.
int SignatureNID(x509_st* certificate);
