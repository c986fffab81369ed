#pragma once
// The chains that may sign a consumer site's masthead: root, the consumer site registrar and
// the site owner, whose certificate names the gather URL, site name and organization of the
// masthead being read (an operator may come first).

#include "Client/Sites/Policies/CertificateChainAuthorizationPolicy.h"

class MastheadHeaderSet;
struct x509_st;

class ConsumerMastheadSignaturePolicy : public CertificateChainAuthorizationPolicy {
 public:
  // "Site Registration": the registrar's whole common name.
  static char const* ConsumerSiteRegistrarName();

  // The masthead being read (borrowed); until one is set every chain is refused.
  ConsumerMastheadSignaturePolicy& operator()(MastheadHeaderSet const& headers) {
    m_headers = &headers;
    return *this;
  }

  // 3 or 4 certificates, then the registrar, then the owner.
  bool IsCertificateChainAuthorized(stack_st_X509* chain) const override;
  bool SiteRegistrarIsAuthorized(x509_st* registrar) const;
  bool SiteOwnerIsAuthorized(x509_st* owner) const;

 private:
  MastheadHeaderSet const* m_headers = nullptr;
};
