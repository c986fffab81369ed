// The receiving side of KintraCommunicationHandler: peer datagrams, relay replies and the
// relay's two Kintra commands, with the elections.

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/KintraGatherCache.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Interfaces/NetworkInterfaces.h"

namespace {

void Debug(std::string const& text) { KintraLog::LogDebugMessage(text); }

// Logged for a payload that did not parse. The handlers return with this line before they look up
// a target or site.
std::string Reading(char const* handler) {
  return std::string("Kintra: Failure reading the Peer message payload during ") + handler + " processing.";
}
std::string Processing(char const* handler) {
  return std::string("Kintra: Failure processing the Peer ") + handler + " message.";
}

// Runs the handler's body; an exception ends it with the handler's processing-failure line.
template <typename Body>
void Guarded(char const* handler, Body&& body) {
  // A return inside the body leaves only the body, not the handler. Changes made to a target
  // before an exception stay in place; only the rest of the body is skipped.
  try {
    body();
  } catch (...) {
    Debug(Processing(handler));
  }
}

bool InSubnet(IPAddressUnified const& address, IPSubnetUnified const& subnet) {
  IPAddressUnified const& base = subnet.Address();
  if (address.GetFamily() != base.GetFamily()) return false;
  return address.maskThisAddress(subnet.PrefixLength(), false).FamilyBytes() ==
         base.maskThisAddress(subnet.PrefixLength(), false).FamilyBytes();
}

// Tests for fe80::/10, where only the top two bits of the second byte count: 0xbf & 0xc0 is 0x80,
// so febf:: matches, while 0xc0 & 0xc0 is 0xc0, so fec0:: does not.
bool IsLinkLocalIPv6(IPAddressUnified const& address) {
  return address.IsIPv6() && address.AddressBytes()[0] == 0xfe && (address.AddressBytes()[1] & 0xc0) == 0x80;
}

// An empty range counts as all zero.
bool AllZero(ConstData bytes) {
  for (unsigned char const c : bytes)
    if (c != 0) return false;
  return true;
}

// Trailing zeroes are dropped, the same form in which ReceivedGatherRequest sends a version, so
// log lines and messages agree.
std::string ManyText(ConstManyVersionRef version) {
  ManyVersionText const text = ManyVersionToText(WithoutTrailingZeroes(version));
  return std::string(text.c_str(), text.size());
}

}  // namespace

// The handler is built on the first call, and the language guarantees that this happens once even
// if several threads arrive together.
KintraCommunicationHandler& KintraCommunicationHandler::The() {
  static KintraCommunicationHandler handler(KintraConfiguration::The(), KintraDownloadCache::The(),
                                            KintraGatherCache::The());
  return handler;
}

// Tells whether a message is to be dropped without a log line: it came from this computer itself,
// or from another deployment.
bool KintraCommunicationHandler::DiscardMessage(KintraMessagePayload const& payload) const {
  // An unreadable payload is let through on purpose of the flow: its fields mean nothing here, and
  // the handler it reaches logs the reading failure and stops.
  if (!payload.valid) return false;
  if (payload.computerId == m_configuration.computerId) return true;
  std::uint32_t const own = m_configuration.deploymentId;
  // A deployment id of 0 means unknown, on either side, and an unknown id excludes nobody. With an
  // own id of 5, a payload with 0 is kept and one with 7 is dropped.
  if (payload.deploymentId == 0 || own == 0) return false;
  return payload.deploymentId != own;
}

// Decides whether an announced peer may become a download source. The address must parse and not
// be all zero, the peer must not be this computer, and its priority must not be 0, the value
// Election treats as passive mode.
bool KintraCommunicationHandler::IsPeerInfoValid(KintraClientTuple const& client) const {
  IPAddressUnified const address = TryTextToIPAddress(ConstData(std::string_view(client.address)));
  if (!address.IsValid() || AllZero(address.FamilyBytes())) return false;
  if (client.clientId == m_configuration.computerId) return false;
  return client.priority != 0;
}

