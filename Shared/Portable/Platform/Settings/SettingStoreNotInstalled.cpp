/*
 * Builds the exception text around the store's name, so that "Sites" gives: The agent's "Sites"
 * settings store is not installed.
 */
#include "Platform/Settings/SettingStoreNotInstalled.h"

#include <string>

namespace MacintoshPlatform {

SettingStoreNotInstalled::SettingStoreNotInstalled(char const* storeName)
    : ExceptionPL(UTF8Ref(std::string("The agent's \"") + storeName +
                          "\" settings store is not installed: settings cannot be read or written before "
                          "start-up installs it")) {}

}  // namespace MacintoshPlatform
