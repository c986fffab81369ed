#include "Client/Downloads/DownloadList/DownloadConfiguration.h"

#include <limits>

#include "Client/Downloads/DownloadList/KintraDownloadConfiguration.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HostSelection/TunnelURL.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLInfo.h"
#include "Strings/DelimitedStringLoop.h"
#include "Strings/UFormat.h"

namespace {

// Written once at start-up, before any job thread runs, and only read afterwards.
bool m_useRedirectionTunnel = false;
std::uint32_t m_portRedirectionTunnelSource = 0;
std::uint32_t m_portRedirectionTunnelDestination = 0;
bool sUseURLMoniker = false;
bool sUseDownloadService = false;

constexpr char kNoSourceFormat[] = "The download {url} cannot start from relay or directly";
constexpr char kOrdinalFormat[] = "{url}/{id}/{name}";
constexpr char kHashFormat[] = "{url}/{alg}/{hash}";

bool UsableHash(std::string_view value) { return !value.empty() && value != "null"; }

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

URL OrdinalMirrorUrl(std::string const& base, std::uint64_t actionId, std::string_view workName) {
  std::string const id = std::to_string(actionId);
  AutoUString<UTF8> const text = MakeUString(
      UFormat(UTF8Ref(kOrdinalFormat), UTF8Ref(kOrdinalFormat)).With(base).With(id).With(workName));
  return DownloadConfiguration::TransformURL(AsStringView(text.Ref()));
}

URL HashMirrorUrl(std::string const& base, std::string_view algorithm, std::string_view value) {
  AutoUString<UTF8> const text =
      MakeUString(UFormat(UTF8Ref(kHashFormat), UTF8Ref(kHashFormat)).With(base).With(algorithm).With(value));
  return DownloadConfiguration::TransformURL(AsStringView(text.Ref()));
}

}  // namespace

DownloadClientCredentials::DownloadClientCredentials()
    : m_value(std::make_unique<ClientAuthenticationCredentials>()) {}

DownloadClientCredentials::DownloadClientCredentials(ClientAuthenticationCredentials const& credentials)
    : m_value(std::make_unique<ClientAuthenticationCredentials>(credentials)) {}

DownloadClientCredentials::DownloadClientCredentials(DownloadClientCredentials const& other)
    : m_value(std::make_unique<ClientAuthenticationCredentials>(*other.m_value)) {}

DownloadClientCredentials& DownloadClientCredentials::operator=(DownloadClientCredentials const& other) {
  if (this != &other) m_value = std::make_unique<ClientAuthenticationCredentials>(*other.m_value);
  return *this;
}

DownloadClientCredentials::~DownloadClientCredentials() = default;

void DownloadConfiguration::SetMirrorUrl(std::string const& url, std::uint64_t actionId) {
  mirrorUrl = url;
  mirrorActionId = actionId;
  singleSource = true;
}

void DownloadConfiguration::SetRecoveryUrl(std::string const& url, std::uint64_t actionId) {
  recoveryUrl = url;
  recoveryActionId = actionId;
  singleSource = true;
}

void DownloadConfiguration::SetKintraConfiguration(std::string const& relayUrl, bool first, bool second, bool third,
                                                   bool fourth) {
  kintraRelayUrl = relayUrl;
  kintraSwitches[0] = first;
  kintraSwitches[1] = second;
  kintraSwitches[2] = third;
  kintraSwitches[3] = fourth;
}

bool DownloadConfiguration::GetNextSource(URL& source, NullOr<kintra_peers::KintraAddress>& peer,
                                          NullOr<IPSubnetUnified>& peerSubnet, bool ordinalDownload,
                                          std::string_view workName, URL const& downloadUrl,
                                          std::string_view hashValue, std::string_view hashAlgorithm,
                                          bool& fromPeer, CopiedUString<UTF8>& errorText) {
  fromPeer = false;
  std::string_view const origin = AsStringView(downloadUrl.UText());
  if (singleSource) {
    if (walkStep != 0) return false;
    walkStep = 1;
    if (kintraSource != nullptr && kintraSource->GetDownloadURL(hashValue, source, peer, peerSubnet, busyPeers)) {
      // A peer's URL is its own address, never the relay's tunnel.
      fromPeer = true;
      return true;
    }
    if (InRecovery()) {
      source = ordinalDownload ? OrdinalMirrorUrl(recoveryUrl, recoveryActionId, workName)
                               : HashMirrorUrl(recoveryUrl, hashAlgorithm, hashValue);
      return true;
    }
    if (IsDownloadDirect(origin)) {
      source = TransformURL(origin);
      return true;
    }
    if (!mirrorUrl.empty()) {
      source = ordinalDownload ? OrdinalMirrorUrl(mirrorUrl, mirrorActionId, workName)
                               : HashMirrorUrl(mirrorUrl, hashAlgorithm, hashValue);
      return true;
    }
    errorText = CopiedUString<UTF8>(
        MakeUString(UFormat(UTF8Ref(kNoSourceFormat), UTF8Ref(kNoSourceFormat)).With(origin)).Ref());
    return false;
  }
  if (walkStep == 0) {
    walkStep = 1;
    if (!mirrorUrl.empty() && checkHash && UsableHash(hashValue)) {
      source = HashMirrorUrl(mirrorUrl, hashAlgorithm, hashValue);
      return true;
    }
  }
  if (walkStep == 1) {
    walkStep = 2;
    if (!mirrorUrl.empty() && ordinalDownload) {
      source = OrdinalMirrorUrl(mirrorUrl, mirrorActionId, workName);
      return true;
    }
  }
  if (walkStep == 2) {
    walkStep = 3;
    if (direct) {
      source = TransformURL(origin);
      return true;
    }
  }
  return false;
}

