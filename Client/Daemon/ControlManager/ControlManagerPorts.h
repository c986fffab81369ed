#pragma once
// What the control manager needs of the subsystems built above it: background evaluation's
// bookkeeping, the action manager, the peer-sharing handler, command polling, the service
// loop's UI check with the child-UI skip counters, the fast-query manager, the relay selector's
// state, the peer feature's listening flag, the report manager, and the sleep and clock
// themselves. Start-up installs the agent's implementations with ControlManager::SetServices. A
// missing one means the part does not run in this process: no evaluation to book time to, no
// action site, nobody to tell, no query outstanding.

#include <cstdint>
#include <functional>
#include <string>

#include <memory>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Network/HostSelection/HostInfo.h"

class CpuBudget;
class IFAddrList;
class WakeOnLanAdapterTextPort;
class FileLocation;
class IOManQueuePort;
class Site;

// A caller asked for a service that start-up has not installed; the text names it.
class NoControlService : public DebuggableException {
 public:
  explicit NoControlService(char const* missing) : m_missing(missing) {}
  char const* what() const noexcept override { return m_missing; }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_missing); }

 private:
  char const* m_missing;
};

// Background evaluation: the states saved before a stop, the time categories (1 is sleep) and
// the time of the last command.
class ControlEvaluation {
 public:
  ControlEvaluation() = default;
  ControlEvaluation(ControlEvaluation const&) = delete;
  ControlEvaluation& operator=(ControlEvaluation const&) = delete;
  virtual ~ControlEvaluation() = default;
  virtual void SaveEvaluationStates() = 0;
  // Makes the category current; the one current before.
  virtual std::uint32_t StartEvaluationTimeInterval(std::uint32_t category) = 0;
  virtual void SetLastCommandTime() = 0;
};

class ControlActionManager {
 public:
  ControlActionManager() = default;
  ControlActionManager(ControlActionManager const&) = delete;
  ControlActionManager& operator=(ControlActionManager const&) = delete;
  virtual ~ControlActionManager() = default;
  // Null while there is no action site.
  virtual Site* GetActionSite() = 0;
  // A download the relay announced by its 64-bit id, or by its CRC, became available.
  virtual void ReceivedDownloadPing(std::uint64_t id) = 0;
  virtual void ReceivedDownloadCRCPing(std::uint32_t crc) = 0;
  // Pending downloads are tried again without waiting for their timer.
  virtual void NonTimerTriggerPendingDownloads() = 0;
};

// The peer-sharing communication handler.
class ControlPeerDownloads {
 public:
  ControlPeerDownloads() = default;
  ControlPeerDownloads(ControlPeerDownloads const&) = delete;
  ControlPeerDownloads& operator=(ControlPeerDownloads const&) = delete;
  virtual ~ControlPeerDownloads() = default;
  virtual void ReceivedKintraDownloadCommand(std::string const& text) = 0;
  virtual void ReceivedKintraSiteDownloadCommand(std::string const& text) = 0;
};

class ControlCommandPolling {
 public:
  ControlCommandPolling() = default;
  ControlCommandPolling(ControlCommandPolling const&) = delete;
  ControlCommandPolling& operator=(ControlCommandPolling const&) = delete;
  virtual ~ControlCommandPolling() = default;
  // A command was handed to the service loop.
  virtual void NewMessageArrived(std::uint32_t id, std::uint32_t sequence, std::uint32_t argument,
                                 std::uint32_t argument2) = 0;
  // Polls the relay for commands at once; the flag lets the poll take a new force refresh.
  virtual void PollForCommands(bool acceptRefresh) = 0;
};

// The relay selector's side of the selection: the entry it selected, which the control
// manager keeps across restarts and hands back at start-up, and its connection-event flag.
class RelaySelectionState {
 public:
  RelaySelectionState() = default;
  RelaySelectionState(RelaySelectionState const&) = delete;
  RelaySelectionState& operator=(RelaySelectionState const&) = delete;
  virtual ~RelaySelectionState() = default;
  virtual HostSelectorEntry SelectedHostSelectorEntry() = 0;
  virtual void SetSelectedHostSelectorEntry(HostSelectorEntry const& entry) = 0;
  virtual void SetConnectionEvent() = 0;
};

