#pragma once
// The agent program's entry: the locale fix, the program's own location, the command-line verbs,
// the signal actions, the settings stores and their migration, the power history and the
// service function. The process's exit code is the service function's stop code (0 for the
// service manager's stop), 2 when the settings could not be brought up to date, or the verb's
// code when a verb handled the command line.

#include <functional>

class ControlManager;

// The exit code of a start whose settings could not be brought up to date.
inline constexpr int kSettingsUpdateFailedExitCode = 2;

// The settings' update before the service starts (the option and administrator migrations of the
// installed stores); false when it threw.
bool UpdateSettingsForStart(std::function<void()> const& update);
void UpdateInstalledSettings();

int AgentMain(int argc, char** argv);

// "LC_ALL" set to exactly "POSIX" is removed from the environment; any other value stays.
void RemovePosixLocaleOverride();

// SIGTERM and SIGINT request the stop (reason 15) of the target; SIGPIPE and SIGALRM do nothing;
// SIGCHLD reaps the finished children that no starter waits for itself; SIGXFSZ is ignored.
// Each action has an empty mask and no flags.
void InstallDaemonSignalHandlers(ControlManager& target);
