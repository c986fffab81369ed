#pragma once
// The proxies through which configured relays are reached, tried in order, and the credential
// set of a relay request made through the current one. The entry ":" (port 0) stands for a
// direct connection.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/StringFamily/UStringRef.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"

class AuthenticationHandler;

struct ProxyListEntry {
  std::string host;
  std::uint16_t port = 0;
};

struct ProxyList {
  std::vector<ProxyListEntry> entries;
  std::size_t iterator = 0;
  bool initialized = false;
};

// The proxy settings a list and a credential set are made of.
struct ProxySettings {
  std::string manualServer;
  std::uint16_t manualPort = 0;
  // 0 no direct attempt, 1 direct after the proxy, 2 direct first.
  std::uint32_t tryDirect = 0;
  std::string user;
  std::string password;
  std::string domain;
  bool encryptedCredentials = false;
  bool requireTls13 = false;
  ResolveHostAddressesOrderingMode ordering = IPV4ThenIPV6;

  // The agent's settings as they are now.
  static ProxySettings FromOptions();
};

// The proxy and connection settings of one exchange with the relay through the proxy the agent
// found for it.
struct RelayTransportSettings {
  std::string proxyUser;
  std::string proxyPassword;
  std::string proxyDomain;
  std::string proxyServer;
  std::uint16_t proxyPort = 0;
  bool encryptedProxyCredentials = false;
  bool requireTls13 = false;
  ResolveHostAddressesOrderingMode ipFamilyPreference{};

  // The agent's settings as they are now.
  static RelayTransportSettings FromOptions();
  // Stores them in the handler, without server user or bearer token.
  void ApplyTo(AuthenticationHandler& handler) const;
};

// Rebuilds the list and points it at its first entry; the entries do not depend on the URL.
void InitializeProxyList(UStringRef<UTF8> const& url, ProxyList& list, ProxySettings const& settings);
void InitializeProxyList(UStringRef<UTF8> const& url, ProxyList& list);

// Via the local relay: no proxy and no user. Otherwise the list's current entry (none for ":")
// with the proxy credentials of the settings.
void BuildAuthenticationHandlerFromProxyList(ProxyList const& list, bool viaLocalRelay, ProxySettings const& settings,
                                             AuthenticationHandler& handler);
