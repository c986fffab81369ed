/*
 * Authorises a consumer chain when its length, its registrar's name and its owner certificate all
 * fit, the last compared with the headers bound through operator(). The length is tested first, so
 * certificates are picked only from chains of 3 or 4.
 */
#include "Client/Sites/Policies/ConsumerMastheadSignaturePolicy.h"

#include <openssl/x509.h>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Crypto/X509/X509Certificates.h"

namespace {

// Certificate values are compared with the masthead's byte for byte.
bool SameBytes(ConstData certificateValue, std::string const& mastheadValue) {
  return certificateValue == ConstData(std::string_view(mastheadValue));
}

}  // namespace

char const* ConsumerMastheadSignaturePolicy::ConsumerSiteRegistrarName() { return "Site Registration"; }

bool ConsumerMastheadSignaturePolicy::IsCertificateChainAuthorized(stack_st_X509* chain) const {
  int const count = chain ? sk_X509_num(chain) : 0;
  // A null chain counts as 0 and is refused here.
  if (count != 3 && count != 4) return false;
  return SiteRegistrarIsAuthorized(RegistrarCertificate(chain)) && SiteOwnerIsAuthorized(OwnerCertificate(chain));
}

bool ConsumerMastheadSignaturePolicy::SiteRegistrarIsAuthorized(x509_st* registrar) const {
  return registrar && CommonName(registrar) == ConstData(std::string_view(ConsumerSiteRegistrarName()));
}

bool ConsumerMastheadSignaturePolicy::SiteOwnerIsAuthorized(x509_st* owner) const {
  if (!owner || !m_headers) return false;
  // All three values must match exactly: a gather URL that differs only by a trailing slash is
  // refused.
  return SameBytes(GatherURL(owner), m_headers->gatherURL) && SameBytes(SiteName(owner), m_headers->siteName) &&
         SameBytes(FirstOrganization(owner), m_headers->organization);
}
