#pragma once
// "action": one action as content, action scripts and analyses see it, a copy of the record
// the action manager filled when the phrase was evaluated: its state, counters, times, exit
// code, status text, parameters and header fields. Results that read the current action depend
// on the named global dependency "CurrentAction", which changes with its two start counters.

#include <string>
#include <string_view>

#include "Inspectors/Portable/Contexts/InspectorActionContext.h"

class Fingerprinter;

// The tags and values of the one-line form; readers of status reports parse them.
extern char const* const cActionTagPending;
extern char const* const cActionTagId;
extern char const* const cActionTagDateTrue;
extern char const* const cActionTagDateFalse;
extern char const* const cActionTagConstrained;
extern char const* const cActionTagConstraint;
extern char const* const cActionTagSystemConstraint;
extern char const* const cActionTagDownloadFailed;
extern char const* const cActionTagFirstActiveCount;
extern char const* const cActionTagActiveCount;
extern char const* const cActionTagActiveLineNumber;
extern char const* const cActionTagActiveStartTime;
extern char const* const cActionTagLastActiveLineNumber;
extern char const* const cActionTagLastActiveTime;
extern char const* const cActionTagLastChangeTime;
extern char const* const cActionTagWaitingForDownloads;
extern char const* const cActionTagActive;
extern char const* const cActionTagStatus;
extern char const* const cActionTagPendingRestart;
extern char const* const cActionTagPendingLogin;
extern char const* const cActionTagActionId;
extern char const* const cActionTagSubActionOrdinal;
extern char const* const cActionTagExitCode;
extern char const* const cActionTagEnd;
extern char const* const cActionValueTrue;
extern char const* const cActionValueFalse;
extern char const* const cActionValueRunning;
extern char const* const cActionValueExecuted;
extern char const* const cActionValueNotRelevant;
extern char const* const cActionValueWaiting;
extern char const* const cActionValueNotExecuted;
extern char const* const cActionValueFailed;

class action {
 public:
  explicit action(InspectorActionData const& data) : m_data(data) {}

  InspectorActionData const& Data() const { return m_data; }

  // "action".
  static char const* TypeName();

 private:
  InspectorActionData m_data;
};

// "Running", "Waiting", "Not Executed", "Failed", "Executed" or "Not Relevant".
std::string_view ActionStatus(InspectorActionData const& data);
// The one-line form ":pending=1:id=7:...:", times in whole seconds since 1970.
std::string ActionDataText(InspectorActionData const& data);

// The current action's first active count and active count, 2 bytes each; zeros without one.
void FingerprintCurrentAction(Fingerprinter& fingerprinter);
