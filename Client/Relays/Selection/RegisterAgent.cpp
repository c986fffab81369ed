/*
 * Drives relay selection until the agent is registered, may run without registering, or is told to
 * stop. A pass starts a selection or resumes the one in progress, runs one DoWork step, and on
 * failure asks the registration manager whether the old id can be used. If not, it sleeps and
 * begins another pass.
 */
#include "Client/Relays/Selection/RegisterAgent.h"

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"

using MacintoshPlatform::OptionsManager;

namespace {

// 120,000 ms in slices of 250 ms makes 480 slices.
constexpr std::uint32_t kRetrySleepMilliseconds = 120'000;
constexpr std::uint32_t kRetrySleepSlice = 250;

// Sets the busy flag for one pass when it was clear, and clears it again however the pass ends.
class BusyForPass {
 public:
  // When the flag is already set, its owner keeps it: m_set is false and the destructor leaves the
  // flag alone.
  explicit BusyForPass(GatherBusyTracker& busy) : m_busy(busy), m_set(!busy.IsBusy()) {
    if (m_set) m_busy.SetBusy(true);
  }
  ~BusyForPass() {
    if (m_set) m_busy.SetBusy(false);
  }
  BusyForPass(BusyForPass const&) = delete;
  BusyForPass& operator=(BusyForPass const&) = delete;

 private:
  GatherBusyTracker& m_busy;
  bool m_set;
};

}  // namespace

bool RegisterAgent(RelaySelector& selector, RegistrationManager& registration, URL const& actionSite,
                   FileLocation const& actionSiteFolder, bool tryCurrentRelayFirst, ClientMeasureLogger* logger,
                   bool delayed, GatherBusyTracker& busy) {
  ControlManager& control = *selector.Services().control;
  if (selector.Services().reports != nullptr) selector.Services().reports->ResetLastReportFailureTime();
  for (;;) {
    if (control.GetStopRequest()) {
      EMsg::RegistrationFailed();
      return false;
    }
    bool begin = true;
    // A delayed registration starts anew even if a selection is in progress. The flag is cleared
    // after Initialize, or later passes would restart instead of resuming.
    if (delayed) {
      EMsg::RelaySelect("Initiating delayed registration");
    } else if (selector.InProgress()) {
      begin = false;
    }
    if (begin) {
      Log::MakeEntry(UTF8Ref("Beginning Relay Select"));
      OptionsManager::SetRelayControlServer("");
      selector.Initialize(actionSite, actionSiteFolder, tryCurrentRelayFirst, delayed);
      delayed = false;
    }
    bool finished = false;
    {
      // The inner scope clears the busy flag before the two-minute sleep.
      BusyForPass const pass(busy);
      if (selector.DoWork(finished, logger)) return true;
    }
    tryCurrentRelayFirst = false;
    control.SetConnectedAddress("");
    // Checked before UseOldId, so a stop during the step returns false and not true.
    if (control.GetStopRequest()) return false;
    bool usingOldId = false;
    if (finished) {
      usingOldId = registration.UseOldId(false);
    } else if (control.IsUnregistered()) {
      // An unfinished selection does not hold up an agent that is already unregistered.
      return true;
    } else {
      usingOldId = registration.UseOldId(true);
    }
    if (usingOldId) return true;
    control.Sleep(kRetrySleepMilliseconds, kRetrySleepSlice, true);
  }
}

bool RegisterAgent(URL const& actionSite, FileLocation const& actionSiteFolder, bool tryCurrentRelayFirst,
                   ClientMeasureLogger* logger, bool delayed, GatherBusyTracker& busy) {
  return RegisterAgent(RelaySelector::The(), RegistrationManager::The(), actionSite, actionSiteFolder,
                       tryCurrentRelayFirst, logger, delayed, busy);
}
