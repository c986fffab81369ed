#pragma once
// The pending restarts as the agent's evaluation context presents them to the restart
// inspectors ("pending restart", "pending restart names").

#include "Inspectors/Portable/Contexts/PendingRestartInspectorContext.h"

class ClientPendingRestartContext : public PendingRestartInspectorContext {
 public:
  bool IsAnyRestartPending() const override;
  bool IsRestartPending(std::string_view name) const override;
  std::string GetPendingRestartName(unsigned index) const override;
};
