#pragma once
// The certificates of the system's own hierarchy as sites use them. A root issues registrars, a
// registrar issues site owners, and a site owner may issue operators; the hierarchy writes what
// a holder owns into tagged "name" entries of the subject ("GatherURL:", "Sitename:",
// "Server:", "Type:"). Mastheads, file lists, custom sites, fast queries and the relay checks
// decide who may publish from these pieces.
//
// Nothing here keeps state beyond the built-in roots; every function may be called from any
// thread. The readers never fail: a missing certificate, subject or entry reads as empty.

#include <string_view>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/X509/SiteCertificateNames.h"

class PKCS7SignatureSet;
class ActionSiteRegistrars;

// A signer may not publish content for the site.
class CertificateNotAuthorizedToPublish : public DebuggableException {};

// ---------------------------------------------------------------------------------------------
// Places in a signer's chain (leaf first, root last), borrowed from the stack; null when the
// chain is too short. A chain of three was signed by the site owner, one of four by an operator
// whose certificate comes first.

x509_st* RootCertificate(stack_st_X509* chain);
x509_st* RegistrarCertificate(stack_st_X509* chain);
x509_st* OwnerCertificate(stack_st_X509* chain);

// ---------------------------------------------------------------------------------------------
// Subject readers: the bytes after the tag of the first "name" entry, in subject order, that
// begins with the tag (compared exactly, letter case included); they point into the certificate.

// The rest of the first "name" entry that begins with the head; empty without one.
ConstData FirstNameWithHead(x509_st* certificate, std::string_view head);
ConstData GatherURL(x509_st* certificate);
ConstData SiteName(x509_st* certificate);
ConstData Server(x509_st* certificate);
// The operator's kind.
ConstData AdministratorType(x509_st* certificate);
// An operator is an administrator when its certificate has no "Type:" entry at all or the first
// one says exactly "Administrator" (an empty "Type:" is no administrator). A null certificate is
// no administrator.
bool IsAdministrator(x509_st* certificate);

// ---------------------------------------------------------------------------------------------
// Publishing rights.

// The same site owner: identical certificates, or a renewed one with the same serial number,
// public key and "GatherURL:" bytes. False when either is null.
bool SiteOwnersAreSimilar(x509_st* a, x509_st* b);
// Whether the content signer's chain (leaf first) may publish for the site whose masthead the
// signature set holds: a chain of 2 to 4 whose owner resembles the owner of one of the
// masthead's authorised signers (for a chain of 2, one of its two certificates carrying a
// gather URL must resemble it).
bool IsCertificateAuthorizedToPublish(PKCS7SignatureSet const& masthead, stack_st_X509* chain);
// True, or throws CertificateNotAuthorizedToPublish.
bool CheckCertificateAuthorizedToPublish(PKCS7SignatureSet const& masthead, stack_st_X509* chain);

// Whether an authorised signer of the set was registered by the built-in action-site registrar
// for signatures of that digest (NID 673 SHA-384, 672 SHA-256, 64 SHA-1); false for any other
// digest. The registrars are those installed (InstallActionSiteRegistrars); while none are, no
// certificate is one.
bool HasSignature(PKCS7SignatureSet const& masthead, int digestNID);
bool HasSignature(PKCS7SignatureSet const& masthead, int digestNID, ActionSiteRegistrars const& registrars);

// ---------------------------------------------------------------------------------------------
// The built-in roots, one per signature digest, compiled from the DER files named when the
// build is configured and parsed on first use. Each call gives a new reference; an empty owner
// when the build names no such root.

AutoX509 ZelnorSha256Certificate();
AutoX509 ZelnorSha384Certificate();
// The certificate equals the built-in root of its own signature digest (SHA-256 or SHA-384);
// false for any other digest, for a null certificate and when there is no such root.
bool IsZelnorRootCertificate(x509_st* certificate);
