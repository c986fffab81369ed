#include "Client/Daemon/AgentEntry.h"

#include <signal.h>
#include <stdlib.h>

#include <cstring>
#include <optional>
#include <string>

#include "Client/Daemon/ClientService.h"
#include "Client/Daemon/CommandLine/AgentProcessControl.h"
#include "Client/Daemon/CommandLine/CommandLineVerbs.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ExecutableLocation.h"
#include "Client/Daemon/ServiceLoop/Processes/ClientProcesses.h"
#include "Client/Logging/PowerHistory/Ports/ApparentServerDate.h"
#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/SettingsMigration.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Processes/ToolRunner/OwnedChildren.h"

namespace {

// The verbs' questions and requests to the daemon, over the process functions.
class AgentProcessFunctions final : public AgentProcessControl {
 public:
  bool ClientIsRunning(bool& running) override { return ::ClientIsRunning(running); }
  bool StopClient() override { return ::StopClient(); }
  bool StartClient() override { return ::StartClient(); }
  bool RestartClient() override { return ::RestartClient(); }
};

// The power history dates its events by the relay's clock once the agent has registered; the
// registration manager is asked only when an event is dated, never before start-up made it.
class RegistrationServerDate final : public ApparentServerDate {
 public:
  Instant GetApparentServerDate() const override { return RegistrationManager::The().GetApparentServerDate(); }
};

void handle_sigpipe(int) {}
void handle_sigalrm(int) {}
void handle_sigchld(int) { owned_children::ReapUnownedChildren(); }

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void RemovePosixLocaleOverride() {
  char const* const value = ::getenv("LC_ALL");
  if (value != nullptr && std::strcmp(value, "POSIX") == 0) ::unsetenv("LC_ALL");
}

void InstallDaemonSignalHandlers(ControlManager& target) {
  ControlManager::InstallStopSignalHandlers(target);
  SetAction(SIGPIPE, &handle_sigpipe);
  SetAction(SIGALRM, &handle_sigalrm);
  SetAction(SIGCHLD, &handle_sigchld);
  SetAction(SIGXFSZ, SIG_IGN);
}

void UpdateInstalledSettings() {
  MacintoshPlatform::UpdateOptions();
  MacintoshPlatform::UpdateAdministartors();
}

bool UpdateSettingsForStart(std::function<void()> const& update) {
  try {
    update();
    return true;
  } catch (...) {
    return false;
  }
}

int AgentMain(int argc, char** argv) {
  RemovePosixLocaleOverride();
  StoragePath::SetExecutableLocation(ExecutableLocation(argc, argv));

  static AgentProcessFunctions processes;
  SetAgentProcessControl(&processes);
  int exitCode = 0;
  if (ProcessClientCommands(argc, argv, exitCode)) return exitCode;

  InstallDaemonSignalHandlers(ControlManager::The());

  // The stores live until the process ends; their migration runs before anything reads them.
  std::optional<MacintoshPlatform::AgentSettingStores> stores;
  if (!UpdateSettingsForStart([&stores] {
        stores.emplace();
        UpdateInstalledSettings();
      }))
    return kSettingsUpdateFailedExitCode;

  PowerHistorySQLiteLogger store;
  RegistrationServerDate serverDate;
  std::uint32_t code = 0;
  {
    PowerHistory history(store, serverDate);
    std::string stopText;
    code = ClientMain(nullptr, stopText, history);
  }
  // The exit code is the stop reason, as the agent's shut-down describes it, and not 0 after
  // every run: a deliberate choice, so that a start that failed (no masthead, a second
  // instance, a failed first registration) never looks like success to the service manager.
  return static_cast<int>(code);
}