// Tells whether a datagram's source lies on a network this machine is attached to. A link-local
// source passes at once, then the chosen interface's subnet decides, and only without such a
// subnet are the machine's interfaces searched.
bool KintraCommunicationHandler::SenderOnLink(IPAddressUnified const& sender) {
  IPAddressUnified address = sender;
  address.unmapToIPV4();
  // Routers never forward a link-local source.
  if (IsLinkLocalIPv6(address)) return true;
  KintraConfiguration::InterfaceChoice const chosen = m_configuration.Interface();
  // A known subnet is the final word: a sender on some other interface's network is refused, and
  // the list below is not read.
  if (!chosen.subnet.IsNull()) return InSubnet(address, *chosen.subnet);
  try {
    IFAddrList const list;
    for (IPAddr entry = list.GetFirstIPAddrWithParam(IPv4AndIPv6); !entry.IsNull(); entry = entry.Next()) {
      if ((entry.Addr().Entry()->ifa_flags & IFF_UP) == 0) continue;
      // The inner try keeps one unreadable interface from ending the search, so the remaining
      // entries still get their turn.
      try {
        IPAddressUnified subnetAddress;
        IPAddressUnified mask;
        if (!entry.TryGetSubnetAddress(subnetAddress) || !entry.TryGetNetMask(mask)) continue;
        if (InSubnet(address, IPSubnetUnified(subnetAddress, mask))) return true;
      } catch (...) {
        // An interface whose subnet cannot be read puts no sender on the link.
      }
    }
  } catch (...) {
    // An interface list that cannot be read puts no sender on the link.
  }
  // Whatever could not be established counts as off the link, and ReceivedCommand then ignores the
  // message.
  return false;
}

// Tells whether an address can belong to exactly one other machine. Answers go back to the
// sender's address, so an unspecified, multicast, broadcast or own address must not get through.
bool KintraCommunicationHandler::SenderIsPeerHost(IPAddressUnified const& sender) {
  IPAddressUnified address = sender;
  address.unmapToIPV4();
  ConstData const bytes = address.FamilyBytes();
  // The size test also protects the read of the first byte below, since an invalid address may
  // have no bytes.
  if (bytes.size() == 0 || AllZero(bytes)) return false;
  unsigned char const first = *bytes.begin();
  if (address.IsIPv4()) {
    // 224.0.0.0/4 is multicast, 240.0.0.0/4 reserved with the limited broadcast at its end.
    if (first >= 224) return false;
  } else if (first == 0xff) {
    // In IPv6 a first byte of 0xff marks multicast, ff00::/8.
    return false;
  }
  KintraConfiguration::InterfaceChoice const chosen = m_configuration.Interface();
  IPAddressUnified own = chosen.address;
  own.unmapToIPV4();
  // If the chosen interface has no valid address there is nothing to compare with, and this test
  // is passed over.
  if (own.IsValid() && own == address) return false;
  if (address.IsIPv4() && !chosen.subnet.IsNull()) {
    IPSubnetUnified const& subnet = *chosen.subnet;
    unsigned const prefix = subnet.PrefixLength();
    // Only prefixes up to 30 set aside a network and a broadcast address. In a /31 both addresses
    // are hosts, and a /32 is a single host, so the tests below would refuse real peers there.
    if (subnet.Address().IsIPv4() && prefix <= 30) {
      IPAddressUnified const host = address.maskThisAddress(prefix, true);
      if (AllZero(host.FamilyBytes())) return false;
      // The broadcast address: every host bit set.
      IPAddressUnified const maskAddress = address.createSubnetMask(prefix, false);
      ConstData const mask = maskAddress.FamilyBytes();
      bool broadcast = mask.size() == bytes.size();
      for (std::uint64_t i = 0; broadcast && i < bytes.size(); ++i) broadcast = (bytes[i] | mask[i]) == 0xff;
      if (broadcast) return false;
    }
  }
  return true;
}

