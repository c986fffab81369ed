/*
 * Answers who may grant, revoke or hold by identity the owner and user roles of custom sites.
 * Grants and revocations share one rule, fed with the grantor's or the revocation issuer's chain.
 * Site administrators and the master operator may hand out both roles, and a holder of the owner
 * role may hand out the user role. Standing is checked against the signatures of the bound
 * masthead.
 */
#include "Client/Sites/Policies/CustomSiteRoleAuthorizationPolicy.h"

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Policies/CustomSiteSignaturePolicy.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Signatures/SignatureSet.h"

namespace {

bool SameRole(ZLNRole const& a, ZLNRole const& b) {
  return a.NID() == b.NID() && ConstData(a.Text()) == ConstData(b.Text());
}

}  // namespace

bool CustomSiteRoleAuthorizationPolicy::IdentityHasStanding(stack_st_X509* chain) const {
  return IsCertificateAuthorizedToPublish(m_masthead.PKCS7(), chain);
}

bool CustomSiteRoleAuthorizationPolicy::RoleDerivesFromIdentity(ZLNRole const& role, stack_st_X509* chain) const {
  // The role is compared with the owner and user roles made for its own text, so no particular
  // text is demanded here.
  bool const customSiteRole =
      SameRole(role, CustomSiteOwnerRole(role.Text())) || SameRole(role, CustomSiteUserRole(role.Text()));
  return customSiteRole && ChainIdentifiesSiteAdministratorOrMasterOperator(chain);
}

bool CustomSiteRoleAuthorizationPolicy::RoleGrantIsAuthorized(RoleAuthorizationParameter const& parameter) const {
  return RoleGrantOrRevocationIsAuthorized(parameter.role, parameter.grantorChain, parameter.supportingCertificates);
}

bool CustomSiteRoleAuthorizationPolicy::RoleRevocationIsAuthorized(RoleRevocationParameter const& parameter) const {
  return RoleGrantOrRevocationIsAuthorized(parameter.role, parameter.issuerChain, parameter.crlSupportingCertificates);
}

bool CustomSiteRoleAuthorizationPolicy::RoleGrantOrRevocationIsAuthorized(ZLNRole const& role,
                                                                          stack_st_X509* authorizingChain,
                                                                          stack_st_X509* supportingCertificates) const {
  // Made for the same text as the role in question, so holding the owner role for text A does not
  // help to grant the user role for text B.
  ZLNRole const owner = CustomSiteOwnerRole(role.Text());
  if (SameRole(role, owner)) return ChainIdentifiesSiteAdministratorOrMasterOperator(authorizingChain);
  // A role that is neither owner nor user is refused, whoever the authorizing chain identifies.
  if (!SameRole(role, CustomSiteUserRole(role.Text()))) return false;
  if (ChainIdentifiesSiteAdministratorOrMasterOperator(authorizingChain)) return true;
  // A user role may also come from whoever holds the owner role; asking for the owner role ends
  // the recursion, since only administrators and the master operator grant that one.
  CustomSiteRoleAuthorizationPolicy const policy(m_masthead, m_trusted);
  return IsRoleAuthorized(owner, policy, authorizingChain, supportingCertificates);
}
