// Relay names, proxy lists and credential sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Relays/Candidates/ProxyList.h"
#include "Client/Relays/Candidates/RelayHostLists.h"
#include "Client/Relays/Candidates/RelayNames.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Relays/Candidates/RelaySelectTestSupport.h"

namespace {

struct NamesCase {
  char const* url;
  char const* domain;
  char const* masthead;
};

void PrintTo(NamesCase const& c, std::ostream* out) { *out << c.url; }

class DeploymentNames : public testing::TestWithParam<NamesCase> {};

TEST_P(DeploymentNames, ComeFromTheDeploymentHost) {
  std::string const text = GetParam().url;
  URLInfo const info{ConstData(std::string_view(text))};
  std::string domain = "stale";
  std::string masthead = "stale";
  ComputeDomainName(info, domain);
  ComputeMastheadName(info, masthead);
  EXPECT_EQ(domain, GetParam().domain);
  EXPECT_EQ(masthead, GetParam().masthead);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DeploymentNames,
                         testing::Values(NamesCase{"http://a.b.c:52311/cgi-bin/x", "b.c", "a"},
                                         NamesCase{"http://a:52311/", "", "a"},
                                         NamesCase{"http://a./", "", "a"},
                                         NamesCase{"http://10.1.2.3:52311/", "", "ZLN10_1_2_3"},
                                         NamesCase{"http://[2001:db8::1]:52311/", "", "ZLN2001_0db8_0000_0000_0000_0000_0000_0001"},
                                         NamesCase{"file.txt", "", ""}));

TEST(RelayNames, InventedNamesAndAddressPortTexts) {
  EXPECT_EQ(MakeInventedNameFromAddress(IP("192.168.1.10")), "192_168_1_10");
  EXPECT_EQ(MakeInventedNameFromAddress(IP("fe80::1%eth0")), "fe80_0000_0000_0000_0000_0000_0000_0001*eth0");
  EXPECT_EQ(MakeAddressPortString(IP("10.0.0.1"), 52311), "10.0.0.1:52311");
  EXPECT_EQ(MakeAddressPortString(IP("fe80::1"), 52311), "[fe80::1]:52311");
}

TEST(RelayNames, LogicalNames) {
  struct Case {
    char const* name;
    char const* address;
    std::uint16_t port;
    char const* logical;
  };
  for (Case const& c : {Case{"relay.", "10.0.0.1", 0, "relay"}, Case{"relay.", "10.0.0.1", 52311, "relay:52311"},
                        Case{"relay.corp.", "10.0.0.1", 80, "relay.corp:80"},
                        Case{"10_0_0_1.corp.", "10.0.0.1", 52311, "10.0.0.1:52311"},
                        Case{"fe80_0000_0000_0000_0000_0000_0000_0001.corp.", "fe80::1", 52311, "[fe80::1]:52311"},
                        Case{"relay", "10.0.0.1", 0, ""}}) {
    HostSelectorEntry entry = Host(c.address, 10, 0, c.port);
    entry.name = CopiedUString<UTF8>(UTF8Ref(c.name));
    std::string logical = "stale";
    RelayLogicalName(entry, logical);
    EXPECT_EQ(logical, c.logical) << c.name;
  }
}

struct ProxyCase {
  char const* what;
  char const* manual;
  std::uint32_t tryDirect;
  std::vector<std::string> hosts;
};

void PrintTo(ProxyCase const& c, std::ostream* out) { *out << c.what; }

class ProxyLists : public testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyLists, HoldTheProxyAndTheDirectRouteInOrder) {
  ProxySettings settings;
  settings.manualServer = GetParam().manual;
  settings.manualPort = 8080;
  settings.tryDirect = GetParam().tryDirect;
  ProxyList list;
  list.entries = {{"old", 1}, {"old", 2}};
  list.iterator = 1;
  InitializeProxyList(UTF8Ref("http://relay:52311/"), list, settings);
  EXPECT_TRUE(list.initialized);
  EXPECT_EQ(list.iterator, 0u);
  std::vector<std::string> hosts;
  for (ProxyListEntry const& entry : list.entries)
    hosts.push_back(entry.host + "/" + std::to_string(entry.port));
  EXPECT_EQ(hosts, GetParam().hosts);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ProxyLists,
    testing::Values(ProxyCase{"no proxy", "", 2, {":/0"}}, ProxyCase{"proxy alone", "proxy.corp", 0, {"proxy.corp/8080"}},
                    ProxyCase{"proxy then direct", "proxy.corp", 1, {"proxy.corp/8080", ":/0"}},
                    ProxyCase{"direct then proxy", "proxy.corp", 2, {":/0", "proxy.corp/8080"}}),
    [](testing::TestParamInfo<ProxyCase> const& info) { return "Case" + std::to_string(info.index); });

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