// Entry point for peer datagrams. The payload is parsed, own and foreign messages are dropped, the
// sender's address is checked, and only then does a handler see the message. The text decides
// between file and site, and kind decides which event it is.
void KintraCommunicationHandler::ReceivedCommand(std::string const& sender, std::uint32_t kind,
                                                 std::string const& text) {
  KintraMessageType const type = GetKintraMessageType(text);
  KintraMessagePayload payload;
  if (type == kKintraPeerFile)
    payload = ReadPeerMessage(text);
  else if (type == kKintraPeerSite)
    payload = ReadPeerGatherMessage(text);
  else
    return;
  if (!payload.valid) Debug("Kintra: Failure reading the Peer message payload.");
  // Runs before the address checks, so this computer's own messages coming back to it disappear
  // without filling the log with ignored-sender lines.
  if (DiscardMessage(payload)) return;
  IPAddressUnified const from = TryTextToIPAddress(ConstData(std::string_view(sender)));
  // Sender text that does not parse as an address is treated like an address off the link.
  if (!from.IsValid() || !SenderOnLink(from)) {
    Debug("Kintra: Ignoring peer command " + std::to_string(kind) + " from " + sender +
          ", which is not on this agent's link.");
    return;
  }
  if (!SenderIsPeerHost(from)) {
    Debug("Kintra: Ignoring peer command " + std::to_string(kind) + " from " + sender +
          ", which is no other host's address.");
    return;
  }
  Debug("Kintra: Received peer command " + std::to_string(kind));
  bool const site = type == kKintraPeerSite;
  switch (kind) {
    case kKintraAsk:
      if (site)
        ReceivedGatherRequest(payload, sender);
      else
        ReceivedDownloadRequest(payload, sender);
      break;
    case kKintraDownloadInProgress:
      if (site)
        ReceivedPeerGatheringSite(payload);
      else
        ReceivedPeerDownloadingFile(payload);
      break;
    case kKintraAvailable:
      if (site)
        ReceivedSiteAvailableOnPeer(payload, sender);
      else
        ReceivedFileAvailableOnPeer(payload, sender);
      break;
    default:
      break;
  }
}

// Decides between this peer and a requester that want the same item. True means this peer does not
// have to wait; false means it lost, and status is already WaitingRemote. The higher priority
// wins, and on a tie the lower id. With own priority 100 and id 7, a requester with 120 wins, one
// with 100 and id 3 wins, and one with 100 and id 9 loses. The status refers into a shared table,
// so callers hold m_lock.
bool KintraCommunicationHandler::Election(KintraMessagePayload const& payload, std::uint32_t ownPriority,
                                          KintraTargetRequestStatus& status, bool gather) {
  char const* const what = gather ? "gather." : "download.";
  // A passive requester offers nothing to wait for. This test comes before the one for this peer's
  // own passive mode, so a passive peer can also get true here; callers therefore test passive
  // again before they answer.
  if (payload.priority == 0) {
    Debug("Kintra: Requesting peer is in passive mode, ignoring request.");
    return true;
  }
  std::string text;
  if (m_configuration.passive)
    text = "Kintra: This peer is in passive mode, just waiting for remote ";
  else if (payload.priority > ownPriority)
    text = "Kintra: This peer has lower priority, just waiting for remote ";
  else if (payload.priority == ownPriority && payload.computerId < m_configuration.computerId)
    text = "Kintra: This peer has same priority, but higher id, just waiting for remote ";
  else
    return true;
  status = WaitingRemote;
  Debug(text + what);
  return false;
}

