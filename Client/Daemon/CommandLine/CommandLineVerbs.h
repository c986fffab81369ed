#pragma once
// The agent program's command-line verbs: with one of "-update-certificate", "-register",
// "-restart", "-setSettings" or "-encrypt" on its command line the program does that one job,
// prints what happened on standard output (prompts go to standard error) and exits with the
// verb's code; without one the daemon runs. Main thread, before any other thread starts.

#include <string>
#include <vector>

#include "Core/StringFamily/UString.h"

// Exit codes of "-setSettings" (the process sees them modulo 256: -1 is 255).
namespace SetSettingsExit {
inline constexpr int kApplied = 0;
inline constexpr int kAgentRunning = -1;
inline constexpr int kNoFileArgument = -2;
inline constexpr int kUnparsable = -3;
inline constexpr int kMissingFile = -4;
inline constexpr int kClientSettingFailed = -5;
inline constexpr int kGlobalOptionFailed = -6;
inline constexpr int kInvalidValue = -7;
}  // namespace SetSettingsExit

// True when an argument after the program name is a verb (the first such selects it; the ones
// after it are its own): the verb ran and the exit code holds its outcome. False when none is:
// the daemon is to run. The arguments are in the local 8-bit code page.
bool ProcessClientCommands(int argc, char const* const* argv, int& exitCode);

// Writes the text and a line feed to standard output: the cryptographic set-up's progress
// callback, so that its lines reach the console.
void CommandLineLogCallback(char const* text);

// The verbs one by one, with their arguments in UTF-8 (after the verb).
void RestartVerb(int& exitCode);
void SetSettingsVerb(std::vector<std::string> const& arguments, int& exitCode);
void EncryptVerb(std::vector<std::string> const& arguments, int& exitCode);
