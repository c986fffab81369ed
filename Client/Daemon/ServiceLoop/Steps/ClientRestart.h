#pragma once
// The self-restart: the built-in restart action runs in slices of a second until the stop it
// causes arrives, for at most a minute. Start-up uses it when the FIPS configuration changed,
// the action manager for the restart command.

#include <cstdint>
#include <memory>

#include "Core/Time.h"

class ActiveAction;
class EvaluationContext;
class Site;

class ClientRestartServices {
 public:
  ClientRestartServices() = default;
  ClientRestartServices(ClientRestartServices const&) = delete;
  ClientRestartServices& operator=(ClientRestartServices const&) = delete;
  virtual ~ClientRestartServices() = default;

  virtual void Log(char const* line) = 0;
  virtual void FlushSettings() = 0;
  virtual bool StopRequested() = 0;
  // The restart action is made, given slices, and destroyed.
  virtual void CreateRestartAction() = 0;
  virtual void RunRestartAction(TimeInterval slice) = 0;
  virtual void DestroyRestartAction() = 0;
  virtual Instant Now() = 0;
  // ControlManager::Sleep (total, slice, interruptible).
  virtual void Sleep(std::uint32_t total, std::uint32_t slice, bool interruptible) = 0;
};

inline constexpr std::int64_t kClientRestartWaitSeconds = 60;

// True when the stop request arrived within 60 seconds.
bool ClientRestart(ClientRestartServices& services);

// The agent's: the client log, the settings store, the control manager's stop request and
// sleep, and the built-in restart action in the given evaluation context (the action manager's,
// which its commands run in) and action site.
class AgentClientRestartServices : public ClientRestartServices {
 public:
  AgentClientRestartServices(EvaluationContext& context, Site* actionSite);
  ~AgentClientRestartServices() override;
  void Log(char const* line) override;
  void FlushSettings() override;
  bool StopRequested() override;
  void CreateRestartAction() override;
  void RunRestartAction(TimeInterval slice) override;
  void DestroyRestartAction() override;
  Instant Now() override;
  void Sleep(std::uint32_t total, std::uint32_t slice, bool interruptible) override;

 private:
  EvaluationContext& m_context;
  Site* m_actionSite;
  std::unique_ptr<ActiveAction> m_action;
};
