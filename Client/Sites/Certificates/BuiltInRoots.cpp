#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Crypto/X509/X509Certificates.h"

namespace {

AutoX509 ParseRoot(int digestNID) {
  BuiltInRootBytes const bytes = ZelnorRootDER(digestNID);
  if (bytes.size == 0) return AutoX509();
  return CreateX509(ConstData(bytes.data, bytes.data + bytes.size));
}

// Parsed once and kept until exit; a root the build does not have stays empty.
x509_st* Root(int digestNID) {
  static AutoX509 const sha256 = ParseRoot(NID_sha256);
  static AutoX509 const sha384 = ParseRoot(NID_sha384);
  switch (digestNID) {
    case NID_sha256:
      return sha256.Get();
    case NID_sha384:
      return sha384.Get();
    default:
      return nullptr;
  }
}

}  // namespace

AutoX509 ZelnorSha256Certificate() { return NewX509Reference(Root(NID_sha256)); }
AutoX509 ZelnorSha384Certificate() { return NewX509Reference(Root(NID_sha384)); }

bool IsZelnorRootCertificate(x509_st* certificate) {
  if (!certificate) return false;
  x509_st* const root = Root(SignatureNID(certificate));
  return root && X509_cmp(certificate, root) == 0;
}
