#pragma once
// Shell scripts of actions: the script text written to a private temporary file and executed on
// a thread of its own, which the running action polls. The file is created new with mode 0700
// (never through an existing name); the program starts without a shell between it and the
// file, so a script must name its interpreter on a "#!" line.
//
// While an action runs, SIGCHLD reaps nothing the action waits for: SigChldNoReap puts a handler
// that does nothing in place and, when the action ends, gives back the previous one and reaps
// the children that finished meanwhile, leaving owned ones to their waits.

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/ChildProcesses/ChildProcess.h"
#include "Core/Exceptions/Exceptions.h"
#include "Files/FileLocation.h"

class PortableThread;

// The script text cannot be written in the machine's character set.
class ScriptTranscodingError : public DebuggableException {};

// CR LF and a lone CR become LF; every break counts a line, and the text after the last one
// another. Counts stop at the largest 16-bit value.
std::string NormaliseScriptLineBreaks(std::string_view text, std::uint16_t& lineCount);

// Creates the file new, mode 0700 from its creation, and writes the bytes. Throws
// ScriptTranscodingError when the file cannot be created or written.
void WriteScriptFile(FileLocation const& file, std::string_view bytes);

// What a script thread hands back: written by the thread only, read by the action only after
// the thread has finished (PortableThread's completed flag publishes it).
struct ScriptWorkerResult {
  WorkerErrorType error = WorkerErrorNone;
  int errorNumber = 0;
  std::int32_t exitCode = 0;
  bool exitCodeValid = false;
};

// Starts the program of argv[0] with argv, waits for it and fills the result: the exec
// failure, or the exit status as a signed 8-bit value (none for a child ended by a signal).
void WaitAndExecuteArgv(std::vector<std::string> const& argv, ScriptWorkerResult& result);

// The parameter block of a script thread; shared by the thread and its action, so an abandoned
// thread writes into a block that outlives the action.
struct ScriptThreadParameters {
  std::string program;  // empty: run the script file itself
  std::string scriptPath;
  ScriptWorkerResult result;
};
// Thread functions over a std::shared_ptr<ScriptThreadParameters>* the thread takes over.
void WaitForScriptThreadFunction(void* parameters);
void WaitForOSAScriptThreadFunction(void* parameters);

class SigChldNoReap {
 public:
  SigChldNoReap();
  ~SigChldNoReap();
  SigChldNoReap(SigChldNoReap const&) = delete;
  SigChldNoReap& operator=(SigChldNoReap const&) = delete;

 private:
  struct sigaction m_previous {};
  bool m_saved = false;
};
