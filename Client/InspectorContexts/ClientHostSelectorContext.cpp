#include "Client/InspectorContexts/ClientHostSelectorContext.h"

HostSelectorEntry const* ClientHostSelectorContext::SelectedHost() const {
  if (m_port == nullptr) return nullptr;
  m_held = m_port->SelectedRelay();
  if (m_held.name.Ref().empty()) return nullptr;
  return &m_held;
}
