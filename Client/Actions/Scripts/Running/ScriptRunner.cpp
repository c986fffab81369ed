#include "Client/Actions/Scripts/Running/ScriptRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "Core/Interruption.h"
#include "Files/SystemRoot.h"
#include "Processes/ToolRunner/OwnedChildren.h"

namespace {

void HandleSigChld(int) {}

void CountLine(std::uint16_t& count) {
  if (count < std::numeric_limits<std::uint16_t>::max()) ++count;
}

}  // namespace

std::string NormaliseScriptLineBreaks(std::string_view text, std::uint16_t& lineCount) {
  std::string out;
  out.reserve(text.size());
  lineCount = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out.push_back('\n');
      CountLine(lineCount);
    } else {
      if (c == '\n') CountLine(lineCount);
      out.push_back(c);
    }
  }
  CountLine(lineCount);
  return out;
}

void WriteScriptFile(FileLocation const& file, std::string_view bytes) {
  std::string const path(AsStringView(file.Path()));
  int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
  if (fd == -1) throw ScriptTranscodingError();
  // The creation mask may have taken bits away; never more than the owner's.
  bool ok = ::fchmod(fd, 0700) == 0;
  std::size_t done = 0;
  while (ok && done < bytes.size()) {
    ssize_t const n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0)
      done += static_cast<std::size_t>(n);
    else if (!(n == -1 && errno == EINTR))
      ok = false;
  }
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(path.c_str());
    throw ScriptTranscodingError();
  }
}

void WaitAndExecuteArgv(std::vector<std::string> const& argv, ScriptWorkerResult& result) {
  ChildExecErrorReporter reporter;
  try {
    reporter.init();
  } catch (ChildExecErrorReporter::Error const&) {
    ChildExecSaveError(reporter, result.error, result.errorNumber);
    return;
  }
  std::pair<WorkerErrorType, int> startError{WorkerErrorNone, 0};
  pid_t const pid = CreateUnixProcess(argv, UnixRunAs(), startError, reporter);
  if (pid == 0) {
    result.error = startError.first;
    result.errorNumber = startError.second;
    return;
  }
  ChildExecCheckWorkerStatus(reporter, result.error, result.errorNumber);
  for (;;) {
    int status = 0;
    pid_t const done = ::waitpid(pid, &status, 0);
    if (done == pid) {
      if (WIFEXITED(status)) {
        result.exitCode = static_cast<std::int8_t>(static_cast<std::uint8_t>(WEXITSTATUS(status)));
        result.exitCodeValid = true;
      }
      break;
    }
    if (errno == EINTR) {
      MilliSecondSleep(100);
      continue;
    }
    if (errno != ECHILD && result.error == WorkerErrorNone) {
      result.error = WorkerErrorUnexpectedSignal;
      result.errorNumber = errno;
    }
    break;
  }
  owned_children::Release(pid);
}

namespace {

void RunScriptThread(void* parameters, bool appleScript) {
  std::unique_ptr<std::shared_ptr<ScriptThreadParameters>> const taken(
      static_cast<std::shared_ptr<ScriptThreadParameters>*>(parameters));
  ScriptThreadParameters& block = **taken;
  if (block.scriptPath.empty()) {
    block.result.error = WorkerErrorCommandEmpty;
    return;
  }
  try {
    if (appleScript)
      WaitAndExecuteArgv({block.program, block.scriptPath}, block.result);
    else
      WaitAndExecuteArgv({block.scriptPath}, block.result);
  } catch (...) {
    if (block.result.error == WorkerErrorNone) block.result.error = WorkerErrorInternal;
  }
}

}  // namespace

void WaitForScriptThreadFunction(void* parameters) { RunScriptThread(parameters, false); }
void WaitForOSAScriptThreadFunction(void* parameters) { RunScriptThread(parameters, true); }

SigChldNoReap::SigChldNoReap() {
  struct sigaction quiet {};
  quiet.sa_handler = &HandleSigChld;
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  m_saved = ::sigaction(SIGCHLD, &quiet, &m_previous) == 0;
}

SigChldNoReap::~SigChldNoReap() {
  if (m_saved) ::sigaction(SIGCHLD, &m_previous, nullptr);
  // What finished meanwhile; a child a wait still owns stays for it.
  owned_children::ReapUnownedChildren();
}
