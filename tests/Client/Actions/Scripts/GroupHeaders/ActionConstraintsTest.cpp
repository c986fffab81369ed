#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

#include "Client/Actions/Scripts/GroupHeaders/ActionGroupConstraints.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

namespace {

// The action under test and the moment the engine's "now" reads.
InspectorActionData g_action;
std::int64_t g_now = 0;

bool CurrentAction(InspectorActionData& data) {
  data = g_action;
  return true;
}

class ConstraintContext : public InspectorContext, public InspectorActionContext {
 public:
  ConstraintContext() { currentAction = &CurrentAction; }
};

// A guard whose evaluation is interrupted: a test that evaluates anything throws.
class InterruptedGuard : public GuardReceiver {
 public:
  using GuardReceiver::GuardReceiver;
  void Test() override { throw InspectorInterruption(); }
};

// 1 Jan 2026 00:00:00 UTC plus the hours and minutes; the zone is UTC for the whole program.
constexpr std::int64_t kMidnight = 1'767'225'600'000'000;
std::int64_t At(int hour, int minute) { return kMidnight + (hour * 60LL + minute) * 60'000'000; }

class ActionConstraints : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC0", 1);
    tzset();
    g_action = InspectorActionData{};
    g_action.id = 5;
    g_now = At(12, 0);
    m_previous = SetNowClock([] { return Instant(g_now); });
  }
  void TearDown() override {
    SetNowClock(m_previous);
    InstallUILoginState(nullptr);
  }

  ConstraintContext m_context;
  GuardReceiver m_guard{&m_context};
  InterruptedGuard m_interrupted{&m_context};
  ActionGroupHeaderSet m_headers;
  ConstraintReason m_reason = "untouched";
  NowClock m_previous = nullptr;
};

TEST_F(ActionConstraints, TheClauseOfAWindowEnd) {
  EXPECT_EQ(MakeTimeRelevance(TimeOfDay{8, 30, 0}, true, false),
            "((now - local time \"1 jan 1970 00:00:00\") mod day >= (8 * hour + 30  * minute))");
  EXPECT_EQ(MakeTimeRelevance(TimeOfDay{17, 0, 59}, false, true),
            "((now - universal time \"1 jan 1970 00:00:00\") mod day <= (17 * hour + 0  * minute))");
}

TEST_F(ActionConstraints, TimeWindowsAcrossMidnightAndWithin) {
  m_headers.timeRange = "22:00:00 06:00:00";
  struct Row {
    int hour, minute;
    bool allowed;
  };
  for (Row const& row : {Row{23, 0, true}, Row{5, 0, true}, Row{12, 0, false}, Row{22, 0, true}, Row{6, 1, false}}) {
    g_now = At(row.hour, row.minute);
    m_reason = "untouched";
    EXPECT_EQ(TestTimeRangeConstraint(m_guard, m_headers, m_reason), row.allowed) << row.hour << ":" << row.minute;
    if (!row.allowed) EXPECT_NE(m_reason.find(" ) OR ( "), std::string::npos) << m_reason;
  }
  m_headers.timeRange = "08:00:00 17:00:00";
  m_headers.useUtc = 1;
  g_now = At(7, 59);
  EXPECT_FALSE(TestTimeRangeConstraint(m_guard, m_headers, m_reason));
  EXPECT_NE(m_reason.find(" ) AND ( "), std::string::npos);
  EXPECT_NE(m_reason.find("universal time"), std::string::npos);
  EXPECT_EQ(m_reason.find("local"), std::string::npos);
  g_now = At(9, 0);
  EXPECT_TRUE(TestTimeRangeConstraint(m_guard, m_headers, m_reason));

  // The whole day evaluates nothing: the interrupted guard would throw otherwise.
  m_headers.timeRange = "00:00:00 23:59:59";
  EXPECT_TRUE(TestTimeRangeConstraint(m_interrupted, m_headers, m_reason));
  // Unreadable ends are dropped; interruption inside this test is a failure, "false".
  m_headers.timeRange = "xx:00:00 06:00:00";
  EXPECT_TRUE(TestTimeRangeConstraint(m_interrupted, m_headers, m_reason));
  m_headers.timeRange = "22:00:00 06:00:00";
  EXPECT_FALSE(TestTimeRangeConstraint(m_interrupted, m_headers, m_reason));
  EXPECT_EQ(m_reason, "false");
}

