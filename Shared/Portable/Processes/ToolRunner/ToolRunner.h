#pragma once
// Running a system tool (the journal reader, the Wi-Fi and firewall tools) as a child process
// the agent can always take back. The program is a fixed absolute system path resolved under
// the machine root (`SystemRoot::ResolveMachine`) and started with execve: no shell, so no
// argument is ever read as syntax.
// The child gets a fixed environment (LC_ALL=C and a fixed PATH), /dev/null as standard input,
// its standard error dropped and none of the agent's descriptors. Its output is read with
// poll against a deadline, so a tool that hangs or never stops talking cannot hang the agent;
// the child is ended (SIGTERM, then SIGKILL) and reaped when it is given up.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Processes/FileDescriptor.h"

// The tool could not be started (no pipe, no fork) or could not be read.
class ToolRunFailed : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// The tool did not finish before its deadline; it has been ended.
class ToolTimedOut : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

class ToolProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts the program at `systemPath` (absolute, resolved under the machine root) with
  // `arguments` after its own name. A program that cannot be executed ends with status 127.
  ToolProcess(std::string_view systemPath, std::vector<std::string> const& arguments);
  // The same with "NAME=value" entries added to the fixed environment.
  ToolProcess(std::string_view systemPath, std::vector<std::string> const& arguments,
              std::vector<std::string> const& environment);
  ToolProcess(ToolProcess const&) = delete;
  ToolProcess& operator=(ToolProcess const&) = delete;
  // Ends the child if it still runs, and reaps it.
  ~ToolProcess();

  // The next line of output without its "\n" (a last line without one counts). Lines longer
  // than `maxLineLength` are dropped whole. False at the end of the output. Throws
  // `ToolTimedOut` (after ending the child) when the deadline passes first.
  bool ReadLine(std::string& line, std::size_t maxLineLength, Clock::time_point deadline);

  // The next piece of output as it comes, whole lines or not; false at the end of the output.
  // For callers that do not read lines; not to be mixed with `ReadLine`.
  bool ReadSome(std::string& piece, Clock::time_point deadline);

  // Waits for the child's exit after its output has ended, ending it at the deadline, and
  // returns its exit status (128 + the signal when a signal ended it).
  int Finish(Clock::time_point deadline);

  // SIGTERM, a short grace, then SIGKILL; reaps the child. Safe to call more than once.
  void Terminate();

  pid_t Pid() const { return m_pid; }

  // Called at least every 100 ms while output is awaited: an exception it throws (an
  // interrupted evaluation) leaves the read, and the child is ended when the process is
  // destroyed.
  void SetCheckpoint(std::function<void()> checkpoint) { m_checkpoint = std::move(checkpoint); }

 private:
  // Reads one chunk into m_buffer; false at the end of output.
  bool Fill(Clock::time_point deadline);
  bool Reap(bool block);

  pid_t m_pid = -1;
  int m_status = -1;
  // The child is marked as waited for here, so a process-wide reaper leaves it alone.
  bool m_owned = false;
  FileDescriptor m_output;
  std::string m_buffer;
  std::size_t m_start = 0;
  bool m_ended = false;
  bool m_dropping = false;
  std::function<void()> m_checkpoint;
};

struct ToolOutput {
  std::string output;
  int exitStatus = -1;
  // The output was longer than the limit: the rest was read and discarded.
  bool truncated = false;
};

// Runs a tool to its end and collects at most `outputLimit` bytes of its output; throws
// `ToolTimedOut` when it does not finish within `timeLimit`.
ToolOutput RunTool(std::string_view systemPath, std::vector<std::string> const& arguments,
                   std::size_t outputLimit, std::chrono::milliseconds timeLimit);
// The same with "NAME=value" entries added to the fixed environment.
ToolOutput RunTool(std::string_view systemPath, std::vector<std::string> const& arguments,
                   std::vector<std::string> const& environment, std::size_t outputLimit,
                   std::chrono::milliseconds timeLimit);
