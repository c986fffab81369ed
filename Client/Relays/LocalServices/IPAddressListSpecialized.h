#pragma once
// IPAddressListSpecialized: the machine's own IP addresses, in the order of the interface list,
// and whether the last refresh changed them. The control manager's address-change detection
// is built on it, and relay selection reads it to leave the machine's own addresses out of
// candidate lists.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Network/Address/IPAddressUnified.h"

class IFAddrList;

class IPAddressListSpecialized {
 public:
  // A snapshot of the machine's interface addresses; throws when the system gives none. Tests
  // give lists of their own.
  using Snapshot = std::function<std::unique_ptr<IFAddrList>()>;

  // An empty list, valid and without failures; refreshed at once when asked. Loopback
  // addresses are listed only when included; with broadcast included, the broadcast address
  // of a broadcast-capable interface follows its address.
  IPAddressListSpecialized(bool updateNow, bool includeLoopback, bool includeBroadcast, Snapshot snapshot = {});

  // Refreshes the list from a new snapshot; true when it changed. A walk that fails empties the
  // list, counts a failure and answers false; the next successful one reports a change.
  bool UpdateIPList();

  // An entry has the address's family, its 16 bytes and its zone text.
  bool Contains(IPAddressUnified const& address) const;

  std::vector<IPAddressUnified> const& Addresses() const { return m_addresses; }
  bool Valid() const { return m_valid; }
  bool Changed() const { return m_changed; }
  std::uint64_t Failures() const { return m_failures; }

 private:
  bool Walk();

  Snapshot m_snapshot;
  std::vector<IPAddressUnified> m_addresses;
  bool m_includeLoopback;
  bool m_includeBroadcast;
  bool m_valid = true;
  bool m_changed = false;
  std::uint64_t m_failures = 0;
};
