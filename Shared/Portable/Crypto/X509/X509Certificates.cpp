#include "Crypto/X509/X509Certificates.h"

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

#include "Core/Owned.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/X509/X509Names.h"
#include "Network/Address/IPAddressText.h"

namespace {

struct DisposeGeneralNames {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
using OwnedGeneralNames = Owned<GENERAL_NAMES*, DisposeGeneralNames>;

OwnedGeneralNames DecodedAltNames(X509* certificate) {
  OpenSSLErrorQueueMark const mark;
  return OwnedGeneralNames(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
}

// The DNS name as UTF-8; throws when it does not convert or holds a zero byte.
std::string DNSNameText(ASN1_IA5STRING* name) {
  unsigned char* utf8 = nullptr;
  int const length = ASN1_STRING_to_UTF8(&utf8, name);
  if (length < 0) throw GetSubjectAltName_Failed();
  std::string text(reinterpret_cast<char const*>(utf8), std::size_t(length));
  OPENSSL_free(utf8);
  if (std::strlen(text.c_str()) != text.size()) throw GetSubjectAltName_Failed();
  return text;
}

std::string AddressText(ASN1_OCTET_STRING* address) {
  ConstData const bytes = AsConstData(address);
  IPAddressUnified value;
  if (bytes.size() == 4) {
    value = IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
  } else if (bytes.size() == 16) {
    IPAddressUnified::Bytes raw{};
    std::memcpy(raw.data(), bytes.begin(), 16);
    value = IPAddressUnified::IPv6(raw);
  } else {
    throw GetSubjectAltName_Failed();
  }
  return std::string(IPAddressToText(value, false, Compressed, 0, false, 0).Content().AsStringView());
}

}  // namespace

AutoX509 NewX509Reference(x509_st* certificate) {
  if (certificate) X509_up_ref(certificate);
  return AutoX509(certificate);
}

AutoX509 CreateX509() {
  X509* const certificate = X509_new();
  if (!certificate) throw CreateX509Failed();
  return AutoX509(certificate);
}

AutoX509 CreateX509(ConstData der) {
  if (der.size() > std::uint64_t(LONG_MAX)) throw CreateX509Failed();
  unsigned char const* cursor = der.begin();
  X509* const certificate = d2i_X509(nullptr, &cursor, long(der.size()));
  if (!certificate) throw CreateX509Failed();
  return AutoX509(certificate);
}

AutoX509 DuplicateX509(X509* certificate) {
  if (!certificate) return AutoX509();
  X509* const copy = X509_dup(certificate);
  if (!copy) throw DuplicateX509_Failed();
  return AutoX509(copy);
}

long GetVersion(X509* certificate) { return X509_get_version(certificate) + 1; }

void SetVersion(X509* certificate, long version) {
  if (X509_set_version(certificate, version) != 1) throw SetX509Version_Failed();
}

void SetSerialNumber(X509* certificate, ASN1_INTEGER* serial) {
  if (X509_set_serialNumber(certificate, serial) != 1) throw SetX509SerialNumber_Failed();
}

void SetIssuerName(X509* certificate, X509_NAME* name) {
  if (X509_set_issuer_name(certificate, name) != 1) throw SetX509IssuerName_Failed();
}

void SetSubjectName(X509* certificate, X509_NAME* name) {
  if (X509_set_subject_name(certificate, name) != 1) throw SetX509SubjectName_Failed();
}

void SetNotBefore(X509* certificate, ASN1_TIME* time) {
  if (X509_set1_notBefore(certificate, time) != 1) throw SetX509NotBefore_Failed();
}

void SetNotAfter(X509* certificate, ASN1_TIME* time) {
  if (X509_set1_notAfter(certificate, time) != 1) throw SetX509NotAfter_Failed();
}

void SetPublicKey(X509* certificate, EVP_PKEY* key) {
  if (X509_set_pubkey(certificate, key) != 1) throw SetX509PublicKey_Failed();
}

Instant NotAfter(X509* certificate) {
  ASN1_TIME const* const time = certificate ? X509_get0_notAfter(certificate) : nullptr;
  if (!time) throw MissingNotAfterValue();
  return Instant(ReadASN1_TIME(time));
}

TimeInterval CertificateValidityInterval(X509* certificate) {
  ASN1_TIME const* const start = certificate ? X509_get0_notBefore(certificate) : nullptr;
  if (!start) throw MissingNotBeforeValue();
  ASN1_TIME const* const end = X509_get0_notAfter(certificate);
  if (!end) throw MissingNotAfterValue();
  return Instant(ReadASN1_TIME(end)) - Instant(ReadASN1_TIME(start));
}

ConstData FirstNameEntry(X509* certificate, int nid) {
  if (!certificate) return ConstData();
  return FirstNameEntry(X509_get_subject_name(certificate), nid);
}

ConstData FirstCommonName(X509* certificate) { return FirstNameEntry(certificate, NID_commonName); }
ConstData FirstOrganization(X509* certificate) { return FirstNameEntry(certificate, NID_organizationName); }
ConstData FirstCountry(X509* certificate) { return FirstNameEntry(certificate, NID_countryName); }
ConstData FirstEmailAddress(X509* certificate) { return FirstNameEntry(certificate, NID_pkcs9_emailAddress); }

OpenSSLHashValue SHA1Hash(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!certificate || X509_digest(certificate, EVP_sha1(), digest, &length) != 1) throw SHA1HashFailed();
  CacheExtensions(certificate);
  return OpenSSLHashValue(ConstData(digest, length), NID_sha1);
}

bool SerialNumbersAreEqual(X509* a, X509* b) {
  if (!a || !b) return false;
  ASN1_INTEGER const* const x = X509_get0_serialNumber(a);
  ASN1_INTEGER const* const y = X509_get0_serialNumber(b);
  return x && y && ASN1_INTEGER_cmp(x, y) == 0;
}

bool PublicKeysAreEqual(X509* a, X509* b) {
  if (!a || !b) return false;
  X509_PUBKEY* const x = X509_get_X509_PUBKEY(a);
  X509_PUBKEY* const y = X509_get_X509_PUBKEY(b);
  if (!x || !y) return false;
  unsigned char* xDer = nullptr;
  unsigned char* yDer = nullptr;
  int const xLength = i2d_X509_PUBKEY(x, &xDer);
  int const yLength = i2d_X509_PUBKEY(y, &yDer);
  bool const equal = xLength > 0 && xLength == yLength && std::memcmp(xDer, yDer, std::size_t(xLength)) == 0;
  OPENSSL_free(xDer);
  OPENSSL_free(yDer);
  return equal;
}

bool SubjectsAreEqual(X509* a, X509* b) {
  return a && b && X509_NAME_cmp(X509_get_subject_name(a), X509_get_subject_name(b)) == 0;
}

bool IssuersAreEqual(X509* a, X509* b) {
  return a && b && X509_NAME_cmp(X509_get_issuer_name(a), X509_get_issuer_name(b)) == 0;
}

bool IsSelfSignedCertificate(X509* certificate) {
  return certificate &&
         X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
}

bool IsCACertificate(X509* certificate) {
  if (!certificate) return false;
  OpenSSLErrorQueueMark const mark;
  return X509_check_ca(certificate) != 0;
}

bool CheckSubjectKeyIdentifier(X509* certificate) {
  if (!certificate) return false;
  CacheExtensions(certificate);
  return X509_get0_subject_key_id(certificate) != nullptr;
}

void CacheExtensions(X509* certificate) {
  if (!certificate) return;
  OpenSSLErrorQueueMark const mark;
  X509_check_purpose(certificate, -1, 0);
}

bool IdenticalForCertificateLookup(X509* a, X509* b) {
  if (!a || !b) return false;
  if (!SubjectsAreEqual(a, b) || !IssuersAreEqual(a, b) || !SerialNumbersAreEqual(a, b)) return false;
  CacheExtensions(a);
  CacheExtensions(b);
  ASN1_OCTET_STRING const* const x = X509_get0_subject_key_id(a);
  ASN1_OCTET_STRING const* const y = X509_get0_subject_key_id(b);
  if (!x || !y) return true;
  return ASN1_OCTET_STRING_cmp(x, y) == 0;
}

void AddExtension(X509* certificate, X509_EXTENSION* extension) {
  if (!certificate || !extension || X509_add_ext(certificate, extension, -1) != 1) {
    throw AddCertificateExtension_Failed();
  }
}

void DeleteExtensionsByNID(X509* certificate, int nid) {
  if (!OBJ_nid2obj(nid)) throw DeleteCertificateExtensionsByNID_Failed();
  for (int i = X509_get_ext_count(certificate) - 1; i >= 0; --i) {
    X509_EXTENSION* const extension = X509_get_ext(certificate, i);
    if (OBJ_obj2nid(X509_EXTENSION_get_object(extension)) != nid) continue;
    X509_EXTENSION_free(X509_delete_ext(certificate, i));
  }
}

void Sign(X509* certificate, EVP_PKEY* key, EVP_MD const* digest) {
  if (!certificate || !key || X509_sign(certificate, key, digest) <= 0) throw SignX509_Failed();
}

bool IsSignedBy(X509* certificate, EVP_PKEY* key) {
  if (!certificate || !key) return false;
  OpenSSLErrorQueueMark const mark;
  return X509_verify(certificate, key) > 0;
}

bool CertificateMatchesPrivateKey(X509* certificate, EVP_PKEY* key) {
  if (!certificate || !key) return false;
  OpenSSLErrorQueueMark const mark;
  return X509_check_private_key(certificate, key) == 1;
}

void CheckCertificateMatchesPrivateKey(X509* certificate, EVP_PKEY* key) {
  if (!CertificateMatchesPrivateKey(certificate, key)) throw CertificateDoesNotMatchPrivateKey();
}

std::uint64_t X509WrittenSizeBound(X509* certificate) {
  int const length = certificate ? i2d_X509(certificate, nullptr) : 0;
  return length > 0 ? std::uint64_t(length) : 0;
}

void WriteX509(Buffer& buffer, X509* certificate) {
  if (!certificate || buffer.RoomLength() < X509WrittenSizeBound(certificate)) return;
  unsigned char* cursor = buffer.Cursor();
  if (i2d_X509(certificate, &cursor) > 0) buffer.AdvanceTo(cursor);
}

std::vector<unsigned char> WriteX509(X509* certificate) {
  std::vector<unsigned char> bytes(X509WrittenSizeBound(certificate));
  Buffer buffer{Data(bytes.data(), bytes.size())};
  WriteX509(buffer, certificate);
  bytes.resize(buffer.FilledLength());
  return bytes;
}

AutoX509 PEMReadX509(BIO* bio) {
  X509* const certificate = bio ? PEM_read_bio_X509(bio, nullptr, NoPEMPassword, nullptr) : nullptr;
  if (!certificate) throw PEMReadX509Failed();
  return AutoX509(certificate);
}

AutoX509 PEMTryReadX509(BIO* bio) {
  if (!bio) return AutoX509();
  OpenSSLErrorQueueMark const mark;
  return AutoX509(PEM_read_bio_X509(bio, nullptr, NoPEMPassword, nullptr));
}

void PEMWriteX509(BIO* bio, X509* certificate) {
  if (!bio || !certificate || PEM_write_bio_X509(bio, certificate) != 1) throw PEMWriteX509Failed();
}

void PEMWriteX509WithText(BIO* bio, X509* certificate) {
  if (!bio || !certificate) throw PEMWriteX509Failed();
  unsigned long const flags = GetPublicKey(certificate).IsEmpty() ? X509_FLAG_NO_PUBKEY : 0;
  if (X509_print_ex(bio, certificate, 0, flags) != 1) throw PEMWriteX509Failed();
  PEMWriteX509(bio, certificate);
}

long RandomSerialNumber() {
  for (;;) {
    std::uint64_t bits = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&bits), sizeof bits) != 1)
      throw RandomSerialNumberFailed();
    bits &= ~(std::uint64_t(1) << 63);
    if (bits != 0) return static_cast<long>(bits);
  }
}

