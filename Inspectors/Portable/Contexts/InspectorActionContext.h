#pragma once
// What inspectors may learn of the agent's actions from the evaluating context. The agent's
// context derives from this as a further base and its action manager fills the table when it
// starts; inspectors find it by casting the current InspectorContext.

#include <cstdint>
#include <string>
#include <string_view>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"

// The record of one action, as the action manager fills it. Its content-message part says
// whether the action is pending (relevant), its id, its advice-list position and where its
// header lies. Times are 0 when the action has none.
struct InspectorActionData : InspectorCorvaneData {
  // Finds a parameter of the action the record describes: false when there is none of that
  // name for it.
  using ParameterLookup = bool (*)(InspectorActionData const& record, std::string_view name, std::string& value);

  Instant pendingTime;
  Instant completeTime;
  // A multiple-action group's message: its leader or one of its members.
  bool groupMember = false;
  bool groupLeader = false;
  bool offer = false;
  bool pendingRestart = false;
  bool pendingLogin = false;
  // Relevant, but waiting to run.
  bool constrained = false;
  bool offerAccepted = false;
  // Why it waits: up to 200 a constraint of its own, above that a system constraint (the code
  // less 200), of which 213 to 215 are failed downloads (the code less 213).
  std::uint8_t constraintCode = 0;
  std::uint8_t persistentConstraint = 0;
  // Relevance periods with at least one start, and starts within the current period.
  std::uint16_t firstActiveCount = 0;
  std::uint16_t activeCount = 0;
  std::uint16_t activeLineNumber = 0;
  Instant activeStartTime;
  std::uint16_t lastActiveLineNumber = 0;
  Instant lastActiveTime;
  Instant lastChangeTime;
  bool waitingForDownload = false;
  // Of a group: the member that runs or ran last, and its position in the group (-1: none).
  std::uint64_t activeMemberId = 0;
  std::int32_t subActionOrdinal = -1;
  // The action is running now.
  bool active = false;
  // The message the action was taken from; 0 when none.
  std::uint64_t originCorvaneId = 0;
  std::int32_t exitCode = 0;
  bool exitCodePresent = false;
  // Of a group leader: the group is marked failed.
  bool failed = false;
  ParameterLookup parameterLookup = nullptr;
  // The running action's script is substituting relevance expressions into the text of an
  // "appendfile" or "createfile until" command at this moment.
  bool substituting = false;
  // The action's id, which names its folder of downloaded files.
  std::uint64_t id = 0;
};

// The context offers the table but the host left the entry empty.
class InspectorActionContextError : public DebuggableException {};

class InspectorActionContext {
 public:
  // Fills the record of the running action and answers true, or answers false when none runs.
  using ActiveActionDataFunction = bool (*)(InspectorActionData& data);
  // The same for the action whose relevance, constraints or script is being evaluated.
  using CurrentActionDataFunction = bool (*)(InspectorActionData& data);
  // The same for the action of that id; the host calls `checkInterruption` now and then while
  // it searches, which may throw the engine's interruption.
  using ActionDataByIdFunction = bool (*)(std::uint64_t id, InspectorActionData& data, void (*checkInterruption)());

  InspectorActionContext() = default;
  explicit InspectorActionContext(ActiveActionDataFunction activeActionData) : activeAction(activeActionData) {}
  InspectorActionContext(InspectorActionContext const&) = default;
  InspectorActionContext& operator=(InspectorActionContext const&) = default;
  virtual ~InspectorActionContext() = default;

  // Each throws InspectorActionContextError when the host installed no function.
  bool GetActiveActionData(InspectorActionData& data) const {
    if (!activeAction) throw InspectorActionContextError();
    return activeAction(data);
  }
  bool GetCurrentActionData(InspectorActionData& data) const {
    if (!currentAction) throw InspectorActionContextError();
    return currentAction(data);
  }
  bool GetActionDataById(std::uint64_t id, InspectorActionData& data, void (*checkInterruption)()) const {
    if (!actionById) throw InspectorActionContextError();
    return actionById(id, data, checkInterruption);
  }

  ActiveActionDataFunction activeAction = nullptr;
  CurrentActionDataFunction currentAction = nullptr;
  ActionDataByIdFunction actionById = nullptr;
};
