#pragma once
// The small process functions through which the agent and its command-line verbs query, stop,
// start and restart the daemon: the process list, a child run to its end, and the control
// script beside the program ("-selfstop", "-selfstart", "-selfrestart").
//
// A child run by LaunchProcessAndJoin is owned through `owned_children` for as long as it is
// waited for, so the daemon's SIGCHLD reaper leaves it alone while every other child is still
// reaped, and the process's SIGCHLD action is never replaced.

#include <cstdint>
#include <functional>
#include <string>

#include "Files/AgentInstallation.h"

// The control script's system path (resolved under the system root when used).
inline constexpr char const* kClientControlScript = kAgentControlScript;
// The daemon's command name in the process list.
inline constexpr char kClientProcessName[] = "ZLNAgent";

// How a launched child is waited for: the number of non-blocking queries and the sleep between
// them. The agent waits 240 times 1000 ms.
struct LaunchWait {
  std::uint32_t attempts = 240;
  std::function<void(std::uint32_t milliseconds)> sleep;
};

// False when the process list cannot be read (`running` false); otherwise true, with `running`
// set when a process named "ZLNAgent" other than the caller exists.
bool ClientIsRunning(bool& running);

// Runs the program at `path` (argument 0 the path, one argument) with every descriptor above 2
// closed, and waits for it. True when it ended by exiting, whatever its status; false when it
// cannot be started, was ended by a signal, cannot be waited for, or still runs after the last
// query (it keeps running then).
bool LaunchProcessAndJoin(std::string const& path, std::string const& argument, LaunchWait const& wait = {});

// The control script with "-selfstop", run to its end.
bool StopClient(LaunchWait const& wait = {});

// Replace this process with the control script and "-selfstart" or "-selfrestart". They return
// only when that failed twice, 30 seconds apart (the wait is `retryWait`, empty: sleep); the
// answer is then false.
bool StartClient(std::function<void()> const& retryWait = {});
bool RestartClient(std::function<void()> const& retryWait = {});
