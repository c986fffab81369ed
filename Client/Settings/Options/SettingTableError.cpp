#include "Client/Settings/Options/SettingTableError.h"

#include <string>

namespace MacintoshPlatform {

SettingTableError::SettingTableError(char const* table, std::uint32_t index, std::uint32_t id)
    : ExceptionPL(UTF8Ref("The " + std::string(table) + " option table is out of order: row " +
                          std::to_string(index) + " holds the option with id " + std::to_string(id))) {}

}  // namespace MacintoshPlatform
