#pragma once
// The source policy of one action's downloads, a plain value: the relay mirror and recovery
// URLs with their action ids, the direct-download switches, the connection settings that the
// transfers need (proxy, client credentials, certificate authorities) and the peer source. The
// action manager fills it before it asks whether the downloads are available; each transfer
// works on its own copy and asks it for one source per file (ResetSourceList, GetNextSource).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Downloads/DownloadList/KintraAddress.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/OwnedUString.h"

class ClientAuthenticationCredentials;
class IPSubnetUnified;
class KintraDownloadConfiguration;
class URL;

// The agent's TLS client identity as a configuration carries it: copying a configuration
// duplicates the key, the certificates and the store, so a job's handshakes never touch the
// action manager's copy.
class DownloadClientCredentials {
 public:
  // No key, no certificates, every flag false.
  DownloadClientCredentials();
  explicit DownloadClientCredentials(ClientAuthenticationCredentials const& credentials);
  DownloadClientCredentials(DownloadClientCredentials const& other);
  DownloadClientCredentials& operator=(DownloadClientCredentials const& other);
  ~DownloadClientCredentials();

  ClientAuthenticationCredentials& Get() { return *m_value; }
  ClientAuthenticationCredentials const& Get() const { return *m_value; }

 private:
  std::unique_ptr<ClientAuthenticationCredentials> m_value;
};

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

  // The source of the current file. The single-source walk hands out one source per walk: a
  // peer that offers the file, else the recovery mirror, else the origin when it may be fetched
  // directly, else the mirror; with none it answers false and sets the error text. The
  // multi-source walk offers the mirror by hash, the mirror by ordinal and the origin, one per
  // call. False when the walk has nothing further; the error text is then left as it was.
  bool GetNextSource(URL& source, NullOr<kintra_peers::KintraAddress>& peer, NullOr<IPSubnetUnified>& peerSubnet,
                     bool ordinalDownload, std::string_view workName, URL const& downloadUrl,
                     std::string_view hashValue, std::string_view hashAlgorithm, bool& fromPeer,
                     CopiedUString<UTF8>& errorText);
  // The mirror URL of a hash-addressed file; false without a mirror or without a hash.
  bool GetDynamicSource(URL& source, std::string_view hashValue, std::string_view hashAlgorithm) const;

  // May this download go to its origin URL.
  bool IsDownloadDirect(std::string_view url) const;
  // Does the URL's host match an item of the direct domain list. A list longer than
  // kMaxDirectDomainListLength matches nothing; a URL that cannot be read matches nothing.
  bool IsInDomainlist(std::string_view url) const;
  // Is the URL of a kind that can be fetched directly (an http or https scheme).
  static bool CanDownloadDirect(std::string_view url);

  // Both ports non-zero: source URLs that name the HTTP source port explicitly go to HTTPS on the
  // destination port. Either zero turns the tunnel off. Set once at start-up.
  static void SetPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort);
  // The URL text as the tunnel rewrites it (unchanged while it is off).
  static URL TransformURL(std::string_view url);
  static void SetUseUrlMoniker(bool value);
  static bool GetUseUrlMoniker();
  static void SetUseDownloadService(bool value);
  static bool GetUseDownloadService();

  static constexpr std::size_t kMaxDirectDomainListLength = 16 * 1024;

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
  std::uint16_t proxyPort = 0;
  bool encryptedProxyCredentials = false;
  bool requireTls13 = false;
  bool downloadDirect = false;
  std::string directDomainList;
  bool subnetAllowsDirect = false;
  std::int32_t ipFamilyPreference = 0;
  DownloadClientCredentials clientCredentials;
  // Owned by the peer-download subsystem; null: no peer source.
  KintraDownloadConfiguration* kintraSource = nullptr;
  // The peers that refused the file under way for being busy: the walk passes over them while
  // another peer offers it. The job clears it for each file.
  std::vector<kintra_peers::KintraAddress> busyPeers;
  bool downloadFromUntrustedSites = false;
  std::string caCertificateFolder;
  bool ignoreDefaultCaCertificates = false;
  std::string caCertificatePath;
  std::string kintraRelayUrl;
  bool kintraSwitches[4] = {false, false, false, false};
};

namespace DownloadDomainList {
// Whole-text wildcard match, byte for byte and case-sensitive: "?" one character, "*" any run;
// a "*" that is not the last pattern character matches nothing once the text is used up. One
// back-track point (the last "*"), so no pattern from the settings can make it explode: its time
// is never worse than the product of the two lengths.
bool Match(std::string_view pattern, std::string_view text);
}  // namespace DownloadDomainList
