#include "QueryTool/YOQStartupServices.h"

#include <sys/stat.h>

#include <stdexcept>

#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/InspectorContexts/Transcode/AgentTranscodeEnvironment.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Platform/Settings/SettingStoreReader.h"

namespace {

YOQStartupServices* g_installed = nullptr;

bool IsRegularFile(FileLocation const& location) {
  if (location.empty()) return false;
  auto const path = location.LocalPath();
  struct stat info {};
  return ::stat(reinterpret_cast<char const*>(path.begin()), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

YOQStartupServices::~YOQStartupServices() = default;

FileLocation YOQStartupServices::GetGlobalLocationSetting(UStringRef<UTF8> const& name, FileLocation (*makeDefault)()) {
  CopiedUString<UTF8> text;
  // The default is not stored back: the tool never writes the agent's settings.
  if (!MacintoshPlatform::FindStoredValue(MacintoshPlatform::ZLNOptionReader(), UTF8Ref("GlobalOptions"), name, text))
    return makeDefault();
  // A stored text that makes no location (the empty one) is kept as the empty location: the
  // caller says so rather than quietly using the default.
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
  CopiedUString<UTF8> text;
  if (!MacintoshPlatform::FindStoredValue(MacintoshPlatform::ZLNSettingReader(), UTF8Ref("Client"), name, text))
    return defaultValue;
  return std::string(AsStringView(text.Ref()));
}

bool YOQStartupServices::RefreshFipsModeFromConfiguration(FileLocation const& masthead, void (*log)(char const* text),
                                                          int verbosity) {
  unsigned const level = verbosity < 0 ? 0u : static_cast<unsigned>(verbosity);
  FipsModeSource source = kFipsDisabledByDefault;
  try {
    if (!IsRegularFile(masthead)) throw std::runtime_error("no masthead");
    source = ClientFipsModeConfiguration(masthead);
  } catch (...) {
    // Unlike the agent, the tool answers questions without its masthead: cryptography then runs
    // as on an unconfigured machine.
    if (log != nullptr && level >= 1) log("Unable to open masthead for FIPS mode, defaulting to disabled");
  }
  // The agent keeps the module's configuration file in line with its mode; the tool, often run
  // as root beside it, uses the file as the agent left it.
  return RefreshFipsModeFromSource(source, masthead, log, level, false);
}

YOQStartupServices& YOQStartupServices::The() {
  static YOQStartupServices defaults;
  return g_installed != nullptr ? *g_installed : defaults;
}

void YOQStartupServices::Install(YOQStartupServices* services) { g_installed = services; }
