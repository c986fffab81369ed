#include "Crypto/Extensions/ZLNExtensions.h"

#include <openssl/asn1.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "Core/CaughtException.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Extensions/ZLNObjectIdentifiers.h"
#include "Crypto/PKCS7/PKCS7Attributes.h"
#include "Crypto/PKCS7/PKCS7Extensions.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Stacks.h"

namespace {

using ItemGetter = ASN1_ITEM const* (*)();

ASN1_ITEM const* BitStringItem() { return ASN1_ITEM_rptr(ASN1_BIT_STRING); }
ASN1_ITEM const* OctetStringItem() { return ASN1_ITEM_rptr(ASN1_OCTET_STRING); }
ASN1_ITEM const* IntegerItem() { return ASN1_ITEM_rptr(ASN1_INTEGER); }

// The value functions of an extension method over one ASN.1 item. The methods carry no item of
// their own and no text functions, so OpenSSL prints these extensions without their values.
template <ItemGetter Item>
struct ItemCoding {
  static void* New() { return ASN1_item_new(Item()); }
  static void Free(void* value) { ASN1_item_free(static_cast<ASN1_VALUE*>(value), Item()); }
  static void* Decode(void*, unsigned char const** in, long length) {
    return ASN1_item_d2i(nullptr, in, length, Item());
  }
  static int Encode(void const* value, unsigned char** out) {
    return ASN1_item_i2d(static_cast<ASN1_VALUE const*>(value), out, Item());
  }
};

// Registers the extension type of the object once per process. OpenSSL keeps a pointer to the
// method, which therefore lives as long as the process.
template <ItemGetter Item, int (*ObjectNID)()>
int RegisteredExtensionType() {
  static X509V3_EXT_METHOD method = {ObjectNID(),
                                     0,
                                     nullptr,
                                     &ItemCoding<Item>::New,
                                     &ItemCoding<Item>::Free,
                                     &ItemCoding<Item>::Decode,
                                     &ItemCoding<Item>::Encode,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr,
                                     nullptr};
  static int const nid = RegisterX509ExtensionType(&method);
  return nid;
}

int CustomSiteOwnerExtension() {
  return RegisteredExtensionType<OctetStringItem, ZLNRoleCustomSiteOwnerNID>();
}
int CustomSiteUserExtension() { return RegisteredExtensionType<OctetStringItem, ZLNRoleCustomSiteUserNID>(); }

ConstData Bytes(UStringRef<UTF8> text) { return ConstData(text.begin(), text.end()); }

bool SameBytes(ASN1_STRING const* octets, ConstData bytes) {
  auto const length = std::uint64_t(ASN1_STRING_length(octets));
  unsigned char const* const data = ASN1_STRING_get0_data(octets);
  return length == bytes.size() && (length == 0 || std::equal(bytes.begin(), bytes.end(), data));
}

void AddIntegerExtension(X509* certificate, int nid) {
  AutoASN1Integer const one = NewASN1Integer(1);
  AddExtension(certificate, MakeX509Extension(nid, false, one.Get()).Get());
}

std::uint32_t ReadIntegerExtension(X509* certificate, int nid) {
  if (!certificate) return 0;
  OpenSSLErrorQueueMark const mark;
  AutoASN1Integer const value(
      static_cast<ASN1_INTEGER*>(X509_get_ext_d2i(certificate, nid, nullptr, nullptr)));
  std::int64_t number = 0;
  if (value.IsEmpty() || !ASN1_INTEGER_get_int64(&number, value.Get())) return 0;
  if (number < 0 || number > std::int64_t(UINT32_MAX)) return 0;
  return std::uint32_t(number);
}

}  // namespace

int ZLNIndirectRevocationExtension() {
  return RegisteredExtensionType<X509_CRL_INFOItem, ZLNIndirectRevocationNID>();
}
int SupportingCertificatesExtension() {
  return RegisteredExtensionType<X509StackItem, ZelnorSupportingCertificatesNID>();
}
int ZLNOperatorCapabilityExtensionOnRightArc() {
  return RegisteredExtensionType<BitStringItem, ZLNOperatorCapabilityNIDOnRightArc>();
}
int ZLNOperatorCapabilityExtensionOnWrongArc() {
  return RegisteredExtensionType<BitStringItem, ZLNOperatorCapabilityNIDOnWrongArc>();
}
int ExperimentalZLNOperatorCapabilityExtension() {
  return RegisteredExtensionType<BitStringItem, ExperimentalZLNOperatorCapabilityNID>();
}
int ZLNClientCertificateVersionExtension() {
  return RegisteredExtensionType<IntegerItem, ZLNClientCertificateVersionNID>();
}
int ZLNCustomCertificateAuthorityExtension() {
  return RegisteredExtensionType<IntegerItem, ZLNCustomCertificateAuthorityNID>();
}

