#pragma once
// ControlManager: the agent's process-wide control point. Every manager and the service loop ask
// it whether the agent must stop, wait in its sleeps, take commands from it and ask it whether a
// registration is due; long work on the main thread gives way through ThrowIfMessage.
//
// The stop request moves one way: running, then stopping. It can come from any thread and from
// the SIGTERM/SIGINT handler, so the flag and the first reason live in one atomic word, and a
// request wakes every sleep at once through a descriptor (an eventfd) that the sleeps wait on.
// What a signal handler may not do (saving the evaluation states, waking the threads that wait
// on the process-wide stop event) runs on the main thread: at once when the request is made
// there, otherwise at the main thread's next look at the request (ServiceMessageLoop, a sleep,
// ThrowIfMessage).
//
// Commands come from the IO manager thread through the IO-to-control queue; IsPendingCommand
// takes one at a time, handles some at once and keeps the others waiting until the service loop
// collects them with GetPendingCommand. It also decides when the agent registers again and
// chooses its relay again, and keeps the chosen relay across restarts. Everything but the stop
// request belongs to the main thread, which is the thread that made the control manager.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"
#include "Client/Daemon/ControlManager/ControlManagerPorts.h"
#include "Client/Daemon/ControlManager/DescriptorSleeper.h"
#include "Client/Daemon/ControlManager/Ports/CloudControlPort.h"
#include "Client/Daemon/ControlManager/Ports/EvaluationControlPort.h"
#include "Client/Daemon/ControlManager/PowerSavePorts.h"
#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"
#include "Client/Daemon/ControlManager/StopReason.h"
#include "Client/Relays/LocalServices/IPAddressListSpecialized.h"
#include "Client/Settings/Facade/ControlManagerPort.h"
#include "Client/Sites/Gather/GatherPorts.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Core/RetryTimer.h"
#include "Files/FileVersion.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"
#include "Network/Address/IPAddressUnified.h"

class AuthenticationHandler;
class FileLocation;
class HostSelectorEntry;
class URLInfo;
class WakeOnLanAdapterTextPort;

// The system refused the handlers of the stop signals.
class StopSignalHandlerNotInstalled : public DebuggableException {};

