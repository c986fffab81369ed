#include "Client/Settings/SettingStoreNotInstalled.h"

namespace MacintoshPlatform {

SettingStoreNotInstalled::SettingStoreNotInstalled()
    : ExceptionPL(UTF8Ref("The agent's settings store is not installed: settings cannot be read or written "
                          "before start-up installs it")) {}

}  // namespace MacintoshPlatform
