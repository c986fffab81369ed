#pragma once

#include <cstdint>

#include "Core/ExceptionPL.h"

namespace MacintoshPlatform {

// A row of the option table does not stand at the index of its id.
class SettingTableError : public ExceptionPL {
 public:
  SettingTableError(char const* table, std::uint32_t index, std::uint32_t id);
};

}  // namespace MacintoshPlatform
