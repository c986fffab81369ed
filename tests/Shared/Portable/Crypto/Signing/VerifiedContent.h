#pragma once
// The content of a signed message as the system's reader verifies it, for tests that check what
// a writer signed.

#include <string>
#include <string_view>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/Signatures/SignedMessageReader.h"

namespace zln_test {

// Trusts what was added to it and authorises every verified signer.
class TrustingPolicy : public PKCS7SignaturePolicy {
 protected:
  void CheckAuthorization(PKCS7SignaturePolicyParameter const&) const override {}
};

// The content of a message the system's reader verified, its lines ended by CRLF.
inline std::string VerifiedContent(std::string const& message, PKCS7SignaturePolicy const& policy) {
  std::string content;
  StringReceiver collected(content);
  LineFlattener flattener;
  SignatureSet set;
  VerifySignature(ConstData(std::string_view(message)), flattener(LineFlattener::crlf, collected), set, policy);
  return content;
}

}  // namespace zln_test
