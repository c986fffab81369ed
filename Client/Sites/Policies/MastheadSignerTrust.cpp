/*
 * Fills a policy's trust store from the authorised chains of a masthead, and adds the SHA-384
 * registrar and root when the masthead does not use them yet.
 */
#include "Client/Sites/Policies/MastheadSignerTrust.h"

#include <openssl/obj_mac.h>

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"

void TrustMastheadSigners(PKCS7SignaturePolicy& policy, PKCS7SignatureSet const& masthead) {
  for (std::size_t i = 0; i < masthead.AuthorizedSignerCount(); ++i) {
    stack_st_X509* const chain = masthead.AuthorizedSigner(i);
    policy.AddTrustedCertificate(RootCertificate(chain));
    policy.AddTrustedCertificate(RegistrarCertificate(chain));
    policy.AddTrustedCertificate(OwnerCertificate(chain));
  }
  // Set even when the masthead has no authorised chain and the loop added nothing.
  policy.IgnoreTimeErrors();
}

void TrustSha384HierarchyUnlessUsed(PKCS7SignaturePolicy& policy, PKCS7SignatureSet const& masthead,
                                    ActionSiteRegistrars const* registrars) {
  // A masthead already signed under the SHA-384 registrar needs no addition, because
  // TrustMastheadSigners takes the certificates from its chains.
  if (!registrars || HasSignature(masthead, NID_sha384, *registrars)) return;
  policy.AddTrustedCertificate(registrars->ActionSiteRegistrarSha384Certificate());
  // The local owns the root and keeps it alive during the call that adds it.
  AutoX509 const root = ZelnorSha384Certificate();
  policy.AddTrustedCertificate(root.Get());
}
