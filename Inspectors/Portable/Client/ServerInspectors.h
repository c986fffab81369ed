#pragma once
// The agent's place among the relays as content sees it: the registration server and the
// server's clock as the agent believes it, the current relay, the download and root servers,
// the computer id and the relay-selection entry chosen last. The four server objects always
// exist; their properties read the registration record afresh on every evaluation.

#include <cstdint>
#include <optional>

#include "Network/Address/IPAddressUnified.h"

class Fingerprinter;
class HostSelectorEntry;

class registration_server {
 public:
  // "registration server".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class current_relay {
 public:
  // "current relay".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class download_server {
 public:
  // "download server".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

class root_server {
 public:
  // "root server".
  static char const* TypeName();

 private:
  [[maybe_unused]] unsigned char m_unused = 0;
};

// The relay-selection entry chosen last; the context keeps it.
class selected_server {
 public:
  explicit selected_server(HostSelectorEntry const* entry) : m_entry(entry) {}
  // InspectorInternalError when it holds no entry.
  HostSelectorEntry const& Entry() const;

  // "selected server".
  static char const* TypeName();

 private:
  HostSelectorEntry const* m_entry;
};

// Whether every byte of the address is zero: all 16 of an IPv6 address, the last 4 of an IPv4
// one. The validity flag plays no part.
bool IsZeroAddress(IPAddressUnified const& address);
// The gateway at the index among those in use, unless its bytes are all zero.
std::optional<IPAddressUnified> NumberedGatewayAddress(HostSelectorEntry const& entry, long long index);
// What the "ComputerID" dependency adds to a fingerprint: the id's 8 bytes, least significant
// first. Stored fingerprints hold it, so the bytes never change.
void AccumulateComputerId(Fingerprinter& fingerprinter, std::uint64_t id);
