#include "Client/Relays/Candidates/ProxyList.h"

#include "Client/Settings/Facade/OptionsManager.h"
#include "Network/HTTP/AuthenticationHandler.h"

namespace {

ProxyListEntry const kDirect{":", 0};

}  // namespace

ProxySettings ProxySettings::FromOptions() {
  ProxySettings settings;
  settings.manualServer = MacintoshPlatform::OptionsManager::GetManualProxyServer();
  settings.manualPort = MacintoshPlatform::OptionsManager::GetManualProxyPort();
  settings.tryDirect = MacintoshPlatform::OptionsManager::GetProxyManualTryDirect();
  settings.user = MacintoshPlatform::OptionsManager::GetProxyUser();
  settings.password = MacintoshPlatform::OptionsManager::GetProxyPass();
  settings.domain = MacintoshPlatform::OptionsManager::GetProxyDomain();
  settings.encryptedCredentials = MacintoshPlatform::OptionsManager::GetEncryptedProxyCredInUse();
  settings.requireTls13 = MacintoshPlatform::OptionsManager::GetRequireTLS13();
  settings.ordering = MacintoshPlatform::OptionsManager::GetIPFamilyPreferred();
  return settings;
}

RelayTransportSettings RelayTransportSettings::FromOptions() {
  using MacintoshPlatform::OptionsManager;
  RelayTransportSettings settings;
  settings.proxyUser = OptionsManager::GetProxyUser();
  settings.proxyPassword = OptionsManager::GetProxyPass();
  settings.proxyDomain = OptionsManager::GetProxyDomain();
  settings.proxyServer = OptionsManager::GetProxyServer();
  settings.proxyPort = OptionsManager::GetProxyPort();
  settings.encryptedProxyCredentials = OptionsManager::GetEncryptedProxyCredInUse();
  settings.requireTls13 = OptionsManager::GetRequireTLS13();
  settings.ipFamilyPreference = OptionsManager::GetIPFamilyPreferred();
  return settings;
}

void RelayTransportSettings::ApplyTo(AuthenticationHandler& handler) const {
  handler.Set(UTF8Ref(proxyUser), UTF8Ref(proxyPassword), UTF8Ref(proxyDomain), UStringRef<UTF8>(), UStringRef<UTF8>(),
              UTF8Ref(proxyServer), proxyPort, encryptedProxyCredentials, requireTls13, ipFamilyPreference,
              UStringRef<UTF8>());
}

void InitializeProxyList(UStringRef<UTF8> const&, ProxyList& list, ProxySettings const& settings) {
  list.initialized = true;
  list.entries.clear();
  if (settings.manualServer.empty()) {
    list.entries.push_back(kDirect);
  } else {
    list.entries.push_back(ProxyListEntry{settings.manualServer, settings.manualPort});
    if (settings.tryDirect == 2) list.entries.insert(list.entries.begin(), kDirect);
    if (settings.tryDirect == 1) list.entries.push_back(kDirect);
  }
  list.iterator = 0;
}

void InitializeProxyList(UStringRef<UTF8> const& url, ProxyList& list) {
  InitializeProxyList(url, list, ProxySettings::FromOptions());
}

void BuildAuthenticationHandlerFromProxyList(ProxyList const& list, bool viaLocalRelay, ProxySettings const& settings,
                                             AuthenticationHandler& handler) {
  UStringRef<UTF8> const none = UTF8Ref("");
  if (viaLocalRelay) {
    handler.Set(none, none, none, none, none, none, 0, false, settings.requireTls13, settings.ordering, none);
    return;
  }
  std::string host;
  std::uint16_t port = 0;
  if (list.iterator < list.entries.size()) {
    ProxyListEntry const& entry = list.entries[list.iterator];
    if (entry.host.empty() || entry.host.front() != ':') {
      host = entry.host;
      port = entry.port;
    }
  }
  handler.Set(UTF8Ref(settings.user), UTF8Ref(settings.password), UTF8Ref(settings.domain), none, none,
              UTF8Ref(host), port, settings.encryptedCredentials, settings.requireTls13, settings.ordering, none);
}
