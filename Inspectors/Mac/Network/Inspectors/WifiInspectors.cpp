/*
 * Answers queries about the wifi side of a network adapter and the networks around it. WifiOf is
 * the way in and admits only adapters that WifiBridge takes for wifi; the phrases of the resulting
 * value then ask the bridge by interface name. Current and visible networks are both returned as
 * visibleNetwork values, whose phrases read the record they hold and do not call the bridge again.
 * A failed bridge call or an unset field ends in NoSuchObject, so the phrase has no value instead
 * of a misleading one.
 */
#include "Inspectors/Mac/Network/Inspectors/WifiInspectors.h"

#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* wifi::TypeName() { return "wifi"; }
char const* visibleNetwork::TypeName() { return "wifi network"; }

namespace {

// The bytes as they stand: SSIDs and interface names are not normalised.
inspector_string BytesString(std::string const& text) {
  // The range is given by its two ends, so a zero byte inside an SSID does not cut the text short.
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + text.size()));
}

wifi WifiOf(network_adapter const& adapter) {
  // The gate for everything below: the other functions take a wifi value as proof that this test
  // passed and do not repeat it.
  if (!WifiBridge::AdapterIsWifi(adapter.Adapter().Name())) throw NoSuchObject();
  return wifi(adapter);
}

inspector_string NameOfWifi(wifi const& value) { return BytesString(value.Name()); }

inspector_string SsidOfWifi(wifi const& value) {
  std::string ssid;
  // The text is used only after the call reports success. An SSID that is read successfully but is
  // empty comes back as empty text here, while SsidOfVisibleNetwork treats an empty one as absent.
  if (!WifiBridge::GetSSIDOfAdapter(ssid, value.Name())) throw NoSuchObject();
  return BytesString(ssid);
}

inspector_string EncryptionTypeOfWifi(wifi const& value) {
  std::string text;
  if (!WifiBridge::GetEncryptionTypeStringOfAdapter(text, value.Name())) throw NoSuchObject();
  return BytesString(text);
}

boolean IsSecured(wifi const& value) { return boolean(WifiBridge::AdapterIsSecured(value.Name())); }

boolean IsEnabled(wifi const& value) {
  // The up state comes from the adapter value that the wifi holds, not from a new look at the
  // interface; the bridge gets it together with the name.
  return boolean(WifiBridge::AdapterIsEnabled(value.Name(), value.Adapter().Adapter().IsUp()));
}

visibleNetwork CurrentNetworkOfWifi(wifi const& value) {
  VisibleNetwork record;
  // The bridge fills a local record, which is then moved into the result, so the value stays as it
  // was read even if the adapter later joins another network.
  if (!WifiBridge::GetCurrentNetworkOf(record, value.Name())) throw NoSuchObject();
  return visibleNetwork(std::move(record));
}

// The list is read once when the walk starts and held until the walk ends.
class VisibleWifiNetworkIterator {
 public:
  // Replaces any list left from an earlier walk and rewinds before handing over to Next. If the
  // bridge returns no networks, Next throws straight away and the walk is empty.
  visibleNetwork First(Of, wifi const& value) {
    m_networks = WifiBridge::GetVisibleNetworksOfAdapter(value.Name());
    m_next = 0;
    return Next(Of{}, value);
  }
  visibleNetwork Next(Of, wifi const&) {
    if (m_next >= m_networks.size()) throw NoSuchObject();
    // Hands out a copy of the record, so a returned network stays usable after the iterator is
    // gone.
    return visibleNetwork(m_networks[m_next++]);
  }

 private:
  std::vector<VisibleNetwork> m_networks;
  std::size_t m_next = 0;
};