long SerialNumber(X509* certificate) {
  ASN1_INTEGER const* const serial = certificate ? X509_get0_serialNumber(certificate) : nullptr;
  if (!serial) throw SerialNumberFailed();
  return ASN1_INTEGER_get(serial);
}

std::string SubjectAltName(X509* certificate) {
  if (!certificate) return std::string();
  OwnedGeneralNames const names = DecodedAltNames(certificate);
  if (!names.Get()) return std::string();
  std::string text;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.Get()); ++i) {
    GENERAL_NAME const* const name = sk_GENERAL_NAME_value(names.Get(), i);
    if (!name) throw GetSubjectAltName_Failed();
    std::string item;
    if (name->type == GEN_DNS) {
      item = "DNS:" + DNSNameText(name->d.dNSName);
    } else if (name->type == GEN_IPADD) {
      item = "IP:" + AddressText(name->d.iPAddress);
    } else {
      continue;
    }
    if (!text.empty()) text += ',';
    text += item;
  }
  return text;
}

AutoX509Extension SubjectAltNameExtension(X509* certificate) {
  if (!certificate) return AutoX509Extension();
  return CopyOfFirstExtension(X509_get0_extensions(certificate), NID_subject_alt_name);
}

std::vector<CopiedUString<UTF8>> DnsInSubjectAltName(X509* certificate) {
  if (!certificate) throw GetSubjectAltName_Failed();
  OwnedGeneralNames const names = DecodedAltNames(certificate);
  if (!names.Get()) throw GetSubjectAltName_Failed();
  std::vector<CopiedUString<UTF8>> result;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.Get()); ++i) {
    GENERAL_NAME const* const name = sk_GENERAL_NAME_value(names.Get(), i);
    if (!name) throw GetSubjectAltName_Failed();
    if (name->type != GEN_DNS) continue;
    std::string const text = DNSNameText(name->d.dNSName);
    result.emplace_back(UTF8Ref(text));
  }
  return result;
}

int SignatureNID(X509* certificate) {
  if (!certificate) return NID_undef;
  return GetNID(X509_get_signature_nid(certificate));
}
