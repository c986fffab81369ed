#include "Client/Actions/Manager/Services/ActionInspectorRecords.h"

#include <string>
#include <string_view>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Manager/Manager/PendingList.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Messages/ActionFieldReceiver.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"

namespace {

// The running action's script line is substituting relevance into its text at this moment.
bool Substituting(ActiveAction const& running) {
  return running.Executor() != nullptr && running.Executor()->substitutingFileLine;
}

constexpr std::uint8_t kOfferNotShown = 229;
constexpr std::uint8_t kOffersCannotBeShown = 230;
constexpr std::uint8_t kPendingRestart = 220;
constexpr std::uint64_t kAnalysisOfAction = 0x80000000ull;
constexpr std::uint32_t kInterruptionPace = 11;

ActionManager* g_manager = nullptr;

bool InPendingList(std::uint64_t actionId) {
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool ready = false;
  return PendingList::InList(actionId, since, interval, triggered, ready);
}

// The running action's parameters, else those of the action being taken. A parameter sent in
// secure form is given only to a record of the action that owns the table.
bool ActionParameterFind(InspectorActionData const& record, std::string_view name, std::string& value) {
  if (g_manager == nullptr) return false;
  ActionParameterTable const* table = nullptr;
  std::uint64_t owner = 0;
  if (ActiveAction const* const running = g_manager->RunningAction(); running != nullptr && running->Parameters()) {
    table = running->Parameters();
    owner = running->ActionId();
  } else {
    table = g_manager->CurrentParameterTable();
    owner = g_manager->CurrentParameterOwner();
  }
  if (table == nullptr) return false;
  UStringRef<UTF8> found;
  bool secure = false;
  if (!table->Find(UTF8Ref(name), found, secure)) return false;
  if (secure && record.id != owner && record.activeMemberId != owner) return false;
  value = std::string(AsStringView(found));
  return true;
}

// The location lies inside the group's byte range.
bool InsideGroup(MessageLocation const& group, MessageLocation const& location) {
  return location.File() == group.File() && location.RangeStart() >= group.RangeStart() &&
         location.RangeStart() < group.RangeEnd() && location.RangeEnd() >= group.RangeStart() &&
         location.RangeEnd() < group.RangeEnd();
}

}  // namespace

ActionInspectorRecords::ActionInspectorRecords(ActionManager& manager) : m_manager(manager) {
  g_manager = &manager;
  InstallActionInspectorData(this);
}

ActionInspectorRecords::~ActionInspectorRecords() {
  InstallActionInspectorData(nullptr);
  if (g_manager == &m_manager) g_manager = nullptr;
}

