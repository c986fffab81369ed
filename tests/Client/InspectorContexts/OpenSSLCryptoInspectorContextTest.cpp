#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/InspectorContexts/EvalContext.h"
#include "Inspectors/Portable/Crypto/OpenSSLCryptoInspectorContext.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"

namespace openssl_crypto_inspector_context_test {

TEST(OpenSSLCryptoInspectorContextTest, TheSharedContextGivesDigestsAsLowerCaseHex) {
  InitializeOpenSSL(kFIPSOff, false);
  EvalContext const context(nullptr);
  InspectorContextMaintainer const maintainer(&context);
  CryptoInspectorContext const& crypto = CurrentInspectorContext<CryptoInspectorContext>();
  struct Case {
    HashAlgorithm::Type algorithm;
    std::string digest;
  };
  for (Case const& c : std::vector<Case>{
           {HashAlgorithm::kSHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
           {HashAlgorithm::kSHA224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
           {HashAlgorithm::kSHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
           {HashAlgorithm::kSHA384,
            "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a"
            "7"},
           {HashAlgorithm::kSHA512,
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
            "454d4423643ce80e2a9ac94fa54ca49f"},
           {HashAlgorithm::kMD5, "900150983cd24fb0d6963f7d28e17f72"},
       }) {
    EXPECT_EQ(crypto.HashConstData(ConstData(std::string_view("abc")), c.algorithm), c.digest) << c.algorithm;
  }
  EXPECT_THROW(crypto.HashConstData(ConstData(std::string_view("abc")), static_cast<HashAlgorithm::Type>(99)),
               InvalidHashAlgorithm);
}

}  // namespace openssl_crypto_inspector_context_test