AutoX509Extension MakeZLNIndirectRevocationExtension(X509_CRL_INFO* body) {
  return MakeX509Extension(ZLNIndirectRevocationExtension(), false, body);
}

void AddZLNIndirectRevocationExtension(X509_CRL* crl, X509_CRL_INFO* body) {
  AddExtension(crl, MakeZLNIndirectRevocationExtension(body).Get());
}

void DeleteZLNIndirectRevocationExtensions(X509_CRL* crl) {
  DeleteExtensionsByNID(crl, ZLNIndirectRevocationExtension());
}

AutoX509_CRL_INFO GetFirstZLNIndirectRevocation(X509_CRL* crl, int& position) {
  position = -1;
  return GetNextZLNIndirectRevocation(crl, position);
}

AutoX509_CRL_INFO GetNextZLNIndirectRevocation(X509_CRL* crl, int& position) {
  if (!crl) throw GetZLNIndirectRevocationFailed();
  int const nid = ZLNIndirectRevocationExtension();
  OpenSSLErrorQueueMark const mark;
  return AutoX509_CRL_INFO(static_cast<X509_CRL_INFO*>(X509_CRL_get_ext_d2i(crl, nid, nullptr, &position)));
}

AutoX509Extension MakeSupportingCertificatesExtension(STACK_OF(X509) * certificates) {
  return MakeX509Extension(SupportingCertificatesExtension(), false, certificates);
}

void AddSupportingCertificatesExtension(X509_CRL* crl, STACK_OF(X509) * certificates) {
  AddExtension(crl, MakeSupportingCertificatesExtension(certificates).Get());
}

void DeleteSupportingCertificates(X509_CRL* crl) {
  DeleteExtensionsByNID(crl, SupportingCertificatesExtension());
}

AutoX509Stack GetSupportingCertificates(X509_CRL* crl) {
  if (!crl) throw GetCRLSupportingCertificatesFailed();
  int const nid = SupportingCertificatesExtension();
  OpenSSLErrorQueueMark const mark;
  // Without a position OpenSSL answers nothing for an extension present more than once.
  return AutoX509Stack(static_cast<STACK_OF(X509)*>(X509_CRL_get_ext_d2i(crl, nid, nullptr, nullptr)));
}

AutoX509Extension MakeZLNOperatorCapabilityExtensionOnRightArc(ASN1_BIT_STRING* bits) {
  return MakeX509Extension(ZLNOperatorCapabilityExtensionOnRightArc(), false, bits);
}

void AddZLNOperatorCapabilityExtension(X509* certificate, ASN1_BIT_STRING* bits) {
  // Older readers know only one of the arcs each, so all three carry the same bits.
  for (int const nid :
       {ZLNOperatorCapabilityExtensionOnRightArc(), ZLNOperatorCapabilityExtensionOnWrongArc(),
        ExperimentalZLNOperatorCapabilityExtension()}) {
    AddExtension(certificate, MakeX509Extension(nid, false, bits).Get());
  }
}

AutoASN1BitString GetZLNOperatorCapability(X509* certificate) {
  if (certificate) {
    for (int const nid :
         {ZLNOperatorCapabilityExtensionOnRightArc(), ZLNOperatorCapabilityExtensionOnWrongArc(),
          ExperimentalZLNOperatorCapabilityExtension()}) {
      OpenSSLErrorQueueMark const mark;
      AutoASN1BitString bits(
          static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(certificate, nid, nullptr, nullptr)));
      if (!bits.IsEmpty()) return bits;
    }
  }
  throw NoZLNOperatorCapabilityExtension();
}

ZLNRole::ZLNRole(int nid, UStringRef<UTF8> text) : m_nid(nid), m_text(text) {}

