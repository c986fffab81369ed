// The wireless tool's link and scan output. Whatever the bytes, reading ends, the records stay
// within their bound, and every value read is one the phrases can give.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Inspectors/Mac/Network/WifiBridge.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  WifiBridge::LinkState const link = WifiBridge::ParseLink(text);
  if (link.ssid.size() > size || link.bssid.size() > 17) std::abort();
  std::vector<WifiBridge::ScannedNetwork> const scanned = WifiBridge::ParseScanDump(text);
  if (scanned.size() > WifiBridge::kMaxScannedNetworks) std::abort();
  for (WifiBridge::ScannedNetwork const& one : scanned) {
    VisibleNetwork const& network = one.network;
    if (network.ssid.empty() || network.ssid.size() > size || network.bssid.size() > 17) std::abort();
    if (network.signalStrength < 0 || network.signalStrength > 100) std::abort();
    // 5000 to 5004 MHz give channel 0, which the phrase answers with no value, as it does -1.
    if (network.channel < -1 || network.channel > 235) std::abort();
    if (network.secured != (one.security != 0 && one.security != 5)) std::abort();
    WifiBridge::SecurityName(one.security);
  }
  return 0;
}
