#pragma once
// Who may sign a custom site's file list. The policy trusts the certificates that signed the
// site's masthead, requires a signature meant for this site (when it says), and accepts a
// signer only when its chain holds the custom site's owner role or, where allowed, its user
// role: by its own identity (a site administrator or the master operator of the masthead's
// owner) or through a role certificate that someone entitled to grant it granted.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Core/StringFamily/UString.h"

class SignatureSet;

// The signer's chain holds neither role.
class CustomSiteCertificateChainIsUnauthorized : public DebuggableException {};

class CustomSiteSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  enum CustomSiteSignerType : std::uint32_t {
    CustomSiteOwner = 0,       // the owner role only
    CustomSiteOwnerOrUser = 1  // the owner role, failing that the user role (what the agent uses)
  };

  // Trusts the root, registrar and owner of every authorised chain of the masthead (borrowed; it
  // must outlive the policy) and overlooks validity times. A masthead without authorised chains
  // leaves nothing trusted, so every signer fails verification.
  CustomSiteSignaturePolicy(SignatureSet const& masthead, UStringRef<UTF8> tag, std::uint32_t signerType);
  ~CustomSiteSignaturePolicy() override;

  UStringRef<UTF8> Tag() const { return m_tag.Ref(); }

 protected:
  // Remembers the signer's supporting certificates, in which the role test looks for role
  // certificates and their grantors.
  AutoX509Stack BuildCertificateChain(x509_store_st* store, X509Signer const& signer) const override;
  // A site attribute, when the signature has one, must name this site (IntendedSiteDoesNotMatch).
  void CheckIntent(pkcs7_signer_info_st* signerInfo) const override;
  // Throws CustomSiteCertificateChainIsUnauthorized.
  void CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const override;

 private:
  SignatureSet const& m_masthead;
  CopiedUString<UTF8> m_tag;
  std::uint32_t m_signerType;
  // Set while one signer is being authorised; the policy serves one thread.
  mutable stack_st_X509* m_supporting = nullptr;
};

// A chain of exactly 3 (signed by the site owner), or of exactly 4 whose leaf is an
// administrator operator.
bool ChainIdentifiesSiteAdministratorOrMasterOperator(stack_st_X509* chain);
