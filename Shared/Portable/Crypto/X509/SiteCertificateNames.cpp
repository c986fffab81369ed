#include "Crypto/X509/SiteCertificateNames.h"

#include <string_view>

#include "Crypto/X509/X509Certificates.h"

namespace {

bool CommonNameBeginsWith(x509_st* certificate, std::string_view prefix) {
  ConstData const name = CommonName(certificate);
  std::string_view const text(reinterpret_cast<char const*>(name.begin()), name.size());
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

ConstData CommonName(x509_st* certificate) { return FirstCommonName(certificate); }

bool IsServerSigningCertificate(x509_st* certificate) {
  return CommonNameBeginsWith(certificate, "ServerSigningCertificate");
}

bool IsCustomServerTLSCertificate(x509_st* certificate) {
  return CommonNameBeginsWith(certificate, "CustomServerTLSCertificate");
}