// Answers a peer that asks for a file. A copy in the cache folder is offered straight away;
// otherwise the state of this peer's own download, or an election, decides whether the asker is
// told that the file is already being fetched here.
void KintraCommunicationHandler::ReceivedDownloadRequest(KintraMessagePayload const& payload,
                                                         std::string const& sender) {
  char const* const name = "ReceivedDownloadRequest";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    Debug("Kintra: Received peer request for file " + payload.hash + " peer " + std::to_string(payload.computerId) +
          " with priority " + std::to_string(payload.priority) + ".");
    // The hash comes from the network and becomes part of a path, so it must have the form of a
    // hash before it is joined to the folder name.
    if (IsKintraHash(payload.hash) && !m_configuration.cacheFolder.Path().empty()) {
      std::string const path = std::string(AsStringView(m_configuration.cacheFolder.Path())) + "/" + payload.hash;
      struct stat held {};
      // lstat does not follow symbolic links, so a link that bears the hash as its name is not
      // offered, and neither is a directory.
      if (::lstat(path.c_str(), &held) == 0 && S_ISREG(held.st_mode)) {
        // The offer is made before the passive test further down, so passive mode does not hold
        // back a file that is already in the cache.
        SendPeerMessage(sender, payload.hash, Available, kKintraPeerFile, -1, ManyVersion());
        return;
      }
    }
    if (m_downloads == nullptr) return;
    bool wins = false;
    {
      // The lock covers only the table lookup. The result is carried out in wins, so the message
      // below is sent after the lock is released.
      AccessLocker const lock(m_lock);
      bool const noSpace = m_configuration.downloadConfiguration.useNoSpaceDownload;
      m_downloads->WithTarget(payload.hash, [&](KintraDownloadTargetRequest& target) {
        // A download under way counts as won whatever the priorities are.
        if (target.status == Downloading) {
          wins = true;
        } else if (target.status == Eligibility && target.waitRestarts < kKintraMostWaitRestarts) {
          // A lost election starts a wait for the winner, as often as a wait may start.
          std::uint32_t const own = noSpace && !target.fitsInCache ? 0 : m_configuration.priority.load();
          // With no-space download on and a file that does not fit in the cache, own is 0, so a
          // requester with any priority from 1 up wins the election.
          wins = Election(payload, own, target.status, false);
          // Only lost elections count. Once kKintraMostWaitRestarts is reached the election is no
          // longer held: the target keeps its eligible status and the asker gets no answer.
          if (target.status == WaitingRemote) ++target.waitRestarts;
        }
        // A file that will not fit in the cache cannot be offered from there later, so the asker
        // is not told to rely on this peer.
        if (wins && noSpace) wins = target.fitsInCache;
      });
    }
    if (!wins || m_configuration.passive) return;
    SendPeerMessage(sender, payload.hash, Downloading, kKintraPeerFile, -1, ManyVersion());
    Debug("Kintra: This peer is already downloading the file or has greater priority or has the same priority and "
          "lower id, stop the remote download on client " +
          std::to_string(payload.computerId) + ".");
  });
}

// Answers a peer that asks for a site. Here the state of this peer's own gather comes first, and a
// held copy is offered only if no gather is running and no election took place.
void KintraCommunicationHandler::ReceivedGatherRequest(KintraMessagePayload const& payload,
                                                       std::string const& sender) {
  char const* const name = "ReceivedGatherRequest";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    Debug("Kintra: Received peer gather request for site " + payload.hash + " peer " +
          std::to_string(payload.computerId) + " with priority " + std::to_string(payload.priority) + ".");
    KintraHeldSite held;
    bool const holds = m_sites != nullptr && m_sites->FindSite(payload.hash, held);
    bool dominates = false;
    if (holds) {
      KintraMessagePayload own;
      own.siteVersion = held.version;
      own.siteManyVersion = held.manyVersion;
      // The held version must be strictly greater than the asker's; a peer that already has the
      // same version gets no offer.
      dominates = own.StrictlyDominatesOtherVersion(payload.siteVersion, payload.siteManyVersion);
    }
    // Offer is the starting value and remains when the site is not in the table or is neither
    // downloading nor eligible.
    enum class Outcome { Offer, Wins, Loses } outcome = Outcome::Offer;
    if (m_gathers != nullptr) {
      // The block ends the lock before the parent is asked and before any message goes out.
      AccessLocker const lock(m_lock);
      m_gathers->WithSite(payload.hash, [&](KintraGatherTargetRequest& site) {
        if (site.status == Downloading)
          outcome = Outcome::Wins;
        else if (site.status == Eligibility)
          outcome = Election(payload, m_configuration.priority.load(), site.status, true) ? Outcome::Wins
                                                                                          : Outcome::Loses;
      });
    }
    if (outcome == Outcome::Loses) return;
    if (outcome == Outcome::Wins) {
      if (m_configuration.passive) return;
      SendPeerMessage(sender, payload.hash, Downloading, kKintraPeerSite, -1, ManyVersion());
      Debug("Kintra: This peer is already gathering the site or has greater priority or has the same priority and "
            "lower id, stop the remote gather on client " +
            std::to_string(payload.computerId) + ".");
      return;
    }
    if (!holds || !dominates || m_configuration.passive) return;
    // Some held sites need the parent's word first. The parent is asked with a checksum over the
    // version without trailing zeroes, the same form that is sent below, and without its
    // confirmation the asker hears nothing.
    if (held.confirmWithParent) {
      Debug("Kintra: This peer has the site " + held.gatherUrl + " (" + payload.hash +
            ") at a greater version for peer " + std::to_string(payload.computerId) +
            ", asking parent if a newer version is available.");
      if (!m_sites->ParentConfirms(held, CRC(WithoutTrailingZeroes(held.manyVersion)))) return;
    }
    SendPeerMessage(sender, payload.hash, Available, kKintraPeerSite, held.version,
                    WithoutTrailingZeroes(held.manyVersion));
  });
}

