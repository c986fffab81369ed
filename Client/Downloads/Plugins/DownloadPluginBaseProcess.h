#pragma once
// One download plug-in program run as a child process: its command line, its start, the wait
// for its end, the notifications on its standard input and its end by force.
//
// The program starts without a shell: the parameter text is split into arguments here
// (`ComputeArgv`) and the program is executed by its full path. Between fork and exec the child
// makes async-signal-safe calls only: it puts the input pipe on its standard input, marks every
// other descriptor of the agent but standard output and error close-on-exec, and starts a
// process group of its own, so that ending the plug-in also ends what it started. When the
// exec fails, the child reports the error number through a close-on-exec pipe and ends; the
// agent then hands the system's text to the failure handler, which writes the failure result
// the plug-in would otherwise have written.
//
// The child is owned (owned_children) from its fork until it is collected, so the agent's
// SIGCHLD reaper leaves it alone. A plug-in that does not go when asked is sent SIGTERM, given
// a grace period, then killed and collected: it never runs on beyond its download.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Files/FileLocation.h"
#include "Processes/FileDescriptor.h"

// Runs in the agent when the plug-in program could not be executed, with the system's text of
// the error.
class UnixDownloadPluginBaseProcessFailureHandler {
 public:
  virtual ~UnixDownloadPluginBaseProcessFailureHandler() = default;
  virtual void operator()(UStringRef<UTF8> const& errorText) = 0;
};

// How long the waits take. The defaults are the agent's; tests shorten them.
struct DownloadPluginTimings {
  // Between two looks at the plug-in (and at its status).
  std::chrono::milliseconds poll{1000};
  // Looks after a notification, beyond the first, before the plug-in is ended by force.
  std::uint32_t exitPolls = 10;
  // From SIGTERM to SIGKILL.
  std::chrono::milliseconds killGrace{5000};
};

// The file a process object owns: deleted when the owner goes, errors ignored.
class DownloadPluginOwnedFile {
 public:
  DownloadPluginOwnedFile() = default;
  explicit DownloadPluginOwnedFile(FileLocation location) : m_location(std::move(location)) {}
  DownloadPluginOwnedFile(DownloadPluginOwnedFile const&) = delete;
  DownloadPluginOwnedFile& operator=(DownloadPluginOwnedFile const&) = delete;
  ~DownloadPluginOwnedFile();
  FileLocation const& Location() const { return m_location; }

 private:
  FileLocation m_location;
};

class DownloadPluginBaseProcess {
 public:
  // Written by the job's owner on another thread, read here once per look: 0 keep going,
  // 1 pause, 2 cancel.
  using ClientDownloadPluginStatus = std::atomic<std::int32_t>;
  static constexpr std::int32_t kKeepGoing = 0;
  static constexpr std::int32_t kPause = 1;
  static constexpr std::int32_t kCancel = 2;
  // The count of `Wait` that sets no limit.
  static constexpr std::uint32_t kNoLimit = 4294967295u;

  explicit DownloadPluginBaseProcess(DownloadPluginTimings const& timings = {}) : m_timings(timings) {}
  DownloadPluginBaseProcess(DownloadPluginBaseProcess const&) = delete;
  DownloadPluginBaseProcess& operator=(DownloadPluginBaseProcess const&) = delete;
  // A plug-in still running is ended (as by `Kill`) and collected; the input pipe is closed.
  virtual ~DownloadPluginBaseProcess();

  // Starts the program with the arguments split from the parameter text. Raises ExceptionPL
  // "Failed to create pipe" or "Failed to create plugin process". A program that cannot be
  // executed leaves no process: the handler is called with the system's text of the error.
  void StartProcess(FileLocation const& program, UStringRef<UTF8> const& parameters,
                    UnixDownloadPluginBaseProcessFailureHandler& failureHandler, bool wantPipe);

  // The program path first, then the arguments of the parameter text: blanks (space, tab)
  // separate arguments outside double quotes; the quotes are dropped, a backslash before a
  // double quote gives that quote, every other character is copied. Raises ExceptionPL
  // "Out of memory processing argv" when the vector cannot be made.
  static std::vector<std::string> ComputeArgv(std::string_view program, std::string_view parameters);
  // The position just after the argument that starts at `position`.
  static std::size_t SkipArg(std::string_view text, std::size_t position);
  // The position of the first character at or after `position` that is not a blank.
  static std::size_t SkipBlank(std::string_view text, std::size_t position);
  // The span without its double quotes, a backslash before a double quote giving that quote.
  static std::string CopyStringRemovingMarks(std::string_view span);

  // Looks for the plug-in's end up to `count` + 1 times (counted in 32 bits: kNoLimit sets no
  // limit), one poll interval apart. True when it has ended (or none runs); false when the
  // status is no longer 0 after an interval, the looks are used up, or the system cannot say.
  bool Wait(ClientDownloadPluginStatus const& status, std::uint32_t count);
  // Writes the text and a line feed to the plug-in's standard input in one write; true when
  // all of it was written, false (writing nothing) without a pipe.
  bool Notify(std::string_view text);
  // Ends a running plug-in and its process group: SIGTERM, up to the grace period for it to go,
  // then SIGKILL; collects it. The process id is 0 afterwards.
  void Kill();
  bool Running() const { return m_pid != 0; }
  pid_t ProcessId() const { return m_pid; }

 protected:
  // Closes the input pipe and ends a plug-in still running; for destructors, before the files
  // the plug-in may still write go.
  void Stop() noexcept;

 private:
  // Collects the child once it has ended; true when it is gone (or none runs).
  bool Collect(bool block);
  // Whether the child has ended, without collecting it.
  bool HasEnded() const;
  void Forget();

  DownloadPluginTimings m_timings;
  pid_t m_pid = 0;
  FileDescriptor m_inputPipe;
};