inspector_string SsidOfVisibleNetwork(visibleNetwork const& value) {
  // An empty string stands for an SSID that is not known, so the phrase has no value; the BSSID
  // and the band follow the same rule.
  if (value.Record().ssid.empty()) throw NoSuchObject();
  return BytesString(value.Record().ssid);
}
inspector_string BssidOfVisibleNetwork(visibleNetwork const& value) {
  if (value.Record().bssid.empty()) throw NoSuchObject();
  return BytesString(value.Record().bssid);
}
boolean IsSecuredOfVisibleNetwork(visibleNetwork const& value) { return boolean(value.Record().secured); }
boolean IbssOfVisibleNetwork(visibleNetwork const& value) { return boolean(value.Record().ibss); }
integer RssiOfVisibleNetwork(visibleNetwork const& value) {
  // Values below -199 mean that there is no reading. So -60 and even -199 are returned, while -200
  // gives no value.
  if (value.Record().rssi < -199) throw NoSuchObject();
  return integer(std::int64_t{value.Record().rssi});
}
// Passed on without a lower limit, unlike the RSSI: a strength of 0 is an answer, not a missing
// value.
integer SignalStrengthOfVisibleNetwork(visibleNetwork const& value) {
  return integer(std::int64_t{value.Record().signalStrength});
}
integer ChannelNumberOfVisibleNetwork(visibleNetwork const& value) {
  // Zero and negative numbers stand for an unknown channel; 1 is the lowest that is returned.
  if (value.Record().channel <= 0) throw NoSuchObject();
  return integer(std::int64_t{value.Record().channel});
}
inspector_string ChannelBandOfVisibleNetwork(visibleNetwork const& value) {
  if (value.Record().band.empty()) throw NoSuchObject();
  return BytesString(value.Record().band);
}

using VN = visibleNetwork;

Type<wifi, NotFingerprintable> const wifiType;
Type<visibleNetwork, NotFingerprintable> const networkType;

Property<network_adapter, wifi> const wifiOfAdapter("wifi", "wifis", WifiOf, nullptr);
Property<wifi, inspector_string> const wifiName("name", "names", NameOfWifi, nullptr);
Property<wifi, inspector_string> const wifiSsid("ssid", "ssids", SsidOfWifi, nullptr);
Property<wifi, inspector_string> const wifiEncryption("encryption", "encryptions", EncryptionTypeOfWifi, nullptr);
Property<wifi, boolean> const wifiSecured("secured", "secureds", IsSecured, nullptr);
Property<wifi, boolean> const wifiEnabled("enabled", "enableds", IsEnabled, nullptr);
// Has the same result type as the visible networks, so each network phrase registered below works
// on both.
Property<wifi, VN> const currentNetwork("current network", "current networks", CurrentNetworkOfWifi, nullptr);
// Registered as depending on more than its input: every walk reads the last scan again, so the
// engine must not answer from an earlier one.
IteratedPropertyOfObject<VisibleWifiNetworkIterator, VN, wifi> const visibleNetworks(
    "visible network", "visible networks", &VisibleWifiNetworkIterator::First, &VisibleWifiNetworkIterator::Next,
    nullptr);
Property<VN, inspector_string> const vnSsid("ssid", "ssids", SsidOfVisibleNetwork, nullptr);
Property<VN, inspector_string> const vnBssid("bssid", "bssids", BssidOfVisibleNetwork, nullptr);
Property<VN, boolean> const vnSecured("secured", "secureds", IsSecuredOfVisibleNetwork, nullptr);
Property<VN, boolean> const vnIbss("ibss", "ibsss", IbssOfVisibleNetwork, nullptr);
Property<VN, integer> const vnRssi("rssi", "rssis", RssiOfVisibleNetwork, nullptr);
Property<VN, integer> const vnStrength("signal strength", "signal strengths", SignalStrengthOfVisibleNetwork, nullptr);
Property<VN, integer> const vnChannel("channel number", "channel numbers", ChannelNumberOfVisibleNetwork, nullptr);
Property<VN, inspector_string> const vnBand("channel band", "channel bands", ChannelBandOfVisibleNetwork, nullptr);

}  // namespace
