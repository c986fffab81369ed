#include "Inspectors/Portable/Client/Settings/AgentSettingInspectors.h"

#include "Inspectors/Portable/Client/Settings/ActionLockInspectors.h"
#include "Inspectors/Portable/Client/Settings/ComputerGroupInspectors.h"
#include "Inspectors/Portable/Client/Settings/SettingInspectors.h"

void LinkAgentSettingInspectors() {
  // Each type name is defined beside its file's registrations, so asking for it keeps the file.
  [[maybe_unused]] static char const* const names[] = {setting::TypeName(), manual_group::TypeName(),
                                                       action_lock_state::TypeName()};
}