bool DownloadConfiguration::GetDynamicSource(URL& source, std::string_view hashValue,
                                             std::string_view hashAlgorithm) const {
  if (mirrorUrl.empty() || hashValue.empty() || EqualsIgnoringAsciiCase(hashValue, "null")) return false;
  source = HashMirrorUrl(mirrorUrl, hashAlgorithm, hashValue);
  return true;
}

bool DownloadConfiguration::IsDownloadDirect(std::string_view url) const {
  if (!subnetAllowsDirect) return false;
  if (InRecovery() || !downloadDirect) {
    if (!IsInDomainlist(url)) return false;
  }
  return CanDownloadDirect(url);
}

bool DownloadConfiguration::IsInDomainlist(std::string_view url) const {
  if (directDomainList.empty() || InRecovery()) return false;
  if (directDomainList.size() > kMaxDirectDomainListLength) return false;
  try {
    URLInfo const info{ConstData(url)};
    std::string_view const host = AsStringView(info.UHost());
    DelimitedStringLoop loop;
    for (loop.Start(directDomainList, ';', {}); !loop.Empty(); loop.Next())
      if (DownloadDomainList::Match(loop.Current(), host)) return true;
  } catch (...) {
    // A URL that cannot be read, or one without a host, is not in the list.
  }
  return false;
}

bool DownloadConfiguration::CanDownloadDirect(std::string_view url) {
  try {
    URLInfo const info{ConstData(url)};
    if (!info.HasScheme()) return false;
    std::string_view const scheme = AsStringView(info.Scheme());
    return scheme.size() >= 4 && EqualsIgnoringAsciiCase(scheme.substr(0, 4), "http");
  } catch (...) {
    return false;
  }
}

void DownloadConfiguration::SetPortRedirectionTunnel(std::uint32_t sourcePort, std::uint32_t destinationPort) {
  constexpr std::uint32_t kLargestPort = std::numeric_limits<IPPort>::max();
  // A port no socket can have would be cut to another one: such a tunnel is off too.
  m_useRedirectionTunnel = sourcePort != 0 && destinationPort != 0 && sourcePort <= kLargestPort &&
                           destinationPort <= kLargestPort;
  m_portRedirectionTunnelSource = m_useRedirectionTunnel ? sourcePort : 0;
  m_portRedirectionTunnelDestination = m_useRedirectionTunnel ? destinationPort : 0;
}

URL DownloadConfiguration::TransformURL(std::string_view url) {
  if (!m_useRedirectionTunnel) return URL(UTF8Ref(url));
  return URL(TransformURLForTunnel(UTF8Ref(url), static_cast<IPPort>(m_portRedirectionTunnelSource),
                                   static_cast<IPPort>(m_portRedirectionTunnelDestination)));
}

void DownloadConfiguration::SetUseUrlMoniker(bool value) { sUseURLMoniker = value; }
bool DownloadConfiguration::GetUseUrlMoniker() { return sUseURLMoniker; }
void DownloadConfiguration::SetUseDownloadService(bool value) { sUseDownloadService = value; }
bool DownloadConfiguration::GetUseDownloadService() { return sUseDownloadService; }

namespace DownloadDomainList {

bool Match(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  // The last "*" met and the text position it is tried to end at; a mismatch later gives that
  // star one more character and starts over behind it.
  std::size_t star = std::string_view::npos;
  std::size_t starText = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      starText = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++starText;
    } else {
      return false;
    }
  }
  // The text is used up: only nothing, or one last "*", is left to match it.
  std::string_view const rest = pattern.substr(p);
  return rest.empty() || rest == "*";
}

}  // namespace DownloadDomainList
