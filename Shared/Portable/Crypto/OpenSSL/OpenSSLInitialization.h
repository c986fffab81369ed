#pragma once
// OpenSSL is initialised once per process, with or without its FIPS provider; every other
// cryptographic entry point first checks that this happened (CheckOpenSSLInitialized). Switching
// FIPS mode needs a new process: a later initialisation only edits the FIPS module's
// configuration file and reports whether a restart is needed.

#include <map>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Core/NullOr.h"
#include "Core/Owned.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/Base/OpenSSLFailures.h"

struct ossl_lib_ctx_st;
struct ossl_provider_st;
class FileLocation;

// Passed as a signed integer; any value above 0 means FIPS mode.
enum FIPSConfiguration : int {
  kFIPSOff = 0,
  kFIPS140_2 = 1,
  kFIPS140_3 = 2,
  kFIPSStrict = 3,
};

class OpenSSLNotInitialized : public DebuggableException {};

// The FIPS module's configuration file could not be read or written; the text says which file.
class ZLN_FIPS_fipsconfig_exception : public DebuggableException {
 public:
  explicit ZLN_FIPS_fipsconfig_exception(std::string message);
  char const* what() const noexcept override { return m_message.c_str(); }
  UStringRef<UTF8> uwhat() const override;

 private:
  std::string m_message;
  mutable AutoUString<UTF8> m_utf8;
};

// The cryptographic library cannot be brought into use: a provider of its own ("default", or
// "base" beside the FIPS provider) could not be loaded. The text names the provider and the cause.
class Crypto_wrapper_load_library_Failed : public DebuggableException {
 public:
  explicit Crypto_wrapper_load_library_Failed(std::string message);
  char const* what() const noexcept override { return m_message.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_message); }

 private:
  std::string m_message;
};

extern "C" bool IsOpenSSLInitialized();
// Throws OpenSSLNotInitialized until an initialisation has succeeded.
void CheckOpenSSLInitialized();
// Whether OpenSSL's default properties ask for FIPS.
bool CurrentFIPSMode();
bool UsingFIPSCryptoLib();
FIPSConfiguration CurrentFIPSConfiguration();
std::string CurrentOpenSSLVersion();

// 0: initialised now. 1: a restart is required (the configuration file was changed, or the
// library already runs in the other FIPS state). 2: already initialised in the requested state,
// file unchanged. The location is the FIPS module folder or a file in it; `write` says whether
// a rewritten "fipsmodule.cnf" is stored.
int InitializeOpenSSL(FIPSConfiguration configuration, NullOrConstRef<FileLocation> location, bool write);
int InitializeOpenSSL(FIPSConfiguration configuration, bool write);

struct DisposeOSSL_LIB_CTX {
  void operator()(ossl_lib_ctx_st* context) const;
};
struct DisposeOSSL_PROVIDER {
  void operator()(ossl_provider_st* provider) const;
};
using OwnedOSSL_PROVIDER = Owned<ossl_provider_st*, DisposeOSSL_PROVIDER>;
using OwnedOSSL_LIB_CTX = Owned<ossl_lib_ctx_st*, DisposeOSSL_LIB_CTX>;

// How the initialisation loads a provider into a context (null: the process's). Tests put in one
// that fails; null restores OpenSSL's own loader.
using OpenSSLProviderLoader = ossl_provider_st* (*)(ossl_lib_ctx_st* context, char const* name);
void SetOpenSSLProviderLoader(OpenSSLProviderLoader loader);

// Loads the FIPS provider into the context (null: the default one).
OwnedOSSL_PROVIDER LoadFIPSProvider(ossl_lib_ctx_st* context, NullOrConstRef<FileLocation> location);

// The FIPS section of "fipsmodule.cnf" with every 0/1 value set from the settings (keys not in
// the map take `strict`); the module's MAC and every other section stay as they are. Every line
// of the result ends with a line feed.
std::string ToggleFIPSSettings(std::string_view text, bool strict,
                               std::map<std::string, bool> const& settings);

// The folder "fipsmodule.cnf" is read from, ending in "/": the environment's "ZLN_LIBPATH" when
// it names a folder that only root can change, else the given folder, else the agent's
// executable folder.
std::string FIPSModuleFolder(std::string_view folder);

// Work that must follow a successful initialisation, handed in by the code that owns it (the
// equivalent-subject table of the certificate checks). Set before initialising; null for none.
class OpenSSLInitializedListener {
 public:
  virtual ~OpenSSLInitializedListener();
  virtual void InitializeEquivalentSubjectHolder() = 0;
};
void SetOpenSSLInitializedListener(OpenSSLInitializedListener* listener);