// The peer feature's listening flag, set each time the command listener is configured: true
// while listening is enabled and the agent is registered.
class ControlPeerListening {
 public:
  ControlPeerListening() = default;
  ControlPeerListening(ControlPeerListening const&) = delete;
  ControlPeerListening& operator=(ControlPeerListening const&) = delete;
  virtual ~ControlPeerListening() = default;
  virtual void SetListening(bool listening) = 0;
};

class ControlReports {
 public:
  ControlReports() = default;
  ControlReports(ControlReports const&) = delete;
  ControlReports& operator=(ControlReports const&) = delete;
  virtual ~ControlReports() = default;
  virtual void ForceReport() = 0;
};

// The wall clock of the registration and relay-selection triggers; tests move their own.
class ControlClock {
 public:
  ControlClock() = default;
  ControlClock(ControlClock const&) = delete;
  ControlClock& operator=(ControlClock const&) = delete;
  virtual ~ControlClock() = default;
  virtual Instant Now() = 0;
};

// What changes when a child UI starts or stops accelerating evaluation.
class ControlChildUI {
 public:
  ControlChildUI() = default;
  ControlChildUI(ControlChildUI const&) = delete;
  ControlChildUI& operator=(ControlChildUI const&) = delete;
  virtual ~ControlChildUI() = default;
  // The service loop's UI check, run when acceleration begins.
  virtual void ClientUICheck() = 0;
  // Every child-UI skip counter forgets its skips, when acceleration ends.
  virtual void ResetAllSkipForChildUI() = 0;
};

class ControlFastQueries {
 public:
  ControlFastQueries() = default;
  ControlFastQueries(ControlFastQueries const&) = delete;
  ControlFastQueries& operator=(ControlFastQueries const&) = delete;
  virtual ~ControlFastQueries() = default;
  // The fast-query manager exists and has queries outstanding.
  virtual bool HasOutstandingQueries() = 0;
};

// Waits the milliseconds, or less once the descriptor becomes readable: a stop makes it so.
class ControlSleeper {
 public:
  ControlSleeper() = default;
  ControlSleeper(ControlSleeper const&) = delete;
  ControlSleeper& operator=(ControlSleeper const&) = delete;
  virtual ~ControlSleeper() = default;
  virtual void Sleep(std::uint32_t milliseconds, int wake) = 0;
};

struct ControlManagerServices {
  ControlEvaluation* evaluation = nullptr;
  IOManQueuePort* ioManager = nullptr;
  ControlActionManager* actions = nullptr;
  ControlPeerDownloads* peers = nullptr;
  ControlCommandPolling* polling = nullptr;
  ControlChildUI* childUI = nullptr;
  ControlFastQueries* fastQueries = nullptr;
  // Null: nothing gives way while changed sites are saved.
  CpuBudget* budget = nullptr;
  // Null: the wait on the stop descriptor (DescriptorSleeper).
  ControlSleeper* sleeper = nullptr;
  // Empty: the site store's save of the site's rows, whose failures pass on.
  std::function<void(Site&, std::uint64_t)> saveSite;
  // Null: no selected entry to save, and none is handed back.
  RelaySelectionState* relaySelection = nullptr;
  // Null: no peer feature in this process.
  ControlPeerListening* peerListening = nullptr;
  ControlReports* reports = nullptr;
  // Null: the system clock.
  ControlClock* clock = nullptr;
  // Null: the agent's reading of the adapter text.
  WakeOnLanAdapterTextPort const* adapterText = nullptr;
  // Empty: the machine's interface list.
  std::function<std::unique_ptr<IFAddrList>()> interfaces;
};
