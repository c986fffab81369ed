#include "Client/Daemon/Startup/StartupSleep.h"

#include <string>

#include "Client/Logging/Log.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Options/OptionIds.h"
#include "Core/Event.h"
#include "Core/Threadable.h"
#include "Core/Time.h"

bool StartupSleep(std::uint32_t seconds, MacintoshPlatform::Event& stop) {
  if (seconds == 0) return false;
  Log::MakeEntry(UTF8Ref("Initialize: Performing StartupSleep per setting _ZLNClient_Resource_StartupSleepSeconds = " +
                         std::to_string(seconds)));
  return MacintoshPlatform::WaitForSingleEvent(stop, TimeInterval::FromSeconds(seconds));
}

bool StartupSleepFromOptions() {
  std::uint32_t const seconds = MacintoshPlatform::OptionCache::The().GetValueNumeric(
      NumericOptionId::ZLNClient_Resource_StartupSleepSeconds);
  return StartupSleep(seconds, ThreadKiller::m_Event);
}
