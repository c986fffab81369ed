#include "tests/Client/Sites/Certificates/TestBuiltInRoots.h"

#include <openssl/evp.h>

#include <vector>

#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Crypto/X509/X509Certificates.h"

namespace test_built_in_roots {

namespace {

struct Root {
  site_pki::Party party;
  std::vector<unsigned char> der;
};

Root MakeRoot(char const* name, EVP_MD const* digest) {
  Root root;
  AutoEVP_PKEY key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(1024)));
  root.party = site_pki::Issue({name, {}, ""}, nullptr, 1, true, {}, std::move(key));
  X509_sign(root.party.Get(), root.party.key.Get(), digest);
  root.der = WriteX509(root.party.Get());
  return root;
}

struct Roots {
  Root sha256 = MakeRoot("Test Root SHA-256", EVP_sha256());
  Root sha384 = MakeRoot("Test Root SHA-384", EVP_sha384());
};

Roots const& TheRoots() {
  static Roots const roots;
  return roots;
}

}  // namespace

site_pki::Party const& TestRoot(int digestNID) {
  return digestNID == NID_sha384 ? TheRoots().sha384.party : TheRoots().sha256.party;
}

}  // namespace test_built_in_roots

BuiltInRootBytes ZelnorRootDER(int digestNID) {
  auto const& roots = test_built_in_roots::TheRoots();
  std::vector<unsigned char> const* der = nullptr;
  if (digestNID == NID_sha256) der = &roots.sha256.der;
  if (digestNID == NID_sha384) der = &roots.sha384.der;
  if (!der) return {};
  return {der->data(), der->size()};
}
