#include "Client/Actions/Scripts/Downloads/PrefetchPlugIns.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "Client/Actions/Execution/ChildProcesses/ChildProcess.h"
#include "Client/Actions/Scripts/RelevanceSubstitution.h"
#include "Core/Bytes.h"
#include "Core/Interruption.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileLocation.h"
#include "Processes/ToolRunner/OwnedChildren.h"

namespace {

std::mutex g_blackListLock;
std::vector<PluginInformation>& BlackList() {
  static std::vector<PluginInformation> list;
  return list;
}

bool SameAscii(std::string const& a, std::string const& b) { return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b)); }

// The program file's mode as it was, restored on every way out.
class ModeRestorer {
 public:
  ModeRestorer(std::string path, mode_t mode) : m_path(std::move(path)), m_mode(mode) {}
  ModeRestorer(ModeRestorer const&) = delete;
  ModeRestorer& operator=(ModeRestorer const&) = delete;
  ~ModeRestorer() {
    if (m_changed) ::chmod(m_path.c_str(), m_mode);
  }
  void Changed() { m_changed = true; }

 private:
  std::string m_path;
  mode_t m_mode;
  bool m_changed = false;
};

void ReapStrays(int) { owned_children::ReapUnownedChildren(); }

// A process that ignores SIGCHLD has its children reaped by the kernel, and the wait could not
// see the plug-in end: for the duration such a disposition is replaced by one that reaps every
// child but the owned ones. Any other disposition stays.
class SigChildInterceptor {
 public:
  SigChildInterceptor() {
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0 || current.sa_handler != SIG_IGN) return;
    struct sigaction reaping {};
    reaping.sa_handler = &ReapStrays;
    sigemptyset(&reaping.sa_mask);
    reaping.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGCHLD, &reaping, &m_previous) == 0;
  }
  SigChildInterceptor(SigChildInterceptor const&) = delete;
  SigChildInterceptor& operator=(SigChildInterceptor const&) = delete;
  ~SigChildInterceptor() {
    if (m_installed) ::sigaction(SIGCHLD, &m_previous, nullptr);
  }

 private:
  struct sigaction m_previous {};
  bool m_installed = false;
};

// The child's end is the wait's until the wait gives it up; then the agent's reaper takes it.
class OwnedPlugIn {
 public:
  explicit OwnedPlugIn(pid_t pid) : m_pid(pid) {}
  OwnedPlugIn(OwnedPlugIn const&) = delete;
  OwnedPlugIn& operator=(OwnedPlugIn const&) = delete;
  ~OwnedPlugIn() { owned_children::Release(m_pid); }

 private:
  pid_t m_pid;
};

}  // namespace

std::string PlugInDigest(std::string const& programPath) {
  return HashFile(FileLocation(UTF8Ref(programPath)), DefaultNonSecurityHash()).AsHexString();
}

void BlackListPlugin(PluginInformation information) {
  std::lock_guard<std::mutex> const lock(g_blackListLock);
  BlackList().push_back(std::move(information));
}

void GetBlackListedPlugins(std::vector<std::string>& out) {
  std::lock_guard<std::mutex> const lock(g_blackListLock);
  for (PluginInformation const& entry : BlackList()) {
    if (entry.digest.empty())
      out.push_back(entry.name);
    else
      out.push_back(entry.name + " " + DefaultNonSecurityHashName() + ": " + entry.digest);
  }
}

bool LaunchProgramWithTimeOut(std::uint16_t lineNumber, UStringRef<UTF8> const& commandLine, std::uint32_t& elapsed,
                              std::string& programPath, std::int32_t& exitCode, std::uint32_t timeout,
                              PlugInStopRequest const& stopRequested) {
  elapsed = 0;
  std::optional<ProgramArguments> const arguments = RelevanceSubstitution::ConvertToArgv(commandLine);
  if (!arguments || arguments->Strings().empty()) throw ExecutePrefetchPlugInProcessFailed(lineNumber);
  programPath = arguments->Strings().front();
  {
    std::lock_guard<std::mutex> const lock(g_blackListLock);
    if (!BlackList().empty()) {
      std::string const digest = PlugInDigest(programPath);
      for (PluginInformation const& entry : BlackList())
        if (SameAscii(entry.name, programPath) || SameAscii(entry.digest, digest))
          throw ExecutePrefetchPlugInBlackListed(lineNumber);
    }
  }
  struct stat status {};
  if (::stat(programPath.c_str(), &status) != 0) throw ExecutePrefetchPlugInProcessFailed(lineNumber);
  ModeRestorer restorer(programPath, status.st_mode & 07777);
  if ((status.st_mode & 0111) != 0111) {
    if (::chmod(programPath.c_str(), (status.st_mode & 07777) | 0111) != 0)
      throw ExecutePrefetchPlugInProcessFailed(lineNumber);
    restorer.Changed();
  }
  SigChildInterceptor const interceptor;
  // The plug-in's exec outcome is not what the launcher reports: a program that cannot start
  // ends with status 1, a non-zero exit code like any other.
  ChildExecErrorReporter reporter;
  std::pair<WorkerErrorType, int> startError{WorkerErrorNone, 0};
  pid_t pid = 0;
  try {
    reporter.init();
    pid = CreateUnixProcess(arguments->Argv(), UnixRunAs(), startError, reporter);
  } catch (ChildExecErrorReporter::Error const&) {
    // No pipe: nothing was started.
  }
  if (pid == 0) throw ExecutePrefetchPlugInProcessFailed(lineNumber);
  OwnedPlugIn const owned(pid);
  WorkerErrorType execError = WorkerErrorNone;
  int execErrno = 0;
  ChildExecCheckWorkerStatus(reporter, execError, execErrno);
  while (!stopRequested()) {
    int waitStatus = 0;
    pid_t const done = ::waitpid(pid, &waitStatus, WNOHANG);
    if (done == -1) {
      if (errno == EINTR) continue;
      if (errno == ECHILD) throw ExecutePrefetchPlugInEarlyExit(lineNumber);
      throw ExecutePrefetchPlugInWaitFailed(lineNumber);
    }
    if (done == pid) {
      if (!WIFEXITED(waitStatus)) return false;
      exitCode = static_cast<std::int8_t>(static_cast<std::uint8_t>(WEXITSTATUS(waitStatus)));
      return true;
    }
    MilliSecondSleep(1000);
    ++elapsed;
    if (elapsed >= timeout) return false;
  }
  return false;
}
