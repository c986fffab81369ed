// "run", "wait" and override blocks over real programs, the running action driven pass by pass
// and the outcome read from the client log.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ostream>
#include <string>

#include "Client/Actions/Execution/Overrides.h"
#include "Client/Settings/Options/OptionValues.h"
#include "tests/Client/Actions/Execution/ActionRunFixture.h"

namespace program_commands_test {

namespace {

using action_run_fixture::ActionRun;
using Clock = std::chrono::steady_clock;

struct WaitCase {
  char const* name;
  std::string line;
  bool failed;
  std::string logged;
  std::int32_t exitCode;
  bool exitCodeValid;
};

void PrintTo(WaitCase const& c, std::ostream* out) { *out << c.name; }

class WaitOutcome : public ActionRun, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(WaitOutcome, IsEchoedAndReachesTheAction) {
  WaitCase const& c = GetParam();
  auto action = Make(c.line + "\n");
  Pass(*action);
  ASSERT_EQ(action->State(), ActiveAction::Waiting) << ClientLog();
  EXPECT_TRUE(Logged("Command started - " + c.line)) << ClientLog();
  RunToEnd(*action);
  EXPECT_EQ(action->Failed(), c.failed);
  EXPECT_TRUE(Logged(c.logged)) << ClientLog();
  EXPECT_EQ(action->ExitCodeValid(), c.exitCodeValid);
  if (c.exitCodeValid) EXPECT_EQ(action->ExitCode(), c.exitCode);
  EXPECT_EQ(action->State(), ActiveAction::Ended);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, WaitOutcome,
    ::testing::Values(
        WaitCase{"ExitThree", "wait /bin/sh -c \"exit 3\"", false,
                 "Command succeeded (Exit Code=3) wait /bin/sh -c \"exit 3\"", 3, true},
        WaitCase{"ExitZero", "wait /bin/sh -c \"exit 0\"", false,
                 "Command succeeded (Exit Code=0) wait /bin/sh -c \"exit 0\"", 0, true},
        WaitCase{"ExitTwoFiftyFiveIsMinusOne", "wait /bin/sh -c \"exit 255\"", false,
                 "Command succeeded (Exit Code=-1) wait /bin/sh -c \"exit 255\"", -1, true},
        WaitCase{"MissingProgram", "wait /nonexistent/zln-program", true,
                 "Command failed (child exec() failed (errno is 2: No such file or directory) wait "
                 "/nonexistent/zln-program",
                 0, false},
        WaitCase{"EndedBySignal", "wait /bin/sh -c \"kill -9 $$\"", true,
                 "Command failed (child exited with unexpected signal) wait /bin/sh -c \"kill -9 $$\"", 0, false}),
    [](::testing::TestParamInfo<WaitCase> const& info) { return std::string(info.param.name); });

TEST_F(ActionRun, RunGoesOnOnceTheProgramHasExecuted) {
  std::string const pidFile = At("run.pid");
  std::string const line = "run /bin/sh -c \"echo $$ > " + pidFile + "; exec sleep 20\"";
  auto action = Make(line + "\n");
  auto const started = Clock::now();
  Pass(*action);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(5)) << "the program was waited for";
  EXPECT_EQ(action->State(), ActiveAction::Ended);
  EXPECT_FALSE(action->Failed()) << ClientLog();
  EXPECT_TRUE(Logged("Command succeeded " + line)) << ClientLog();
  pid_t const pid = PidFrom(pidFile);
  EXPECT_TRUE(Running(pid));
  EndProgram(pid);
}

TEST_F(ActionRun, RunOfAMissingProgramFails) {
  auto action = Make("run /nonexistent/zln-program x\n");
  Pass(*action);
  EXPECT_TRUE(action->Failed());
  EXPECT_TRUE(Logged("Command failed (child exec() failed (errno is 2: No such file or directory) run "
                     "/nonexistent/zln-program x"))
      << ClientLog();
  EXPECT_EQ(context.LastErrorText().rfind("child exec() failed (errno is 2", 0), 0u) << context.LastErrorText();
}

TEST_F(ActionRun, ASubstitutedValueIsAnArgumentNeverAShellCommand) {
  std::string const pwned = At("pwned");
  WriteText(At("v"), "a; touch " + pwned + "\n");
  std::string const line = "wait /bin/echo {line 1 of file \"" + At("v") + "\"}";
  auto action = Make(line + "\n");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed()) << ClientLog();
  EXPECT_TRUE(Logged("Command succeeded (Exit Code=0) wait /bin/echo a; touch " + pwned)) << ClientLog();
  EXPECT_FALSE(FileExists(pwned));
}

