#pragma once
// The answers of the role test for one custom site. Standing belongs to chains that may publish
// for the masthead's owner; the owner role is held or granted only by a site administrator or
// the master operator, the user role also by whoever holds the owner role. Revoking a role
// certificate indirectly takes the same standing as granting it.

#include "Crypto/Signatures/PKCS7SignaturePolicy.h"

class SignatureSet;

class CustomSiteRoleAuthorizationPolicy final : public RoleAuthorizationPolicy {
 public:
  // Both borrowed.
  CustomSiteRoleAuthorizationPolicy(SignatureSet const& masthead, x509_store_st* trusted)
      : m_masthead(masthead), m_trusted(trusted) {}

  x509_store_st* TrustedCertificates() const override { return m_trusted; }
  bool IdentityHasStanding(stack_st_X509* chain) const override;
  bool RoleDerivesFromIdentity(ZLNRole const& role, stack_st_X509* chain) const override;
  bool RoleGrantIsAuthorized(RoleAuthorizationParameter const& parameter) const override;
  bool RoleRevocationIsAuthorized(RoleRevocationParameter const& parameter) const override;

  // Whether the authorising chain may grant or revoke the role.
  bool RoleGrantOrRevocationIsAuthorized(ZLNRole const& role, stack_st_X509* authorizingChain,
                                         stack_st_X509* supportingCertificates) const;

 private:
  SignatureSet const& m_masthead;
  x509_store_st* m_trusted;
};
