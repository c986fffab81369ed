#pragma once
// For a test program whose built-in SHA-256 root is the stand-in relay's: one certificate
// hierarchy for the program, and the bytes its ZelnorRootDER definition hands out.

#include <openssl/obj_mac.h>

#include <vector>

#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/support/Relay/RelayPKI.h"

namespace test_relay {

inline RelayPKI const& ProgramPKI() {
  static RelayPKI const pki;
  return pki;
}

// The relay's root for SHA-256; no SHA-384 root.
inline BuiltInRootBytes ProgramRootDER(int digestNID) {
  static std::vector<unsigned char> const der = WriteX509(ProgramPKI().Root().certificate.Get());
  if (digestNID != NID_sha256) return {};
  return {der.data(), der.size()};
}

}  // namespace test_relay
