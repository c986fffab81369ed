#pragma once
// The source policy of one action's downloads, a plain value: the relay mirror and recovery
// URLs with their action ids, the direct-download switches, and the connection settings that
// the transfers need (proxy, client credentials by reference, certificate authorities). The
// action manager fills it before it asks whether the downloads are available; each transfer
// works on its own copy.

#include <cstdint>
#include <string>

class ClientAuthenticationCredentials;
class KintraDownloadConfiguration;

class DownloadConfiguration {
 public:
  // Stores the URL and its action id and selects the single-source walk again; an empty URL
  // with action id 0 removes the mirror.
  void SetMirrorUrl(std::string const& url, std::uint64_t actionId);
  void SetRecoveryUrl(std::string const& url, std::uint64_t actionId);
  void SetKintraConfiguration(std::string const& relayUrl, bool first, bool second, bool third, bool fourth);
  void SetSingleSource(bool value) { singleSource = value; }
  void SetCheckHash(bool value) { checkHash = value; }
  void SetDirect(bool value) { direct = value; }
  // The next walk over the sources of a file starts afresh.
  void ResetSourceList() { walkStep = 0; }
  // In recovery: direct retries were spent and a recovery URL is set.
  bool InRecovery() const { return directRetries != 0 && !recoveryUrl.empty(); }
  bool GetDownloadDirectEnabled() const { return !InRecovery() && downloadDirect; }

  bool singleSource = true;
  std::string mirrorUrl;
  std::uint64_t mirrorActionId = 0;
  std::string recoveryUrl;
  std::uint64_t recoveryActionId = 0;
  std::uint32_t directRetries = 0;
  std::uint32_t walkStep = 0;
  bool checkHash = false;
  bool direct = false;
  std::string proxyUser;
  std::string proxyPassword;
  std::string proxyDomain;
  std::string proxyServer;
  std::uint32_t proxyPort = 0;
  bool requireTls13 = false;
  bool encryptedProxyCredentials = false;
  bool downloadDirect = false;
  std::string directDomainList;
  bool subnetAllowsDirect = false;
  std::int32_t ipFamilyPreference = 0;
  // Owned by the client-authentication subsystem; null: no client certificate.
  ClientAuthenticationCredentials const* clientCredentials = nullptr;
  // Owned by the peer-download subsystem; null: no peer source.
  KintraDownloadConfiguration* kintraSource = nullptr;
  bool downloadFromUntrustedSites = false;
  std::string caCertificateFolder;
  bool ignoreDefaultCaCertificates = false;
  std::string caCertificatePath;
  std::string kintraRelayUrl;
  bool kintraSwitches[4] = {false, false, false, false};
};
