/*
 * Binds one masthead's headers, the accepted kinds and the trusted certificates, then judges
 * signer chains against them. operator() must run before verification, because CheckAuthorization
 * refuses every chain while no headers are bound. Rules that depend on the deployment go through
 * the signer services and count as refusals when there are none.
 */
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"

#include <vector>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"
#include "Client/Sites/Policies/ConsumerMastheadSignaturePolicy.h"
#include "Client/Sites/Policies/EnterpriseMastheadSignaturePolicy.h"
#include "Core/CaughtException.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"

MastheadSignaturePolicy::MastheadSignaturePolicy() : MastheadSignaturePolicy(InstalledMastheadSignerServices()) {}

MastheadSignaturePolicy::MastheadSignaturePolicy(MastheadSignerServices const* services) : m_services(services) {
  // The refusal travels as the cause of the signature set's failure, which may be carried to
  // another thread.
  RegisterExceptionCopier<UnacceptableMastheadType>();
}

MastheadSignaturePolicy::~MastheadSignaturePolicy() = default;

SignatureAcceptancePolicy const& MastheadSignaturePolicy::operator()(MastheadHeaderSet const& headers,
                                                                     MastheadTypeSet kinds) {
  // Starts from an empty list, so certificates registered for an earlier masthead do not stay
  // trusted when the policy is used again.
  ClearTrustedCertificates();
  // This root is trusted only while sha256 is an allowed signature algorithm; the next one is
  // added regardless.
  if (AllowableHashAlgorithms::The().IsSignatureAlgorithm("sha256")) {
    AddTrustedCertificate(ZelnorSha256Certificate().Get());
  }
  AddTrustedCertificate(ZelnorSha384Certificate().Get());
  if (m_services) {
    bool added = false;
    for (AutoX509 const& certificate : m_services->RegisteredCertificates()) {
      if (certificate.IsEmpty()) continue;
      AddTrustedCertificate(certificate.Get());
      added = true;
    }
    // A registered certificate is the deployment's own, not a self-signed root.
    if (added) AllowPartialChain();
  }
  IgnoreTimeErrors();
  m_headers = &headers;
  m_kinds = kinds;
  return *this;
}

// One registered certificate that authorises the chain is enough. m_headers must be set before the
// call; CheckAuthorization tests it first.
bool MastheadSignaturePolicy::IsRepositorySiteChain(stack_st_X509* chain) const {
  if (!m_services) return false;
  for (AutoX509 const& certificate : m_services->RegisteredCertificates()) {
    if (certificate.IsEmpty()) continue;
    if (m_services->IsRepositorySiteChainAuthorized(certificate.Get(), *m_headers, chain)) return true;
  }
  return false;
}

// Returning normally means the chain is accepted. With kinds 9 the consumer rule is tried, then
// the enterprise rule, then the repository-site rule, and the throw is reached only when all three
// refuse.
void MastheadSignaturePolicy::CheckAuthorization(PKCS7SignaturePolicyParameter const& parameter) const {
  stack_st_X509* const chain = parameter.chain;
  if (m_headers) {
    if ((m_kinds & 8) && ConsumerMastheadSignaturePolicy()(*m_headers).IsCertificateChainAuthorized(chain)) return;
    if (m_kinds & 1) {
      if (EnterpriseMastheadSignaturePolicy()(*m_headers).IsCertificateChainAuthorized(chain)) return;
      if (IsRepositorySiteChain(chain)) return;
    }
    if ((m_kinds & 6) && m_services && m_services->IsActionSiteChainAuthorized(*m_headers, chain)) return;
    if ((m_kinds & 16) && IsRepositorySiteChain(chain)) return;
  }
  throw UnacceptableMastheadType();
}
