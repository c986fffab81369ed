#include "Client/Sites/Masthead/MastheadType.h"

#include <string_view>

#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Crypto/X509/SiteCertificateNames.h"
#include "Crypto/Signatures/SignatureSet.h"

char const* EnterpriseSiteRegistrarName() { return "EnterpriseSite Registrar:"; }
char const* ActionSiteRegistrarName() { return "ActionSite Registrar:"; }
char const* DeploymentRepositorySiteRegistrarName() { return "Deployment Repository Site Registrar:"; }

MastheadType GetMastheadType(SignatureSet const& signatures) {
  struct Kind {
    char const* (*prefix)();
    MastheadType type;
  };
  static constexpr Kind kKinds[] = {
      {&EnterpriseSiteRegistrarName, enterpriseSiteMasthead},
      {&ActionSiteRegistrarName, actionSiteMasthead},
      {&DeploymentRepositorySiteRegistrarName, deploymentRepositorySiteMasthead},
  };
  for (std::size_t i = 0; i < signatures.AuthorizedSignerCount(); ++i) {
    x509_st* const registrar = RegistrarCertificate(signatures.AuthorizedSigner(i));
    if (!registrar) continue;
    ConstData const name = CommonName(registrar);
    for (Kind const& kind : kKinds) {
      if (name.StartsWith(ConstData(std::string_view(kind.prefix())))) return kind.type;
    }
  }
  return unknownMasthead;
}
