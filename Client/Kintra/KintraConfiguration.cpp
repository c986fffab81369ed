/*
 * Loads the peer-sharing options into one process-wide object, parses the relay's address, picks
 * the network interface, and joins or leaves the multicast groups on sockets handed in. Bind comes
 * first, since a configuration run returns at once without an environment; InitPeerCache then
 * settles the enabled flag that both configuration runs test. The chosen interface is stored and
 * read back as one unit under its own mutex, so the group functions see a consistent choice. Log
 * lines take one of two ways to the client log, depending on the calling thread, and also go to an
 * optional debug file.
 */
#include "Client/Kintra/KintraConfiguration.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "Client/Kintra/KintraDownloadCache.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/MainThread.h"
#include "Core/Parsing/TimeText.h"
#include "Files/LogRotation.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Interfaces/NetworkInterfaces.h"
#include "Network/URL/URL.h"

using kintra_peers::KintraAddress;

// Static because LogDebugMessage can be called without an instance; s_debugOutLock guards both the
// path and the limit. The limit starts at 0, so nothing is written until SetDebugLogOut has
// supplied a path and a limit.
FileLocation KintraLog::s_debugOutPath;
std::uint64_t KintraLog::s_maxLogSize = 0;
AccessLock KintraLog::s_debugOutLock;

KintraLogItem::~KintraLogItem() = default;

namespace {

// Strips spaces and tabs only; a line break at either end stays. For text made of blanks alone,
// first runs up to last and the result is empty.
std::string ConfigTrimmed(std::string_view text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && (text[first] == ' ' || text[first] == '\t')) ++first;
  while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return std::string(text.substr(first, last - first));
}

// Leading blanks stay part of the text, so they count when an entry of the excluded list is
// compared with the subnet's text.
std::string TrailingBlanksRemoved(std::string_view text) {
  std::size_t last = text.size();
  while (last > 0 && (text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
  return std::string(text.substr(0, last));
}

// An all-zero address stands for no usable address: the interface scans skip it, and the multicast
// interface becomes 0.
bool ConfigAddressAllZero(IPAddressUnified const& address) {
  for (std::uint8_t byte : address.AddressBytes()) {
    if (byte != 0) return false;
  }
  return true;
}

char const* ConfigTrueFalse(bool value) { return value ? "True" : "False"; }

in_addr MulticastInterface(IPAddressUnified const& address) {
  in_addr result{};
  result.s_addr = KintraMulticastInterfaceAddress(address);
  return result;
}

// The group requests of the chosen interface, for joining and for leaving.
ip_mreq Ip4GroupRequest(IPAddressUnified const& interfaceAddress) {
  ip_mreq request{};
  ::inet_pton(AF_INET, c_MulticastIp4Group, &request.imr_multiaddr);
  // The kernel finds a membership by group and interface, so a drop matches only when it names the
  // same interface as the join did.
  request.imr_interface = MulticastInterface(interfaceAddress);
  return request;
}

ipv6_mreq Ip6GroupRequest(std::uint32_t interfaceIndex) {
  ipv6_mreq request{};
  ::inet_pton(AF_INET6, c_MulticastIp6Group, &request.ipv6mr_multiaddr);
  // IPv6 names the interface by index where IPv4 uses its address; index 0 leaves the choice to
  // the system.
  request.ipv6mr_interface = interfaceIndex;
  return request;
}

// Gives -1 on failure, which no real family uses, and leaves errno as getsockname set it so that
// the join can log the cause. The sockaddr_storage is large enough for a name of either family.
int SocketFamily(int socket) {
  sockaddr_storage name{};
  socklen_t length = sizeof name;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&name), &length) != 0) return -1;
  return name.ss_family;
}

}  // namespace

std::uint32_t KintraMulticastInterfaceAddress(IPAddressUnified const& address) {
  std::uint32_t result = 0;
  if (ConfigAddressAllZero(address)) return result;
  std::memcpy(&result, address.AddressBytes().data() + 12, 4);
  return result;
}