TEST(CredentialSets, NameTheCurrentProxyWithTheProxyCredentials) {
  ProxySettings settings;
  settings.manualServer = "proxy.corp";
  settings.manualPort = 8080;
  settings.tryDirect = 1;
  settings.user = "user";
  settings.password = "secret";
  settings.domain = "CORP";
  settings.requireTls13 = true;
  settings.ordering = OnlyIPV6;
  ProxyList list;
  InitializeProxyList(UTF8Ref("http://relay/"), list, settings);

  AuthenticationHandler handler;
  BuildAuthenticationHandlerFromProxyList(list, false, settings, handler);
  EXPECT_EQ(Text(handler.ProxyServer()), "proxy.corp");
  EXPECT_EQ(handler.ProxyPort(), 8080);
  EXPECT_EQ(Text(handler.ProxyUser()), "user");
  EXPECT_EQ(Text(handler.ProxyPassword()), "secret");
  EXPECT_EQ(Text(handler.ProxyDomain()), "CORP");
  EXPECT_TRUE(handler.RequireTls13());
  EXPECT_EQ(handler.OrderingMode(), OnlyIPV6);
  EXPECT_EQ(Text(handler.ServerUser()), "");

  // The entry ":" is the direct route: no proxy.
  ++list.iterator;
  BuildAuthenticationHandlerFromProxyList(list, false, settings, handler);
  EXPECT_EQ(Text(handler.ProxyServer()), "");
  EXPECT_EQ(handler.ProxyPort(), 0);
  EXPECT_EQ(Text(handler.ProxyUser()), "user");

  // Through the local relay: neither proxy nor user.
  list.iterator = 0;
  BuildAuthenticationHandlerFromProxyList(list, true, settings, handler);
  EXPECT_EQ(Text(handler.ProxyServer()), "");
  EXPECT_EQ(handler.ProxyPort(), 0);
  EXPECT_EQ(Text(handler.ProxyUser()), "");
  EXPECT_EQ(Text(handler.ProxyPassword()), "");
  EXPECT_TRUE(handler.RequireTls13());
  EXPECT_EQ(handler.OrderingMode(), OnlyIPV6);
}

}  // namespace

namespace {

// A relay named by an address literal comes back from the URL's host list under the name the
// reply writer invents for it; its logical name must then be its address and port again.
TEST(RelayNames, ARelayNamedByAnAddressIsReachedByItsAddressAndPort) {
  for (char const* url : {"https://10.1.2.3:52311", "https://[2001:db8::1]:52311"}) {
    URLInfo const deployment{ConstData(std::string_view("https://10.1.2.3:52311/cgi-bin/gather"))};
    Interruptor const never;
    std::vector<HostSelectorEntry> const hosts = MakeZLNAgentHostListFromUrl(UTF8Ref(url), never, deployment);
    ASSERT_EQ(hosts.size(), 1u) << url;
    std::string logical;
    RelayLogicalName(hosts.front(), logical);
    std::string const expected(url + std::string_view("https://").size());
    EXPECT_EQ(logical, expected) << url;
  }
}

}  // namespace

namespace {

TEST(RelayNames, LoopbackAddresses) {
  for (auto const& [text, loopback] : std::vector<std::pair<char const*, bool>>{{"127.0.0.1", true},
                                                                               {"127.255.0.9", true},
                                                                               {"128.0.0.1", false},
                                                                               {"10.0.0.127", false},
                                                                               {"::1", true},
                                                                               {"::2", false},
                                                                               {"1::1", false},
                                                                               {"::ffff:127.0.0.1", false},
                                                                               {"::", false}}) {
    EXPECT_EQ(IsLoopbackAddress(IP(text)), loopback) << text;
  }
  EXPECT_FALSE(IsLoopbackAddress(IPAddressUnified()));
}

}  // namespace
