#pragma once
// Signature policies: which verified signers of a signed message are acceptable. The base
// builds each signer's chain against its trusted certificates and checks it against the
// revocation store; the subclass, which lives with the content it protects, says whether that
// chain may sign this kind of message.
//
// The second half is the role test: a signer holds a role either by its own identity or through
// a role certificate that an authorised party granted it.

#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/Revocation/IndirectRevocation.h"
#include "Formats/MIME/SignatureAcceptancePolicy.h"

// One verified signer; it points into the signature set that verified it and is valid as long
// as that set is unchanged.
struct X509Signer {
  x509_st* certificate = nullptr;
  stack_st_X509* supportingCertificates = nullptr;  // may be null
  pkcs7_signer_info_st* signerInfo = nullptr;
};

struct PKCS7SignaturePolicyParameter {
  x509_st* certificate;
  stack_st_X509* supportingCertificates;
  pkcs7_signer_info_st* signerInfo;
  stack_st_X509* chain;  // leaf first, trust anchor last
};

class PKCS7SignaturePolicy : public virtual SignatureAcceptancePolicy {
 public:
  // An empty store of trusted certificates.
  PKCS7SignaturePolicy();
  // The copy has a duplicate of the store, with its settings and callbacks.
  PKCS7SignaturePolicy(PKCS7SignaturePolicy const& other);
  PKCS7SignaturePolicy& operator=(PKCS7SignaturePolicy const& other);
  ~PKCS7SignaturePolicy() override;

  // Certificates outside their validity pass, except expired ones that carry the client
  // certificate version.
  void IgnoreTimeErrors();
  // A chain may end at any trusted certificate rather than at a self-signed root.
  void AllowPartialChain();
  // A new empty store that keeps the verification callback, but no other setting.
  void ClearTrustedCertificates();
  // Null, or a certificate the store holds already, changes nothing.
  void AddTrustedCertificate(x509_st* certificate);
  x509_store_st* TrustedCertificates() const { return m_store.Get(); }

  // The validated chain of an acceptable signer; refusals are exceptions.
  AutoX509Stack AuthorizeSigner(X509Signer const& signer) const;
  // Whether the signer of a revocation list chains to the trusted certificates, with the offered
  // certificates as intermediates; only such lists may enter the revocation store.
  bool TrustsRevocationSigner(x509_st* signer, stack_st_X509* offered) const;

 protected:
  // The signer's chain verified against the store for S/MIME signing. Throws
  // NoTrustedCertificates for a null store and the verification's errors.
  virtual AutoX509Stack BuildCertificateChain(x509_store_st* store, X509Signer const& signer) const;
  // May test the signed attributes that say what the signature is meant for.
  virtual void CheckIntent(pkcs7_signer_info_st* signerInfo) const;
  // Throws to refuse the signer.
  virtual void CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const = 0;

 private:
  AutoX509_STORE m_store;
};

struct RoleAuthorizationParameter {
  ZLNRole const& role;
  stack_st_X509* identityChain;
  x509_st* roleCertificate;
  stack_st_X509* grantorChain;
  stack_st_X509* supportingCertificates;
};

struct RoleRevocationParameter {
  ZLNRole const& role;
  stack_st_X509* identityChain;
  stack_st_X509* supportingCertificates;
  x509_st* revokedCertificate;
  X509_crl_st* crl;
  stack_st_X509* issuerChain;
  stack_st_X509* crlSupportingCertificates;
};

// What a concrete policy answers for the role test.
class RoleAuthorizationPolicy {
 public:
  // Against which grantors and revoking issuers are validated.
  virtual x509_store_st* TrustedCertificates() const = 0;
  // Whether the party of the chain may hold or grant roles at all.
  virtual bool IdentityHasStanding(stack_st_X509* chain) const = 0;
  // Whether the identity already carries the role by itself.
  virtual bool RoleDerivesFromIdentity(ZLNRole const& role, stack_st_X509* chain) const = 0;
  virtual bool RoleGrantIsAuthorized(RoleAuthorizationParameter const& parameter) const = 0;
  virtual bool RoleRevocationIsAuthorized(RoleRevocationParameter const& parameter) const = 0;

 protected:
  ~RoleAuthorizationPolicy() = default;
};

// Whether the identity (its chain, leaf first) holds the role, by itself or through one of the
// supporting certificates. Every negative outcome is false; only the first standing check may
// throw.
bool IsRoleAuthorized(ZLNRole const& role, RoleAuthorizationPolicy const& policy,
                      stack_st_X509* identityChain, stack_st_X509* supportingCertificates);
// The steps of the test, each on one candidate role certificate.
bool IsRoleAuthorizedByCertificate(ZLNRole const& role, RoleAuthorizationPolicy const& policy,
                                   stack_st_X509* identityChain, stack_st_X509* supportingCertificates,
                                   x509_st* roleCertificate);
// The verified, unrevoked chain of the first supporting certificate that issued and signed the
// role certificate; empty when there is none or it revokes the role certificate itself.
AutoX509Stack BuildAuthorizationGrantorChain(x509_st* roleCertificate, stack_st_X509* supportingCertificates,
                                             x509_store_st* store);
x509_st* FindAuthorizationGrantor(x509_st* roleCertificate, stack_st_X509* supportingCertificates);
bool IsAuthorizationGrantor(x509_st* roleCertificate, x509_st* candidate);
// An indirect revocation counts only when its issuer could itself have granted or revoked the
// role.
bool IsRoleGrantingCertificateIndirectlyRevoked(ZLNRole const& role, RoleAuthorizationPolicy const& policy,
                                                stack_st_X509* identityChain, x509_st* roleCertificate,
                                                stack_st_X509* supportingCertificates);
