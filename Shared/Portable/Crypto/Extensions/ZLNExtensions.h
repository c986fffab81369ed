#pragma once
// The system's own certificate and CRL extensions and PKCS#7 signed attributes: two CRL
// extensions that make a list self-contained (the certificates that verify it, and revocations
// it carries for another authority), four certificate extensions (custom site roles, operator
// capabilities, the client certificate version and the custom-authority mark) and two signed
// attributes (action authorisation and intended site). Every extension written is non-critical
// and appended after those present.
//
// A value that does not decode counts as absent; a walk over several instances stops at it.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/X509/X509RevocationLists.h"

class ActionAuthorizationDenied : public DebuggableException {};
class IntendedSiteNotPresent : public DebuggableException {};
class IntendedSiteDoesNotMatch : public DebuggableException {};
class GetZLNActionAuthorizationFailed : public DebuggableException {};
class GetZLNIntendedSiteFailed : public DebuggableException {};
class GetZLNIndirectRevocationFailed : public DebuggableException {};
class GetCRLSupportingCertificatesFailed : public DebuggableException {};
class NoZLNOperatorCapabilityExtension : public DebuggableException {};

// The extension types, registered with OpenSSL once per process; each returns the NID. Throw
// RegisterX509ExtensionType_Failed.
int ZLNIndirectRevocationExtension();
int SupportingCertificatesExtension();
int ZLNOperatorCapabilityExtensionOnRightArc();
int ZLNOperatorCapabilityExtensionOnWrongArc();
int ExperimentalZLNOperatorCapabilityExtension();
int ZLNClientCertificateVersionExtension();
int ZLNCustomCertificateAuthorityExtension();

// Indirect revocations: each extension holds the body (TBSCertList) of a list that revokes one
// certificate on another authority's behalf.
AutoX509Extension MakeZLNIndirectRevocationExtension(X509_crl_info_st* body);
void AddZLNIndirectRevocationExtension(X509_crl_st* crl, X509_crl_info_st* body);
void DeleteZLNIndirectRevocationExtensions(X509_crl_st* crl);
// Walk the indirect revocations: the position starts at -1 and moves to each extension read; an
// empty owner ends the walk. Throw GetZLNIndirectRevocationFailed for a null list.
AutoX509_CRL_INFO GetFirstZLNIndirectRevocation(X509_crl_st* crl, int& position);
AutoX509_CRL_INFO GetNextZLNIndirectRevocation(X509_crl_st* crl, int& position);

// Supporting certificates: those needed to verify the list's signer.
AutoX509Extension MakeSupportingCertificatesExtension(stack_st_X509* certificates);
void AddSupportingCertificatesExtension(X509_crl_st* crl, stack_st_X509* certificates);
void DeleteSupportingCertificates(X509_crl_st* crl);
// Empty when the list has no such extension or more than one. Throws
// GetCRLSupportingCertificatesFailed for a null list.
AutoX509Stack GetSupportingCertificates(X509_crl_st* crl);

// Operator capabilities, an opaque bit string written on all three arcs and read from the first
// arc that has it: the system's, the wrong one, the experimental one.
AutoX509Extension MakeZLNOperatorCapabilityExtensionOnRightArc(asn1_string_st* bits);
void AddZLNOperatorCapabilityExtension(x509_st* certificate, asn1_string_st* bits);
// Throws NoZLNOperatorCapabilityExtension when no arc has it or the certificate is null.
AutoASN1BitString GetZLNOperatorCapability(x509_st* certificate);

// A role a certificate grants: the extension type and the custom site's name.
class ZLNRole {
 public:
  ZLNRole(int nid, UStringRef<UTF8> text);
  int NID() const { return m_nid; }
  UStringRef<UTF8> Text() const { return m_text.Ref(); }

 private:
  int m_nid;
  CopiedUString<UTF8> m_text;
};
ZLNRole CustomSiteOwnerRole(UStringRef<UTF8> site);
ZLNRole CustomSiteUserRole(UStringRef<UTF8> site);
AutoX509Extension MakeRoleExtension(ZLNRole const& role);
void AddRoleExtension(x509_st* certificate, ZLNRole const& role);
// Byte-equal, case-sensitive. False for a null certificate.
bool GrantsRole(x509_st* certificate, ZLNRole const& role);

// The integer extensions are written as 1. Reading gives 0 for a null certificate, a missing
// extension or a value outside 0 to 4,294,967,295.
void AddZLNClientCertificateVersionExtension(x509_st* certificate);
std::uint32_t GetZLNClientCertificateVersion(x509_st* certificate);
void AddZLNCustomCertificateAuthorityExtension(x509_st* certificate);
std::uint32_t GetZLNCustomCertificateAuthority(x509_st* certificate);
bool HasZLNCustomCertificateAuthorityExtension(x509_st* certificate);

// The verification callback for stores that overlook validity times: a certificate not yet
// valid passes, and an expired one passes only when it carries no client certificate version
// (a client certificate that carries one must be renewed, not tolerated).
extern "C" int IgnoreTimeErrorsWhenVerifying(int ok, x509_store_ctx_st* context);

// Signed attributes.
AutoX509Attribute MakeZLNActionAuthorizationAttribute(bool authorized);
// The attribute's value when present as a BOOLEAN, else the default. Throws
// GetZLNActionAuthorizationFailed for a null signer info.
bool GetZLNActionAuthorization(pkcs7_signer_info_st* signerInfo, bool defaultValue);
// FALSE always fails; an absent attribute fails only when required. Throws
// ActionAuthorizationDenied.
void CheckZLNActionAuthorization(pkcs7_signer_info_st* signerInfo, bool required);
AutoX509Attribute MakeIntendedSiteAttribute(UStringRef<UTF8> site);
// A present attribute must name the site byte for byte (IntendedSiteDoesNotMatch); an absent one
// (or one not an OCTET STRING) fails only when required (IntendedSiteNotPresent). Throws
// GetZLNIntendedSiteFailed for a null signer info.
void CheckZLNIntendedSite(pkcs7_signer_info_st* signerInfo, UStringRef<UTF8> site, bool required);
