#pragma once

#include <cstdint>

#include "Core/ExceptionPL.h"

namespace MacintoshPlatform {

// An option id beyond the end of its table.
class InvalidOptionId : public ExceptionPL {
 public:
  InvalidOptionId(char const* kind, std::uint32_t id, std::uint32_t count);
};

}  // namespace MacintoshPlatform