// ---- the log.

void KintraLog::Bind(KintraEnvironment* environment, KintraLogQueue* queue) {
  // Both pointers are borrowed, and either may be null: LogMessage then leaves out the client-log
  // entry and still writes the debug line.
  m_environment = environment;
  m_queue = queue;
}

void KintraLog::LogMessage(std::string const& text) {
  if (IsMainThread()) {
    if (m_environment != nullptr) m_environment->WriteClientLog(text);
  } else if (m_queue != nullptr) {
    // The item carries the instant of the call, because the main thread handles the queue at some
    // later time.
    m_queue->QueueLogItem(std::make_unique<KintraLogItem>(Instant::Now(), text));
  }
  LogDebugMessage(text);
}

void KintraLog::LogDebugMessage(std::string const& text) {
  AccessLocker const lock(s_debugOutLock);
  if (s_debugOutPath.empty() || s_maxLogSize == 0) return;
  std::string line(TimeToText(Instant::Now(), TimeZone::Local()).Content().AsStringView());
  line += ' ';
  line += text;
  line += " \n";
  try {
    // The lock is still held here, so two threads neither mix their lines nor rotate the file at
    // the same time.
    WriteWithLogRotation(s_debugOutPath, s_maxLogSize, UTF8Ref(line));
  } catch (std::exception const&) {
    // A debug file that cannot be written loses the line; sending and configuring go on.
  }
}

void KintraLog::SetDebugLogOut(FileLocation const& path, std::uint64_t maxSize) {
  // A failure is only noted under the lock and reported after its release, so WriteClientLog does
  // not run with s_debugOutLock held.
  bool invalid = false;
  {
    AccessLocker const lock(s_debugOutLock);
    // Stored before the path is looked at: an empty path changes the limit alone, and an earlier
    // debug path stays in use.
    s_maxLogSize = maxSize;
    if (path.empty()) return;
    std::string const parent(AsStringView(path.Parent().Path()));
    struct stat info {};
    if (::stat(parent.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) s_debugOutPath = path;
    } else if (errno != ENOENT && errno != ENOTDIR) {
      // Reached for failures such as a denied permission. A parent that is merely missing keeps
      // the earlier path without a message.
      invalid = true;
    }
  }
  if (invalid && IsMainThread() && m_environment != nullptr) {
    m_environment->WriteClientLog(
        "Kintra: _ZLNClient_Kintra_DebugOutPath value is an invalid path. Debug log will not be enabled.");
  }
}

// Returns a copy made under the lock, so a caller does not read a path while SetDebugLogOut
// replaces it.
FileLocation KintraLog::DebugOutPath() {
  AccessLocker const lock(s_debugOutLock);
  return s_debugOutPath;
}

std::uint64_t KintraLog::MaxLogSize() {
  AccessLocker const lock(s_debugOutLock);
  return s_maxLogSize;
}

// ---- the download jobs' adapter.

bool KintraDownloadConfigFiles::GetDownloadURL(std::string_view hashValue, URL& source,
                                               NullOr<KintraAddress>& peer, NullOr<IPSubnetUnified>& peerSubnet,
                                               std::vector<KintraAddress> const& busy) {
  if (m_cache == nullptr) return false;
  std::string url;
  // On failure source keeps its value, but the cache may already have reset peer and set
  // peerSubnet, so the caller must go by the return value.
  if (!m_cache->GetDownloadURL(std::string(hashValue), url, peer, peerSubnet, busy)) return false;
  source = URL(UTF8Ref(url));
  return true;
}

void KintraDownloadConfigFiles::RemovePeerFromList(URL const& peerUrl, std::string_view hashValue) {
  if (m_cache != nullptr) m_cache->RemovePeerFromList(std::string(AsStringView(peerUrl.UText())), std::string(hashValue));
}

// Does nothing without a cache. Unlike a plain removal, a refusal may also hand the file over to
// the relay when it takes away the last peer.
void KintraDownloadConfigFiles::RefusePeer(URL const& peerUrl, std::string_view hashValue) {
  if (m_cache != nullptr)
    m_cache->RefusePeer(std::string(AsStringView(peerUrl.UText())), std::string(hashValue));
}

