// The revocation store's file, lists as sites deliver them, and certificates carrying the
// system's extensions. The first byte picks the reader. A store reads back what it writes; the
// extension readers treat a value that does not decode as absent.

#include <openssl/x509.h>

#include <cstdlib>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/Revocation/IndirectRevocation.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509RevocationLists.h"

namespace {

// Answers no for every pair, so the lookup in OneList can run without a real policy; its result is
// discarded there.
class RefuseAll : public IndirectRevocationPolicy {
 public:
  bool IndirectRevocationIsAuthorized(x509_st*, X509_crl_st*) const override { return false; }
};

void StoreFile(ConstData bytes) {
  X509RevocationStore store;
  ConstBuffer input(bytes);
  try {
    store.Read(input);
  } catch (DebuggableException const&) {
    // A file refused midway must leave nothing behind. The check aborts because a
    // DebuggableException thrown here would be swallowed by the entry point's catch.
    if (!store.IsEmpty()) std::abort();
    return;
  }
  std::string const written = store.Write();
  X509RevocationStore again;
  ConstBuffer second{ConstData(std::string_view(written))};
  again.Read(second);
  // Compares the two written forms, not the input, so a file may be spelled differently from what
  // the store writes.
  if (again.Write() != written) std::abort();
}

void OneList(ConstData der) {
  AutoX509_CRL crl;
  ConstBuffer input(der);
  ReadX509_CRL(input, crl);
  (void)GetSupportingCertificates(crl.Get());
  IndirectRevocationIndex index;
  index.AddIndirectRevocations(crl.Get());
  AutoX509 const certificate = CreateX509();
  (void)index.IsIndirectlyRevoked(certificate.Get(), RefuseAll());
  // The index started empty, so taking out the same list must bring it back to size 0, whatever
  // the list held.
  index.RemoveIndirectRevocations(crl.Get());
  if (index.Size() != 0) std::abort();
}

void Certificate(ConstData der) {
  AutoX509 const certificate = CreateX509(der);
  (void)GetZLNClientCertificateVersion(certificate.Get());
  (void)HasZLNCustomCertificateAuthorityExtension(certificate.Get());
  // The array has five bytes counting the terminating zero; ending at site + 4 leaves that zero
  // out.
  static unsigned char const site[] = "site";
  (void)GrantsRole(certificate.Get(), CustomSiteOwnerRole(UStringRef<UTF8>(site, site + 4)));
  try {
    (void)GetZLNOperatorCapability(certificate.Get());
  } catch (NoZLNOperatorCapabilityExtension const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  // The static initializer runs once per process, before the first reader.
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  // Without this, data[0] would be read past the end and size - 1 would wrap.
  if (size == 0) return 0;
  ConstData const input(data + 1, size - 1);
  try {
    // A first byte of 5 gives 5 % 3 = 2 and goes to Certificate.
    switch (data[0] % 3) {
      case 0:
        StoreFile(input);
        break;
      case 1:
        OneList(input);
        break;
      default:
        Certificate(input);
        break;
    }
  } catch (DebuggableException const&) {
  }
  return 0;
}
