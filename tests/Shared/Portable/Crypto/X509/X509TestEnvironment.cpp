#include <gtest/gtest.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

// The certificate functions run after start-up has initialised the library.
class OpenSSLInitialized : public ::testing::Environment {
 public:
  void SetUp() override { InitializeOpenSSL(kFIPSOff, false); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OpenSSLInitialized);

}  // namespace
