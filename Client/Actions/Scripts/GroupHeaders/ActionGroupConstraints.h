#pragma once
// The constraints of an action's group headers as relevance: each header becomes a clause that
// the engine evaluates in the action's own evaluation context, and a clause that fails is the
// reason shown for the wait. Every test answers true when its constraint lets the action run
// now (an absent header included); on false the reason is replaced, on true it is left alone.
//
// Header values go into the clauses as they stand: a value that breaks its clause makes the
// clause fail to parse, and so fails the test with that clause as its reason.

#include <string>

#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Core/Calendar.h"

class GuardReceiver;

using ConstraintReason = std::string;

bool TestActivationConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
// The time window and the days of the week; any failure of the evaluation, an interruption
// included, fails it with the reason "false".
bool TestTimeRangeConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
bool TestStartTimeConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
bool TestActiveUserConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
// From the UI channel's login state, without relevance. On false also gives the remote-console
// count and whether the action has a user interface, for a cheap re-test.
bool TestUserConstraint(ActionGroupHeaderSet const& headers, unsigned int& remoteConsoles, bool& userInterface,
                        ConstraintReason& reason);
bool TestRetryCountConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
bool TestRetryDelayConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
// Leaves the reason alone even on failure.
bool TestOZKRetryConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
bool TestTryCountConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
bool TestActionDependencyConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
bool TestLockedConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason);
bool TestMinimumRequiredVersionConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers,
                                          ConstraintReason& reason);

// The clause of one end of a daily window.
std::string MakeTimeRelevance(TimeOfDay time, bool start, bool universal);
// Evaluates the clause on the guard; an interruption passes to the caller.
bool TestConstraint(GuardReceiver& guard, std::string const& clause);