TEST_F(ActionRun, ATerminatedProgramIsKilledFiveSecondsAfterItsTimeout) {
  std::string const pidFile = At("stubborn.pid");
  auto action = Make("override wait\ntimeout_seconds=1\ndisposition=terminate\nwait /bin/sh -c \"trap '' TERM; echo $$ > " +
                     pidFile + "; while :; do sleep 0.2; done\"\n");
  auto const started = Clock::now();
  Pass(*action);
  ASSERT_EQ(action->State(), ActiveAction::Waiting) << ClientLog();
  pid_t const pid = PidFrom(pidFile);
  RunToEnd(*action, std::chrono::seconds(20));
  auto const took = Clock::now() - started;
  EXPECT_GE(took, std::chrono::milliseconds(5500)) << "SIGTERM was not given its grace";
  EXPECT_LT(took, std::chrono::seconds(15));
  EXPECT_FALSE(Running(pid)) << "the program outlived SIGKILL";
  EXPECT_EQ(::kill(pid, 0), -1) << "the killed program was left a zombie";
  EXPECT_EQ(action->State(), ActiveAction::EndedByTimeout);
  EXPECT_EQ(action->TimeoutOutcome(), 1u);
  EXPECT_TRUE(action->Failed());
  EXPECT_TRUE(Logged("Command failed (process killed after timeout) wait /bin/sh -c")) << ClientLog();
  action.reset();
  EXPECT_EQ(Notation().Status, 238);
}

TEST_F(ActionRun, TheBlocksTimeoutStaysForALaterWaitWhichIsAbandoned) {
  std::string const pidFile = At("long.pid");
  auto action = Make("override wait\ntimeout_seconds=1\ndisposition=abandon\nwait /bin/sh -c \"exit 4\"\n"
                     "wait /bin/sh -c \"echo $$ > " + pidFile + "; exec sleep 30\"\n");
  RunToEnd(*action, std::chrono::seconds(10));
  pid_t const pid = PidFrom(pidFile);
  EXPECT_TRUE(Logged("Command succeeded (Exit Code=4) wait /bin/sh -c \"exit 4\"")) << ClientLog();
  EXPECT_TRUE(Logged("Command failed (process abandoned after timeout) wait /bin/sh -c \"echo $$")) << ClientLog();
  EXPECT_EQ(action->State(), ActiveAction::EndedByTimeout);
  EXPECT_EQ(action->TimeoutOutcome(), 2u);
  EXPECT_TRUE(Running(pid)) << "an abandoned program keeps running";
  action.reset();
  EXPECT_EQ(Notation().Status, 239);
  EndProgram(pid);
}

TEST_F(ActionRun, AJobIsWaitedForUntilItsBackgroundChildHasEnded) {
  std::string const plain = At("plain-done");
  std::string const job = At("job-done");
  auto first = Make("wait /bin/sh -c \"(sleep 1; touch " + plain + ") & exit 0\"\n");
  RunToEnd(*first);
  EXPECT_FALSE(FileExists(plain)) << "a plain wait ends with the program";
  auto second = Make("override wait\ncompletion=job\nwait /bin/sh -c \"(sleep 1; touch " + job + ") & exit 0\"\n");
  RunToEnd(*second);
  EXPECT_FALSE(second->Failed()) << ClientLog();
  EXPECT_TRUE(FileExists(job)) << "the job's background child was not waited for";
  EXPECT_TRUE(Logged("Command succeeded (Exit Code=0) wait /bin/sh -c \"(sleep 1; touch " + job)) << ClientLog();
}

