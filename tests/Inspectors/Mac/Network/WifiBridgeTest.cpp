// The Wi-Fi readings: the tool's text taken apart, and the bridge over a fixture root.

#include "Inspectors/Mac/Network/WifiBridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Inspectors/Mac/Network/WifiFixture.h"

namespace wifi_bridge_test {

using namespace WifiBridge;

TEST(WifiChannelTest, FrequenciesGiveChannelAndBand) {
  struct Case {
    std::int32_t frequency;
    std::int32_t channel;
    char const* band;
  };
  Case const cases[] = {{2412, 1, "2.4GHz"},   {2437, 6, "2.4GHz"}, {2472, 13, "2.4GHz"}, {2484, -1, ""},
                        {2407, -1, ""},        {5180, 36, "5GHz"},  {5825, 165, "5GHz"},  {5955, 1, "Unknown"},
                        {6115, 33, "Unknown"}, {7125, 235, "Unknown"}, {7130, -1, ""},   {0, -1, ""},
                        {58320, -1, ""}};
  for (Case const& c : cases) {
    VisibleNetwork network;
    network.band = "stale";
    SetChannel(network, c.frequency);
    EXPECT_EQ(network.channel, c.channel) << c.frequency;
    EXPECT_EQ(network.band, c.band) << c.frequency;
  }
}

TEST(WifiSignalTest, StrengthIsBoundedLinearScale) {
  std::pair<std::int32_t, std::int32_t> const cases[] = {{-200, 0}, {-101, 0}, {-100, 0}, {-99, 2},
                                                         {-75, 50}, {-51, 98}, {-50, 100}, {-49, 100}, {0, 100}};
  for (auto const& [rssi, strength] : cases) EXPECT_EQ(SignalStrengthOf(rssi), strength) << rssi;
}

TEST(WifiSecurityTest, NamesFollowTheTable) {
  std::pair<std::int64_t, char const*> const cases[] = {
      {0, "Unsecured"}, {1, "WEP"},  {2, "WPA-PSK"}, {3, "WPA/WPA2-PSK"}, {4, "WPA2-PSK"},  {5, "Unknown"},
      {6, "WEP-Dynamic"}, {7, "WPA"}, {8, "WPA/WPA2"}, {9, "WPA2"},       {10, "Unknown"}, {11, "Unavailable"},
      {-1, "Unavailable"}, {kNoInformation, "Unknown"}, {kNoInformation - 1, "Unavailable"}};
  for (auto const& [value, name] : cases) EXPECT_STREQ(SecurityName(value), name) << value;
}

TEST(WifiSsidTest, EscapesBecomeBytes) {
  EXPECT_EQ(UnescapeSsid(R"(\x20caf\xc3\xa9\x20)"), " caf\xc3\xa9 ");
  EXPECT_EQ(UnescapeSsid(R"(a\x4)"), R"(a\x4)");
  EXPECT_EQ(UnescapeSsid(R"(a\xzz\\)"), R"(a\xzz\\)");
  EXPECT_EQ(UnescapeSsid(R"(\x00\x00)"), std::string(2, '\0'));
  EXPECT_EQ(UnescapeSsid(R"(\x6f\x4F\xfF\x9a)"), "oO\xff\x9a");
}

TEST(WifiLinkTest, ReadsTheAssociation) {
  LinkState const link = ParseLink(wifi_fixture::kLink);
  EXPECT_TRUE(link.associated);
  EXPECT_EQ(link.bssid, "02:00:00:00:00:aa");
  EXPECT_EQ(link.ssid, "home");
  EXPECT_EQ(link.frequency, 5180);
  EXPECT_EQ(link.rssi, -45);

  LinkState const none = ParseLink("Not connected.\n\tSSID: ghost\n");
  EXPECT_FALSE(none.associated);
  EXPECT_EQ(none.ssid, "");
  EXPECT_EQ(none.rssi, -200);
}

// Security from the key-management suites of the RSN and WPA elements and the privacy bit.
TEST(WifiScanTest, SecurityFromTheElements) {
  struct Case {
    char const* elements;
    std::int64_t security;
    bool secured;
  };
  Case const cases[] = {
      {"\tcapability: ESS (0x0001)\n", 0, false},
      {"\tcapability: ESS Privacy (0x0011)\n", 1, true},
      {"\tWPA:\t * Version: 1\n\t\t * Authentication suites: PSK\n", 2, true},
      {"\tRSN:\t * Version: 1\n\t\t * Authentication suites: PSK\n\tWPA:\t * Version: 1\n"
       "\t\t * Authentication suites: PSK\n",
       3, true},
      {"\tRSN:\t * Version: 1\n\t\t * Authentication suites: PSK\n", 4, true},
      {"\tRSN:\t * Version: 1\n\t\t * Authentication suites: SAE\n", 4, true},
      {"\tRSN:\t * Version: 1\n\t\t * Authentication suites: OWE\n", 5, false},
      {"\tWPA:\t * Version: 1\n\t\t * Authentication suites: IEEE 802.1X\n", 7, true},
      {"\tWPA:\t * Authentication suites: IEEE 802.1X\n\tRSN:\t * Version: 1\n"
       "\t\t * Authentication suites: IEEE 802.1X\n",
       8, true},
      {"\tRSN:\t * Version: 1\n\t\t * Authentication suites: IEEE 802.1X\n", 9, true},
      // A suite line of a later element does not count for the one before it.
      {"\tRSN:\t * Version: 1\n\tExtended capabilities:\n\t\t * Authentication suites: PSK\n", 5, false},
  };
  for (Case const& c : cases) {
    std::string const text = std::string("BSS 02:00:00:00:00:01(on wlan0)\n\tSSID: x\n") + c.elements;
    std::vector<ScannedNetwork> const scanned = ParseScanDump(text);
    ASSERT_EQ(scanned.size(), 1U) << c.elements;
    EXPECT_EQ(scanned[0].security, c.security) << c.elements;
    EXPECT_EQ(scanned[0].network.secured, c.secured) << c.elements;
  }
}

TEST(WifiScanTest, ReadsEveryNamedNetworkInOrder) {
  std::vector<ScannedNetwork> const scanned = ParseScanDump(wifi_fixture::kScan);
  ASSERT_EQ(scanned.size(), 2U);
  VisibleNetwork const& home = scanned[0].network;
  EXPECT_TRUE(scanned[0].associated);
  EXPECT_EQ(home.ssid, "home");
  EXPECT_EQ(home.bssid, "02:00:00:00:00:aa");
  EXPECT_EQ(home.rssi, -45);
  EXPECT_EQ(home.signalStrength, 100);
  EXPECT_EQ(home.channel, 36);
  EXPECT_EQ(home.band, "5GHz");
  EXPECT_FALSE(home.ibss);
  VisibleNetwork const& cafe = scanned[1].network;
  EXPECT_FALSE(scanned[1].associated);
  EXPECT_EQ(cafe.ssid, "cafe");
  EXPECT_EQ(cafe.rssi, -101);
  EXPECT_EQ(cafe.signalStrength, 0);
  EXPECT_EQ(cafe.channel, 6);
  EXPECT_EQ(cafe.band, "2.4GHz");
  EXPECT_FALSE(cafe.secured);
}

TEST(WifiScanTest, MissingFieldsStayUnreported) {
  std::vector<ScannedNetwork> const scanned =
      ParseScanDump("\tSSID: before any network\nBSS 02:00:00:00:00:01(on wlan0)\n\tcapability: IBSS (0x0002)\n"
                    "\tSSID: adhoc\nBSS 02:00:00:00:00:02(on wlan0)\n\tSSID:\nBSS 02:00:00:00:00:03(on wlan0)\n\tSSID:");
  ASSERT_EQ(scanned.size(), 1U);
  EXPECT_EQ(scanned[0].network.ssid, "adhoc");
  EXPECT_TRUE(scanned[0].network.ibss);
  EXPECT_EQ(scanned[0].network.rssi, -200);
  EXPECT_EQ(scanned[0].network.signalStrength, 0);
  EXPECT_EQ(scanned[0].network.channel, -1);
  EXPECT_EQ(scanned[0].network.band, "");
}

// Only the one space after the colon is the tool's own; the rest is the SSID.
TEST(WifiScanTest, SsidKeepsItsOwnSpaces) {
  std::vector<ScannedNetwork> const scanned = ParseScanDump(
      "BSS 02:00:00:00:00:01(on wlan0)\n\tSSID:plain\nBSS 02:00:00:00:00:02(on wlan0)\n\tSSID: \\x20two\\x20\n");
  ASSERT_EQ(scanned.size(), 2U);
  EXPECT_EQ(scanned[0].network.ssid, "plain");
  EXPECT_EQ(scanned[1].network.ssid, " two ");
}

TEST(WifiScanTest, RecordsAreBounded) {
  std::string text;
  for (std::size_t i = 0; i < kMaxScannedNetworks + 10; ++i) text += "BSS 02:00:00:00:00:01(on wlan0)\n\tSSID: n\n";
  EXPECT_EQ(ParseScanDump(text).size(), kMaxScannedNetworks);
}

class WifiBridgeRootTest : public testing::Test {
 protected:
  wifi_fixture::Root m_root;
};

TEST_F(WifiBridgeRootTest, AnswersFromTheToolAndTheKernelFiles) {
  EXPECT_TRUE(AdapterIsWifi("wlan0"));
  EXPECT_FALSE(AdapterIsWifi("ve0"));
  EXPECT_FALSE(AdapterIsWifi("missing"));
  for (char const* bad : {"", ".", "..", "../net/wlan0", "wlan0/wireless/.."}) EXPECT_FALSE(AdapterIsWifi(bad)) << bad;

  std::string text;
  EXPECT_TRUE(GetSSIDOfAdapter(text, "wlan0"));
  EXPECT_EQ(text, "home");
  EXPECT_TRUE(GetEncryptionTypeStringOfAdapter(text, "wlan0"));
  EXPECT_EQ(text, "WPA2-PSK");
  EXPECT_TRUE(AdapterIsSecured("wlan0"));
  EXPECT_FALSE(GetEncryptionTypeStringOfAdapter(text, "ve0"));
  EXPECT_EQ(text, "Unavailable");
  EXPECT_FALSE(AdapterIsSecured("ve0"));

  VisibleNetwork current;
  ASSERT_TRUE(GetCurrentNetworkOf(current, "wlan0"));
  EXPECT_EQ(current.ssid, "home");
  EXPECT_TRUE(current.secured);
  EXPECT_EQ(GetVisibleNetworksOfAdapter("wlan0").size(), 2U);
  EXPECT_TRUE(GetVisibleNetworksOfAdapter("ve0").empty());
}

TEST_F(WifiBridgeRootTest, UnassociatedHasNoSecurityInformation) {
  m_root.Write("link.txt", "Not connected.\n");
  std::string text;
  EXPECT_FALSE(GetSSIDOfAdapter(text, "wlan0"));
  EXPECT_TRUE(GetEncryptionTypeStringOfAdapter(text, "wlan0"));
  EXPECT_EQ(text, "Unknown");
  EXPECT_FALSE(AdapterIsSecured("wlan0"));
  VisibleNetwork current;
  EXPECT_FALSE(GetCurrentNetworkOf(current, "wlan0"));
}

// Associated with a network the last scan does not list: the link alone gives the record.
TEST_F(WifiBridgeRootTest, CurrentNetworkOutsideTheScan) {
  m_root.Write("scan.txt", "");
  VisibleNetwork current;
  ASSERT_TRUE(GetCurrentNetworkOf(current, "wlan0"));
  EXPECT_EQ(current.ssid, "home");
  EXPECT_EQ(current.bssid, "02:00:00:00:00:aa");
  EXPECT_EQ(current.channel, 36);
  EXPECT_EQ(current.signalStrength, 100);
  std::string text;
  EXPECT_TRUE(GetEncryptionTypeStringOfAdapter(text, "wlan0"));
  EXPECT_EQ(text, "Unknown");
}

TEST_F(WifiBridgeRootTest, NoToolNoNetworks) {
  std::filesystem::remove(m_root.Path() + "/usr/sbin/iw");
  std::string text;
  EXPECT_FALSE(GetSSIDOfAdapter(text, "wlan0"));
  EXPECT_TRUE(GetVisibleNetworksOfAdapter("wlan0").empty());
  EXPECT_TRUE(AdapterIsWifi("wlan0"));
}

// What the tool printed counts whatever its exit status; a tool that prints nothing gives nothing.
TEST_F(WifiBridgeRootTest, OutputCountsWhateverTheExitStatus) {
  m_root.WriteTool("#!/bin/sh\nprintf 'Connected to 02:00:00:00:00:aa (on wlan0)\\n\\tSSID: home\\n'\nexit 3\n");
  std::string text;
  EXPECT_TRUE(GetSSIDOfAdapter(text, "wlan0"));
  EXPECT_EQ(text, "home");
  m_root.WriteTool("#!/bin/sh\nexit 0\n");
  EXPECT_FALSE(GetSSIDOfAdapter(text, "wlan0"));
  EXPECT_TRUE(GetVisibleNetworksOfAdapter("wlan0").empty());
}

TEST_F(WifiBridgeRootTest, EnabledNeedsUpAndNoRadioBlock) {
  EXPECT_TRUE(AdapterIsEnabled("wlan0", true));
  EXPECT_FALSE(AdapterIsEnabled("wlan0", false));
  EXPECT_FALSE(AdapterIsEnabled("ve0", true));
  m_root.Write("sys/class/net/wlan0/phy80211/rfkill0/soft", "0\n");
  m_root.Write("sys/class/net/wlan0/phy80211/rfkill0/hard", "0\n");
  EXPECT_TRUE(AdapterIsEnabled("wlan0", true));
  m_root.Write("sys/class/net/wlan0/phy80211/rfkill0/soft", "1\n");
  EXPECT_FALSE(AdapterIsEnabled("wlan0", true));
  m_root.Write("sys/class/net/wlan0/phy80211/rfkill0/soft", "0\n");
  m_root.Write("sys/class/net/wlan0/phy80211/rfkill0/hard", "1\n");
  EXPECT_FALSE(AdapterIsEnabled("wlan0", true));
}

}  // namespace wifi_bridge_test
