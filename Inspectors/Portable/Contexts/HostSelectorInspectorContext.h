#pragma once
// The relay that relay selection has chosen, as the relay inspectors reach it.

class HostSelectorEntry;

class HostSelectorInspectorContext {
 public:
  HostSelectorInspectorContext() = default;
  HostSelectorInspectorContext(HostSelectorInspectorContext const&) = default;
  HostSelectorInspectorContext& operator=(HostSelectorInspectorContext const&) = default;
  virtual ~HostSelectorInspectorContext() = default;

  // Null while none is chosen.
  virtual HostSelectorEntry const* SelectedHost() const = 0;
};
