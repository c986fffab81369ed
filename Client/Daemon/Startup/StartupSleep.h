#pragma once
// The configured start-up delay ("_ZLNClient_Resource_StartupSleepSeconds"): a wait on the stop
// event, which a stop request ends early; start-up then goes on to its next step.

#include <cstdint>

namespace MacintoshPlatform {
class Event;
}

// Waits the seconds on the event, after the log line naming the setting and its value; 0 writes
// nothing and does not wait. Answers whether the event ended the wait.
bool StartupSleep(std::uint32_t seconds, MacintoshPlatform::Event& stop);

// The same with the option's value and the process-wide stop event.
bool StartupSleepFromOptions();
