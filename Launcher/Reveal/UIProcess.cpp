#include "Launcher/Reveal/UIProcess.h"

#include <signal.h>
#include <unistd.h>

#include <vector>

#include "Platform/Sessions/ProcessList.h"

namespace {

constexpr char kUIProcessName[] = "ZLNClientUI";

}  // namespace

pid_t getPID() {
  uid_t const user = getuid();
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes) != 0) return 0;
  for (ProcessRecord const& process : processes)
    if (process.name == kUIProcessName && process.effectiveUserID == user) return process.pid;
  return 0;
}

bool executeAppleScriptTell(pid_t pid) { return pid > 0 && kill(pid, SIGUSR1) == 0; }