void ActionInspectorRecords::Copy(InspectorActionData& data, MessageLocation& location,
                                  std::uint32_t adviceIndex) const {
  AdviceList& list = m_manager.Advice();
  NotationReference notation(location);
  ActionState const& state = notation->Action();
  data.adviceIndex = adviceIndex;
  data.headerSize = 0;
  data.headerBuffer = nullptr;

  bool const recorded = (state.StateFlags & ActionState::kWaiting) != 0;
  bool const relevant = notation->Flag(kMessageRelevant);
  bool const offer = notation->Flag(kMessageOffer);
  data.constrained = recorded;
  data.constraintCode = state.Status;
  if (recorded && state.Status == 0 && relevant && offer && (state.StateFlags & ActionState::kOfferAccepted) == 0) {
    data.constrained = true;
    data.constraintCode = m_manager.CanDisplayOffers() ? kOfferNotShown : kOffersCannotBeShown;
  }
  data.activeCount = state.ActiveCount;
  data.groupMember = notation->Flag(kMessageMultiActionGroup);
  data.groupLeader = list.IsMultiActionGroupLeader(adviceIndex);
  data.pendingRestart = (state.StateFlags & ActionState::kRestartPending) != 0;
  data.pendingLogin = (state.StateFlags & ActionState::kLoginPending) != 0;
  data.lastChangeTime = notation->DateChanged();
  data.relevant = relevant;
  data.id = location.Id();
  data.pendingTime = notation->DateTrue();
  data.completeTime = notation->DateFalse();
  data.offer = offer;

  if (!data.groupLeader) {
    data.activeLineNumber = state.ActiveLineNumber;
    data.lastActiveLineNumber = static_cast<std::uint16_t>(state.LastActiveLineNumber);
    data.waitingForDownload = InPendingList(location.Id());
    data.activeMemberId = location.Id();
    data.subActionOrdinal = -1;
  } else {
    std::uint16_t const lastFinished = static_cast<std::uint16_t>(state.LastActiveLineNumber);
    std::uint16_t const position = state.ActiveLineNumber;
    bool const underWay = lastFinished != 0 || (data.constrained && data.constraintCode == kPendingRestart);
    bool inProgress = false;
    bool anyRelevant = false;
    bool failedForGood = false;
    std::uint32_t walked = 0;
    std::uint32_t const count = list.EntryCount();
    for (std::uint32_t n = 0;; ++n) {
      std::uint32_t const sub = FindSubActionAdviceListIndex(list, adviceIndex, n);
      if (sub >= count) break;
      walked = n;
      MessageLocation& subLocation = list.Entry(sub);
      NotationReference subNotation(subLocation);
      ActionState const& subState = subNotation->Action();
      if (subNotation->DateFalse() > data.lastChangeTime) data.lastChangeTime = subNotation->DateFalse();
      if ((subState.StateFlags & ActionState::kRestartPending) != 0) data.pendingRestart = true;
      if ((subState.StateFlags & ActionState::kLoginPending) != 0) data.pendingLogin = true;
      if (subNotation->Flag(kMessageRelevant)) anyRelevant = true;
      if (subNotation->Flag(kMessageFailed) && subNotation->Flag(kMessageFailedValid)) failedForGood = true;
      if (position != 0 && n + 1 == position && subLocation.Flag(kMessageHasBeenRelevant)) {
        inProgress = true;
        data.activeLineNumber = subState.ActiveLineNumber;
        data.lastActiveLineNumber = static_cast<std::uint16_t>(subState.LastActiveLineNumber);
        data.waitingForDownload = InPendingList(subLocation.Id());
        data.activeMemberId = subLocation.Id();
        data.subActionOrdinal = static_cast<std::int32_t>(n);
      }
    }
    if (!inProgress) {
      if (underWay) {
        data.activeLineNumber = static_cast<std::uint16_t>(walked == 0 ? 1 : walked);
        data.lastActiveLineNumber = lastFinished;
        data.waitingForDownload = false;
        data.activeMemberId = location.Id();
        data.subActionOrdinal = -1;
        data.constraintCode = data.constraintCode == kPendingRestart ? kPendingRestart : 0;
        if (data.activeCount != 0) --data.activeCount;
        data.constrained = true;
      } else {
        data.activeLineNumber = state.ActiveLineNumber;
        data.lastActiveLineNumber = lastFinished;
        data.waitingForDownload = InPendingList(location.Id());
        data.activeMemberId = location.Id();
        data.subActionOrdinal = -1;
      }
    }
    bool const version70 = notation->Flag(kMessageActionContent70);
    data.failed = !underWay && (notation->Flag(kMessageFailed) || (failedForGood && version70));
    data.active = underWay;
    data.originCorvaneId = 0;
    if (!underWay && version70 && !anyRelevant) data.relevant = false;
  }
  data.firstActiveCount = state.FirstActiveCount;
  data.activeStartTime = state.ActiveStartTime;
  data.lastActiveTime = state.LastActiveTime;
  data.offerAccepted = (state.StateFlags & ActionState::kOfferAccepted) != 0;
  data.persistentConstraint = state.PersistentConstraint;
  data.parameterLookup = &ActionParameterFind;
  data.exitCode = static_cast<std::int32_t>(state.ExitCode);
  data.exitCodePresent = (state.StateFlags & ActionState::kExitCodeValid) != 0;
  data.substituting = false;
}

void ActionInspectorRecords::Finish(InspectorActionData& data, std::uint64_t actionId,
                                    std::uint64_t originWhenIdle) const {
  if (data.groupLeader) return;
  ActiveAction const* const running = m_manager.RunningAction();
  if (running != nullptr && running->ActionId() == actionId) {
    data.active = true;
    data.originCorvaneId = running->GetOriginCorvaneId();
    data.exitCode = running->ExitCode();
    data.exitCodePresent = running->ExitCodeValid();
    data.substituting = Substituting(*running);
    return;
  }
  data.active = data.constrained && data.constraintCode == kPendingRestart;
  data.originCorvaneId = originWhenIdle;
}

