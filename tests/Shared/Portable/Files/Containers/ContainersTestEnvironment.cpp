#include <gtest/gtest.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

// The cipher, the credentials and the encrypted container need an initialised library.
class OpenSSLInitialized : public ::testing::Environment {
 public:
  void SetUp() override { InitializeOpenSSL(kFIPSOff, false); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OpenSSLInitialized);

}  // namespace
