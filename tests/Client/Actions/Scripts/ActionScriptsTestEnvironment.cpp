#include <gtest/gtest.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace action_scripts_test_environment {

// The secure parameters are decrypted with the library's ciphers.
class Initialized : public ::testing::Environment {
 public:
  void SetUp() override { InitializeOpenSSL(kFIPSOff, false); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new Initialized);

}  // namespace action_scripts_test_environment
