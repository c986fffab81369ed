#include "QueryTool/YOQStartupServices.h"

#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Transcode/AgentTranscodeEnvironment.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"

namespace {

YOQStartupServices* g_installed = nullptr;

}  // namespace

YOQStartupServices::~YOQStartupServices() = default;

FileLocation YOQStartupServices::GetGlobalLocationSetting(UStringRef<UTF8> const& name, FileLocation (*makeDefault)()) {
  bool found = false;
  // A stored text that makes no location (the empty one) is kept as the empty location: the
  // caller says so rather than quietly using the default.
  CopiedUString<UTF8> const text = MacintoshPlatform::ZLNGlobalOptionStore().GetString(name, found);
  if (!found) return makeDefault();
  if (text.Ref().empty()) return FileLocation();
  return FileLocation(text.Ref());
}

std::string YOQStartupServices::GetMastheadDeploymentEncodingName(FileLocation const& masthead) {
  std::string report;
  std::string deployment;
  GetEncodingNamesFromMasthead(masthead, report, deployment);
  return deployment;
}

std::string YOQStartupServices::GetClientSetting(UStringRef<UTF8> const& name, std::string const& defaultValue) {
  bool found = false;
  CopiedUString<UTF8> const text = MacintoshPlatform::ZLNClientSettingStore().GetString(name, found);
  return found ? std::string(AsStringView(text.Ref())) : defaultValue;
}

bool YOQStartupServices::RefreshFipsModeFromConfiguration(FileLocation const&, void (*log)(char const* text),
                                                          int verbosity) {
  // Without the masthead reader the configuration is unreadable, which the tool, unlike the
  // agent, takes as "disabled by default".
  if (log != nullptr && verbosity >= 1) log("Unable to open masthead for FIPS mode, defaulting to disabled");
  if (log != nullptr && verbosity > 2) log("FIPS mode disabled by default.");
  // Digests that content asks for (of settings, for one) need the library set up all the same.
  InitializeOpenSSL(kFIPSOff, false);
  return true;
}

YOQStartupServices& YOQStartupServices::The() {
  static YOQStartupServices defaults;
  return g_installed != nullptr ? *g_installed : defaults;
}

void YOQStartupServices::Install(YOQStartupServices* services) { g_installed = services; }
