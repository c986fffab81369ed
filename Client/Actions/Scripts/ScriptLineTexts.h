#pragma once
// Two readings of script text the action manager shows or acts on: the restart or shutdown one
// line names, with its delay, and a script as users may see it, its literal override passwords
// masked.

#include <cstdint>
#include <string>
#include <string_view>

// The largest delay a restart line may give, in seconds.
inline constexpr std::uint32_t kMaxRestartDelaySeconds = 2'147'483'647;

// The restart (28) or shutdown (29) the script line names, with its delay: the first argument
// read as a decimal number capped at kMaxRestartDelaySeconds, which also sets `useDelay`. False,
// and the outputs as they were, for any other line.
bool GetRestartTypeAndDelay(std::string_view line, std::uint32_t& type, std::uint32_t& delay, bool& useDelay);

// The script with every literal override password (a line `password="…"`, the keyword in any
// case, blanks allowed around "=") shown as `password="********"`; other lines as they stand.
std::string MaskScriptPasswords(std::string_view script);
