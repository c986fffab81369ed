/*
 * Builds interface lists by chained calls, so that list code can run on chosen entries. An adding
 * call appends one ifaddrs record and, for the kinds that carry an address, the socket address it
 * points at; List() then links the records and wraps the first one. The records and addresses stay
 * inside the HandList, so it has to outlive the lists it hands out.
 */
#pragma once
// An interface list built by hand, as another source of entries (or a test) would supply it.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "Core/SharingPtr.h"
#include "Network/Interfaces/NetworkInterfaces.h"

namespace interface_list_test {

class HandList {
 public:
  HandList& IPv4(char const* name, char const* address, char const* mask, char const* broadcast,
                 unsigned flags) {
    ifaddrs& e = Entry(name, flags);
    e.ifa_addr = V4(address);
    e.ifa_netmask = mask ? V4(mask) : nullptr;
    e.ifa_broadaddr = broadcast ? V4(broadcast) : nullptr;
    return *this;
  }
  HandList& IPv6(char const* name, char const* address, unsigned flags) {
    ifaddrs& e = Entry(name, flags);
    auto& a = reinterpret_cast<sockaddr_in6&>(m_addresses.emplace_back());
    a.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, address, &a.sin6_addr);
    e.ifa_addr = reinterpret_cast<sockaddr*>(&a);
    return *this;
  }
  HandList& Link(char const* name, std::vector<unsigned char> const& bytes, unsigned flags) {
    ifaddrs& e = Entry(name, flags);
    auto& a = reinterpret_cast<sockaddr_ll&>(m_addresses.emplace_back());
    a.sll_family = AF_PACKET;
    // Holds the size as given, while the copy below stops at the end of sll_addr, so the length
    // does not come from what was copied.
    a.sll_halen = static_cast<unsigned char>(bytes.size());
    if (!bytes.empty()) std::memcpy(a.sll_addr, bytes.data(), std::min(bytes.size(), sizeof a.sll_addr));
    e.ifa_addr = reinterpret_cast<sockaddr*>(&a);
    return *this;
  }
  HandList& NoAddress(char const* name, unsigned flags) {
    Entry(name, flags);
    return *this;
  }

  // The entries linked in the order they were added; the list does not own them.
  SharingPtr<IFAddrList const> List() {
    // Writing i + 1 < size() rather than i < size() - 1 keeps an empty deque from wrapping round
    // to a huge bound. The last record keeps the null ifa_next it was created with.
    for (std::size_t i = 0; i + 1 < m_entries.size(); ++i) m_entries[i].ifa_next = &m_entries[i + 1];
    return SharingPtr<IFAddrList const>(new IFAddrList(m_entries.empty() ? nullptr : &m_entries[0], nullptr));
  }

 private:
  ifaddrs& Entry(char const* name, unsigned flags) {
    // emplace_back() value-initialises the record, so pointers that the caller leaves alone, such
    // as ifa_addr for NoAddress, are null.
    ifaddrs& e = m_entries.emplace_back();
    e.ifa_name = const_cast<char*>(name);
    e.ifa_flags = flags;
    return e;
  }
  sockaddr* V4(char const* text) {
    auto& a = reinterpret_cast<sockaddr_in&>(m_addresses.emplace_back());
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, text, &a.sin_addr);
    return reinterpret_cast<sockaddr*>(&a);
  }

  // ifa_next and ifa_addr point into these two containers. A deque leaves references to its
  // elements valid when it grows at the end, where a vector would move them.
  std::deque<ifaddrs> m_entries;
  std::deque<sockaddr_storage> m_addresses;
};

}  // namespace interface_list_test
