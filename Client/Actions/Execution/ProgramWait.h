#pragma once
// The program an action script waits for: started on a wait thread of its own, which the
// running action polls pass by pass. The thread and the executor share one state block; the
// thread writes only its outcome, and the executor reads it only after it has seen the thread
// finished, so an abandoned thread (its action deleted) writes into a block nobody reads again
// rather than into the state of the next action's program.
//
// The child is owned (owned_children) from its fork until the thread has collected it, so no
// SIGCHLD reaper takes its exit status; a child left running after its time-out is given up to
// the reaper.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Execution/ChildProcesses/ChildProcess.h"
#include "Client/Actions/Scripts/ActionShellParser.h"

class PortableThread;

struct ProgramWaitState {
  // Main thread only: the command line of the current "run", "wait" or client restart, the
  // text logged for a program an override block waits for, and the command an "override" named.
  std::string currentCmdLine;
  std::string logCmdLine;
  ActionShellParser::CommandType overrideCommandType = ActionShellParser::CmdNone;
  // Written by the wait thread, read after it has finished.
  WorkerErrorType workerErrorUnix = WorkerErrorNone;
  int workerErrorNoUnix = 0;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;

  // Before every start: no error, no exit code.
  void ClearOutcome() {
    workerErrorUnix = WorkerErrorNone;
    workerErrorNoUnix = 0;
    exitCodeValid = false;
  }
};

// What the wait thread takes over.
struct WaitForProcessParam {
  UnixRunAs runAs;
  std::vector<std::string> argv;
  std::uint32_t timeoutSeconds = 0;
  bool terminate = false;
  std::shared_ptr<ProgramWaitState> state;
};

// The wait thread's body over a WaitForProcessParam* it takes over.
void WaitForProcessThreadFunction(void* parameters);

// Starts the wait thread; null (the parameter freed) when no thread could be made.
PortableThread* StartProgramWaitThread(std::unique_ptr<WaitForProcessParam> parameters);
