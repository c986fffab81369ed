#pragma once
// Who may sign a site's file lists (and, for action sites, its action files): a key that the
// site's masthead vouches for. The policy trusts the root, registrar and owner of every chain
// that signed the masthead; the signer must be authorised to publish for that masthead. For an
// action-kind site (the master action site, operator and mailbox sites) the owner's own key
// signs, or an administrator, or the one operator whose site this is.

#include <cstdint>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Core/StringFamily/UString.h"

class ActionSiteRegistrars;
class SignatureSet;

// The policy was never given the masthead's signatures.
class NoMastheadSignatureAvailable : public DebuggableException {};
// An operator of an action-kind site that is neither an administrator nor the site's operator.
class FileListSignatureAuthorizationDenied : public DebuggableException {};

class FileListSignaturePolicy : public PKCS7SignaturePolicy {
 public:
  // The operator serial counts only for an action-kind site. With checkActionAuthorization a
  // signature that says it authorises no action is refused; a non-empty intended site refuses
  // signatures meant for another site.
  FileListSignaturePolicy(bool actionKind, std::uint32_t operatorSerial, bool operatorSerialAccepted,
                          bool checkActionAuthorization, UStringRef<UTF8> intendedSite);
  ~FileListSignaturePolicy() override;

  // The masthead's set is borrowed and must outlive the policy's use. The built-in registrars
  // are the installed ones unless given.
  void SetKeys(SignatureSet const& masthead);
  void SetKeys(SignatureSet const& masthead, ActionSiteRegistrars const* registrars);
  void ClearKeys();

 protected:
  void CheckIntent(pkcs7_signer_info_st* signerInfo) const override;
  // Throws NoMastheadSignatureAvailable, CertificateNotAuthorizedToPublish or
  // FileListSignatureAuthorizationDenied.
  void CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const override;

 private:
  SignatureSet const* m_keys = nullptr;
  bool m_actionKind;
  bool m_operatorSerialAccepted;
  std::uint32_t m_operatorSerial;
  bool m_checkActionAuthorization;
  std::string m_intendedSite;
};
