#pragma once
// One peer agent that offers a file or a site to its subnet: its computer id, its address and
// the priority it announced. Sets order by the address alone (every IPv4 before every IPv6, then
// the address bytes, then the zone), so a second offer from a held address keeps the first.
// Peer sharing keeps sets of them; the download walk hands the chosen one to its transfer. Its
// own namespace keeps it apart from the gather's smaller peer record of the same name.

#include <cstdint>

#include "Network/Address/IPAddressUnified.h"

namespace kintra_peers {
struct KintraAddress {
  std::uint64_t clientId = 0;
  IPAddressUnified address;
  std::uint32_t weight = 0;

  friend bool operator<(KintraAddress const& a, KintraAddress const& b) { return a.address < b.address; }
};
}  // namespace kintra_peers
