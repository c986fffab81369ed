#include "Client/Actions/Scripts/GroupHeaders/ActionGroupConstraints.h"

#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Core/Parsing/TimeText.h"
#include "Core/StringFamily/UStringRef.h"

namespace {

constexpr char kFalse[] = "false";
constexpr char kRequireUser[] = "RequireUser";
constexpr char kRequireNoUser[] = "RequireNoUser";
constexpr char kNone[] = "None";
// 2^32 minutes: a delay this long never lapses, and its minute count would not fit the clause.
constexpr std::int64_t kLongestRetryDelay = 257'698'037'760'000'000;

char const* Clock(ActionGroupHeaderSet const& headers) { return headers.useUtc != 0 ? "universal" : "local"; }

bool Fail(ConstraintReason& reason, std::string text) {
  reason = std::move(text);
  return false;
}

// Evaluates the clause, giving it as the reason when it fails.
bool Evaluate(GuardReceiver& guard, std::string const& clause, ConstraintReason& reason) {
  return TestConstraint(guard, clause) || Fail(reason, clause);
}

// A header value placed inside a quoted text of the clause: one holding a quote would end the
// text early and change what the clause asks, so such a clause fails without being evaluated.
bool EvaluateQuoting(GuardReceiver& guard, std::string const& value, std::string const& clause,
                     ConstraintReason& reason) {
  if (value.find('"') != std::string::npos) return Fail(reason, clause);
  return Evaluate(guard, clause, reason);
}

bool ParseTimeOfDay(std::string_view text, TimeOfDay& time) {
  try {
    time = TextToTimeOfDay(UTF8Ref(text));
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

bool TestConstraint(GuardReceiver& guard, std::string const& clause) {
  guard.Reset();
  guard.Start();
  guard.Receive(ConstData(clause));
  guard.ReceiveEnd();
  guard.Test();
  return guard.IsRelevant();
}

std::string MakeTimeRelevance(TimeOfDay time, bool start, bool universal) {
  return std::string("((now - ") + (universal ? "universal" : "local") + " time \"1 jan 1970 00:00:00\") mod day " +
         (start ? ">=" : "<=") + " (" + std::to_string(time.hour) + " * hour + " + std::to_string(time.minute) +
         "  * minute))";
}

bool TestActivationConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason) {
  if (headers.activationConstraint.empty()) return true;
  return TestConstraint(guard, headers.activationConstraint) || Fail(reason, headers.activationConstraint);
}

bool TestTimeRangeConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason) {
  try {
    bool const universal = headers.useUtc != 0;
    std::string clause;
    std::string const& range = headers.timeRange;
    TimeOfDay start;
    TimeOfDay end;
    if (range.size() > 16 && ParseTimeOfDay(std::string_view(range).substr(0, 8), start) &&
        ParseTimeOfDay(std::string_view(range).substr(range.size() - 8), end)) {
      bool const wholeDay = start.hour == 0 && start.minute == 0 && end.hour == 23 && end.minute == 59;
      if (!wholeDay) {
        char const* const join = end < start ? " ) OR ( " : " ) AND ( ";
        clause = "( (" + MakeTimeRelevance(start, true, universal) + join + MakeTimeRelevance(end, false, universal) +
                 " ) )";
      }
    }
    if (!headers.dayOfWeekConstraint.empty()) {
      if (!clause.empty()) clause += " AND ";
      clause += "( \"" + headers.dayOfWeekConstraint + "\" contains first 3 of (now as " + Clock(headers) +
                " string) )";
    }
    if (clause.empty()) return true;
    return EvaluateQuoting(guard, headers.dayOfWeekConstraint, clause, reason);
  } catch (...) {
    return Fail(reason, kFalse);
  }
}

bool TestStartTimeConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason) {
  if (headers.startTime.empty()) return true;
  return EvaluateQuoting(guard, headers.startTime,
                         std::string("(apparent registration server time > ") + Clock(headers) + " time \"" +
                             headers.startTime + "\")",
                         reason);
}

bool TestActiveUserConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason) {
  std::string const& requirement = headers.activeUserRequirement;
  if (requirement.empty() || requirement == kNone) return true;
  if (requirement == kRequireUser) return Evaluate(guard, "exists current user", reason);
  if (requirement == kRequireNoUser) return Evaluate(guard, "not exists current user", reason);
  return Fail(reason, kFalse);
}

bool TestUserConstraint(ActionGroupHeaderSet const& headers, unsigned int& remoteConsoles, bool& userInterface,
                        ConstraintReason& reason) {
  std::string const& requirement = headers.activeUserRequirement;
  if (requirement.empty() || requirement == kNone) return true;
  UILoginStatePort const* const state = InstalledUILoginState();
  bool const local = state != nullptr && state->ExistsUILocalLogin();
  bool const remote = state != nullptr && state->ExistsUIRemoteLogin();
  bool allowed = false;
  if (requirement == kRequireUser)
    allowed = !headers.ui1.empty() || local || (headers.remoteConsoles != 0 && remote);
  else if (requirement == kRequireNoUser)
    allowed = !local && (headers.remoteConsoles == 0 || !remote);
  if (allowed) return true;
  remoteConsoles = headers.remoteConsoles;
  userInterface = !headers.ui1.empty();
  return Fail(reason, requirement);
}

bool TestRetryCountConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason) {
  if (!headers.hasRetryLimit) return true;
  return Evaluate(guard, "active count of action <= " + std::to_string(headers.retryLimit), reason);
}

bool TestRetryDelayConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason) {
  std::int64_t const delay = headers.ActionRetryDelay().Microseconds();
  if (delay != 0) {
    if (delay >= kLongestRetryDelay || delay < 0) return Fail(reason, kFalse);
    return Evaluate(guard,
                    "(active count of action = 0) OR (not exists active start time of action) OR ((now - active "
                    "start time of action) > (" +
                        std::to_string(delay / 60'000'000) + " * minute))",
                    reason);
  }
  if (!headers.ActionRetryDelayIsAfterReboot()) return true;
  return Evaluate(guard,
                  "(active count of action = 0) OR (not exists active start time of action) OR (boot time of "
                  "operating system > active start time of action)",
                  reason);
}

bool TestOZKRetryConstraint(GuardReceiver& guard, ActionGroupHeaderSet const&, ConstraintReason&) {
  return TestConstraint(guard, "active count of action = 0");
}

bool TestTryCountConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers, ConstraintReason& reason) {
  if (!headers.hasTryLimit) return true;
  std::string const tail =
      headers.tryLimit == 0 ? "true)" : "first active count of action < " + std::to_string(headers.tryLimit) + ")";
  return Evaluate(guard, "(active count of action > 0) OR (" + tail, reason);
}

bool TestActionDependencyConstraint(GuardReceiver&, ActionGroupHeaderSet const&, ConstraintReason&) { return true; }

bool TestLockedConstraint(GuardReceiver& guard, ActionGroupHeaderSet const&, ConstraintReason& reason) {
  return Evaluate(guard, "(not locked of action lock state)", reason);
}

bool TestMinimumRequiredVersionConstraint(GuardReceiver& guard, ActionGroupHeaderSet const& headers,
                                          ConstraintReason& reason) {
  if (headers.minimumClientVersion.empty()) return true;
  return EvaluateQuoting(guard, headers.minimumClientVersion,
                         "(version of client >= \"" + headers.minimumClientVersion + "\")", reason);
}
