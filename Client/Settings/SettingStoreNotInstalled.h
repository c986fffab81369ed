#pragma once

#include "Core/ExceptionPL.h"

namespace MacintoshPlatform {

// Settings were asked for before start-up installed the agent's store.
class SettingStoreNotInstalled : public ExceptionPL {
 public:
  SettingStoreNotInstalled();
};

}  // namespace MacintoshPlatform