// Makes a file's target wait because someone else is fetching it. Both ReceivedCommand and
// ReceivedMessage lead here, for a peer's own announcement and for the relay's report.
void KintraCommunicationHandler::ReceivedPeerDownloadingFile(KintraMessagePayload const& payload) {
  char const* const name = "ReceivedPeerDownloadingFile";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    if (m_downloads == nullptr) return;
    AccessLocker const lock(m_lock);
    TimeMark const now = m_configuration.Now();
    bool bounded = false;
    bool const found = m_downloads->WithTarget(payload.hash, [&](KintraDownloadTargetRequest& target) {
      // A target that is already downloading or has a source keeps its state. It still counts as
      // found, so the announcement is logged below.
      if (target.status != Eligibility && target.status != WaitingRemote) return;
      // Anyone on the subnet can say so: the wait starts again only a bounded number of times.
      if (target.waitRestarts >= kKintraMostWaitRestarts) {
        bounded = true;
        return;
      }
      // The same counter is raised by lost elections in ReceivedDownloadRequest, so both kinds of
      // wait draw on one limit.
      ++target.waitRestarts;
      target.status = WaitingRemote;
      // Sets the start of the wait to this announcement, so time already spent waiting no longer
      // counts.
      target.since = now;
    });
    if (!found) return;
    if (bounded)
      return Debug("Kintra: File " + payload.hash + " was awaited from peers " +
                   std::to_string(kKintraMostWaitRestarts) + " times; this announcement is not waited on.");
    // A peer's message names its computer id and priority. The relay's report has another message
    // type and gets the general line.
    if (payload.messageType == kKintraPeerFile)
      Debug("Kintra: File " + payload.hash + " is being downloaded by peer " + std::to_string(payload.computerId) +
            " with priority " + std::to_string(payload.priority) + ".");
    else
      Debug("Kintra: File " + payload.hash + " is being downloaded by another peer.");
  });
}

void KintraCommunicationHandler::ReceivedPeerGatheringSite(KintraMessagePayload const& payload) {
  char const* const name = "ReceivedPeerGatheringSite";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    if (m_gathers == nullptr) return;
    AccessLocker const lock(m_lock);
    TimeMark const now = m_configuration.Now();
    // The site is reachable only inside the callback, so its URL is copied out for the log lines
    // that follow.
    std::string locator;
    bool const found = m_gathers->WithSite(payload.hash, [&](KintraGatherTargetRequest& site) {
      locator = std::string(AsStringView(site.siteUrl.UText()));
      if (site.status != Eligibility && site.status != WaitingRemote) return;
      site.status = WaitingRemote;
      site.since = now;
    });
    if (!found) return;
    std::string const head = "Kintra: Site " + locator + " (" + payload.hash + ") is being gathered by ";
    if (payload.messageType == kKintraPeerSite)
      Debug(head + "peer " + std::to_string(payload.computerId) + " with priority " +
            std::to_string(payload.priority) + ".");
    else
      Debug(head + "another peer.");
  });
}