// ---- the configuration.

KintraConfiguration::KintraConfiguration()
    : lastMulticastTime(std::numeric_limits<std::int64_t>::min() / 2) {}

// The local static is built once, on first use, even when several threads arrive together.
KintraConfiguration& KintraConfiguration::The() {
  static KintraConfiguration configuration;
  return configuration;
}

void KintraConfiguration::Bind(KintraEnvironment* environment, KintraLogQueue* queue,
                               KintraSenderEnvironment* sender, KintraReceiver* receiver) {
  m_environment = environment;
  // The log is bound together with the environment so that the messages of InitPeerCache already
  // reach the client log.
  log.Bind(environment, queue);
  relayRequestSender.Bind(sender, receiver);
}

void KintraConfiguration::InitPeerCache() {
  if (m_environment == nullptr) return;
  enabled = m_environment->ReadSettings().enabled;
  // The option alone does not decide: an agent with local services stays out. Neither
  // configuration run sets enabled back to true, so this decision holds through them.
  if (enabled && m_environment->HaveLocalServices()) {
    log.LogMessage("Kintra: a Relay is installed on this client, disabling kintra.");
    enabled = false;
  }
}

// Chooses between the relay and multicast from flags the caller has just stored, so both
// configuration runs set multicastDisabled and gatherEnabled before calling it.
void KintraConfiguration::ReadRelayMode() {
  KintraOptionValues const settings = m_environment->ReadSettings();
  if (multicastDisabled) {
    if (listenerActive && SetupRelayHostname(settings.relayAddrPort)) {
      // The sender takes the host and port that SetupRelayHostname has just filled in, so it may
      // be initialized only after a successful parse.
      relayRequestSender.initialize(relayHost, relayPort, fileRequestTrackerName, siteRequestTrackerName);
      m_environment->SendCacheInfo();
    } else {
      log.LogMessage("Kintra: Client is running unregistered, enabling multicast until next register.");
      // This changes the working flag, not the option. The next configuration run reads the option
      // afresh and tries the relay again.
      multicastDisabled = false;
    }
  } else if (enabled && gatherEnabled && listenerActive) {
    // Multicast stays in use here; the relay's host and port are only recorded. A text that does
    // not parse is logged and keeps the earlier pair.
    SetupRelayHostname(settings.relayAddrPort);
  }
}

void KintraConfiguration::CheckStatistics() {
  // Must run after statisticsEnabled is read from the settings, which would overwrite the result,
  // and before the configuration is logged, so that the log shows the value in force.
  if (statisticsEnabled && !m_environment->IsKintraStatsCompatible()) {
    statisticsEnabled = false;
    log.LogMessage(
        "Kintra: Registration Server version is lower than 11.0.6, Kintra statistics have been disabled.");
  }
}