class ControlManager : public TimingInspectorInterrupterPortHelper,
                       public EvaluationControlPort,
                       public CloudControlPort,
                       public ControlManagerPort,
                       public GatherControlManager,
                       public GatherControl,
                       public SiteStopRequest {
 public:
  // The time category of sleeps.
  static constexpr std::uint32_t kSleepCategory = 1;
  // The slice of DoSleep and of the evaluation manager's sleep.
  static constexpr std::uint32_t kDefaultSlice = 250;

  // The agent's one instance, made on first use (by start-up, on the main thread) and never
  // destroyed. Tests make instances of their own.
  static ControlManager& The();

  ControlManager();
  ~ControlManager() override;

  // Start-up installs the agent's services; the default uninstalls them.
  void SetServices(ControlManagerServices const& services);
  // Installs this instance where the built parts of the agent ask for it: the options
  // facade's realtime refresh, the site store's stop request, the directory cache's stop
  // request, the evaluation services' control, and the control of gathering and of the gather
  // manager. Undone by UninstallFromPorts and when the
  // instance is destroyed.
  void InstallInPorts();
  void UninstallFromPorts();
  // SIGTERM and SIGINT request a stop of the target with reason 15; StopSignalHandlerNotInstalled
  // when the system refuses.
  static void InstallStopSignalHandlers(ControlManager& target);

  // ---- Stop request
  // Callable from any thread.
  void SetStopRequest(std::uint32_t reason) override;
  void SetStopRequest(StopReason reason) { SetStopRequest(static_cast<std::uint32_t>(reason)); }
  bool GetStopRequest() const override;
  bool StopRequested() const override { return GetStopRequest(); }
  // True while no stop was requested; the service loop runs while it is true.
  bool ServiceMessageLoop();
  // The stored reason, 0 for none.
  std::uint32_t GetStoredStopReason() const;
  // The stop code: 0 for the normal ends (reasons 15 and 16) and for none, else the reason.
  std::uint32_t GetStopReason() const;
  // The text of the stored reason, for the shut-down line.
  std::string_view GetStopReasonDescription() const;
  void SetRunningAsService(bool) {}

  // ---- Client reset
  void SetHardClientResetPending() { m_hardClientResetPending = true; }
  void SetSoftClientResetPending() override { m_softClientResetPending = true; }
  void ClearClientResetPending() {
    m_hardClientResetPending = false;
    m_softClientResetPending = false;
  }
  bool GetClientResetPending() override { return m_hardClientResetPending || m_softClientResetPending; }
  bool GetHardClientResetPending() const { return m_hardClientResetPending; }

  // ---- Gather requests, read and cleared together by the service loop's gather step.
  void SetGatherAllPending(bool pending) { m_gatherAllPending = pending; }
  void SetGatherActionPending(bool pending) { m_gatherActionPending = pending; }
  void SetGatherMailboxPending(bool pending) { m_gatherMailboxPending = pending; }
  void SetGatherSelectedPending(bool pending) { m_gatherSelectedPending = pending; }
  bool GetGatherAllPending() const { return m_gatherAllPending; }
  bool GetGatherActionPending() const { return m_gatherActionPending; }
  bool GetGatherMailboxPending() const { return m_gatherMailboxPending; }
  bool GetGatherSelectedPending() const { return m_gatherSelectedPending; }
  void ClearGatherPending();
  void RequestForcedGather() override { m_gatherSelectedPending = true; }
  void RequestMailboxGather() override { m_gatherMailboxPending = true; }

  // Saves every changed site of the site list; a save that fails asks for a full report and
  // the walk goes on.
  void SaveChangedSites() override;

  // ---- Registration and relay selection. A forced registration or relay selection keeps its
  // first reason until it is served: by Registered or RunUnregistered for a registration, by
  // RelaySelected or RunUnregistered for a selection.
  // The registration succeeded: gathering is allowed and the interval starts again.
  void Registered();
  // The agent goes on without a registration; a failed attempt (flag false) also delays the
  // next relay selection by the retry timer.
  void RunUnregistered(bool intended);
  // Configures the command listener: a UIListenConfigData built from the settings, the relay's
  // adapter text and the registered relay's address, queued for the IO manager thread. A
  // command still waiting for the loop is discarded.
  void ListenForCommands();
  // The selected relay's address (none while unregistered) queued for the listener alone, its
  // sockets and forwarding kept: relay selection records its choice after the registration.
  void TellListenerTheRelay();
  std::vector<IPAddressUnified> SelectedRelayAddresses() const;
  void SetUnregistered(bool unregistered) { m_unregistered = unregistered; }
  bool IsUnregistered() const { return m_unregistered; }
  bool AllowGather() const { return m_allowGather; }
  void ClearAllowGather() { m_allowGather = false; }
  // NeedToRegister answers false until the interval has passed, unless that lies more than
  // the clock-shift grace ahead (a clock set back since).
  void DelayReRegistration(TimeInterval interval);
  void ForceRegister(RegisterOrRelaySelectReason reason);
  bool GetForceRegister() const { return m_forceRegister; }
  RegisterOrRelaySelectReason GetRegistrationReason() const { return m_registrationReason; }
  void ForceRelaySelect(std::uint32_t reason) override;
  void ForceRelaySelect(RegisterOrRelaySelectReason reason) {
    ForceRelaySelect(static_cast<std::uint32_t>(reason));
  }
  void ForceRelaySelectCommand() { ForceRelaySelect(RegisterOrRelaySelectReason::RelaySelectCommand); }
  bool GetForceRelaySelect() const { return m_forceRelaySelect; }
  RegisterOrRelaySelectReason GetRelaySelectReason() const { return m_relaySelectReason; }
  // Whether registration (or relay selection, which implies it) is due; the reason is forced
  // and logged. needRelaySelect tells whether selection is due, delay whether the caller is to
  // wait before it because the addresses changed. The storage location is not used.
  bool NeedToRegister(FileLocation const& storage, bool& needRelaySelect, bool& delay);
  bool NeedToRelaySelect(bool& delay);
  // The relay selection's retry schedule, made on first use from the relay-selection settings.
  RetryTimer& RelaySelectRetryTimer();
  Instant GetLastRegisteredTime() const { return m_lastRegisteredTime; }
  Instant GetLastTriedToRegisterTime() const { return m_lastTriedToRegisterTime; }
  Instant GetLastRelaySelectedTime() const { return m_lastRelaySelectedTime; }

  // ---- The selected relay, kept across restarts for the gather URL it was chosen for.
  void RelaySelected(URLInfo const& gatherUrl);
  void SaveSelectedRelay(URLInfo const& gatherUrl);
  // True with the stored entry when one was stored for exactly this gather URL (byte for
  // byte); false otherwise, and with an empty entry when the stored one cannot be read.
  bool LoadSelectedRelay(HostSelectorEntry& entry, URLInfo const& gatherUrl);
  void ClearSelectedRelay();
  // Start-up: the last selection time and the saved entry handed to the relay selector; the
  // answer of NeedToRelaySelect.
  bool InitLastRelaySelectTime(FileLocation const& storage, URLInfo const& gatherUrl);
  bool IsPreferredRelay();
  void SetAffilliatedTo(std::string affiliation) { m_affiliatedTo = std::move(affiliation); }
  std::string const& GetAffiliatedTo() const { return m_affiliatedTo; }

  // ---- Power save: one period when allowed and nothing waits; true when a period ran to its
  // end or its timeout was 0, false when it was not entered or was interrupted.
  bool EnterPowerSaveMode(AuthenticationHandler& auth);
  // Start-up installs the agent's services of the period; null uninstalls them.
  void SetPowerSaveServices(PowerSaveServices* services) { m_powerSave = services; }
  // The length of the next period in milliseconds, 0 for none now: by reachability and the
  // class of the power level, 0 right after the network came up or the power level changed.
  std::uint64_t EvaluatePowerSaveTimeout(bool networkReachable);
  // Whether the network is reachable; false without the services.
  bool GetNetworkState();

 private:
  // Whether anything waits that keeps the agent awake; the network state when it was read.
  bool PowerSaveBlocked(bool& networkReachable);
  // The two kinds of period; true when it ran to its end.
  bool DeepPowerSave(std::uint64_t timeout);
  bool LightPowerSave(std::uint64_t timeout);

  PowerSaveServices* m_powerSave = nullptr;
  // What the previous evaluation of the timeout saw.
  bool m_lastNetworkState = true;
  std::int32_t m_lastPowerLevel = 1;

 public:

  // ---- The machine's addresses, checked at most once a minute. The instant of the last change
  // that counts: one that drops the address through which the relay reached the agent, or any
  // while unregistered or when "_ZLNClient_RelaySelect_AlwaysOnIPListChange" is set.
  Instant IPChanged(Instant now);
  void InitIPAddressList() { IPChanged(Now()); }
  IPAddressListSpecialized const& GetCurrentIPAddressList() const { return m_currentIPAddressList; }

  // ---- Connection state.
  bool GetConnectedToZLNNetwork(AuthenticationHandler& auth);
  void SetConnectedToZLNNetwork(bool connected, AuthenticationHandler& auth);
  bool GetConnectionTriggersEnabled() const;
  // A network connection may have come up: when connection triggers are enabled, everything
  // that waits for the relay tries again at once.
  void TriggerConnectionEvent(AuthenticationHandler& auth);
  // An address text; an IPv4-mapped IPv6 address is kept as the IPv4 address and a text that
  // is no address as the empty one.
  void SetConnectedAddress(std::string const& text);
  IPAddressUnified const& GetConnectedAddress() const { return m_connectedAddress; }
  // An empty text leaves the version alone.
  void SetMinimumSupportedClient(std::string const& text);
  // An empty text gives 0.0.0.0.
  void SetMinimumSupportedRelay(std::string const& text);
  WinVersion const& GetMinimumSupportedClient() const { return m_minimumSupportedClient; }
  WinVersion const& GetMinimumSupportedRelay() const { return m_minimumSupportedRelay; }

  // ---- Commands
  // A command waits for the service loop; takes a newly queued one first.
  bool IsPendingCommand();
  // The waiting command, which no longer waits; an empty one when none waits.
  ControlCommand GetPendingCommand();
  // The current command waits for the service loop.
  void NewMessageArrived();

  // ---- Giving way
  // ControlAction when a stop was requested, a command waits or a child UI accelerates.
  void ThrowIfMessage() override;
  [[noreturn]] void ThrowControlAction() override;

  // ---- Sleeps; each returns the milliseconds not slept.
  // In slices, ended by a stop and, when interruptible and accelerated for pending messages,
  // by a waiting command, UI command or fast query.
  std::uint32_t Sleep(std::uint32_t total, std::uint32_t slice, bool interruptible);
  // The evaluation manager's idle sleep: 250 ms slices, ended by a stop and by waiting work
  // whether or not accelerated, so that a command (the relay's notification among them) is
  // taken on the pass it arrives for.
  void Sleep(std::uint32_t milliseconds) override;
  void DoSleep(unsigned milliseconds) override;
  // In slices, until the wake-from-deep-sleep flag is set or a stop was requested.
  std::uint32_t DeepSleep(std::uint32_t total, std::uint32_t slice);
  void SetBypassSleep(bool bypass) { m_bypassSleep = bypass; }
  bool GetBypassSleep() const { return m_bypassSleep; }
  // Reads "_ZLNClient_Resource_AccelerateForPendingMessage"; true when the value changed.
  bool UpdateAccelerateForPendingMessage() override;
  bool GetAccelerateForPendingMessage() const { return m_accelerateForPendingMessage; }
  void SetAccelerateForUI(bool accelerate);
  bool GetAccelerateForUI() override { return m_accelerateForUI; }

  // ---- The cloud metadata refresh flag, set by a refresh command.
  void SetCloudDataRefresh() { m_cloudDataRefresh = true; }
  bool GetCloudDataRefresh() const override { return m_cloudDataRefresh; }
  void ClearCloudDataRefresh() override { m_cloudDataRefresh = false; }

 private:
  std::uint32_t SleepInSlices(std::uint32_t total, std::uint32_t slice, bool endOnWork);

  // The stop word: the requested flag above the 32 bits of the first reason.
  static constexpr std::uint64_t kStopRequested = std::uint64_t(1) << 32;
  static constexpr std::uint64_t kReasonMask = 0xFFFF'FFFFu;

  // Sets the flag, stores the reason when none is stored, and wakes the sleeps; only
  // lock-free atomics and a write to the descriptor, so that the signal handler can call it.
  void RecordStop(std::uint32_t reason) noexcept;
  static void OnStopSignal(int signal);
  bool OnMainThread() const;
  // The main thread's part of a stop: the evaluation states saved and the threads that wait
  // for a stop woken.
  void CompleteStop();
  // Completes a stop requested off the main thread, once, when called on the main thread.
  void CompleteDeferredStop();
  // Whether `command` is to wait for the service loop (false: handled here, or dropped).
  bool HandleTakenCommand();
  bool WaitingWork();
  Instant Now() const;
  // Forces registration or relay selection with the reason unless one is forced already.
  void ForceRegistration(RegisterOrRelaySelectReason reason);
  WakeOnLanAdapterTextPort const& AdapterText() const;

  // The retry timer's clock is the control manager's.
  class RetryClock : public RetryTimer::Environment {
   public:
    explicit RetryClock(ControlManager const& control) : m_control(control) {}
    Instant Now() const override { return m_control.Now(); }

   private:
    ControlManager const& m_control;
  };
  struct RetrySettings {
    std::uint32_t minimum, maximum, interval;
    bool operator==(RetrySettings const&) const = default;
  };
  static RetrySettings ReadRetrySettings();

  ControlManagerServices m_services;
  DescriptorSleeper m_descriptorSleeper;
  pthread_t m_mainThread;
  int m_wakeDescriptor = -1;
  bool m_installedInPorts = false;

  std::atomic<std::uint64_t> m_stop{0};
  bool m_stopCompleted = false;

  ControlCommand m_command;
  std::atomic<bool> m_haveCommand{false};

  bool m_gatherAllPending = false;
  bool m_gatherActionPending = false;
  bool m_gatherMailboxPending = false;
  bool m_gatherSelectedPending = false;
  bool m_hardClientResetPending = false;
  bool m_softClientResetPending = false;
  bool m_bypassSleep = false;
  bool m_accelerateForPendingMessage = false;
  bool m_accelerateForUI = false;
  bool m_cloudDataRefresh = false;

  bool m_unregistered = false;
  bool m_allowGather = false;
  bool m_connectedToZLNNetwork = true;
  bool m_forceRegister = false;
  RegisterOrRelaySelectReason m_registrationReason = RegisterOrRelaySelectReason::NoReason;
  bool m_forceRelaySelect = false;
  RegisterOrRelaySelectReason m_relaySelectReason = RegisterOrRelaySelectReason::NoReason;

  Instant m_lastRegisteredTime;
  Instant m_lastTriedToRegisterTime;
  Instant m_delayUntil;
  Instant m_lastRelaySelectedTime;
  Instant m_lastIPCheckTime;
  Instant m_lastChanged = Instant::Never();
  IPAddressListSpecialized m_currentIPAddressList;
  std::string m_affiliatedTo;
  // What NeedToRegister and NeedToRelaySelect saw at their previous calls (before the first,
  // what there was when it began): the instant and the last change of the addresses.
  struct PreviousCall {
    std::optional<Instant> at;
    Instant lastChanged;
  };
  PreviousCall m_registerCall;
  PreviousCall m_relaySelectCall;

  RetryClock m_retryClock{*this};
  std::optional<RetryTimer> m_retryTimer;
  RetrySettings m_retrySettings{};
  Instant m_retrySettingsChecked;

  WinVersion m_minimumSupportedClient;
  WinVersion m_minimumSupportedRelay;
  IPAddressUnified m_connectedAddress;
};
