#include "Client/HttpServer/ClientHTTPServerConfigurationLoader.h"

#include <algorithm>
#include <limits>

#include "Client/Settings/Sections/ClientSettingValues.h"

namespace {

constexpr std::uint32_t kMost = std::numeric_limits<std::uint32_t>::max();

bool Boolean(char const* name, bool fallback, MacintoshPlatform::SubsectionStore& client) {
  bool value = fallback;
  MacintoshPlatform::GetSettingValueBoolean(name, value, fallback, client);
  return value;
}

std::uint32_t Number(char const* name, std::uint32_t min, std::uint32_t max, std::uint32_t fallback,
                     MacintoshPlatform::SubsectionStore& client) {
  std::uint32_t value = fallback;
  MacintoshPlatform::GetSettingValueNumeric(name, value, min, max, fallback, client);
  return value;
}

std::string Text(char const* name, MacintoshPlatform::SubsectionStore& client) {
  std::string text;
  bool found = false;
  MacintoshPlatform::GetSettingValueString(name, text, found, client);
  return text;
}

}  // namespace

void ClientHTTPServerConfigurationLoader::LoadImplementation(zn::HTTPServerConfiguration& configuration,
                                                             MacintoshPlatform::SubsectionStore& client) {
  configuration.ServePeers = Boolean("_ZLNClient_Kintra_Enabled", false, client) &&
                             !Boolean("_ZLNClient_Kintra_IsPassive", false, client);
  std::uint32_t const downloads = Number("_ZLNClient_Kintra_MaxActiveFileDownloads", 1, 50, 5, client);
  configuration.MaxConnections =
      std::max(Number("_ZLNClient_HTTPServer_MaxConnections", 1, 128, 20, client), 2 * downloads);
  configuration.HostName = Text("_ZLNClient_HTTPServer_HostName", client);
  configuration.MaxRequestLineLength = Number("_ZLNClient_HTTPServer_MaxRequestLineLength", 0, kMost, 32768, client);
  configuration.ReadTimeOut = std::chrono::seconds(Number("_ZLNClient_HTTPServer_ReadTimeOut", 0, kMost, 60, client));
  configuration.WriteTimeOut =
      std::chrono::seconds(Number("_ZLNClient_HTTPServer_WriteTimeOut", 0, kMost, 300, client));
  configuration.UseHttpsUrls = false;
  configuration.RequireTLS13 = false;
  configuration.DetectTls = false;
  configuration.ThrottleKBPS = Number("_ZLNClient_HTTPServer_ThrottleKBPS", 0, kMost, 0, client);
  configuration.BindAddressList = Text("_ZLNClient_HTTPServer_BindAddressList", client);
  configuration.UseKeepAlive = Boolean("_ZLNClient_HTTPServer_UseKeepAlive", true, client);
  configuration.UseSecureHeaders = Boolean("_ZLNClient_HTTPServer_UseSecureHeaders", false, client);
  configuration.MaxActiveFileDownloads = downloads;
  configuration.SSLPreMasterSecretPath = Text("_ZLNClient_HTTPServer_SSLPreMasterSecretPath", client);
  configuration.SSLPreMasterSecretOutputFileMaxlen =
      Number("_ZLNClient_HTTPServer_SSLPreMasterSecretOutputFileMaxlen", 0, kMost, 52428800, client);
  configuration.IoThreadCount = 1;
}
