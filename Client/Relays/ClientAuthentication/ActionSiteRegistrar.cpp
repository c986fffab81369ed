#include "Client/Relays/ClientAuthentication/ActionSiteRegistrar.h"

#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "Client/Relays/ClientAuthentication/RegistrarData/BuiltInRegistrarData.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/X509/X509Certificates.h"

namespace {

AutoX509 Parse(int digestNID) {
  BuiltInRegistrarBytes const bytes = ActionSiteRegistrarDER(digestNID);
  if (bytes.size == 0) return AutoX509();
  return CreateX509(ConstData(bytes.data, bytes.data + bytes.size));
}

// Parsed once and kept until exit; a registrar the build does not have stays empty.
x509_st* Registrar(int digestNID) {
  static AutoX509 const sha1 = Parse(NID_sha1);
  static AutoX509 const sha256 = Parse(NID_sha256);
  static AutoX509 const sha384 = Parse(NID_sha384);
  switch (digestNID) {
    case NID_sha1:
      return sha1.Get();
    case NID_sha256:
      return sha256.Get();
    case NID_sha384:
      return sha384.Get();
    default:
      return nullptr;
  }
}

bool Issued(x509_st* registrar, x509_st* certificate) {
  return registrar && certificate && X509_check_issued(registrar, certificate) == X509_V_OK;
}

bool Same(x509_st* registrar, x509_st* certificate) {
  return registrar && certificate && X509_cmp(registrar, certificate) == 0;
}

}  // namespace

AutoX509 ActionSiteRegistrarCertificate() { return NewX509Reference(Registrar(NID_sha1)); }
AutoX509 ActionSiteRegistrarSha256Certificate() { return NewX509Reference(Registrar(NID_sha256)); }
AutoX509 ActionSiteRegistrarSha384Certificate() { return NewX509Reference(Registrar(NID_sha384)); }

AutoX509 ActionSiteRegistrar(x509_st* certificate) {
  if (certificate) {
    // The SHA-1 registrar no longer vouches for anything.
    for (int const digest : {NID_sha256, NID_sha384}) {
      x509_st* const registrar = Registrar(digest);
      if (registrar && X509_NAME_cmp(X509_get_subject_name(registrar), X509_get_issuer_name(certificate)) == 0) {
        return NewX509Reference(registrar);
      }
    }
  }
  throw NoTrustedCertificates();
}

bool IsCertIssuedByActionSiteRegistrar(x509_st* certificate) {
  return Issued(Registrar(NID_sha256), certificate) || Issued(Registrar(NID_sha384), certificate);
}

bool IsCertIssuedByActionSiteRegistrar(x509_st* certificate, int digestNID) {
  int const digest = GetNID(digestNID);
  if (digest != NID_sha1 && digest != NID_sha256 && digest != NID_sha384) return false;
  return Issued(Registrar(digest), certificate);
}

bool IsActionSiteRegistrarCertificate(x509_st* certificate) { return Same(Registrar(NID_sha1), certificate); }
bool IsActionSiteRegistrarSha256Certificate(x509_st* certificate) { return Same(Registrar(NID_sha256), certificate); }
bool IsActionSiteRegistrarSha384Certificate(x509_st* certificate) { return Same(Registrar(NID_sha384), certificate); }

bool TestCertificatesEnabled() { return false; }
AutoX509 TestRootSha1Certificate() { return AutoX509(); }
AutoX509 TestRootSha256Certificate() { return AutoX509(); }
AutoX509 TestRootSha384Certificate() { return AutoX509(); }
AutoX509 TestRegistrarSha1Certificate() { return AutoX509(); }
AutoX509 TestRegistrarSha256Certificate() { return AutoX509(); }
AutoX509 TestRegistrarSha384Certificate() { return AutoX509(); }
bool IsZelnorTestRootCertificate(x509_st*) { return false; }

bool BuiltInActionSiteRegistrars::IsActionSiteRegistrarSha384Certificate(x509_st* certificate) const {
  return ::IsActionSiteRegistrarSha384Certificate(certificate);
}
bool BuiltInActionSiteRegistrars::IsActionSiteRegistrarSha256Certificate(x509_st* certificate) const {
  return ::IsActionSiteRegistrarSha256Certificate(certificate);
}
bool BuiltInActionSiteRegistrars::IsActionSiteRegistrarCertificate(x509_st* certificate) const {
  return ::IsActionSiteRegistrarCertificate(certificate);
}
x509_st* BuiltInActionSiteRegistrars::ActionSiteRegistrarSha384Certificate() const { return Registrar(NID_sha384); }
x509_st* BuiltInActionSiteRegistrars::ActionSiteRegistrarCertificate(int digestNID) const {
  return Registrar(digestNID);
}

BuiltInActionSiteRegistrars const& BuiltInActionSiteRegistrars::The() {
  static BuiltInActionSiteRegistrars const registrars;
  return registrars;
}