// Records peers that hold a file as sources for its target. An announcing peer is the single
// candidate, under the address its datagram came from; a relay answer brings a list of clients
// instead.
void KintraCommunicationHandler::ReceivedFileAvailableOnPeer(KintraMessagePayload const& payload,
                                                             std::string const& sender) {
  char const* const name = "ReceivedFileAvailableOnPeer";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    if (m_downloads == nullptr) return;
    std::vector<KintraClientTuple> candidates;
    if (payload.messageType == kKintraPeerFile)
      candidates.push_back({payload.computerId, sender, payload.priority, -1, ManyVersion()});
    else
      candidates = payload.clients;
    AccessLocker const lock(m_lock);
    TimeMark const now = m_configuration.Now();
    m_downloads->WithTarget(payload.hash, [&](KintraDownloadTargetRequest& target) {
      // A download that has started is not diverted to a peer.
      if (target.status == Downloading) return;
      for (KintraClientTuple const& client : candidates) {
        // The checks run in this order so that an invalid peer is never added. A refused candidate
        // leaves the status alone, and the loop goes on: one accepted peer is enough to make the
        // file available, and later ones are added as further sources.
        if (!IsPeerInfoValid(client) || !target.AddPeerAddress(client.clientId, client.address, client.priority))
          continue;
        target.status = Available;
        target.since = now;
        Debug("Kintra: File " + payload.hash + " is available on peer " + std::to_string(client.clientId) +
              " with priority " + std::to_string(client.priority) + ".");
      }
    });
  });
}

// Works like ReceivedFileAvailableOnPeer, but each candidate also brings the site version it
// holds, which is passed to AddPeerAddress along with the address.
void KintraCommunicationHandler::ReceivedSiteAvailableOnPeer(KintraMessagePayload const& payload,
                                                             std::string const& sender) {
  char const* const name = "ReceivedSiteAvailableOnPeer";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    if (m_gathers == nullptr) return;
    std::vector<KintraClientTuple> candidates;
    if (payload.messageType == kKintraPeerSite)
      candidates.push_back({payload.computerId, sender, payload.priority, payload.siteVersion, payload.siteManyVersion});
    else
      candidates = payload.clients;
    AccessLocker const lock(m_lock);
    TimeMark const now = m_configuration.Now();
    m_gathers->WithSite(payload.hash, [&](KintraGatherTargetRequest& site) {
      if (site.status == Downloading) return;
      std::string const locator(AsStringView(site.siteUrl.UText()));
      for (KintraClientTuple const& client : candidates) {
        if (!IsPeerInfoValid(client) || !site.AddPeerAddress(client.clientId, client.address, client.priority,
                                                             client.siteVersion, client.siteManyVersion))
          continue;
        site.status = Available;
        site.since = now;
        std::string const many = ManyText(client.siteManyVersion);
        Debug("Kintra: Site " + locator + " with version " + std::to_string(client.siteVersion) +
              (many.empty() ? std::string() : " and ManyVersion " + many) + " is available on peer " +
              std::to_string(client.clientId) + " with priority " + std::to_string(client.priority) + ".");
      }
    });
  });
}

// Only notes that the relay has the file. The status stays as it is, so a wait for a peer or a
// known peer source is not disturbed.
void KintraCommunicationHandler::ReceivedDownloadFromRelay(KintraMessagePayload const& payload) {
  char const* const name = "ReceivedDownloadFromRelay";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    if (m_downloads == nullptr) return;
    AccessLocker const lock(m_lock);
    if (m_downloads->WithTarget(payload.hash, [](KintraDownloadTargetRequest& target) { target.relayAvailable = true; }))
      Debug("Kintra: File " + payload.hash + " is available on relay.");
  });
}

// Unlike the file case, this moves the site to Downloading from whatever status it had, and peer
// announcements that arrive afterwards leave that status alone.
void KintraCommunicationHandler::ReceivedGatherFromRelay(KintraMessagePayload const& payload) {
  char const* const name = "ReceivedGatherFromRelay";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    if (m_gathers == nullptr) return;
    AccessLocker const lock(m_lock);
    TimeMark const now = m_configuration.Now();
    if (m_gathers->WithSite(payload.hash, [&](KintraGatherTargetRequest& site) {
          site.status = Downloading;
          site.since = now;
        }))
      Debug("Kintra: Site " + payload.hash + " is available on relay.");
  });
}

