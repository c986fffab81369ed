/*
 * Tests whether a chain may sign an enterprise masthead by comparing its certificates with the
 * headers of the masthead being read. The chain test checks the length first, then the registrar
 * by its name, then the owner by its contents. The headers are borrowed through a pointer that
 * must be set before the test, or the owner is refused.
 */
#include "Client/Sites/Policies/EnterpriseMastheadSignaturePolicy.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Crypto/X509/X509Certificates.h"

namespace {

// Certificate values are compared with the masthead's byte for byte.
bool SameSignatureBytes(ConstData certificateValue, std::string const& mastheadValue) {
  return certificateValue == ConstData(std::string_view(mastheadValue));
}

// An owner certificate of serial number 0 is refused; a zero may be written with several zero
// bytes, so only a non-zero byte makes the number count.
bool HasNonZeroSerialNumber(x509_st* certificate) {
  // The content bytes are inspected directly, so a serial number of any length can be tested
  // without overflowing an integer: 00 00 is zero, 00 01 is not.
  ASN1_INTEGER const* const serial = X509_get0_serialNumber(certificate);
  if (!serial) return false;
  unsigned char const* const bytes = ASN1_STRING_get0_data(serial);
  int const length = ASN1_STRING_length(serial);
  for (int i = 0; bytes && i < length; ++i) {
    if (bytes[i] != 0) return true;
  }
  return false;
}

}  // namespace

bool EnterpriseMastheadSignaturePolicy::IsCertificateChainAuthorized(stack_st_X509* chain) const {
  // The length test comes first because the registrar and owner are then picked out of a chain
  // known to have three certificates.
  if (!chain || sk_X509_num(chain) != 3) return false;
  return SiteRegistrarIsAuthorized(RegistrarCertificate(chain)) && SiteOwnerIsAuthorized(OwnerCertificate(chain));
}

bool EnterpriseMastheadSignaturePolicy::SiteRegistrarIsAuthorized(x509_st* registrar) const {
  // Only the beginning is compared, so whatever follows the prefix may differ between registrars.
  return registrar && CommonName(registrar).StartsWith(ConstData(std::string_view(EnterpriseSiteRegistrarName())));
}

bool EnterpriseMastheadSignaturePolicy::SiteOwnerIsAuthorized(x509_st* owner) const {
  if (!owner || !m_headers) return false;
  MastheadHeaderSet const& headers = *m_headers;
  // Two empty values compare equal, so equality alone would let a blank field vouch for a blank
  // header; each header must also have content.
  return SameSignatureBytes(SiteName(owner), headers.siteName) && SameSignatureBytes(GatherURL(owner), headers.gatherURL) &&
         SameSignatureBytes(FirstOrganization(owner), headers.organization) && !headers.organization.empty() &&
         !headers.gatherURL.empty() && !headers.siteName.empty() && HasNonZeroSerialNumber(owner);
}