void KintraConfiguration::ConfigurePeerCache() {
  if (!enabled || m_environment == nullptr) return;
  // The refresh precedes the read, so the settings copied below are taken after it.
  m_environment->RefreshPeerControls();
  KintraOptionValues const settings = m_environment->ReadSettings();
  excludedSubnetList = settings.excludedSubnetList;
  passive = settings.passive;
  priority = settings.priority;
  multicastInterval = settings.multicastIntervalMilliseconds;
  responseTimeout = settings.responseTimeoutSeconds;
  computerId = settings.computerId;
  listenPort = settings.listenPort;
  ipFamilyPreference = settings.ipFamilyPreference;
  useBroadcast = settings.useBroadcast;
  downloadRetryLimit = settings.downloadRetryLimit;
  downloadConfiguration.useNoSpaceDownload = settings.useNoSpaceDownload;
  // Zero remains when LoadDeploymentId below yields nothing, so an id from an earlier run does not
  // linger.
  deploymentId = 0;
  cacheFolder = m_environment->CacheFolder();
  multicastDisabled = settings.disableMulticast;
  mirrorGatherUrl = settings.mirrorGatherUrl;
  gatherEnabled = settings.gatherEnabled;
  statisticsEnabled = settings.statisticsEnabled;
  // The cache folder, computer id, priority and role are stored above this call because it may
  // send the cache info.
  ReadRelayMode();
  if (std::optional<std::uint32_t> const id = m_environment->LoadDeploymentId()) {
    deploymentId = *id;
  } else {
    log.LogMessage("Kintra: Unable to retrieve Deployment ID. Continuing without it.");
  }
  log.SetDebugLogOut(settings.debugOutPath, settings.maxLogSize);
  // The wait for a remote fetch must exceed twice the send time-out: 300 against 120 passes, since
  // 300 > 240, while 240 against 120 is refused. The pair is taken or refused together, and 64-bit
  // arithmetic keeps the doubling from wrapping.
  if (std::uint64_t(settings.waitingRemoteTimeoutSeconds) > 2 * std::uint64_t(settings.sendDownloadTimeoutSeconds)) {
    waitingRemoteTimeout = settings.waitingRemoteTimeoutSeconds;
    sendDownloadTimeout = settings.sendDownloadTimeoutSeconds;
  } else {
    log.LogMessage("Kintra: WaitingRemote and SendDownloadTimeout set to invalid values: ignoring.");
  }
  CheckStatistics();
  if (useBroadcast) SetupBroadcast();
  LogPeerConfiguration();
}

// The lighter run. Listen port, excluded subnets, broadcast use, retry limit, cache folder, ids
// and the remote time-outs keep the values of the last full run.
void KintraConfiguration::ReconfigurePeerCache() {
  if (!enabled || m_environment == nullptr) return;
  KintraOptionValues const settings = m_environment->ReadSettings();
  passive = settings.passive;
  priority = settings.priority;
  multicastInterval = settings.multicastIntervalMilliseconds;
  responseTimeout = settings.responseTimeoutSeconds;
  downloadConfiguration.useNoSpaceDownload = settings.useNoSpaceDownload;
  gatherEnabled = settings.gatherEnabled;
  statisticsEnabled = settings.statisticsEnabled;
  log.SetDebugLogOut(settings.debugOutPath, settings.maxLogSize);
  multicastDisabled = settings.disableMulticast;
  ReadRelayMode();
  CheckStatistics();
  LogPeerConfiguration();
}

// Splits at the last colon: " relay1:52311 " gives relay1 and 52311, "[fe80::1]:52311" and
// "fe80::1:52311" both give fe80::1 and 52311. Each refusal is logged with the text as it was
// received, before trimming.
bool KintraConfiguration::SetupRelayHostname(std::string const& relayAddrPort) {
  std::string const text = ConfigTrimmed(relayAddrPort);
  if (text.empty()) {
    log.LogMessage("Kintra: Relay address and port are not correctly set; the OptionsManager returned an empty string.");
    return false;
  }
  std::string const notSet = "Kintra: Relay address and port are not correctly set; this is what the address and port "
                             "string looks like: \"" + relayAddrPort + "\".";
  // The port follows the last colon; an IPv6 relay is written "[address]:port" or plainly. Taking
  // an IPv6 relay is a deliberate departure from splitting at every colon, which refuses one:
  // the agent registers and reports through such a relay, and refusing it here would leave the
  // agent without the relay's trackers, multicasting on every pass until it registers again.
  std::size_t const colon = text.rfind(':');
  if (colon == std::string::npos) {
    log.LogMessage(notSet);
    return false;
  }
  std::string host = ConfigTrimmed(std::string_view(text).substr(0, colon));
  std::string const port = ConfigTrimmed(std::string_view(text).substr(colon + 1));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    // Brackets are accepted only around something with a colon, so "[relay1]" is emptied here and
    // refused below.
    if (host.find(':') == std::string::npos) host.clear();
  }
  // A colon left in the host means an IPv6 literal, which must then parse as an address. A name
  // without a colon is taken as it is, apart from stray brackets.
  bool const literal = host.find(':') != std::string::npos;
  if (host.empty() || host.find_first_of("[]") != std::string::npos ||
      (literal && !TryTextToIPAddress(ConstData(std::string_view(host))).IsValid())) {
    log.LogMessage(notSet);
    return false;
  }
  std::uint32_t value = 0;
  ReadNumeralResult::Value result = TryReadAsciiDecimalNumeral(ConstData(std::string_view(port)), value);
  // 70000 reads as a number but is no port; giving it the TooLarge result sends it through the
  // same refusal as a numeral that failed to parse.
  if (result == ReadNumeralResult::Read && value > 65535) result = ReadNumeralResult::TooLarge;
  if (result != ReadNumeralResult::Read) {
    log.LogMessage("Kintra: Invalid relay port value (ReadNumeralResult value = " + std::to_string(int(result)) +
                   "); this is what the address and port string looks like: \"" + relayAddrPort + "\".");
    return false;
  }
  // Both members are written only after all checks have passed, so a refused text leaves the
  // earlier relay in place.
  relayHost = host;
  relayPort = value;
  return true;
}

