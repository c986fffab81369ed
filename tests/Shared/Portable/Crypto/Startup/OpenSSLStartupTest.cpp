// One suite in a process of its own: the library can be initialised only once, so the steps
// from uninitialised to initialised run in order within one test.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/provider.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/TestRoot.h"

namespace {

class CountingListener : public OpenSSLInitializedListener {
 public:
  void InitializeEquivalentSubjectHolder() override { ++calls; }
  int calls = 0;
};

std::string ReadText(std::string const& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(std::string const& path, std::string const& text) { std::ofstream(path) << text; }

int Entries(std::string const& folder) {
  int count = 0;
  DIR* const dir = ::opendir(folder.c_str());
  while (dirent* entry = ::readdir(dir)) count += entry->d_name[0] != '.';
  ::closedir(dir);
  return count;
}

TEST(OpenSSLStartupTest, FromUninitialisedToInitialised) {
  zln_test::TestRoot const scratchRoot("zln-fipsmodule");
  ASSERT_FALSE(scratchRoot.Path().empty());
  char const* const pattern = scratchRoot.Path().c_str();
  std::string const folder = pattern;
  std::string const module = folder + "/fipsmodule.cnf";
  ::setenv("ZLN_LIBPATH", folder.c_str(), 1);
  CountingListener listener;
  SetOpenSSLInitializedListener(&listener);

  EXPECT_FALSE(IsOpenSSLInitialized());
  EXPECT_THROW(CheckOpenSSLInitialized(), OpenSSLNotInitialized);
  EXPECT_THROW(CurrentOpenSSLVersion(), OpenSSLNotInitialized);
  EXPECT_THROW(EVPInitializer::The(), OpenSSLNotInitialized);
  EXPECT_EQ(CurrentFIPSConfiguration(), kFIPSOff);

  // A library whose own provider cannot be loaded cannot be brought into use at all; the failure
  // names the provider. The loader is OpenSSL's own again afterwards.
  SetOpenSSLProviderLoader([](ossl_lib_ctx_st*, char const*) -> ossl_provider_st* { return nullptr; });
  try {
    InitializeOpenSSL(kFIPSOff, true);
    ADD_FAILURE() << "initialised without its provider";
  } catch (Crypto_wrapper_load_library_Failed const& failure) {
    std::string const text = failure.what();
    // The loader that failed left no reason in the library's error queue.
    EXPECT_EQ(text, "the cryptographic library's \"default\" provider could not be loaded (no reason given)");
    EXPECT_EQ(std::string(AsStringView(failure.uwhat())), text);
  }
  EXPECT_FALSE(IsOpenSSLInitialized());
  SetOpenSSLProviderLoader(nullptr);

  // FIPS without a module configuration fails with the file named; nothing is initialised.
  try {
    InitializeOpenSSL(kFIPS140_2, true);
    ADD_FAILURE();
  } catch (ZLN_FIPS_fipsconfig_exception const& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "FIPS config file not found at expected location: " + module +
                  "\nFIPS mode cannot be set without a valid fipsmodule.cnf file.");
  }
  EXPECT_FALSE(IsOpenSSLInitialized());

  // With a configuration but no provider module (Debian ships none), loading fails; the file is
  // rewritten whole, through a new file renamed into place.
  WriteText(module, "[fips_sect]\nactivate = 0\nsecurity-checks = 0\nmodule-mac = 00\n");
  EXPECT_THROW(InitializeOpenSSL(kFIPS140_2, true), OpenSSLError);
  EXPECT_FALSE(IsOpenSSLInitialized());
  EXPECT_EQ(ReadText(module), "[fips_sect]\nactivate = 1\nsecurity-checks = 1\nmodule-mac = 00\n");
  EXPECT_EQ(Entries(folder), 1);
  EXPECT_EQ(listener.calls, 0);

  // The FIPS provider in (the default one standing in for it) but not the library's "base" beside
  // it: the library cannot be used, and the FIPS provider is let go again.
  SetOpenSSLProviderLoader([](ossl_lib_ctx_st* context, char const* name) -> ossl_provider_st* {
    std::string const wanted = name;
    if (wanted == "base") return nullptr;
    return OSSL_PROVIDER_load(context, wanted == "fips" ? "default" : name);
  });
  try {
    InitializeOpenSSL(kFIPS140_2, false);
    ADD_FAILURE() << "initialised in FIPS mode without the base provider";
  } catch (Crypto_wrapper_load_library_Failed const& failure) {
    EXPECT_NE(std::string(failure.what()).find("\"base\" provider could not be loaded"), std::string::npos)
        << failure.what();
  }
  EXPECT_FALSE(IsOpenSSLInitialized());
  SetOpenSSLProviderLoader(nullptr);

  // FIPS off: the file is already in that form, so the first call initialises and the next
  // reports nothing to do.
  EXPECT_EQ(InitializeOpenSSL(kFIPSOff, true), 0);
  EXPECT_TRUE(IsOpenSSLInitialized());
  EXPECT_NO_THROW(CheckOpenSSLInitialized());
  EXPECT_FALSE(CurrentFIPSMode());
  EXPECT_FALSE(UsingFIPSCryptoLib());
  EXPECT_NE(CurrentOpenSSLVersion().find("OpenSSL"), std::string::npos);
  EXPECT_EQ(listener.calls, 1);
  EXPECT_EQ(InitializeOpenSSL(kFIPSOff, true), 2);
  // FIPS asked of a process running without: a restart is needed.
  EXPECT_EQ(InitializeOpenSSL(kFIPS140_2, false), 1);
  // A file changed by the call needs a restart too; without write it stays as it was.
  WriteText(module, "[fips_sect]\nactivate = 1\nsecurity-checks = 1");
  EXPECT_EQ(InitializeOpenSSL(kFIPSOff, false), 1);
  EXPECT_EQ(ReadText(module), "[fips_sect]\nactivate = 1\nsecurity-checks = 1");
  EXPECT_EQ(InitializeOpenSSL(kFIPSOff, true), 1);
  EXPECT_EQ(InitializeOpenSSL(kFIPSOff, true), 2);
  EXPECT_EQ(listener.calls, 1);

  // FIPS off ignores a missing file.
  ::unlink(module.c_str());
  EXPECT_EQ(InitializeOpenSSL(kFIPSOff, true), 2);
  EXPECT_NE(EVPInitializer::The().Sha256(), nullptr);

  SetOpenSSLInitializedListener(nullptr);
  ::unsetenv("ZLN_LIBPATH");
  ::rmdir(folder.c_str());
}

}  // namespace
