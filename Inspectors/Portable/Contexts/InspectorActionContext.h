#pragma once
// What inspectors may learn of the agent's actions from the evaluating context. The agent's
// context derives from this as a further base and fills the table with the action manager's
// functions when it is built; inspectors find it by casting the current InspectorContext.
//
// Only the fields that inspectors use so far are here; the action inspectors add theirs (the
// record's counters and times) when they come.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"

// The record of one action, as the action manager fills it.
struct InspectorActionData {
  // The action is running now.
  bool active = false;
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
  // The same for the action whose script is being evaluated, running or not.
  using CurrentActionDataFunction = bool (*)(InspectorActionData& data);
  // The same for the action of that id; the callback receives the record.
  using ActionDataByIdFunction = bool (*)(std::uint64_t id, InspectorActionData& data,
                                          void (*callback)(InspectorActionData const& data));

  InspectorActionContext() = default;
  explicit InspectorActionContext(ActiveActionDataFunction activeActionData)
      : m_activeActionData(activeActionData) {}
  InspectorActionContext(InspectorActionContext const&) = default;
  InspectorActionContext& operator=(InspectorActionContext const&) = default;
  virtual ~InspectorActionContext() = default;

  // Throws InspectorActionContextError when the host installed no function.
  bool GetActiveActionData(InspectorActionData& data) const {
    if (!m_activeActionData) throw InspectorActionContextError();
    return m_activeActionData(data);
  }
  bool GetCurrentActionData(InspectorActionData& data) const {
    if (!m_currentActionData) throw InspectorActionContextError();
    return m_currentActionData(data);
  }
  bool GetActionDataById(std::uint64_t id, InspectorActionData& data,
                         void (*callback)(InspectorActionData const& data)) const {
    if (!m_actionDataById) throw InspectorActionContextError();
    return m_actionDataById(id, data, callback);
  }

 protected:
  void SetActiveActionDataFunction(ActiveActionDataFunction function) { m_activeActionData = function; }
  void SetCurrentActionDataFunction(CurrentActionDataFunction function) { m_currentActionData = function; }
  void SetActionDataByIdFunction(ActionDataByIdFunction function) { m_actionDataById = function; }

 private:
  ActiveActionDataFunction m_activeActionData = nullptr;
  CurrentActionDataFunction m_currentActionData = nullptr;
  ActionDataByIdFunction m_actionDataById = nullptr;
};
