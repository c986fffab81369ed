#include <gtest/gtest.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace masthead_test_environment {

// Signing and verifying the test mastheads needs an initialised library.
class OpenSSLInitialized : public ::testing::Environment {
 public:
  void SetUp() override { InitializeOpenSSL(kFIPSOff, false); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OpenSSLInitialized);

}  // namespace masthead_test_environment
