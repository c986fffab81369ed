#include "Client/Actions/Scripts/GroupHeaders/ActionMastheadSignaturePolicy.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <string_view>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Core/Ascii/Ascii.h"
#include "Crypto/X509/X509Certificates.h"
#include "Network/URL/URLInfo.h"

namespace {

constexpr std::string_view kActionSiteRegistrar = "ActionSite Registrar:";

bool HasNonZeroSerial(x509_st* certificate) {
  ASN1_INTEGER const* const serial = X509_get0_serialNumber(certificate);
  if (serial == nullptr) return false;
  unsigned char const* const bytes = ASN1_STRING_get0_data(serial);
  for (int at = 0; at < ASN1_STRING_length(serial); ++at)
    if (bytes[at] != 0) return true;
  return false;
}

}  // namespace

ActionMastheadSignaturePolicy& ActionMastheadSignaturePolicy::operator()(MastheadHeaderSet const& headers) {
  m_headers = &headers;
  return *this;
}

bool ActionMastheadSignaturePolicy::IsCertificateChainAuthorized(stack_st_X509* chain) const {
  if (m_headers == nullptr || chain == nullptr || sk_X509_num(chain) != 3) return false;
  x509_st* const owner = sk_X509_value(chain, 0);
  x509_st* const registrar = sk_X509_value(chain, 1);
  if (!FirstCommonName(registrar).AsStringView().starts_with(kActionSiteRegistrar)) return false;
  ConstData const server = Server(owner);
  if (server.empty()) return false;
  try {
    URLInfo const from(UTF8Ref(m_headers->from));
    if (!from.HasAuthority()) return false;
    std::string_view const host = AsStringView(from.UHost());
    if (host.empty() || !Ascii::EqualIgnoringCase(ConstData(host), server)) return false;
  } catch (...) {
    return false;
  }
  return !FirstOrganization(owner).empty() && HasNonZeroSerial(owner);
}

bool IsActionSiteMastheadChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain) {
  ActionMastheadSignaturePolicy policy;
  return policy(headers).IsCertificateChainAuthorized(chain);
}
