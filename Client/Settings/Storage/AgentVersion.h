#pragma once
// The agent's release version: the one it announces at start ("Starting client version ..."),
// sends when it registers, records as the version that ran last, and the one its bundle
// description gives, which the build writes from this line beside the program.

inline constexpr char kAgentClientVersion[] = "11.0.7.61";
