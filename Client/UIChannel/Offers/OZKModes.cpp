#include "Client/UIChannel/Offers/OZKModes.h"

#include "Core/Ascii/Ascii.h"

std::uint32_t GetOZKv2ModeFromString(std::string_view text) {
  constexpr std::string_view kNames[] = {"OZKV2UINone", "OZKV2UIAll", "OZKV2UIDashboard"};
  for (std::uint32_t mode = 0; mode < 3; ++mode)
    if (Ascii::EqualIgnoringCase(ConstData(text), ConstData(kNames[mode]))) return mode;
  return 0;
}
