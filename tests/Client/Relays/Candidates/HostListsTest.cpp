// Host lists of relay selection: the relay list file by affiliation group, the machine's own
// addresses left out, unresolvable names logged, failures ending in failover, and a URL's host.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Relays/Candidates/RelayHostLists.h"
#include "Network/DNS/DNSReplyFromServiceURLs.h"
#include "Network/URL/URLInfo.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Relays/Candidates/RelaySelectTestSupport.h"

namespace {

constexpr char kDeployment[] = "http://zln.corp.example:52311/cgi-bin/gather.exe?id=1";

// A relay list with two relays for "site_a" and two unaffiliated ones, one of them by name.
std::vector<unsigned char> RelayList() {
  std::vector<ServiceURL> const urls = {
      {UTF8Ref("http://10.0.1.1:52311"), 10, 0, UTF8Ref("site_a")},
      {UTF8Ref("http://10.0.1.2:52311"), 10, 0, UTF8Ref("site_a")},
      {UTF8Ref("http://10.0.2.1:52311"), 10, 0},
      {UTF8Ref("http://nowhere.corp.example:52311"), 10, 0},
  };
  std::vector<unsigned char> storage(8192);
  Buffer out(Data(storage.data(), storage.size()));
  MakeDNSReplyFromServiceURLs(out, ConstData(std::string_view("zln")), urls, 52311,
                              ConstData(std::string_view("corp.example")), GetUTF8Encoding());
  storage.resize(out.FilledLength());
  return storage;
}

class HostLists : public testing::Test {
 protected:
  HostLists() : m_deployment(ConstData(std::string_view(kDeployment))) {
    m_selection.relayList = RelayList();
    m_selection.proxyList = &m_proxies;
    m_proxies.initialized = true;
    m_environment.deployment = &m_deployment;
    m_environment.logDetail = 300;
    m_environment.log = [this](std::string_view text, std::string_view second) {
      m_log.push_back(std::string(text) + (second.empty() ? "" : "|" + std::string(second)));
    };
    m_environment.resolve = [](UStringRef<UTF8> const&, ResolveHostAddressesOrderingMode) {
      return std::vector<IPAddressUnified>();
    };
    m_environment.ordering = OnlyIPV4;
    m_environment.maximumTTL = 2;
    m_environment.pingDelayMicroseconds = 0;
    m_environment.responseWaitMilliseconds = 0;
    m_environment.hostSelectorServices = HostSelectorServices{&m_probe, nullptr, [](std::string_view) {}};
  }

  std::vector<std::string> Hosts() const {
    std::vector<std::string> hosts;
    for (HostSelectorEntry const& host : m_selection.hostSelector->Hosts()) hosts.push_back(AddressString(host.address));
    std::sort(hosts.begin(), hosts.end());
    return hosts;
  }

  bool Logged(std::string const& line) const { return std::find(m_log.begin(), m_log.end(), line) != m_log.end(); }

  URLInfo m_deployment;
  CountingProbe m_probe;
  ProxyList m_proxies;
  InnerRelaySelector::Selection m_selection;
  InnerRelaySelector::Environment m_environment;
  std::vector<std::string> m_log;
};

TEST_F(HostLists, TheSeekListSeeksEachAffiliationGroupInTurn) {
  StartAffiliationSeekLoop(m_selection.seekLoop, " Site.A ; * ");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.state, InnerRelaySelector::kAutomatic);
  EXPECT_EQ(m_selection.affiliation, "site_a");
  EXPECT_EQ(Hosts(), (std::vector<std::string>{"10.0.1.1", "10.0.1.2"}));
  EXPECT_TRUE(Logged("Seeking 'site_a' affiliated relay."));

  m_selection.seekLoop.Next();
  m_log.clear();
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.affiliation, "");
  EXPECT_EQ(Hosts(), (std::vector<std::string>{"10.0.2.1"}));
  EXPECT_TRUE(Logged("Seeking unaffiliated relay."));
  EXPECT_TRUE(Logged("The hostname 'nowhere' cannot be resolved"));
  EXPECT_TRUE(Logged("  host: 10_0_2_1.corp.example. priority:10 weight:0"));

  m_selection.seekLoop.Next();
  EXPECT_TRUE(m_selection.seekLoop.Empty());
}

TEST_F(HostLists, AnEmptySeekListSeeksUnaffiliatedRelaysOnly) {
  StartAffiliationSeekLoop(m_selection.seekLoop, "  ");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.affiliation, "");
  EXPECT_EQ(Hosts(), (std::vector<std::string>{"10.0.2.1"}));
  m_selection.seekLoop.Next();
  EXPECT_TRUE(m_selection.seekLoop.Empty());
}

