#include <openssl/x509.h>

#include "Client/Sites/Certificates/SiteCertificates.h"

namespace {

x509_st* FromEnd(stack_st_X509* chain, int place) {
  if (!chain) return nullptr;
  int const count = sk_X509_num(chain);
  return count >= place ? sk_X509_value(chain, count - place) : nullptr;
}

}  // namespace

x509_st* RootCertificate(stack_st_X509* chain) { return FromEnd(chain, 1); }
x509_st* RegistrarCertificate(stack_st_X509* chain) { return FromEnd(chain, 2); }
x509_st* OwnerCertificate(stack_st_X509* chain) { return FromEnd(chain, 3); }
