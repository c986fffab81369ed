#pragma once
// An interface-address list made by hand: each entry an interface name, its flags, an address
// and an optional broadcast address, linked in the order given. The lists it hands out point
// into it, so it must outlive them.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "Network/Interfaces/NetworkInterfaces.h"

namespace zln_test {

struct FakeInterface {
  std::string name;
  std::string address;
  unsigned flags = IFF_UP;
  std::string broadcast;
};

class FakeInterfaces {
 public:
  explicit FakeInterfaces(std::vector<FakeInterface> entries = {}) { Set(std::move(entries)); }

  void Set(std::vector<FakeInterface> entries) {
    m_nodes.clear();
    for (FakeInterface& entry : entries) {
      Node& node = m_nodes.emplace_back();
      node.name = std::move(entry.name);
      node.entry.ifa_name = node.name.data();
      node.entry.ifa_flags = entry.flags;
      node.entry.ifa_addr = Fill(entry.address, node.address);
      node.entry.ifa_broadaddr = entry.broadcast.empty() ? nullptr : Fill(entry.broadcast, node.broadcast);
    }
    for (std::size_t i = 0; i + 1 < m_nodes.size(); ++i) m_nodes[i].entry.ifa_next = &m_nodes[i + 1].entry;
  }

  std::unique_ptr<IFAddrList> Snapshot() {
    ++snapshots;
    if (fail) throw GetIFAddrFailed();
    return std::make_unique<IFAddrList>(m_nodes.empty() ? nullptr : &m_nodes.front().entry, nullptr);
  }

  bool fail = false;
  int snapshots = 0;

 private:
  struct Node {
    ifaddrs entry{};
    std::string name;
    sockaddr_storage address{};
    sockaddr_storage broadcast{};
  };

  static sockaddr* Fill(std::string const& text, sockaddr_storage& storage) {
    if (text.empty()) return nullptr;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      return reinterpret_cast<sockaddr*>(&storage);
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    ::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr);
    v6->sin6_family = AF_INET6;
    return reinterpret_cast<sockaddr*>(&storage);
  }

  std::deque<Node> m_nodes;
};

}  // namespace zln_test
