#pragma once
// The agent's WakeOnLanContext: every operation reads the adapter text registration stored
// (OptionsManager::GetWOLNetInfo) and reads it through the adapter-text port; an empty or
// malformed text answers false.

#include <string>

#include "Inspectors/Portable/Contexts/WakeOnLanContext.h"

class WakeOnLanAdapterTextPort;
struct WakeOnLANAdapterInfo;

class ClientWakeOnLanContext : public WakeOnLanContext {
 public:
  using TextSource = std::string (*)();
  // The source defaults to the text registration stored.
  explicit ClientWakeOnLanContext(WakeOnLanAdapterTextPort const& reader, TextSource source = nullptr);

  bool GetCidrString(USAsciiStringOfCapacity<68>& text) const override;
  bool GetMacAddress(USAsciiStringOfCapacity<17>& text) const override;
  bool GetAddress(IPAddressUnified& address) const override;
  bool GetSubnetAddress(IPSubnetUnified& subnet) const override;

 private:
  bool Read(WakeOnLANAdapterInfo& info) const;

  WakeOnLanAdapterTextPort const& m_reader;
  TextSource m_source;
};
