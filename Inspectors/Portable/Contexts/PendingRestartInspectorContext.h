#pragma once
// The restarts the agent's actions have asked for, as the restart inspectors reach them.

#include <string>
#include <string_view>

class PendingRestartInspectorContext {
 public:
  PendingRestartInspectorContext() = default;
  PendingRestartInspectorContext(PendingRestartInspectorContext const&) = default;
  PendingRestartInspectorContext& operator=(PendingRestartInspectorContext const&) = default;
  virtual ~PendingRestartInspectorContext() = default;

  virtual bool IsAnyRestartPending() const = 0;
  // Names compare ignoring ASCII case; false when no restart is pending at all.
  virtual bool IsRestartPending(std::string_view name) const = 0;
  // The index-th named pending restart; NoSuchObject past the end.
  virtual std::string GetPendingRestartName(unsigned index) const = 0;
};
