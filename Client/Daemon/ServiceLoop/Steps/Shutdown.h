#pragma once
// How the agent ends after the service loop (or after a failed Initialize): the loop's objects
// go first, so that no worker thread uses the sites while they are released; then the clock
// shift and the revocation lists are saved, the power history flushed, the evaluation and site
// state taken down (Uninitialize), the shut-down line written, the UI ended and the single
// instance released. Every step is a call of ShutdownServices; AgentShutdownServices is the
// agent's.

#include <cstdint>
#include <functional>
#include <string>

class PowerHistory;

class ShutdownServices {
 public:
  ShutdownServices() = default;
  ShutdownServices(ShutdownServices const&) = delete;
  ShutdownServices& operator=(ShutdownServices const&) = delete;
  virtual ~ShutdownServices() = default;

  // The authentication handler, the HTTP-server, fast-query and upload managers (the status
  // inspector's upload manager cleared first) and the measure logger, in that order.
  virtual void DestroyLoopObjects() = 0;
  // RegistrationManager::SaveLastKnownClockShift with the apparent server time.
  virtual void SaveClockShift() = 0;
  // StoreClientRevocations: never throws.
  virtual void StoreRevocations() = 0;
  // PowerHistory::StopTriggered, then ProcessEventsAndMonitors.
  virtual void FlushPowerHistory() = 0;

  // Uninitialize's steps.
  virtual void StopActiveAction() = 0;
  virtual void SaveChangedSites() = 0;
  virtual void DestroyAdvicePool() = 0;
  virtual void ReleaseAdviceList() = 0;
  virtual void ReleaseSiteMaps() = 0;
  virtual void ReleaseSingleInstanceLock() = 0;

  virtual std::string StopReasonDescription() = 0;
  // The stop code: the stop reason, 0 for the service stop and shut-down requests.
  virtual std::uint32_t StopCode() = 0;
  virtual void LogClientShutdown(std::string const& reason) = 0;
  virtual void TerminateUI() = 0;
  virtual void ReleaseOnlyInstance() = 0;
  virtual void CloseLog() = 0;
  virtual void DebugMessage(std::string const& text) = 0;
};

// Takes the evaluation and site state down, each step's name in the debug message log before
// it, "Uninitialize() complete" last.
void Uninitialize(ShutdownServices& services);

// The shut-down sequence; answers the stop code. `afterLoop` false is the shut-down of a failed
// Initialize, which has no loop objects to destroy. `stopText`, when given, receives the stop
// reason's description.
std::uint32_t ShutDown(ShutdownServices& services, bool afterLoop, std::string* stopText = nullptr);

// The agent's: the control manager, the registration manager, the power history, the action
// manager, background evaluation, the site maps, the platform's single-instance hooks, the logs
// and the UI channel. The loop's objects are destroyed by `destroyLoopObjects`.
class AgentShutdownServices : public ShutdownServices {
 public:
  // `powerHistory` may be null: none was created.
  AgentShutdownServices(std::function<void()> destroyLoopObjects, PowerHistory* powerHistory)
      : m_destroyLoopObjects(std::move(destroyLoopObjects)), m_powerHistory(powerHistory) {}
  void DestroyLoopObjects() override;
  void SaveClockShift() override;
  void StoreRevocations() override;
  void FlushPowerHistory() override;
  void StopActiveAction() override;
  void SaveChangedSites() override;
  void DestroyAdvicePool() override;
  void ReleaseAdviceList() override;
  void ReleaseSiteMaps() override;
  void ReleaseSingleInstanceLock() override;
  std::string StopReasonDescription() override;
  std::uint32_t StopCode() override;
  void LogClientShutdown(std::string const& reason) override;
  void TerminateUI() override;
  void ReleaseOnlyInstance() override;
  void CloseLog() override;
  void DebugMessage(std::string const& text) override;

 private:
  std::function<void()> m_destroyLoopObjects;
  PowerHistory* m_powerHistory;
};
