// This program's built-in SHA-256 root is the root of its stand-in relay.

#include <openssl/obj_mac.h>

#include <vector>

#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Client/Daemon/Wiring/Sites/WireSitesRelay.h"

namespace wire_sites_test {

test_relay::TestRelay& Relay() {
  static test_relay::TestRelay relay;
  return relay;
}

}  // namespace wire_sites_test

BuiltInRootBytes ZelnorRootDER(int digestNID) {
  static std::vector<unsigned char> const der =
      WriteX509(wire_sites_test::Relay().PKI().Root().certificate.Get());
  if (digestNID != NID_sha256) return {};
  return {der.data(), der.size()};
}