bool ActionInspectorRecords::GetActiveActionData(InspectorActionData& data) {
  ActiveAction const* const running = m_manager.RunningAction();
  if (running == nullptr) return false;
  AdviceList& list = m_manager.Advice();
  std::uint32_t const index = running->AdviceIndex();
  if (index >= list.EntryCount()) return false;
  try {
    Copy(data, list.Entry(index), index);
    data.originCorvaneId = running->GetOriginCorvaneId();
    data.active = true;
    data.exitCode = running->ExitCode();
    data.exitCodePresent = running->ExitCodeValid();
    data.substituting = Substituting(*running);
  } catch (...) {
    return false;
  }
  return true;
}

bool ActionInspectorRecords::GetCurrentActionData(InspectorActionData& data) {
  AdviceList& list = m_manager.Advice();
  std::uint32_t const current = list.CurrentEvaluationIndex();
  if (current >= list.EntryCount()) return false;
  std::uint32_t index = current;
  std::uint64_t id = list.Entry(current).Id();
  if ((id & kAnalysisOfAction) != 0) {
    std::uint32_t found = 0;
    if (!ReportManager::ActionIndexFromAnalysis(id, current, found) || found >= list.EntryCount()) return false;
    index = found;
    id = list.Entry(found).Id();
  }
  try {
    Copy(data, list.Entry(index), index);
  } catch (...) {
    return false;
  }
  Finish(data, id, OriginCorvaneID::m_originCorvaneID);
  return true;
}

bool ActionInspectorRecords::Qualifies(MessageLocation& location, std::uint32_t index) const {
  return location.Flag(kMessageComplete) && location.File() != nullptr && AdviceList::IsActionSite(*location.File()) &&
         m_manager.Advice().IsLeafOrGroupLeader(location, index);
}

bool ActionInspectorRecords::GetActionDataById(std::uint64_t id, InspectorActionData& data,
                                               void (*checkInterruption)()) {
  AdviceList& list = m_manager.Advice();
  std::uint32_t const count = list.EntryCount();
  auto const answer = [&](std::uint32_t index) {
    try {
      Copy(data, list.Entry(index), index);
    } catch (...) {
      return false;
    }
    Finish(data, id, 0);
    return true;
  };
  if (m_lastIndex < count && m_lastId == id) {
    MessageLocation& cached = list.Entry(m_lastIndex);
    if (Qualifies(cached, m_lastIndex) && cached.Id() == id) return answer(m_lastIndex);
  }
  std::uint32_t const current = list.CurrentEvaluationIndex();
  auto const visit = [&](std::uint32_t index, bool& result) {
    MessageLocation& location = list.Entry(index);
    if (!Qualifies(location, index)) return false;
    if (checkInterruption != nullptr) {
      std::uint32_t const before = m_callCount++;
      if (before >= kInterruptionPace) {
        m_callCount = 0;
        checkInterruption();
      }
    }
    if (location.Id() != id) return false;
    result = answer(index);
    if (result) {
      m_lastIndex = index;
      m_lastId = id;
    }
    return true;
  };
  bool result = false;
  for (std::uint32_t index = current < count ? current : count; index-- > 0;)
    if (visit(index, result)) return result;
  for (std::uint32_t index = current; index < count; ++index)
    if (visit(index, result)) return result;
  return false;
}

bool ActionInspectorRecords::MAGContainsAction(std::uint32_t groupIndex, std::uint64_t actionId) const {
  AdviceList& list = m_manager.Advice();
  if (!list.IsMultiActionGroupLeader(groupIndex)) return false;
  MessageLocation const& group = list.Entry(groupIndex);
  ActionControlPort* const control = m_manager.Services().control;
  for (std::uint32_t index = groupIndex + 1; index < list.EntryCount(); ++index) {
    if (control != nullptr && control->GetStopRequest()) return false;
    MessageLocation const& location = list.Entry(index);
    if (!InsideGroup(group, location)) return false;
    if (location.Flag(kMessageLeaf) && location.Flag(kMessageComplete) && location.Id() == actionId) return true;
  }
  return false;
}
