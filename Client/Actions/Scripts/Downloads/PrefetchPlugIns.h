#pragma once
// Prefetch plug-ins: outside programs that an action's prefetch block names on an "execute
// prefetch plug-in" line, run with the line's command line and a time-out before the rest of
// the block is read. Exit code 0 is success; their results reach the action only through the
// files they write. A plug-in that runs too long is left running and black-listed, by its
// file name and by the digest of its file, until the agent restarts.
//
// The program starts without a shell, from the argument vector of the command line, through the
// agent's one child launcher (CreateUnixProcess): between fork and exec the child only marks the
// agent's descriptors close-on-exec and executes the program. While the agent waits for it, the
// child is owned (owned_children), so that the agent's SIGCHLD reaper leaves its exit status to
// the wait.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Core/StringFamily/UStringRef.h"

namespace plug_in_texts {
inline constexpr char kSubstitution[] = "Relevance substitution error.";
inline constexpr char kIfResultIsNotBoolean[] = "If result is not 'true' or 'false'.";
inline constexpr char kParameterCommandSyntax[] =
    "Parameter command error.  Syntax should be 'parameter \"n\"=\"v\"' and parameter may not already be defined.";
inline constexpr char kParameterExists[] = "Parameter command error.  Parameter may not already be defined.";
inline constexpr char kParameterTranscode[] = "Parameter command error.  Parameter failed transcoding.";
inline constexpr char kRelevanceFailed[] = "Execute prefetch plug-in relevance substitution failure.";
inline constexpr char kProcessFailed[] = "Execute prefetch plug-in failed to launch process.";
inline constexpr char kBlackListed[] = "Execute prefetch plug-in attempting to reuse plug-in which took too long earlier.";
inline constexpr char kEarlyExit[] = "Execute prefetch plug-in exited early.";
inline constexpr char kWaitFailed[] = "Execute prefetch plug-in waiting for exit code failed.";
inline constexpr char kHardError[] = "Execute prefetch plug-in returned non-zero exit code.";
inline constexpr char kTakesTooLong[] = "Execute prefetch plug-in taking too long to execute.";
inline constexpr char kInterrupted[] = "Execute prefetch plug-in interrupted by zlnclient stop.";
}  // namespace plug_in_texts

ZLN_FIXED_ACTION_SYNTAX_ERROR(SubstitutionError, plug_in_texts::kSubstitution)
ZLN_FIXED_ACTION_SYNTAX_ERROR(IfResultIsNotBoolean, plug_in_texts::kIfResultIsNotBoolean)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ParameterCommandSyntax, plug_in_texts::kParameterCommandSyntax)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ParameterExists, plug_in_texts::kParameterExists)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ParameterTranscode, plug_in_texts::kParameterTranscode)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInRelevanceFailed, plug_in_texts::kRelevanceFailed)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInProcessFailed, plug_in_texts::kProcessFailed)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInBlackListed, plug_in_texts::kBlackListed)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInEarlyExit, plug_in_texts::kEarlyExit)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInWaitFailed, plug_in_texts::kWaitFailed)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInHardError, plug_in_texts::kHardError)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInTakesTOOLONG, plug_in_texts::kTakesTooLong)
ZLN_FIXED_ACTION_SYNTAX_ERROR(ExecutePrefetchPlugInInterrupted, plug_in_texts::kInterrupted)

// One black-listed plug-in: its program's file name and the hexadecimal digest of its file
// (empty when the file could not be read).
struct PluginInformation {
  std::string name;
  std::string digest;
};

// Asked before the first poll and before each later one: true ends the wait at once.
using PlugInStopRequest = std::function<bool()>;

// Runs the command line's program and waits for it, polling once a second, up to `timeout`
// seconds: true when it ran to a normal exit, with its exit status as a signed 8-bit value in
// `exitCode`; false when it ended by a signal, timed out (`elapsed` reaches the time-out; the
// program is left running) or a stop was requested. Throws the plug-in errors above.
bool LaunchProgramWithTimeOut(std::uint16_t lineNumber, UStringRef<UTF8> const& commandLine, std::uint32_t& elapsed,
                              std::string& programPath, std::int32_t& exitCode, std::uint32_t timeout,
                              PlugInStopRequest const& stopRequested);

// The hexadecimal digest of the program's file that the black list keeps; throws the file's
// read error when it cannot be read.
std::string PlugInDigest(std::string const& programPath);
// Appends a plug-in that timed out; the list is never shrunk while the agent runs.
void BlackListPlugin(PluginInformation information);
// Each entry as "name", or "name", a blank, the digest name, ": " and the digest.
void GetBlackListedPlugins(std::vector<std::string>& out);