// The relay reports that the site is already current. The site becomes Available without any peer
// being added as a source.
void KintraCommunicationHandler::ReceivedSameVersionResponse(KintraMessagePayload const& payload) {
  char const* const name = "ReceivedSameVersionResponse";
  if (!payload.valid) return Debug(Reading(name));
  Guarded(name, [&] {
    if (m_gathers == nullptr || payload.payloadType != kKintraGatherSite) return;
    AccessLocker const lock(m_lock);
    TimeMark const now = m_configuration.Now();
    if (m_gathers->WithSite(payload.hash, [&](KintraGatherTargetRequest& site) {
          site.status = Available;
          site.since = now;
        }))
      Debug("Kintra: Site " + payload.hash + " already updated.");
  });
}

// Entry point for the relay's answers. The payload type separates sites from files, and the
// message type picks the handler; other combinations are logged and otherwise ignored.
void KintraCommunicationHandler::ReceivedMessage(std::string const& line, KintraMessagePayload const& payload) {
  if (!line.empty()) Debug(line);
  Debug("Kintra: Received " + payload.ToString() + " message from relay " + m_configuration.relayHost + ".");
  if (payload.payloadType == kKintraGatherSite) {
    switch (payload.messageType) {
      case kKintraDownloadFromRelay: return ReceivedGatherFromRelay(payload);
      case kKintraDownloadInProgress: return ReceivedPeerGatheringSite(payload);
      // The sender is empty because a relay answer carries its peers in the payload's client list,
      // where IsPeerInfoValid checks each address.
      case kKintraAvailable: return ReceivedSiteAvailableOnPeer(payload, std::string());
      case kKintraSameVersion: return ReceivedSameVersionResponse(payload);
      default: return;
    }
  }
  switch (payload.messageType) {
    case kKintraAvailable: return ReceivedFileAvailableOnPeer(payload, std::string());
    case kKintraDownloadInProgress: return ReceivedPeerDownloadingFile(payload);
    case kKintraDownloadFromRelay: return ReceivedDownloadFromRelay(payload);
    default: return;
  }
}

// The relay asks this agent to look for a file. A question goes out only while the target has no
// source yet, that is, while it is eligible or waiting.
void KintraCommunicationHandler::ReceivedKintraDownloadCommand(std::string const& hash) {
  m_configuration.log.LogMessage("KintraDownloadCommand received (hash=" + hash + ")");
  if (m_downloads == nullptr) return;
  AccessLocker const lock(m_lock);
  // Has three states: empty for a hash that is not in the table, which ends the command quietly,
  // true to ask, and false to log that the command is ignored.
  std::optional<bool> ask;
  m_downloads->WithTarget(hash, [&](KintraDownloadTargetRequest& target) {
    ask = target.status == Eligibility || target.status == WaitingRemote;
  });
  if (!ask) return;
  if (*ask)
    SendKintraMessage(hash, kKintraAsk, 0, false, -1, ManyVersion());
  else
    m_configuration.log.LogMessage("Ignoring KintraDownloadCommand for file " + hash +
                                   ": download source already known or file already downloaded.");
}

void KintraCommunicationHandler::ReceivedKintraSiteDownloadCommand(std::string const& hash) {
  Debug("Kintra: Received Gather-Command for " + hash + " from relay " + m_configuration.relayHost + ".");
  if (m_gathers == nullptr) return;
  AccessLocker const lock(m_lock);
  std::optional<bool> ask;
  // These starting values are replaced in the callback. If the site is not found the method
  // returns before using them, so the question carries the version recorded for the site.
  std::int32_t version = -1;
  ManyVersion manyVersion;
  m_gathers->WithSite(hash, [&](KintraGatherTargetRequest& site) {
    ask = site.status == Eligibility || site.status == WaitingRemote;
    version = site.siteVersion;
    manyVersion = site.siteManyVersion;
  });
  if (!ask) return;
  if (*ask)
    SendKintraMessage(hash, kKintraAsk, 0, false, version, manyVersion);
  else
    m_configuration.log.LogMessage("Ignoring Gather-Command for site " + hash + ":  site already downloaded.");
}
