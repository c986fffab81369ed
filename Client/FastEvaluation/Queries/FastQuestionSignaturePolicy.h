#pragma once
// Who may sign an on-demand query: an operator whose certificate chains, through the action
// site's owner, to the root and registrar that signed the action site's masthead, authorised to
// publish under that masthead. Query signers are operators, so their chain is exactly root,
// registrar, owner and operator.

#include "Crypto/Signatures/PKCS7SignaturePolicy.h"

class ActionSiteRegistrars;
class PKCS7SignatureSet;

class FastQuestionSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  static constexpr int kOperatorChainLength = 4;

  FastQuestionSignaturePolicy();
  ~FastQuestionSignaturePolicy() override;

  // The action site's masthead signatures, borrowed: they must outlive the policy's use. The
  // built-in registrars are the installed ones unless given.
  void SetKeys(PKCS7SignatureSet const& masthead);
  void SetKeys(PKCS7SignatureSet const& masthead, ActionSiteRegistrars const* registrars);
  // Forgets the keys and the trusted certificates.
  void ClearKeys();

 protected:
  // A signature that says it authorises no action is refused (ActionAuthorizationDenied).
  void CheckIntent(pkcs7_signer_info_st* signerInfo) const override;
  // Throws NoMastheadSignatureAvailable, CertificateNotAuthorizedToPublish or
  // FileListSignatureAuthorizationDenied (a chain of any other length than an operator's).
  void CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const override;

 private:
  PKCS7SignatureSet const* m_keys = nullptr;
};
