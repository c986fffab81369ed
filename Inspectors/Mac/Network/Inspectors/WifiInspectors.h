#pragma once
// "wifi" of a network adapter and the networks it sees. A "wifi" value keeps its adapter, and so
// a share of the snapshot's adapter map; every phrase of it asks the machine again.

#include <cstdint>
#include <string>

#include "Inspectors/Mac/Network/WifiBridge.h"
#include "Inspectors/Portable/Network/NetworkInspectors.h"

class wifi {
 public:
  explicit wifi(network_adapter const& adapter) : m_adapter(adapter) {}

  network_adapter const& Adapter() const { return m_adapter; }
  std::string const& Name() const { return m_adapter.Adapter().Name(); }

  // "wifi".
  static char const* TypeName();

 private:
  network_adapter m_adapter;
};

class visibleNetwork {
 public:
  explicit visibleNetwork(VisibleNetwork record) : m_record(std::move(record)) {}

  VisibleNetwork const& Record() const { return m_record; }

  // "wifi network".
  static char const* TypeName();

 private:
  VisibleNetwork m_record;
};