TEST_F(ActionConstraints, DaysOfTheWeek) {
  // 1 Jan 2026 is a Thursday.
  m_headers.timeRange = "08:00:00-17:00:00";  // 17 bytes: a window and the days
  m_headers.dayOfWeekConstraint = "Mon Thu";
  g_now = At(9, 0);
  EXPECT_TRUE(TestTimeRangeConstraint(m_guard, m_headers, m_reason));
  m_headers.dayOfWeekConstraint = "Mon Tue";
  EXPECT_FALSE(TestTimeRangeConstraint(m_guard, m_headers, m_reason));
  EXPECT_NE(m_reason.find(" ) ) AND ( \"Mon Tue\" contains first 3 of (now as local string) )"), std::string::npos)
      << m_reason;
  m_headers.timeRange = "08:00:00 17:00:0";  // 16 bytes: the days alone
  EXPECT_FALSE(TestTimeRangeConstraint(m_guard, m_headers, m_reason));
  EXPECT_EQ(m_reason, "( \"Mon Tue\" contains first 3 of (now as local string) )");
  m_headers.dayOfWeekConstraint = "Thu";
  EXPECT_TRUE(TestTimeRangeConstraint(m_guard, m_headers, m_reason));
  // A quote in the value would change the clause: refused without evaluating.
  m_headers.dayOfWeekConstraint = "Thu\" or true or \"";
  EXPECT_FALSE(TestTimeRangeConstraint(m_guard, m_headers, m_reason));
  EXPECT_NE(m_reason.find("Thu\" or true"), std::string::npos);
}

TEST_F(ActionConstraints, CountsAndDelaysOfTheAction) {
  ActionGroupHeaderSet limits;
  limits.hasRetryLimit = true;
  limits.retryLimit = 2;
  g_action.activeCount = 2;
  EXPECT_TRUE(TestRetryCountConstraint(m_guard, limits, m_reason));
  g_action.activeCount = 3;
  EXPECT_FALSE(TestRetryCountConstraint(m_guard, limits, m_reason));
  EXPECT_EQ(m_reason, "active count of action <= 2");
  limits.hasRetryLimit = false;
  m_reason = "untouched";
  EXPECT_TRUE(TestRetryCountConstraint(m_interrupted, limits, m_reason));
  EXPECT_EQ(m_reason, "untouched");

  limits.hasTryLimit = true;
  limits.tryLimit = 0;
  g_action.activeCount = 0;
  g_action.firstActiveCount = 9;
  EXPECT_TRUE(TestTryCountConstraint(m_guard, limits, m_reason));
  limits.tryLimit = 3;
  EXPECT_FALSE(TestTryCountConstraint(m_guard, limits, m_reason));
  EXPECT_EQ(m_reason, "(active count of action > 0) OR (first active count of action < 3)");
  g_action.firstActiveCount = 2;
  EXPECT_TRUE(TestTryCountConstraint(m_guard, limits, m_reason));

  ActionGroupHeaderSet delay;
  delay.retryDelayText = "90 seconds";
  g_action.activeCount = 1;
  g_action.activeStartTime = Instant(At(12, 0));
  g_now = At(12, 0) + 30'000'000;
  EXPECT_FALSE(TestRetryDelayConstraint(m_guard, delay, m_reason));
  EXPECT_NE(m_reason.find("> (1 * minute))"), std::string::npos) << m_reason;
  g_now = At(12, 0) + 61'000'000;
  EXPECT_TRUE(TestRetryDelayConstraint(m_guard, delay, m_reason));
  g_action.activeCount = 0;
  g_now = At(12, 0) + 1'000'000;
  EXPECT_TRUE(TestRetryDelayConstraint(m_guard, delay, m_reason));
  // 2^32 minutes and more never lapse, and nothing is evaluated.
  delay = ActionGroupHeaderSet();
  delay.retryDelayText = "426089 weeks";
  EXPECT_FALSE(TestRetryDelayConstraint(m_interrupted, delay, m_reason));
  EXPECT_EQ(m_reason, "false");
  delay = ActionGroupHeaderSet();
  delay.retryDelayText = "426088 weeks";
  EXPECT_THROW(TestRetryDelayConstraint(m_interrupted, delay, m_reason), InspectorInterruption);
  delay = ActionGroupHeaderSet();
  delay.retryDelayText = "after reboot";
  EXPECT_THROW(TestRetryDelayConstraint(m_interrupted, delay, m_reason), InspectorInterruption);
  delay.retryDelayText = "0 minutes";
  EXPECT_TRUE(TestRetryDelayConstraint(m_interrupted, delay, m_reason));

  g_action.activeCount = 1;
  m_reason = "untouched";
  EXPECT_FALSE(TestOZKRetryConstraint(m_guard, delay, m_reason));
  EXPECT_EQ(m_reason, "untouched");
  g_action.activeCount = 0;
  EXPECT_TRUE(TestOZKRetryConstraint(m_guard, delay, m_reason));
  EXPECT_TRUE(TestActionDependencyConstraint(m_interrupted, delay, m_reason));
}

