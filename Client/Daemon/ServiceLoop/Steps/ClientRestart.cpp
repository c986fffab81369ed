#include "Client/Daemon/ServiceLoop/Steps/ClientRestart.h"

#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/Log.h"
#include "Platform/Settings/SettingStore.h"

namespace {

constexpr std::uint32_t kSleepMilliseconds = 1000;
constexpr std::uint32_t kSleepSliceMilliseconds = 250;

// The action goes however the wait ends.
class RestartAction {
 public:
  explicit RestartAction(ClientRestartServices& services) : m_services(services) { m_services.CreateRestartAction(); }
  ~RestartAction() {
    try {
      m_services.DestroyRestartAction();
    } catch (...) {
      // A destructor never throws.
    }
  }
  RestartAction(RestartAction const&) = delete;
  RestartAction& operator=(RestartAction const&) = delete;

 private:
  ClientRestartServices& m_services;
};

}  // namespace

bool ClientRestart(ClientRestartServices& services) {
  services.Log("Starting self imposed client restart.");
  services.FlushSettings();
  RestartAction const action(services);
  Instant const start = services.Now();
  for (;;) {
    if (services.StopRequested()) {
      services.FlushSettings();
      return true;
    }
    services.RunRestartAction(TimeInterval::FromSeconds(1));
    if (services.Now() - start > TimeInterval::FromSeconds(kClientRestartWaitSeconds)) return false;
    services.Sleep(kSleepMilliseconds, kSleepSliceMilliseconds, true);
  }
}

AgentClientRestartServices::AgentClientRestartServices(EvaluationContext& context, Site* actionSite)
    : m_context(context), m_actionSite(actionSite) {}
AgentClientRestartServices::~AgentClientRestartServices() = default;

void AgentClientRestartServices::Log(char const* line) { ::Log::MakeEntry(UTF8Ref(line)); }
void AgentClientRestartServices::FlushSettings() { MacintoshPlatform::ZLNSettingStore().Flush(); }
bool AgentClientRestartServices::StopRequested() { return ControlManager::The().GetStopRequest(); }
void AgentClientRestartServices::CreateRestartAction() {
  m_action = ActiveAction::CreateClientRestartAction(&m_context, m_actionSite);
}
void AgentClientRestartServices::RunRestartAction(TimeInterval slice) {
  if (m_action != nullptr) m_action->DoWork(slice);
}
void AgentClientRestartServices::DestroyRestartAction() { m_action.reset(); }
Instant AgentClientRestartServices::Now() { return Instant::Now(); }
void AgentClientRestartServices::Sleep(std::uint32_t total, std::uint32_t slice, bool interruptible) {
  ControlManager::The().Sleep(total, slice, interruptible);
}
