/*
 * Decides whether a signer may sign for one custom site. The constructor fills the trust store
 * from the masthead's authorised chains. Building a signer's chain also leaves its supporting
 * certificates in a mutable member, and the authorization check reads them there when it tests the
 * roles. The chain of a signer must therefore be built before that same signer is authorised.
 */
#include "Client/Sites/Policies/CustomSiteSignaturePolicy.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Policies/CustomSiteRoleAuthorizationPolicy.h"
#include "Core/CaughtException.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Stores.h"

// The masthead is kept by reference because the role test reads it again for each signer, while
// the tag is copied.
CustomSiteSignaturePolicy::CustomSiteSignaturePolicy(SignatureSet const& masthead, UStringRef<UTF8> tag,
                                                     std::uint32_t signerType)
    : m_masthead(masthead), m_tag(tag), m_signerType(signerType) {
  for (std::size_t i = 0; i < masthead.AuthorizedSignerCount(); ++i) {
    stack_st_X509* const chain = masthead.AuthorizedSigner(i);
    AddTrustedCertificate(RootCertificate(chain));
    AddTrustedCertificate(RegistrarCertificate(chain));
    AddTrustedCertificate(OwnerCertificate(chain));
  }
  IgnoreTimeErrors();
}

CustomSiteSignaturePolicy::~CustomSiteSignaturePolicy() = default;

AutoX509Stack CustomSiteSignaturePolicy::BuildCertificateChain(x509_store_st* store, X509Signer const& signer) const {
  // Kept for CheckAuthorization, whose parameter is not where it takes the supporting certificates
  // from.
  m_supporting = signer.supportingCertificates;
  return BuildVerifiedChain(store, signer.certificate, signer.supportingCertificates, X509_PURPOSE_SMIME_SIGN);
}

void CustomSiteSignaturePolicy::CheckIntent(pkcs7_signer_info_st* signerInfo) const {
  CheckZLNIntendedSite(signerInfo, m_tag.Ref(), false);
}

void CustomSiteSignaturePolicy::CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const {
  RegisterExceptionCopier<CustomSiteCertificateChainIsUnauthorized>();
  CustomSiteRoleAuthorizationPolicy const roles(m_masthead, TrustedCertificates());
  auto holds = [&](ZLNRole const& role) { return IsRoleAuthorized(role, roles, parameter.chain, m_supporting); };
  switch (m_signerType) {
    case CustomSiteOwnerOrUser:
      // The owner role is tried first, and the user role is tested only when that fails.
      if (holds(CustomSiteOwnerRole(m_tag.Ref())) || holds(CustomSiteUserRole(m_tag.Ref()))) return;
      break;
    case CustomSiteOwner:
      if (holds(CustomSiteOwnerRole(m_tag.Ref()))) return;
      break;
    // A signer type outside the two known values reaches the throw, so an unexpected number
    // refuses the signer.
    default:
      break;
  }
  throw CustomSiteCertificateChainIsUnauthorized();
}

// Only the length matters for a chain of 3; with 4 the leaf, at index 0, must also be an
// administrator. A null chain counts as 0 and is refused, as is a chain of 5.
bool ChainIdentifiesSiteAdministratorOrMasterOperator(stack_st_X509* chain) {
  int const count = chain ? sk_X509_num(chain) : 0;
  if (count == 3) return true;
  return count == 4 && IsAdministrator(sk_X509_value(chain, 0));
}
