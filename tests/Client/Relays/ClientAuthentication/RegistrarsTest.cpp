// The built-in action-site registrars of this program (see AuthTestSupport.cpp): the relay's
// SHA-256 registrar, a SHA-384 and a SHA-1 registrar made at test time.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include "Client/Relays/ClientAuthentication/ActionSiteRegistrar.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"

namespace registrars_test {

site_pki::Party IssuedBy(site_pki::Party const& registrar) {
  return site_pki::Issue({"Site Owner", {"Server:127.0.0.1"}, "Acme"}, &registrar, 5, false);
}

TEST(BuiltInRegistrars, AreTheConfiguredCertificates) {
  EXPECT_EQ(X509_cmp(ActionSiteRegistrarCertificate().Get(), auth_test::Registrar1().Get()), 0);
  EXPECT_EQ(X509_cmp(ActionSiteRegistrarSha256Certificate().Get(), auth_test::Registrar256().Get()), 0);
  EXPECT_EQ(X509_cmp(ActionSiteRegistrarSha384Certificate().Get(), auth_test::Registrar384().Get()), 0);
  struct Case {
    site_pki::Party const* registrar;
    bool sha1;
    bool sha256;
    bool sha384;
  };
  Case const cases[] = {{&auth_test::Registrar1(), true, false, false},
                        {&auth_test::Registrar256(), false, true, false},
                        {&auth_test::Registrar384(), false, false, true},
                        {&auth_test::Root256(), false, false, false}};
  BuiltInActionSiteRegistrars const& installed = BuiltInActionSiteRegistrars::The();
  for (Case const& c : cases) {
    x509_st* const certificate = c.registrar->Get();
    EXPECT_EQ(IsActionSiteRegistrarCertificate(certificate), c.sha1);
    EXPECT_EQ(IsActionSiteRegistrarSha256Certificate(certificate), c.sha256);
    EXPECT_EQ(IsActionSiteRegistrarSha384Certificate(certificate), c.sha384);
    EXPECT_EQ(installed.IsActionSiteRegistrarCertificate(certificate), c.sha1);
    EXPECT_EQ(installed.IsActionSiteRegistrarSha256Certificate(certificate), c.sha256);
    EXPECT_EQ(installed.IsActionSiteRegistrarSha384Certificate(certificate), c.sha384);
  }
  EXPECT_FALSE(IsActionSiteRegistrarSha256Certificate(nullptr));
  EXPECT_EQ(installed.ActionSiteRegistrarSha384Certificate(), ActionSiteRegistrarSha384Certificate().Get());
  EXPECT_EQ(installed.ActionSiteRegistrarCertificate(NID_sha1), ActionSiteRegistrarCertificate().Get());
  EXPECT_EQ(installed.ActionSiteRegistrarCertificate(NID_sha256), ActionSiteRegistrarSha256Certificate().Get());
  EXPECT_EQ(installed.ActionSiteRegistrarCertificate(NID_sha512), nullptr);
}

TEST(BuiltInRegistrars, TellWhichRegistrarIssuedACertificate) {
  site_pki::Party const by1 = IssuedBy(auth_test::Registrar1());
  site_pki::Party const by256 = IssuedBy(auth_test::Registrar256());
  site_pki::Party const by384 = IssuedBy(auth_test::Registrar384());
  site_pki::Party const byRoot = IssuedBy(auth_test::Root256());
  struct Case {
    site_pki::Party const* certificate;
    x509_st* registrar;  // null: NoTrustedCertificates
    bool issued;
    int digest;
    bool issuedByDigest;
  };
  Case const cases[] = {
      {&by1, nullptr, false, NID_sha1, true},
      {&by256, auth_test::Registrar256().Get(), true, NID_sha256, true},
      {&by256, auth_test::Registrar256().Get(), true, NID_sha256WithRSAEncryption, true},
      {&by256, auth_test::Registrar256().Get(), true, NID_sha384, false},
      {&by384, auth_test::Registrar384().Get(), true, NID_sha384, true},
      {&by384, auth_test::Registrar384().Get(), true, NID_sha512, false},
      {&by384, auth_test::Registrar384().Get(), true, NID_sha256, false},
      {&byRoot, nullptr, false, NID_sha256, false},
  };
  for (Case const& c : cases) {
    x509_st* const certificate = c.certificate->Get();
    if (c.registrar) {
      EXPECT_EQ(X509_cmp(ActionSiteRegistrar(certificate).Get(), c.registrar), 0) << c.digest;
    } else {
      EXPECT_THROW(ActionSiteRegistrar(certificate), NoTrustedCertificates) << c.digest;
    }
    EXPECT_EQ(IsCertIssuedByActionSiteRegistrar(certificate), c.issued) << c.digest;
    EXPECT_EQ(IsCertIssuedByActionSiteRegistrar(certificate, c.digest), c.issuedByDigest) << c.digest;
  }
  EXPECT_THROW(ActionSiteRegistrar(nullptr), NoTrustedCertificates);
  EXPECT_FALSE(IsCertIssuedByActionSiteRegistrar(nullptr));
}

TEST(BuiltInRegistrars, TheTestCertificatesAreSwitchedOff) {
  EXPECT_FALSE(TestCertificatesEnabled());
  for (AutoX509 (*getter)() : {&TestRootSha1Certificate, &TestRootSha256Certificate, &TestRootSha384Certificate,
                               &TestRegistrarSha1Certificate, &TestRegistrarSha256Certificate,
                               &TestRegistrarSha384Certificate}) {
    EXPECT_TRUE(getter().IsEmpty());
  }
  EXPECT_FALSE(IsZelnorTestRootCertificate(auth_test::Root256().Get()));
  EXPECT_TRUE(IsZelnorRootCertificate(auth_test::Root256().Get()));
}

}  // namespace registrars_test
