#pragma once
// The child-UI guards as the managers below the reports reach them through their ports: the
// gather manager asks its "gather" guard (5 skips, 5 minutes), and the control manager resets
// every guard when the acceleration ends. The remaining calls of those ports belong to the
// property manager (the purge of revised results) and the service loop (the UI check).

#include "Client/Daemon/ControlManager/ControlManagerPorts.h"
#include "Client/Reports/SkipForChildUI.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"

// The guard of AutomaticGather.
SkipForChildUI& GatherSkipForChildUI();

class ChildUIGatherGuard : public GatherUIAndProperties {
 public:
  bool SkipForChildUI() override;
  void ResetSkipForChildUI() override;
};

class ChildUIControlGuards : public ControlChildUI {
 public:
  void ResetAllSkipForChildUI() override;
};
