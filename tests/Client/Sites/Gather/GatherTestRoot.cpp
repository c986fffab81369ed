// The stand-in relay's root stands in for the build's SHA-256 root; there is no SHA-384 root.

#include <openssl/obj_mac.h>

#include <vector>

#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"

namespace gather_test {

test_relay::TestRelay& Relay() {
  static test_relay::TestRelay relay;
  return relay;
}

test_relay::RelayPKI const& PKI() { return Relay().PKI(); }

}  // namespace gather_test

namespace gather_test_root {

std::vector<unsigned char> const& RootDER() {
  static std::vector<unsigned char> const der = WriteX509(gather_test::PKI().Root().certificate.Get());
  return der;
}

}  // namespace gather_test_root

BuiltInRootBytes ZelnorRootDER(int digestNID) {
  if (digestNID != NID_sha256) return {};
  auto const& der = gather_test_root::RootDER();
  return {der.data(), der.size()};
}
