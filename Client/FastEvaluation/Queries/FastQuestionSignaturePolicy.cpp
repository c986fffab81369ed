/*
 * Decides whether the signers of a query are accepted, measured against the action site's
 * masthead. SetKeys must come first: it remembers the masthead's signatures and trusts the
 * certificates that follow from them. The two protected checks then judge a signature's stated
 * intent and its certificate chain.
 */
#include "Client/FastEvaluation/Queries/FastQuestionSignaturePolicy.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Client/Sites/Policies/MastheadSignerTrust.h"
#include "Core/CaughtException.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"

FastQuestionSignaturePolicy::FastQuestionSignaturePolicy() {
  RegisterExceptionCopier<NoMastheadSignatureAvailable>();
  RegisterExceptionCopier<FileListSignatureAuthorizationDenied>();
  RegisterExceptionCopier<CertificateNotAuthorizedToPublish>();
}

FastQuestionSignaturePolicy::~FastQuestionSignaturePolicy() = default;

void FastQuestionSignaturePolicy::SetKeys(PKCS7SignatureSet const& masthead) {
  SetKeys(masthead, InstalledActionSiteRegistrars());
}

void FastQuestionSignaturePolicy::SetKeys(PKCS7SignatureSet const& masthead, ActionSiteRegistrars const* registrars) {
  // Trust from an earlier masthead is dropped first, or its operators would stay accepted after a
  // change of keys.
  ClearTrustedCertificates();
  m_keys = &masthead;
  TrustMastheadSigners(*this, masthead);
  // A masthead that predates the SHA-384 hierarchy: its operators may already sign under it.
  TrustSha384HierarchyUnlessUsed(*this, masthead, registrars);
}

void FastQuestionSignaturePolicy::ClearKeys() {
  // From here on CheckAuthorization refuses every signer until keys are set again.
  m_keys = nullptr;
  ClearTrustedCertificates();
}

void FastQuestionSignaturePolicy::CheckIntent(pkcs7_signer_info_st* signerInfo) const {
  CheckZLNActionAuthorization(signerInfo, false);
}

void FastQuestionSignaturePolicy::CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const {
  if (!m_keys) throw NoMastheadSignatureAvailable();
  CheckCertificateAuthorizedToPublish(*m_keys, parameter.chain);
  // Permission to publish is not enough: a chain of three certificates, such as one ending at the
  // owner, is refused here.
  if (sk_X509_num(parameter.chain) != kOperatorChainLength) throw FileListSignatureAuthorizationDenied();
}
