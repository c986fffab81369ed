#include <gtest/gtest.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace site_certificates_test_environment {

// Making and verifying the test hierarchies needs an initialised library.
class OpenSSLInitialized : public ::testing::Environment {
 public:
  void SetUp() override { InitializeOpenSSL(kFIPSOff, false); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OpenSSLInitialized);

}  // namespace site_certificates_test_environment
