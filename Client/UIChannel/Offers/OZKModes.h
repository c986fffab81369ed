#pragma once
// The display modes of the self-service application's second protocol version, as the UI's
// start-up data carries them: 0 "OZKV2UINone", 1 "OZKV2UIAll", 2 "OZKV2UIDashboard".

#include <cstdint>
#include <string_view>

// The mode of the name, ASCII case ignored; an empty or unknown text gives 0.
std::uint32_t GetOZKv2ModeFromString(std::string_view text);
