// What other agents and the relay send, fed to the receiving side over real download and gather
// caches that ask for the files and sites the input names. The first byte picks a peer datagram
// of the kind it gives, or a relay reply in its file or site form. The same datagram from an
// address off the link must change nothing; no phase leaves the four phases; a peer URL names
// only an address on the link; the caches never hold more peers than a subnet has.

#include <string>
#include <string_view>

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/KintraGatherCache.h"
#include "Core/Overflow.h"
#include "Files/FileErrors.h"
#include "Network/Address/IPAddressText.h"
#include "fuzz/FuzzInput.h"

namespace {

struct Agent {
  Agent() {
    configuration.enabled = true;
    configuration.gatherEnabled = true;
    configuration.computerId = 7;
    configuration.deploymentId = 3;
    configuration.priority = 100;
    // No listener: the replies are built but not sent.
    configuration.SetListenerActive(false);
    configuration.interfaceSubnet = IPSubnetUnified(IPAddressUnified::IPv4(10, 77, 0, 0), 24);
    downloads.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  }
  KintraConfiguration configuration;
  KintraDownloadCache downloads{configuration};
  KintraGatherCache gathers{configuration};
  KintraCommunicationHandler handler{configuration, downloads, gathers};
};

std::string State(Agent& agent, std::string const& hash) {
  std::string state;
  agent.downloads.WithTarget(hash, [&](KintraDownloadTargetRequest& target) {
    state += std::to_string(target.status) + "/" + std::to_string(target.peers.size()) + "/" +
             std::to_string(target.relayAvailable);
  });
  agent.gathers.WithSite(hash, [&](KintraGatherTargetRequest& site) {
    state += ";" + std::to_string(site.status) + "/" + std::to_string(site.peers.size());
  });
  return state;
}

void CheckTargets(Agent& agent, std::string const& hash) {
  agent.downloads.WithTarget(hash, [&](KintraDownloadTargetRequest& target) {
    fuzz::Check(target.status >= Eligibility && target.status <= Available, "a file left the four phases");
    fuzz::Check(target.peers.size() <= kKintraMaxClients, "a file holds more peers than a subnet has");
  });
  agent.gathers.WithSite(hash, [&](KintraGatherTargetRequest& site) {
    fuzz::Check(site.status >= Eligibility && site.status <= Available, "a site left the four phases");
    fuzz::Check(site.peers.size() <= kKintraMaxClients, "a site holds more peers than a subnet has");
  });
  std::string url;
  std::string peer;
  std::string subnet;
  if (agent.downloads.GetDownloadURL(hash, url, peer, subnet)) {
    IPAddressUnified const address = TryTextToIPAddress(ConstData(std::string_view(peer)));
    fuzz::Check(address.IsValid() && agent.handler.SenderOnLink(address), "a peer URL names an address off the link");
  }
}

void Datagram(std::uint32_t kind, std::string_view text) {
  Agent agent;
  std::string const body(text);
  KintraMessageType const type = GetKintraMessageType(body);
  KintraMessagePayload const payload = type == kKintraPeerSite ? ReadPeerGatherMessage(body) : ReadPeerMessage(body);
  if (!payload.valid || !IsKintraHash(payload.hash)) {
    agent.handler.ReceivedCommand("10.77.0.5", kind, body);
    return;
  }
  PeerDownloadsAvailable(agent.downloads, 1, {{payload.hash, "sha256", 10}});
  PeerSiteAvailable(agent.gathers, payload.hash, "http://relay/site", 1, ManyVersion{});
  std::string const before = State(agent, payload.hash);
  agent.handler.ReceivedCommand("192.0.2.9", kind, body);
  fuzz::Check(State(agent, payload.hash) == before, "a datagram from off the link changed a target");
  agent.handler.ReceivedCommand("10.77.0.5", kind, body);
  CheckTargets(agent, payload.hash);
}

void Reply(std::string_view bytes, bool site) {
  KintraMessagePayload payload;
  try {
    payload = ReadKintraRecord(bytes, site);
  } catch (NoMoreData const&) {
    return;
  } catch (KintraRecordInvalid const&) {
    return;
  } catch (RequiredValueWouldOverflow const&) {
    return;
  }
  Agent agent;
  if (IsKintraHash(payload.hash)) {
    PeerDownloadsAvailable(agent.downloads, 1, {{payload.hash, "sha256", 10}});
    PeerSiteAvailable(agent.gathers, payload.hash, "http://relay/site", 1, ManyVersion{});
  }
  agent.handler.ReceivedMessage("", payload);
  CheckTargets(agent, payload.hash);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view const rest(reinterpret_cast<char const*>(data) + 1, size - 1);
  std::uint8_t const pick = data[0] % 7;
  if (pick < 5)
    Datagram(pick, rest);
  else
    Reply(rest, pick == 6);
  return 0;
}