TEST_F(HostLists, BelowDetail300NothingIsLogged) {
  m_environment.logDetail = 299;
  StartAffiliationSeekLoop(m_selection.seekLoop, "*");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(Hosts(), (std::vector<std::string>{"10.0.2.1"}));
  EXPECT_TRUE(m_log.empty());
}

TEST_F(HostLists, ARelayAtOneOfThisMachinesAddressesIsLeftOut) {
  m_environment.ownAddresses = {IP("10.0.1.2"), IP("192.168.7.7")};
  StartAffiliationSeekLoop(m_selection.seekLoop, "site.a");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(Hosts(), (std::vector<std::string>{"10.0.1.1"}));
}

TEST_F(HostLists, AGroupWithoutRelaysGivesAnEmptyList) {
  StartAffiliationSeekLoop(m_selection.seekLoop, "elsewhere");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.state, InnerRelaySelector::kAutomatic);
  EXPECT_TRUE(Hosts().empty());
  EXPECT_TRUE(Logged("Empty host list. Possible name resolution problem."));
  EXPECT_THROW(m_selection.hostSelector->SelectHost(), NoMoreHosts);
}

TEST_F(HostLists, TheGatewaysSubnetPresetsDistances) {
  m_environment.evaluate = [](std::string_view expression) -> std::optional<std::string> {
    if (expression == "addresses of gateway lists of adapters of network") return "10.0.1.254";
    if (expression == "subnet masks of adapters whose (exists address of gateway lists of it) of network")
      return "255.255.255.0";
    return std::nullopt;
  };
  StartAffiliationSeekLoop(m_selection.seekLoop, "site_a");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  for (HostSelectorEntry const& host : m_selection.hostSelector->Hosts()) EXPECT_EQ(host.distance, 0);

  // An evaluation that fails leaves the distances alone and the selector is built all the same.
  m_environment.evaluate = [](std::string_view) -> std::optional<std::string> { return "not an address"; };
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.state, InnerRelaySelector::kAutomatic);
  for (HostSelectorEntry const& host : m_selection.hostSelector->Hosts()) EXPECT_EQ(host.distance, 255);
}

TEST_F(HostLists, AFailingStepEndsInFailoverQuietly) {
  m_selection.affiliation = "site_a";
  m_probe.refuse = true;
  StartAffiliationSeekLoop(m_selection.seekLoop, "site_a");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.state, InnerRelaySelector::kFailover);
  EXPECT_EQ(m_selection.affiliation, "");
  EXPECT_FALSE(m_proxies.initialized);
  // The new selector whose sockets failed stays in place.
  ASSERT_NE(m_selection.hostSelector, nullptr);

  // A relay list that is not a reply fails the same way.
  m_probe.refuse = false;
  m_selection.relayList = {1, 2, 3};
  m_proxies.initialized = true;
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.state, InnerRelaySelector::kFailover);
  EXPECT_FALSE(m_proxies.initialized);
}

TEST_F(HostLists, NoRelayListGivesNoHosts) {
  m_selection.relayList.clear();
  StartAffiliationSeekLoop(m_selection.seekLoop, "*");
  InnerRelaySelector::NextSelection(m_selection, m_environment);
  EXPECT_EQ(m_selection.state, InnerRelaySelector::kAutomatic);
  EXPECT_TRUE(Hosts().empty());
}

TEST(UrlHostLists, AURLGivesItsHostsAddressesWithItsPort) {
  URLInfo const deployment{ConstData(std::string_view(kDeployment))};
  Interruptor const never;
  std::vector<HostSelectorEntry> const hosts =
      MakeZLNAgentHostListFromUrl(UTF8Ref("https://127.0.0.1:52311/"), never, deployment);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(AddressString(hosts[0].address), "127.0.0.1");
  EXPECT_EQ(hosts[0].port, 52311);
  std::string logical;
  EXPECT_TRUE(MakeZLNAgentHostListFromUrl(UTF8Ref(""), never, deployment).empty());
  // No port: the web's.
  std::vector<HostSelectorEntry> const plain =
      MakeZLNAgentHostListFromUrl(UTF8Ref("http://10.2.3.4/"), never, deployment);
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].port, 80);
}

TEST(PortRedirection, IsOnOnlyWithBothPorts) {
  SetRelaySelectPortRedirectionTunnel(52311, 52312);
  PortRedirectionTunnel tunnel = GetRelaySelectPortRedirectionTunnel();
  EXPECT_TRUE(tunnel.enabled);
  EXPECT_EQ(tunnel.sourcePort, 52311u);
  EXPECT_EQ(tunnel.destinationPort, 52312u);
  SetRelaySelectPortRedirectionTunnel(52311, 0);
  tunnel = GetRelaySelectPortRedirectionTunnel();
  EXPECT_FALSE(tunnel.enabled);
  EXPECT_EQ(tunnel.sourcePort, 0u);
  EXPECT_EQ(tunnel.destinationPort, 0u);
}

}  // namespace
