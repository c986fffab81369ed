#pragma once
// The agent's relay-selection context: the relay that relay selection chose, as the relay
// inspectors reach it, through a port the relay selector installs.

#include "Inspectors/Portable/Contexts/HostSelectorInspectorContext.h"
#include "Network/HostSelection/HostInfo.h"

// The relay selector's side: the relay selected last (an empty name while none is).
class SelectedRelayPort {
 public:
  SelectedRelayPort() = default;
  SelectedRelayPort(SelectedRelayPort const&) = delete;
  SelectedRelayPort& operator=(SelectedRelayPort const&) = delete;
  virtual ~SelectedRelayPort() = default;
  virtual HostSelectorEntry SelectedRelay() const = 0;
};

class ClientHostSelectorContext : public HostSelectorInspectorContext {
 public:
  ClientHostSelectorContext() = default;
  ClientHostSelectorContext(ClientHostSelectorContext const&) = delete;
  ClientHostSelectorContext& operator=(ClientHostSelectorContext const&) = delete;

  // Not owned; null removes it.
  void SetSelectedRelayPort(SelectedRelayPort const* port) { m_port = port; }
  // A copy of the selected relay, valid until the next call on the same thread of evaluation;
  // null without a port and while no relay is selected.
  HostSelectorEntry const* SelectedHost() const override;

 private:
  SelectedRelayPort const* m_port = nullptr;
  mutable HostSelectorEntry m_held;
};
