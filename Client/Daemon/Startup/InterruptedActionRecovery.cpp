#include "Client/Daemon/Startup/InterruptedActionRecovery.h"

#include "Client/Daemon/Startup/InterruptedActionPort.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"

using MacintoshPlatform::OptionsManager;

namespace {

// The bit of the action state's flags the recovery sets for an action cut off by a failure.
constexpr std::uint16_t kFailedFlag = 0x1;

Site* MasterActionSiteOf(MessageLocation const& location) {
  if (location.File() == nullptr) return nullptr;
  Site* const site = dynamic_cast<Site*>(&location.File()->Site());
  if (site == nullptr) return nullptr;
  SiteType master;
  master.SetMasterActionType();
  return site->Type() == master ? site : nullptr;
}

}  // namespace

void RecoverInterruptedAction(AdviceList& list, InterruptedActionPort& actions) {
  std::uint64_t const id = OptionsManager::GetActiveActionId();
  std::uint8_t const reason = OptionsManager::GetActiveActionFailureReason();
  OptionsManager::SetActiveActionId(0, 0);
  if (id == 0) return;

  for (std::uint32_t index = 0, count = list.EntryCount(); index < count; ++index) {
    MessageLocation& location = list.Entry(index);
    if (location.Id() != id) continue;
    Site* const site = MasterActionSiteOf(location);
    if (site == nullptr || !list.IsLeafOrGroupLeader(location, index)) continue;

    if (reason == kActionCompletedReason) {
      actions.ProcessActionCompletion(true, id, index, site);
      return;
    }
    bool notationBits = false;
    {
      NotationReference notation(location);
      ActionState& state = notation.Settable().Action();
      if (reason == 0) {
        state.StateFlags = std::uint16_t(state.StateFlags & ~kFailedFlag);
      } else {
        state.StateFlags = std::uint16_t(state.StateFlags | kFailedFlag);
      }
      state.Status = reason;
      state.LastActiveLineNumber = std::int16_t(state.ActiveLineNumber);
      state.LastActiveTime = Instant::Now();
      state.DistributionTime = Instant();
      notationBits = (state.StateFlags & (ActionState::kRestartPending | ActionState::kLoginPending)) != 0;
    }
    MessageFlags const flags = location.Flags();
    // A multiple-action group's leader is evaluated again, so that its children follow.
    if ((flags & kMessageLeaf) != 0 && (flags & kMessageMultiActionGroup) != 0) {
      bool tryDelayPresent = false;
      bool runToCompletion = false;
      bool continueOnError = false;
      list.EvaluateCorvaneRelevance(site, id, tryDelayPresent, runToCompletion, continueOnError);
      bool const relevant = runToCompletion || ((flags & kMessageFailed) != 0 && !notationBits);
      actions.UpdateActionState(index, relevant, continueOnError, runToCompletion, false, false);
    }
    actions.ReportClosedRun(index);
    return;
  }
}
