#include "Client/Settings/Options/InvalidOptionId.h"

#include <string>

namespace MacintoshPlatform {

InvalidOptionId::InvalidOptionId(char const* kind, std::uint32_t id, std::uint32_t count)
    : ExceptionPL(UTF8Ref("There is no " + std::string(kind) + " option with id " + std::to_string(id) +
                          ": the ids of that table run from 0 to " + std::to_string(count - 1))) {}

}  // namespace MacintoshPlatform
