#include "Client/Daemon/ServiceLoop/Steps/AgentQueryConfiguration.h"

#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"
#include "Client/UIChannel/IOChannelOwner.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Platform/Settings/SettingStore.h"

std::vector<std::string> AgentQueryConfiguration::Administrators() {
  return AllowedAdministrators(MacintoshPlatform::ZLNSettingStore());
}

bool AgentQueryConfiguration::HasRestartCommand() { return ::HasRestartCommand(); }

bool AgentQueryConfiguration::PowerSaving() {
  // The IO manager answers both as the queue owner and as the owner of the UI channels.
  auto* const owner = dynamic_cast<IOChannelOwner*>(GetIOManPtr());
  return owner != nullptr && owner->IsPowerSaveMode();
}
