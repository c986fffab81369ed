#pragma once
// The built-in action-site registrar certificates of the three signature generations (SHA-1,
// SHA-256, SHA-384), parsed once from the bytes compiled into the program and kept until exit,
// and the questions the signature policies ask of them. The switchable test roots and test
// registrars are off in this system: their getters give no certificate.

#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

// New references; empty when the build has no such registrar.
AutoX509 ActionSiteRegistrarCertificate();
AutoX509 ActionSiteRegistrarSha256Certificate();
AutoX509 ActionSiteRegistrarSha384Certificate();
// The SHA-256 or else the SHA-384 registrar whose subject is the certificate's issuer. Throws
// NoTrustedCertificates when neither is, or for a null certificate.
AutoX509 ActionSiteRegistrar(x509_st* certificate);
// Whether the SHA-256 or the SHA-384 registrar issued it.
bool IsCertIssuedByActionSiteRegistrar(x509_st* certificate);
// Whether the registrar of the digest (NID 64, 672 or 673) issued it; false for other digests.
bool IsCertIssuedByActionSiteRegistrar(x509_st* certificate, int digestNID);
bool IsActionSiteRegistrarCertificate(x509_st* certificate);
bool IsActionSiteRegistrarSha256Certificate(x509_st* certificate);
bool IsActionSiteRegistrarSha384Certificate(x509_st* certificate);

bool TestCertificatesEnabled();
AutoX509 TestRootSha1Certificate();
AutoX509 TestRootSha256Certificate();
AutoX509 TestRootSha384Certificate();
AutoX509 TestRegistrarSha1Certificate();
AutoX509 TestRegistrarSha256Certificate();
AutoX509 TestRegistrarSha384Certificate();
bool IsZelnorTestRootCertificate(x509_st* certificate);

// The built-in registrars as the site certificates ask for them; start-up installs this one
// (InstallActionSiteRegistrars).
class BuiltInActionSiteRegistrars : public ActionSiteRegistrars {
 public:
  bool IsActionSiteRegistrarSha384Certificate(x509_st* certificate) const override;
  bool IsActionSiteRegistrarSha256Certificate(x509_st* certificate) const override;
  bool IsActionSiteRegistrarCertificate(x509_st* certificate) const override;
  x509_st* ActionSiteRegistrarSha384Certificate() const override;
  x509_st* ActionSiteRegistrarCertificate(int digestNID) const override;

  static BuiltInActionSiteRegistrars const& The();
};
