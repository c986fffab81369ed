#pragma once

#include "Core/ExceptionPL.h"

namespace MacintoshPlatform {

// Settings were asked for before start-up installed the agent's store of that name.
class SettingStoreNotInstalled : public ExceptionPL {
 public:
  explicit SettingStoreNotInstalled(char const* storeName = "Settings");
};

}  // namespace MacintoshPlatform
