#include <openssl/x509.h>

#include <atomic>

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Core/CaughtException.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"

bool SiteOwnersAreSimilar(x509_st* a, x509_st* b) {
  if (!a || !b) return false;
  if (X509_cmp(a, b) == 0) return true;
  // A renewed owner certificate keeps the serial number, the key and the site it names.
  return SerialNumbersAreEqual(a, b) && PublicKeysAreEqual(a, b) && GatherURL(a) == GatherURL(b);
}

bool IsCertificateAuthorizedToPublish(PKCS7SignatureSet const& masthead, stack_st_X509* chain) {
  int const count = chain ? sk_X509_num(chain) : 0;
  if (count < 2 || count > 4) return false;
  for (std::size_t i = 0; i < masthead.AuthorizedSignerCount(); ++i) {
    x509_st* const owner = OwnerCertificate(masthead.AuthorizedSigner(i));
    if (!owner) continue;
    if (count == 2) {
      // A two-certificate chain names no owner by position: either certificate may be the
      // owner's own, provided it says which site it owns.
      for (int place = 0; place < 2; ++place) {
        x509_st* const candidate = sk_X509_value(chain, place);
        if (!GatherURL(candidate).empty() && SiteOwnersAreSimilar(candidate, owner)) return true;
      }
    } else if (SiteOwnersAreSimilar(OwnerCertificate(chain), owner)) {
      return true;
    }
  }
  return false;
}

bool CheckCertificateAuthorizedToPublish(PKCS7SignatureSet const& masthead, stack_st_X509* chain) {
  RegisterExceptionCopier<CertificateNotAuthorizedToPublish>();
  if (!IsCertificateAuthorizedToPublish(masthead, chain)) throw CertificateNotAuthorizedToPublish();
  return true;
}

namespace {

// Installed at start-up on the main thread and read by whichever thread checks a signature.
std::atomic<ActionSiteRegistrars const*> gRegistrars{nullptr};

}  // namespace

void InstallActionSiteRegistrars(ActionSiteRegistrars const* registrars) { gRegistrars.store(registrars); }
ActionSiteRegistrars const* InstalledActionSiteRegistrars() { return gRegistrars.load(); }

bool HasSignature(PKCS7SignatureSet const& masthead, int digestNID) {
  ActionSiteRegistrars const* const registrars = gRegistrars.load();
  return registrars && HasSignature(masthead, digestNID, *registrars);
}

bool HasSignature(PKCS7SignatureSet const& masthead, int digestNID, ActionSiteRegistrars const& registrars) {
  bool (ActionSiteRegistrars::*test)(x509_st*) const = nullptr;
  switch (digestNID) {
    case NID_sha384:
      test = &ActionSiteRegistrars::IsActionSiteRegistrarSha384Certificate;
      break;
    case NID_sha256:
      test = &ActionSiteRegistrars::IsActionSiteRegistrarSha256Certificate;
      break;
    case NID_sha1:
      test = &ActionSiteRegistrars::IsActionSiteRegistrarCertificate;
      break;
    default:
      return false;
  }
  for (std::size_t i = 0; i < masthead.AuthorizedSignerCount(); ++i) {
    x509_st* const registrar = RegistrarCertificate(masthead.AuthorizedSigner(i));
    if (registrar && (registrars.*test)(registrar)) return true;
  }
  return false;
}