void KintraConfiguration::SetupBroadcast() {
  // Each run lists the interfaces afresh, so a later configuration run sends no address twice.
  std::vector<IPAddressUnified> found;
  try {
    IFAddrList const list;
    for (IPAddr entry = list.GetFirstIPAddrWithParam(IPv4Only); !entry.IsNull(); entry = entry.Next()) {
      ifaddrs const* raw = entry.Addr().Entry();
      // Broadcast exists for IPv4 only, and loopback or point-to-point interfaces do not carry
      // IFF_BROADCAST, so they drop out here.
      if ((raw->ifa_flags & IFF_UP) == 0 || (raw->ifa_flags & IFF_BROADCAST) == 0) continue;
      IPAddressUnified address;
      IPAddressUnified broadcast;
      if (!entry.TryGetAddress(address) || ConfigAddressAllZero(address) || !entry.TryGetBroadcast(broadcast)) continue;
      found.push_back(broadcast);
    }
  } catch (...) {
    // What was collected stays.
  }
  // The scan fills a local list and the member is replaced in one step at the end, also after an
  // exception.
  broadcastAddresses = std::move(found);
}

void KintraConfiguration::SetInterface(std::uint32_t index, IPAddressUnified const& address,
                                       NullOr<IPSubnetUnified> const& subnet) {
  // One lock covers all three values, so Interface() cannot pair the index of one interface with
  // the address of another.
  std::lock_guard const lock(m_interface);
  interfaceIndex = index;
  interfaceAddress = address;
  interfaceSubnet = subnet;
}

KintraConfiguration::InterfaceChoice KintraConfiguration::Interface() {
  std::lock_guard const lock(m_interface);
  return InterfaceChoice{interfaceIndex, interfaceAddress, interfaceSubnet};
}

