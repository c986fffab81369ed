#pragma once
// Socket addresses ready for connect, bind and sendto, as name resolution produces them: one
// node per address, kept in an intrusive list that owns its nodes.

#include <netdb.h>

#include <cstdint>

#include "Core/List.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/UnifiedSockAddr.h"

class SocketIPAddressNode : public ListNode {
 public:
  // No usable address (length 0).
  SocketIPAddressNode();
  // An AF_INET or AF_INET6 entry with the port (host order); an IPv4 entry becomes
  // ::ffff:a.b.c.d when mapping is asked and the platform has the combined stack. Any other
  // family leaves the node without an address.
  SocketIPAddressNode(addrinfo const& entry, std::uint16_t port, bool mapToIPv6);
  // A valid address with the port; an IPv6 zone that is a decimal number becomes the scope id.
  SocketIPAddressNode(IPAddressUnified const& address, std::uint16_t port, bool mapToIPv6);
  // Every field but the list links.
  SocketIPAddressNode(SocketIPAddressNode const& other);
  SocketIPAddressNode& operator=(SocketIPAddressNode const& other);

  sockaddr const* SocketAddress() const { return &m_address.generic; }
  UnifiedSockAddr const& Address() const { return m_address; }
  // 16 for IPv4, 28 for IPv6, 0 without an address.
  socklen_t Length() const { return m_length; }
  // Filled when an IPv4 address was mapped into IPv6.
  sockaddr_in const& UnmappedIPv4() const { return m_unmappedIPv4; }
  bool IsNumeric() const { return m_numeric; }
  bool IsMapped() const { return m_mapped; }
  // AF_INET or AF_INET6: the family of the socket address in use.
  std::int16_t Family() const { return m_family; }
  // The address without the port.
  IPAddressUnified IPAddress() const { return IPAddressUnified(m_address); }

  SocketIPAddressNode* NextNode() const { return static_cast<SocketIPAddressNode*>(Next()); }
  // The first following node whose family differs from this one's; with the flag a mapped node
  // counts as IPv4.
  SocketIPAddressNode* NextOfDifferentFamily(bool treatMappedAsIPv4) const;

 private:
  void MapIntoIPv6(std::uint16_t port);
  int EffectiveFamily(bool treatMappedAsIPv4) const;

  UnifiedSockAddr m_address{};
  sockaddr_in m_unmappedIPv4{};
  socklen_t m_length = 0;
  bool m_numeric = false;
  bool m_mapped = false;
  std::int16_t m_family = 0;
};

class SocketIPAddressList : public List {
 public:
  SocketIPAddressList() = default;
  ~SocketIPAddressList();

  // Appends a node; false, adding nothing, for a family other than AF_INET and AF_INET6.
  bool AddNew(addrinfo const& entry, std::uint16_t port, bool mapToIPv6);
  // Appends a node; false, adding nothing, for an address that is not valid.
  bool AddNew(IPAddressUnified const& address, std::uint16_t port, bool mapToIPv6);
  // Unlinks and deletes every node.
  void RemoveAll();

  SocketIPAddressNode* FirstNode() const { return static_cast<SocketIPAddressNode*>(First()); }
};
