#pragma once
// The chains that may sign an enterprise site's masthead: exactly root, an enterprise site
// registrar and the site owner itself, whose certificate names the masthead's site and carries
// a serial number.

#include "Client/Sites/Policies/CertificateChainAuthorizationPolicy.h"

class MastheadHeaderSet;
struct x509_st;

class EnterpriseMastheadSignaturePolicy : public CertificateChainAuthorizationPolicy {
 public:
  // The masthead being read (borrowed); until one is set every chain is refused.
  EnterpriseMastheadSignaturePolicy& operator()(MastheadHeaderSet const& headers) {
    m_headers = &headers;
    return *this;
  }

  bool IsCertificateChainAuthorized(stack_st_X509* chain) const override;
  // The common name begins with "EnterpriseSite Registrar:".
  bool SiteRegistrarIsAuthorized(x509_st* registrar) const;
  // Site name, gather URL and organization equal the masthead's, none of which is empty, and the
  // serial number is not 0.
  bool SiteOwnerIsAuthorized(x509_st* owner) const;

 private:
  MastheadHeaderSet const* m_headers = nullptr;
};
