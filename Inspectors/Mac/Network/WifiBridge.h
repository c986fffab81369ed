#pragma once
// What the Wi-Fi phrases ask of the machine, answered from the kernel's files and the wireless
// tool. A name is a Wi-Fi interface when the kernel lists it as wireless; the current network,
// its security and the networks the interface sees come from "iw", which prints the link and
// the results of the last scan without starting a new one. Every question asks again: nothing
// is kept between calls.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One network as the interface sees it.
struct VisibleNetwork {
  std::string ssid;  // empty when not reported
  std::string bssid;
  bool secured = false;
  bool ibss = false;          // an ad-hoc network rather than an access point
  std::int32_t rssi = -200;   // dBm; -200 when not reported
  std::int32_t signalStrength = 0;  // 0 to 100
  std::int32_t channel = -1;  // -1 when not reported
  std::string band;           // "2.4GHz", "5GHz", "Unknown", or empty when not reported
};

namespace WifiBridge {

// The security value when nothing is known of it (no association).
constexpr std::int64_t kNoInformation = 0x7fffffffffffffffLL;

// The kernel lists the interface as wireless.
bool AdapterIsWifi(std::string const& name);
// A Wi-Fi interface that is up (`up`: its flags say so) and blocked by no radio switch.
bool AdapterIsEnabled(std::string const& name, bool up);
// The security of the associated network is known and not open.
bool AdapterIsSecured(std::string const& name);
// "Unavailable" and false when the name is no Wi-Fi interface; otherwise the security's name.
bool GetEncryptionTypeStringOfAdapter(std::string& text, std::string const& name);
// The associated network's SSID; false when there is none.
bool GetSSIDOfAdapter(std::string& ssid, std::string const& name);
// The networks of the last scan that have an SSID, in the tool's order.
std::vector<VisibleNetwork> GetVisibleNetworksOfAdapter(std::string const& name);
// The associated network; false when there is none.
bool GetCurrentNetworkOf(VisibleNetwork& network, std::string const& name);

// --- The readings, apart so they can be checked on fixed text -----------------------------------

struct LinkState {
  bool associated = false;
  std::string bssid;  // lower-case, as the tool prints it
  std::string ssid;
  std::int32_t frequency = 0;
  std::int32_t rssi = -200;
};

struct ScannedNetwork {
  VisibleNetwork network;
  bool associated = false;
  std::int64_t security = kNoInformation;
};

LinkState ParseLink(std::string_view output);
// At most `kMaxScannedNetworks` records; a record whose SSID is empty is left out.
std::vector<ScannedNetwork> ParseScanDump(std::string_view output);
constexpr std::size_t kMaxScannedNetworks = 4096;

// Channel and band from a frequency in MHz; channel -1 and no band for one outside the bands.
void SetChannel(VisibleNetwork& network, std::int32_t frequency);
// 0 at -100 dBm and below, 100 at -50 dBm and above, linear between.
std::int32_t SignalStrengthOf(std::int32_t rssi);
// The name of a security value: "Unsecured", "WEP", "WPA2-PSK", ...; "Unavailable" outside the table.
char const* SecurityName(std::int64_t security);
// The tool's escaped text (\xNN for bytes it does not print) as bytes.
std::string UnescapeSsid(std::string_view text);

}  // namespace WifiBridge
