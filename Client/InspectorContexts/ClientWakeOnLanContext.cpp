#include "Client/InspectorContexts/ClientWakeOnLanContext.h"

#include "Client/Daemon/ControlManager/Ports/WakeOnLanAdapterTextPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Network/Address/IPAddressText.h"

ClientWakeOnLanContext::ClientWakeOnLanContext(WakeOnLanAdapterTextPort const& reader, TextSource source)
    : m_reader(reader),
      m_source(source != nullptr ? source : &MacintoshPlatform::OptionsManager::GetWOLNetInfo) {}

bool ClientWakeOnLanContext::Read(WakeOnLANAdapterInfo& info) const {
  try {
    std::string const text = m_source();
    if (text.empty()) return false;
    info = m_reader.TextToWakeOnLANAdapterInfo(UTF8Ref(text));
    return true;
  } catch (...) {
    return false;
  }
}

bool ClientWakeOnLanContext::GetCidrString(USAsciiStringOfCapacity<68>& text) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info)) return false;
  try {
    IPSubnetText const cidr = IPSubnetToText(info.subnet);
    text = USAsciiStringOfCapacity<68>(cidr.Content());
    return true;
  } catch (...) {
    return false;
  }
}

bool ClientWakeOnLanContext::GetMacAddress(USAsciiStringOfCapacity<17>& text) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info)) return false;
  ConstDataOfCapacity<17> const mac = MACAddressToText(info.hardwareAddress);
  text = USAsciiStringOfCapacity<17>(mac.Content());
  return true;
}

bool ClientWakeOnLanContext::GetAddress(IPAddressUnified& address) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info)) return false;
  address = info.address;
  return true;
}

bool ClientWakeOnLanContext::GetSubnetAddress(IPSubnetUnified& subnet) const {
  WakeOnLANAdapterInfo info;
  if (!Read(info)) return false;
  subnet = info.subnet;
  return true;
}
