#include <gtest/gtest.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Strings/LocalEncoding.h"

namespace file_list_test_environment {

// Digests, keys and ciphers need an initialised library; names and URLs of the lists are in a
// content-file character set that is not UTF-8, as on most sites.
class Initialized : public ::testing::Environment {
 public:
  void SetUp() override {
    InitializeOpenSSL(kFIPSOff, false);
    InitializeEncoding("windows-1252", false);
  }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Initialized);

}  // namespace file_list_test_environment
