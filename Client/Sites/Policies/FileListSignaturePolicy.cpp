/*
 * Checks signers of file lists and action files against the signatures on a site's masthead.
 * SetKeys must come first: it remembers the masthead and rebuilds the trusted certificates from
 * it. The intent check then looks at what the signature says of itself, and the authorization
 * check at who signed. ClearKeys returns the policy to a state in which authorization throws.
 */
#include "Client/Sites/Policies/FileListSignaturePolicy.h"

#include "Client/Sites/Policies/MastheadSignerTrust.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Core/CaughtException.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"

// For a site that is not of the action kind the operator serial is stored as 0 and not accepted,
// whatever the caller passed.
FileListSignaturePolicy::FileListSignaturePolicy(bool actionKind, std::uint32_t operatorSerial,
                                                 bool operatorSerialAccepted, bool checkActionAuthorization,
                                                 UStringRef<UTF8> intendedSite)
    : m_actionKind(actionKind),
      m_operatorSerialAccepted(actionKind && operatorSerialAccepted),
      m_operatorSerial(actionKind ? operatorSerial : 0),
      m_checkActionAuthorization(checkActionAuthorization),
      m_intendedSite(AsStringView(intendedSite)) {
  RegisterExceptionCopier<NoMastheadSignatureAvailable>();
  RegisterExceptionCopier<FileListSignatureAuthorizationDenied>();
}

FileListSignaturePolicy::~FileListSignaturePolicy() = default;

void FileListSignaturePolicy::SetKeys(SignatureSet const& masthead) {
  SetKeys(masthead, InstalledActionSiteRegistrars());
}

void FileListSignaturePolicy::SetKeys(SignatureSet const& masthead, ActionSiteRegistrars const* registrars) {
  m_keys = &masthead;
  // Clearing first lets SetKeys be called again for another masthead without keeping trust from
  // the previous one.
  ClearTrustedCertificates();
  TrustMastheadSigners(*this, masthead.PKCS7());
  // Only sites that are not of the action kind allow a partial chain, and they return before the
  // SHA-384 hierarchy could be added.
  if (!m_actionKind) {
    AllowPartialChain();
    return;
  }
  // An action site whose masthead predates the SHA-384 hierarchy still signs its lists under it.
  TrustSha384HierarchyUnlessUsed(*this, masthead.PKCS7(), registrars);
}

void FileListSignaturePolicy::ClearKeys() {
  m_keys = nullptr;
  ClearTrustedCertificates();
}

void FileListSignaturePolicy::CheckIntent(pkcs7_signer_info_st* signerInfo) const {
  if (m_checkActionAuthorization) CheckZLNActionAuthorization(signerInfo, false);
  if (!m_intendedSite.empty()) CheckZLNIntendedSite(signerInfo, UTF8Ref(m_intendedSite), false);
}

void FileListSignaturePolicy::CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const {
  if (!m_keys) throw NoMastheadSignatureAvailable();
  // This applies to both kinds of site; the tests after it narrow the signers of action-kind sites
  // further.
  CheckCertificateAuthorizedToPublish(m_keys->PKCS7(), parameter.chain);
  // A chain of 3 ends in the owner's own key, which needs no operator test. A longer chain belongs
  // to an operator and goes on to the serial and administrator tests.
  if (!m_actionKind || sk_X509_num(parameter.chain) == 3) return;
  long const serial = SerialNumber(parameter.certificate);
  // The serial must be positive before the cast, since a negative one would turn into a large
  // unsigned number. A serial of 0 does not match an operator serial of 0 either.
  if (serial > 0 && m_operatorSerialAccepted && static_cast<unsigned long>(serial) == m_operatorSerial) return;
  // No kind at all, or the administrator's: an empty kind entry is neither.
  if (IsAdministrator(parameter.certificate)) return;
  throw FileListSignatureAuthorizationDenied();
}
