// The agent program's command line as a process, until the daemon's own main exists: records
// the executable's location, runs ProcessClientCommands and exits with the verb's code (2 when
// no verb was given, as no daemon runs here). Test support only: its process control reads the
// process folder under the system root and runs the control script there, without the waits and
// retries of the agent's own.

#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Client/Daemon/CommandLine/AgentProcessControl.h"
#include "Client/Daemon/CommandLine/CommandLineVerbs.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/AgentInstallation.h"
#include "Files/SystemRoot.h"
#include "Platform/Sessions/ProcessList.h"

namespace {

constexpr char const* kControlScript = kAgentControlScript;

class ScriptProcessControl : public AgentProcessControl {
 public:
  bool ClientIsRunning(bool& running) override {
    running = false;
    std::vector<ProcessRecord> processes;
    if (GetBSDProcessList(processes, ProcessScanDepth::Names) != 0) return false;
    for (ProcessRecord const& process : processes) {
      if (process.name == "ZLNAgent" && process.pid != ::getpid()) running = true;
    }
    return true;
  }
  bool StopClient() override {
    std::string const script = SystemRoot::Resolve(kControlScript);
    pid_t const child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
      ::execl(script.c_str(), script.c_str(), "-selfstop", static_cast<char*>(nullptr));
      ::_exit(1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status);
  }
  bool StartClient() override { return Replace("-selfstart"); }
  bool RestartClient() override { return Replace("-selfrestart"); }

 private:
  static bool Replace(char const* argument) {
    std::string const script = SystemRoot::Resolve(kControlScript);
    ::execl(script.c_str(), script.c_str(), argument, static_cast<char*>(nullptr));
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  char resolved[PATH_MAX];
  if (argc > 0 && ::realpath(argv[0], resolved) != nullptr)
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(resolved)));
  ScriptProcessControl control;
  SetAgentProcessControl(&control);
  int exitCode = 0;
  bool const handled = ProcessClientCommands(argc, argv, exitCode);
  SetAgentProcessControl(nullptr);
  return handled ? exitCode : 2;
}
