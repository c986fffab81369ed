#include "Client/Reports/ChildUIGuards.h"

SkipForChildUI& GatherSkipForChildUI() {
  static ::SkipForChildUI guard("gather", 5, 5);
  return guard;
}

bool ChildUIGatherGuard::SkipForChildUI() { return GatherSkipForChildUI().Skip(); }

void ChildUIGatherGuard::ResetSkipForChildUI() { GatherSkipForChildUI().Reset(); }

void ChildUIControlGuards::ResetAllSkipForChildUI() { ::SkipForChildUI::ResetAll(); }