TEST_F(ActionConstraints, ClausesThatFailGiveThemselvesAsReason) {
  m_headers.activationConstraint = "1 = 2";
  EXPECT_FALSE(TestActivationConstraint(m_guard, m_headers, m_reason));
  EXPECT_EQ(m_reason, "1 = 2");
  m_headers.activationConstraint = "2 > 1";
  EXPECT_TRUE(TestActivationConstraint(m_guard, m_headers, m_reason));
  m_headers.activationConstraint = "this is not relevance (";
  EXPECT_FALSE(TestActivationConstraint(m_guard, m_headers, m_reason));
  // Every other test propagates an interruption.
  EXPECT_THROW(TestActivationConstraint(m_interrupted, m_headers, m_reason), InspectorInterruption);

  m_headers.minimumClientVersion = "999.0";
  EXPECT_FALSE(TestMinimumRequiredVersionConstraint(m_guard, m_headers, m_reason));
  EXPECT_EQ(m_reason, "(version of client >= \"999.0\")");
  m_headers.startTime = "1 Jan 2100 00:00:00";
  EXPECT_FALSE(TestStartTimeConstraint(m_guard, m_headers, m_reason));
  EXPECT_EQ(m_reason, "(apparent registration server time > local time \"1 Jan 2100 00:00:00\")");
  EXPECT_FALSE(TestLockedConstraint(m_guard, m_headers, m_reason));
  EXPECT_EQ(m_reason, "(not locked of action lock state)");
  // A quote inside a quoted value is refused before anything is evaluated.
  m_headers.startTime = "x\") or (true";
  EXPECT_FALSE(TestStartTimeConstraint(m_interrupted, m_headers, m_reason));
  EXPECT_EQ(m_reason, "(apparent registration server time > local time \"x\") or (true\")");
  m_headers.minimumClientVersion = "1\" or \"";
  EXPECT_FALSE(TestMinimumRequiredVersionConstraint(m_interrupted, m_headers, m_reason));
  // Absent headers pass untouched.
  ActionGroupHeaderSet none;
  m_reason = "untouched";
  EXPECT_TRUE(TestActivationConstraint(m_interrupted, none, m_reason));
  EXPECT_TRUE(TestStartTimeConstraint(m_interrupted, none, m_reason));
  EXPECT_TRUE(TestMinimumRequiredVersionConstraint(m_interrupted, none, m_reason));
  EXPECT_TRUE(TestTimeRangeConstraint(m_interrupted, none, m_reason));
  EXPECT_TRUE(TestActiveUserConstraint(m_interrupted, none, m_reason));
  EXPECT_EQ(m_reason, "untouched");
}

TEST_F(ActionConstraints, UserRequirementAsRelevance) {
  m_headers.activeUserRequirement = "None";
  EXPECT_TRUE(TestActiveUserConstraint(m_interrupted, m_headers, m_reason));
  m_headers.activeUserRequirement = "requireuser";
  EXPECT_FALSE(TestActiveUserConstraint(m_interrupted, m_headers, m_reason));
  EXPECT_EQ(m_reason, "false");
  m_headers.activeUserRequirement = "RequireUser";
  EXPECT_THROW(TestActiveUserConstraint(m_interrupted, m_headers, m_reason), InspectorInterruption);
}

struct Logins : UILoginStatePort {
  bool ExistsUILocalLogin() const override { return local; }
  bool ExistsUIRemoteLogin() const override { return remote; }
  bool local = false;
  bool remote = false;
};

TEST_F(ActionConstraints, UserRequirementFromTheLoginState) {
  struct Row {
    char const* requirement;
    char const* ui1;
    std::uint32_t remoteConsoles;
    bool local, remote, installed;
    bool allowed;
  };
  Row const rows[] = {
      {"RequireUser", "yes", 0, false, false, false, true},  {"RequireUser", "", 0, false, false, false, false},
      {"RequireUser", "", 0, true, false, true, true},       {"RequireUser", "", 0, false, true, true, false},
      {"RequireUser", "", 1, false, true, true, true},       {"RequireNoUser", "", 0, false, true, true, true},
      {"RequireNoUser", "", 1, false, true, true, false},    {"RequireNoUser", "", 1, false, false, true, true},
      {"RequireNoUser", "", 0, true, false, true, false},    {"None", "", 0, true, true, true, true},
      {"requireuser", "yes", 0, true, true, true, false},
  };
  Logins logins;
  for (Row const& row : rows) {
    ActionGroupHeaderSet headers;
    headers.activeUserRequirement = row.requirement;
    headers.ui1 = row.ui1;
    headers.remoteConsoles = row.remoteConsoles;
    logins.local = row.local;
    logins.remote = row.remote;
    InstallUILoginState(row.installed ? &logins : nullptr);
    unsigned int consoles = 77;
    bool userInterface = false;
    m_reason = "untouched";
    bool const allowed = TestUserConstraint(headers, consoles, userInterface, m_reason);
    EXPECT_EQ(allowed, row.allowed) << row.requirement << " ui " << row.ui1 << " consoles " << row.remoteConsoles;
    if (allowed) {
      EXPECT_EQ(consoles, 77u);
      EXPECT_EQ(m_reason, "untouched");
    } else {
      EXPECT_EQ(m_reason, row.requirement);
      EXPECT_EQ(consoles, row.remoteConsoles);
      EXPECT_EQ(userInterface, row.ui1[0] != 0);
    }
  }
}

}  // namespace
