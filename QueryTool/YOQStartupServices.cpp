#include "QueryTool/YOQStartupServices.h"

#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

YOQStartupServices* g_installed = nullptr;

}  // namespace

YOQStartupServices::~YOQStartupServices() = default;

FileLocation YOQStartupServices::GetGlobalLocationSetting(UStringRef<UTF8> const&, FileLocation (*makeDefault)()) {
  return makeDefault();
}

std::string YOQStartupServices::GetMastheadDeploymentEncodingName(FileLocation const&) { return std::string(); }

std::string YOQStartupServices::GetClientSetting(UStringRef<UTF8> const&, std::string const& defaultValue) {
  return defaultValue;
}

bool YOQStartupServices::RefreshFipsModeFromConfiguration(FileLocation const&, void (*log)(char const* text),
                                                          int verbosity) {
  // Without the masthead reader the configuration is unreadable, which the tool, unlike the
  // agent, takes as "disabled by default".
  if (log != nullptr && verbosity >= 1) log("Unable to open masthead for FIPS mode, defaulting to disabled");
  if (log != nullptr && verbosity > 2) log("FIPS mode disabled by default.");
  // The digests of files need the library set up, in the mode just chosen.
  if (!IsOpenSSLInitialized()) InitializeOpenSSL(kFIPSOff, false);
  return true;
}

YOQStartupServices& YOQStartupServices::The() {
  static YOQStartupServices defaults;
  return g_installed != nullptr ? *g_installed : defaults;
}

void YOQStartupServices::Install(YOQStartupServices* services) { g_installed = services; }