ZLNRole CustomSiteOwnerRole(UStringRef<UTF8> site) { return ZLNRole(CustomSiteOwnerExtension(), site); }

ZLNRole CustomSiteUserRole(UStringRef<UTF8> site) { return ZLNRole(CustomSiteUserExtension(), site); }

AutoX509Extension MakeRoleExtension(ZLNRole const& role) {
  AutoASN1OctetString const text = NewASN1OctetString(Bytes(role.Text()));
  return MakeX509Extension(role.NID(), false, text.Get());
}

void AddRoleExtension(X509* certificate, ZLNRole const& role) {
  AddExtension(certificate, MakeRoleExtension(role).Get());
}

bool GrantsRole(X509* certificate, ZLNRole const& role) {
  if (!certificate) return false;
  int position = -1;
  OpenSSLErrorQueueMark const mark;
  for (;;) {
    AutoASN1OctetString const text(
        static_cast<ASN1_OCTET_STRING*>(X509_get_ext_d2i(certificate, role.NID(), nullptr, &position)));
    if (text.IsEmpty()) return false;
    if (ASN1_STRING_type(text.Get()) == V_ASN1_OCTET_STRING && SameBytes(text.Get(), Bytes(role.Text())))
      return true;
  }
}

void AddZLNClientCertificateVersionExtension(X509* certificate) {
  AddIntegerExtension(certificate, ZLNClientCertificateVersionExtension());
}

std::uint32_t GetZLNClientCertificateVersion(X509* certificate) {
  return ReadIntegerExtension(certificate, ZLNClientCertificateVersionExtension());
}

void AddZLNCustomCertificateAuthorityExtension(X509* certificate) {
  AddIntegerExtension(certificate, ZLNCustomCertificateAuthorityExtension());
}

std::uint32_t GetZLNCustomCertificateAuthority(X509* certificate) {
  return ReadIntegerExtension(certificate, ZLNCustomCertificateAuthorityExtension());
}

bool HasZLNCustomCertificateAuthorityExtension(X509* certificate) {
  return GetZLNCustomCertificateAuthority(certificate) != 0;
}

extern "C" int IgnoreTimeErrorsWhenVerifying(int ok, X509_STORE_CTX* context) {
  if (ok) return 1;
  switch (X509_STORE_CTX_get_error(context)) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return 1;
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return GetZLNClientCertificateVersion(X509_STORE_CTX_get_current_cert(context)) == 0 ? 1 : 0;
    default:
      return 0;
  }
}

AutoX509Attribute MakeZLNActionAuthorizationAttribute(bool authorized) {
  return NewBooleanX509Attribute(ZLNActionAuthorizationNID(), authorized);
}

bool GetZLNActionAuthorization(PKCS7_SIGNER_INFO* signerInfo, bool defaultValue) {
  if (!signerInfo) throw GetZLNActionAuthorizationFailed();
  ASN1_TYPE* const value = PKCS7_get_signed_attribute(signerInfo, ZLNActionAuthorizationNID());
  if (!value || value->type != V_ASN1_BOOLEAN) return defaultValue;
  return value->value.boolean != 0;
}

void CheckZLNActionAuthorization(PKCS7_SIGNER_INFO* signerInfo, bool required) {
  RegisterExceptionCopier<ActionAuthorizationDenied>();
  if (!GetZLNActionAuthorization(signerInfo, !required)) throw ActionAuthorizationDenied();
}

AutoX509Attribute MakeIntendedSiteAttribute(UStringRef<UTF8> site) {
  return NewOctetStringX509Attribute(ZLNIntendedSiteNID(), Bytes(site));
}

void CheckZLNIntendedSite(PKCS7_SIGNER_INFO* signerInfo, UStringRef<UTF8> site, bool required) {
  RegisterExceptionCopier<IntendedSiteNotPresent>();
  RegisterExceptionCopier<IntendedSiteDoesNotMatch>();
  if (!signerInfo) throw GetZLNIntendedSiteFailed();
  ASN1_TYPE* const value = PKCS7_get_signed_attribute(signerInfo, ZLNIntendedSiteNID());
  if (value && value->type == V_ASN1_OCTET_STRING && value->value.octet_string) {
    if (!SameBytes(value->value.octet_string, Bytes(site))) throw IntendedSiteDoesNotMatch();
    return;
  }
  if (required) throw IntendedSiteNotPresent();
}
