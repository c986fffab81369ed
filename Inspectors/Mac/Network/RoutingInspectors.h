#pragma once
// "routing table", a snapshot of the kernel's routes taken when the value is made, and "route",
// one route of it. A route value shares its table, so it stays valid as long as it is held.

#include <memory>

#include "Inspectors/Mac/Network/RoutingTable.h"

class network_routing_table {
 public:
  network_routing_table() = default;
  network_routing_table(std::shared_ptr<MacRoutingTable const> table, enumRoutingTablesFamilyIndex family)
      : m_table(std::move(table)), m_family(family) {}
  MacRoutingTable const& Table() const { return *m_table; }
  std::shared_ptr<MacRoutingTable const> const& Shared() const { return m_table; }
  enumRoutingTablesFamilyIndex Family() const { return m_family; }
  static char const* TypeName();

 private:
  std::shared_ptr<MacRoutingTable const> m_table;
  enumRoutingTablesFamilyIndex m_family = kAllRoutesIndex;
};

class network_route {
 public:
  network_route() = default;
  network_route(std::shared_ptr<MacRoutingTable const> table, MacRoute const* route)
      : m_table(std::move(table)), m_route(route) {}
  MacRoute const& Route() const { return *m_route; }
  static char const* TypeName();

 private:
  std::shared_ptr<MacRoutingTable const> m_table;
  MacRoute const* m_route = nullptr;
};