TEST_F(ActionRun, CompletionNoneInAWaitBlockGoesOnAtOnce) {
  std::string const late = At("late");
  auto action = Make("override wait\ncompletion=NONE\nwait /bin/sh -c \"sleep 1; touch " + late + "\"\n");
  Pass(*action);
  EXPECT_EQ(action->State(), ActiveAction::Ended) << ClientLog();
  EXPECT_FALSE(action->Failed());
  EXPECT_FALSE(FileExists(late));
  EXPECT_TRUE(Logged("Command succeeded override wait")) << ClientLog();
  EXPECT_TRUE(Logged("Command succeeded override completion=NONE")) << ClientLog();
  EXPECT_TRUE(Logged("Command succeeded wait /bin/sh -c \"sleep 1; touch " + late)) << ClientLog();
  // The block's lines count as lines of the script.
  action.reset();
  EXPECT_EQ(Notation().ActiveLineNumber, 4);
  auto const deadline = Clock::now() + std::chrono::seconds(5);
  while (!FileExists(late) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

struct OverrideErrorCase {
  char const* name;
  std::string script;
  std::string logged;
};

void PrintTo(OverrideErrorCase const& c, std::ostream* out) { *out << c.name; }

class OverrideError : public ActionRun, public ::testing::WithParamInterface<OverrideErrorCase> {};

TEST_P(OverrideError, FailsTheActionWithItsReason) {
  OverrideErrorCase const& c = GetParam();
  auto action = Make(c.script);
  RunToEnd(*action);
  EXPECT_TRUE(action->Failed());
  EXPECT_EQ(action->State(), ActiveAction::Ended);
  EXPECT_TRUE(Logged(c.logged)) << ClientLog();
  EXPECT_FALSE(Logged("Command started")) << "no program was started\n" << ClientLog();
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, OverrideError,
    ::testing::Values(
        OverrideErrorCase{"HiddenIsUnknownHere", "override wait\nhidden=true\nwait /bin/true\n",
                          "Command failed (Override keyword is unknown for this command.) override hidden=true"},
        OverrideErrorCase{"StartOfAValueWord", "override wait\ncompletion=proc\nwait /bin/true\n",
                          "Command failed (Override value is unknown for this keyword.) override completion=proc"},
        OverrideErrorCase{"BadTimeout", "override wait\ntimeout_seconds=soon\nwait /bin/true\n",
                          "Command failed (Override value is invalid for this keyword.) override timeout_seconds=soon"},
        OverrideErrorCase{"UnknownLocalUser",
                          "override wait\nrunas=localuser\nuser=zln-no-such-user\nwait /bin/true\n",
                          "Command failed (RunAsLocalUser: No local credentials found for user "
                          "'zln-no-such-user') wait /bin/true"},
        OverrideErrorCase{"LocalUserWithoutName", "override wait\nrunas=localuser\nwait /bin/true\n",
                          "Command failed (RunAsLocalUser: No user name specified ) wait /bin/true"},
        OverrideErrorCase{"OpenTakesNoOverrides", "override open\ncompletion=none\nopen /bin/true\n",
                          "Command failed (Overrides not available for this command.) override open"},
        OverrideErrorCase{"CommandLineUnsubstituted", "override wait\ncompletion=job\nwait /bin/echo {1 +}\n",
                          "Command failed (Relevance substitution failed) wait /bin/echo {1 +}"},
        OverrideErrorCase{"OverrideLineUnsubstituted", "override wait\ncompletion={1 +}\nwait /bin/true\n",
                          "Command failed (Relevance substitution failed) override completion={1 +}"},
        OverrideErrorCase{"NoCommandLine", "override run\ncompletion=none\n",
                          "Command failed (Missing 'override' end delimiter in action.) override run"}),
    [](::testing::TestParamInfo<OverrideErrorCase> const& info) { return std::string(info.param.name); });

TEST_F(ActionRun, APasswordLineIsMaskedInEveryLog) {
  for (std::string const line : {"password=\"s3cret\"", "password=s3cret", "password=\"s3cret"}) {
    auto action = Make("override wait\n" + line + "\nwait /bin/sh -c \"exit 0\"\n");
    RunToEnd(*action);
    EXPECT_TRUE(Logged("override password=\"********\"")) << line << "\n" << ClientLog();
  }
  EXPECT_EQ(Logs().find("s3cret"), std::string::npos) << Logs();
}

TEST_F(ActionRun, DeletingTheActionWhileItWaitsLeavesTheProgramRunning) {
  std::string const pidFile = At("waited.pid");
  std::string const line = "wait /bin/sh -c \"echo $$ > " + pidFile + "; exec sleep 30\"";
  auto action = Make(line + "\n");
  Pass(*action);
  ASSERT_EQ(action->State(), ActiveAction::Waiting);
  pid_t const pid = PidFrom(pidFile);
  auto const started = Clock::now();
  action.reset();
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2)) << "the program was waited for";
  EXPECT_TRUE(Logged("Command failed (Action ended while waiting for another process to complete) " + line))
      << ClientLog();
  EXPECT_TRUE(Running(pid));
  EndProgram(pid);
}