void KintraConfiguration::SetIfIndexFromSocket(std::string const& localAddress) {
  if (!enabled) return;
  // The earlier choice is cleared first, so an empty, unreadable or unmatched address ends with no
  // interface chosen instead of a stale one.
  SetInterface(0, IPAddressUnified(), NullOr<IPSubnetUnified>());
  if (localAddress.empty()) return;
  try {
    IPAddressUnified wanted = TryTextToIPAddress(ConstData(std::string_view(localAddress)));
    if (!wanted.IsValid()) return;
    wanted.unmapToIPV4();
    IFAddrList const list;
    for (IPAddr entry = list.GetFirstIPAddrWithParam(IPv4AndIPv6); !entry.IsNull(); entry = entry.Next()) {
      ifaddrs const* raw = entry.Addr().Entry();
      unsigned const flags = raw->ifa_flags;
      // An interface that is down, is loopback or cannot multicast is passed over even if its
      // address matches.
      if ((flags & IFF_UP) == 0 || (flags & IFF_LOOPBACK) != 0 || (flags & IFF_MULTICAST) == 0) continue;
      IPAddressUnified address;
      if (!entry.TryGetAddress(address) || ConfigAddressAllZero(address) || !(address == wanted)) continue;
      unsigned const index = ::if_nametoindex(raw->ifa_name);
      // The name may have vanished since the list was taken. Index 0 would mean the system's
      // default, so nothing is stored.
      if (index == 0) return;
      // Stored without a subnet first: reading the mask may throw, and the interface then stays
      // chosen.
      SetInterface(index, address, NullOr<IPSubnetUnified>());
      KintraLog::LogDebugMessage("Kintra: Interface selected is " + std::to_string(index) + " with address " +
                                 localAddress);
      try {
        IPAddressUnified const mask = entry.NetMask();
        if (!(mask.createSubnetMask(mask.prefixLengthOfMask(), true) == mask)) throw NotAValidPrefixLength();
        IPSubnetUnified const subnet(entry.SubnetAddress(), mask);
        SetInterface(index, address, subnet);
        KintraLog::LogDebugMessage("Kintra: Interface selected is in the subnet " +
                                   std::string(IPSubnetToText(subnet).Content().AsStringView()));
      } catch (...) {
        KintraLog::LogDebugMessage(
            "Kintra: Due to an unexpected error, it is not possible to retrieve the subnet of the selected interface.");
      }
      return;
    }
  } catch (...) {
    SetInterface(0, IPAddressUnified(), NullOr<IPSubnetUnified>());
  }
}

void KintraConfiguration::JoinMulticastGroupIfNeeded(int socket) {
  if (socket == -1) return;
  int const family = SocketFamily(socket);
  if (family == -1) {
    log.LogMessage("Kintra: cannot reuse any existing socket: " + std::to_string(errno));
    return;
  }
  InterfaceChoice const chosen = Interface();
  // The exclusion is tested before the broadcast and listener checks, so it also switches off an
  // agent that would not join a group. Without a known subnet it cannot be judged and is skipped.
  if (enabled && !excludedSubnetList.empty() && !chosen.subnet.IsNull() && !ConfigAddressAllZero((*chosen.subnet).Address())) {
    std::string const subnet(IPSubnetToText((*chosen.subnet)).Content().AsStringView());
    std::string_view rest = excludedSubnetList;
    for (;;) {
      std::size_t const semicolon = rest.find(';');
      // For the list "A;B " the first pass compares A. In the second, semicolon is npos, substr
      // takes the whole rest, and B is compared without its trailing blank. An entry must be
      // spelled exactly as IPSubnetToText writes the subnet.
      if (TrailingBlanksRemoved(rest.substr(0, semicolon)) == subnet) {
        // Later configuration runs return early from here on; InitPeerCache is what reads the
        // option again.
        enabled = false;
        KintraLog::LogDebugMessage(
            "Kintra: this client is connected to a subnet in the excluded subnet list. Kintra will be disabled.");
        return;
      }
      if (semicolon == std::string_view::npos) break;
      rest.remove_prefix(semicolon + 1);
    }
  }
  // With broadcast in use no group is needed, and without an active listener nobody would read
  // what the group delivers.
  if (useBroadcast || !listenerActive) return;
  if (family == AF_INET) {
    ip_mreq const request = Ip4GroupRequest(chosen.address);
    // A socket that is already a member on this interface is refused here; CleanMulticastGroup
    // drops an old membership so that a new join can succeed.
    if (::setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
      log.LogMessage("Kintra: cannot join the multicast group: " + std::to_string(errno));
      return;
    }
    // Keeps multicasts sent from this socket from coming back to this host. A failure is only
    // logged, since the membership already stands.
    unsigned char const loop = 0;
    if (::setsockopt(socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
      KintraLog::LogDebugMessage("Kintra: cannot unset multicast loop: " + std::to_string(errno));
    }
    log.LogMessage("Kintra: successfully joined the multicast group 224.0.0.75.");
  } else if (family == AF_INET6) {
    ipv6_mreq const request = Ip6GroupRequest(chosen.index);
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) != 0) {
      log.LogMessage("Kintra: cannot join the multicast ipv6 group: " + std::to_string(errno));
      return;
    }
    // The IPv6 option takes an unsigned int, where the IPv4 one above is given a single byte.
    unsigned const loop = 0;
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
      KintraLog::LogDebugMessage("Kintra: cannot unset multicast ipv6 loop: " + std::to_string(errno));
    }
    log.LogMessage("Kintra: successfully joined the multicast group ff02::75.");
  } else {
    log.LogMessage("Kintra: failed to get socket family in use.");
  }
}

