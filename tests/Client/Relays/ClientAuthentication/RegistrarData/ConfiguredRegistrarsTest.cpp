// The registrars as this build was configured (none unless DER files were named): each is there
// exactly when its bytes are, and a build without them recognises no registrar.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>

#include "Client/Relays/ClientAuthentication/ActionSiteRegistrar.h"
#include "Client/Relays/ClientAuthentication/RegistrarData/BuiltInRegistrarData.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace configured_registrars_test {

TEST(ConfiguredRegistrars, AreTheConfiguredBytes) {
  InitializeOpenSSL(kFIPSOff, false);
  struct Slot {
    int digest;
    AutoX509 (*get)();
    bool (*is)(x509_st*);
  };
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509 const stranger = zln_test::SelfSigned("ActionSite Registrar: Stranger", key.Get());
  AutoX509_NAME const issuer = zln_test::Name({{NID_commonName, "ActionSite Registrar: Stranger"}});
  AutoX509_NAME const subject = zln_test::Name({{NID_commonName, "Owner"}});
  AutoX509 const owner = zln_test::Certificate(subject.Get(), issuer.Get(), key.Get(), key.Get(), 2, {}, stranger.Get());
  bool none = true;
  for (Slot const slot : {Slot{NID_sha1, &ActionSiteRegistrarCertificate, &IsActionSiteRegistrarCertificate},
                          Slot{NID_sha256, &ActionSiteRegistrarSha256Certificate, &IsActionSiteRegistrarSha256Certificate},
                          Slot{NID_sha384, &ActionSiteRegistrarSha384Certificate, &IsActionSiteRegistrarSha384Certificate}}) {
    BuiltInRegistrarBytes const bytes = ActionSiteRegistrarDER(slot.digest);
    AutoX509 const registrar = slot.get();
    EXPECT_EQ(registrar.IsEmpty(), bytes.size == 0) << slot.digest;
    EXPECT_FALSE(slot.is(stranger.Get()));
    if (!registrar.IsEmpty()) {
      none = false;
      EXPECT_TRUE(slot.is(registrar.Get()));
      EXPECT_EQ(WriteX509(registrar.Get()), std::vector<unsigned char>(bytes.data, bytes.data + bytes.size));
    }
    EXPECT_FALSE(IsCertIssuedByActionSiteRegistrar(owner.Get(), slot.digest));
  }
  EXPECT_EQ(ActionSiteRegistrarDER(NID_sha512).size, 0u);
  EXPECT_FALSE(IsCertIssuedByActionSiteRegistrar(owner.Get()));
  if (none) {
    EXPECT_THROW(ActionSiteRegistrar(owner.Get()), NoTrustedCertificates);
    EXPECT_EQ(BuiltInActionSiteRegistrars::The().ActionSiteRegistrarSha384Certificate(), nullptr);
  }
}

}  // namespace configured_registrars_test