class RpmHold : public ActionRun {
 protected:
  void SetUp() override {
    ActionRun::SetUp();
    // A stand-in rpm on the search path, ahead of any real one.
    WriteText(At("bin/rpm"), "#!/bin/sh\nsleep 1\ntouch \"$1\"\n", true);
    char const* path = ::getenv("PATH");
    m_path = path != nullptr ? path : "";
    ::setenv("PATH", (At("bin") + ":" + m_path).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", m_path.c_str(), 1);
    control.onSleep = nullptr;
    ActionRun::TearDown();
  }
  std::string m_path;
};

TEST_F(RpmHold, HoldsThePassUntilRpmHasEnded) {
  control.onSleep = [](std::size_t) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
  std::string const done = At("rpm-done");
  auto action = Make("wait rpm " + done + "\n");
  Pass(*action);
  EXPECT_TRUE(FileExists(done)) << "the pass went on while rpm ran";
  EXPECT_TRUE(Logged("Waiting for rpm completion. wait rpm " + done)) << ClientLog();
  EXPECT_FALSE(control.sleeps.empty());
  EXPECT_EQ(control.sleeps.front(), "1000/250/early");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed()) << ClientLog();
}

TEST_F(RpmHold, AStopRequestEndsTheHold) {
  control.onSleep = [this](std::size_t) { control.stopReason = 5; };
  std::string const done = At("rpm-done");
  auto action = Make("wait rpm " + done + "\n");
  Pass(*action);
  EXPECT_FALSE(FileExists(done));
  EXPECT_EQ(control.sleeps.size(), 1u);
  control.stopReason = 0;
  RunToEnd(*action);
  EXPECT_TRUE(FileExists(done));
}

TEST_F(RpmHold, WithoutTheConflictSettingNothingIsHeld) {
  ASSERT_TRUE(MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_ActionManager_RPMConflictExists, false));
  std::string const done = At("rpm-done");
  auto action = Make("wait rpm " + done + "\n");
  Pass(*action);
  EXPECT_FALSE(FileExists(done));
  EXPECT_TRUE(control.sleeps.empty());
  EXPECT_FALSE(Logged("Waiting for rpm completion.")) << ClientLog();
  RunToEnd(*action);
}

}  // namespace

}  // namespace program_commands_test