// Tries to leave without knowing whether the socket is a member, so a refusal is an ordinary
// outcome and is not logged. It does not test enabled, so a group can still be left after peer
// sharing was switched off. The request names the interface chosen now and matches a join made
// under that same choice.
void KintraConfiguration::CleanMulticastGroup(int socket) {
  if (socket == -1) return;
  int const family = SocketFamily(socket);
  InterfaceChoice const chosen = Interface();
  if (family == AF_INET) {
    ip_mreq const request = Ip4GroupRequest(chosen.address);
    if (::setsockopt(socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request) == 0) {
      KintraLog::LogDebugMessage("Kintra: Socket was already joined to the IPv4 multicast group. Dropping it.");
    }
  } else if (family == AF_INET6) {
    ipv6_mreq const request = Ip6GroupRequest(chosen.index);
    if (::setsockopt(socket, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &request, sizeof request) == 0) {
      KintraLog::LogDebugMessage("Kintra: Socket was already joined to the IPv6 multicast group. Leaving it.");
    }
  }
}

TimeMark KintraConfiguration::Now() const { return m_environment != nullptr ? m_environment->Now() : TimeMark::Now(); }

void KintraConfiguration::SlowdownMulticastMessages() {
  if (m_environment == nullptr) return;
  // Held through the sleep, so senders on several threads queue here and each waits out its own
  // gap.
  std::lock_guard const lock(m_pacing);
  TimeMark const now = m_environment->Now();
  // The mark starts at half the smallest 64-bit value: far enough back that the first call counts
  // as more than a minute, yet not so far that the subtraction overflows.
  std::int64_t const elapsed = (now - lastMulticastTime).Microseconds();
  if (elapsed > 60000000) {
    lastMulticastTime = now;
    multicastCount = 0;
    return;
  }
  // After more than 60 seconds of quiet a message goes at once. The next keeps 100 ms from it, the
  // one after that 50 ms, and later ones multicastInterval ms. With a count of 1 and 10 ms gone,
  // the call sleeps 40 ms.
  std::int64_t const gap = multicastCount == 0 ? 100 : multicastCount == 1 ? 50 : std::int64_t(multicastInterval);
  std::int64_t const elapsedMs = elapsed / 1000;
  if (elapsedMs < gap) m_environment->Sleep(std::chrono::milliseconds(gap - elapsedMs), IsMainThread());
  // The clock is read again because the sleep has moved it; the next gap counts from the end of
  // this wait.
  lastMulticastTime = m_environment->Now();
  ++multicastCount;
}

// Logs the members, not the options as read, so changes made by the relay and statistics checks
// show.
void KintraConfiguration::LogPeerConfiguration() {
  log.LogMessage(std::string("Kintra: configure kintra: Enabled: ") + ConfigTrueFalse(enabled) +
                 "; MulticastDisabled: " + ConfigTrueFalse(multicastDisabled) + "; GatherEnabled: " +
                 ConfigTrueFalse(gatherEnabled) + "; StatisticsEnabled: " + ConfigTrueFalse(statisticsEnabled) +
                 "; IsPassive: " + ConfigTrueFalse(passive) + "; Priority: " + std::to_string(priority) +
                 "; Timeout: " + std::to_string(responseTimeout));
  if (!excludedSubnetList.empty()) log.LogMessage("Kintra: Excluded Subnet List: " + excludedSubnetList);
}
