#include <gtest/gtest.h>

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

// Every cryptographic entry point needs an initialised library; the suites here (and the file
// containers' suites, which share this file) test what follows it.
class OpenSSLInitialized : public ::testing::Environment {
 public:
  void SetUp() override { InitializeOpenSSL(kFIPSOff, false); }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new OpenSSLInitialized);

}  // namespace
