// The commands on the agent's own state, run by the running action pass by pass over real
// settings stores, the outcome read from the client log.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Parsing/TimeText.h"
#include "Files/AgentInstallation.h"
#include "Files/SystemRoot.h"
#include "Platform/Settings/SettingStore.h"
#include "tests/Client/Actions/Execution/ActionRunFixture.h"

namespace client_state_commands_test {

namespace {

using action_run_fixture::ActionRun;
using action_run_fixture::kDate;

// One row of the command table: a script, the lock controller in force while it runs, and the
// outcome expected of the action and its client log.
struct StateCase {
  char const* name;
  // Holds no closing newline, because the test appends one together with a further line of its
  // own.
  std::string script;
  // The action lock commands in the table are refused under "client" and "nobody". Rows that mean
  // to reach the date errors behind that check therefore use "console".
  char const* controller;
  // Also means that the script stopped at this command, so the line appended after it must not
  // have run.
  bool failed;
  std::string logged;  // a client-log line holding this text
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StateCase. With it a failing case is reported by its name instead of by the bytes of the struct.
void PrintTo(StateCase const& c, std::ostream* out) { *out << c.name; }

class ClientState : public ActionRun, public ::testing::WithParamInterface<StateCase> {};

// Runs one table row to its end and checks three independent traces: the action's failed flag, the
// text in the client log, and whether the appended parameter line took effect.
TEST_P(ClientState, AnswersAndEchoes) {
  StateCase const& c = GetParam();
  MacintoshPlatform::OptionsManager::SetActionLockController(c.controller);
  // An earlier failure is never what a later command reports.
  context.SetFailure("earlier failure", false);
  // The appended line is a probe. The parameter "after" can be found later only if the run went
  // past the command under test, so a command that fails without stopping the action would be
  // caught.
  auto action = Make(c.script + "\nparameter \"after\"=\"1\"\n");
  RunToEnd(*action);
  EXPECT_EQ(action->Failed(), c.failed) << ClientLog();
  EXPECT_TRUE(Logged(c.logged)) << ClientLog();
  UStringRef<UTF8> value;
  bool secure = false;
  EXPECT_EQ(parameters.Find(UTF8Ref("after"), value, secure), !c.failed) << "the line after ran";
  // A condition that ends the action is no failure of its own.
  if (c.failed && c.logged.find("(evaluated false)") == std::string::npos)
    EXPECT_NE(context.LastErrorText(), "earlier failure");
}

std::string const kOn = std::string(" on ") + kDate;

// Each name becomes part of a test name, so it must be unique and made of characters GoogleTest
// accepts there. The rows pin down details that are easy to lose: "TRUE" counts as true whatever
// its case, but the keyword "AS" is refused where "as" is wanted. A false "continue if" logs that
// the command succeeded and still leaves the action failed. The tag "t_1" is invalid because of
// its underscore, while a hyphen as in "tag-1" is accepted further down.
INSTANTIATE_TEST_SUITE_P(
    Commands, ClientState,
    ::testing::Values(
        StateCase{"PauseYes", "pause while {\"yes\"}", "client", true, ""},
        StateCase{"ContinueIfFalse", "continue if {false}", "client", true,
                  "Command succeeded (evaluated false) continue if {false}"},
        StateCase{"ContinueIfTrue", "continue if {\"TRUE\"}", "client", false,
                  "Command succeeded (evaluated true) continue if {\"TRUE\"}"},
        StateCase{"ContinueIfUnsubstituted", "continue if {1 +}", "client", true,
                  "Command failed (Relevance substitution failed) continue if {1 +}"},
        StateCase{"RestartNotANumber", "restart x", "client", true, "Command failed (Invalid Delay) restart x"},
        StateCase{"LockUnderClient", std::string("action lock indefinite ") + kDate, "client", true,
                  "Command failed (Lock controller is not console) action lock indefinite"},
        StateCase{"UnlockUnderNobody", std::string("action unlock ") + kDate, "nobody", true,
                  "Command failed (Lock controller is not console) action unlock"},
        StateCase{"LockUntilOneDate", std::string("action lock until ") + kDate, "console", true,
                  std::string("Command failed (Missing expiration or effective dates) action lock until ") + kDate},
        StateCase{"LockUntilNoDate", "action lock until \"never\" \"now\"", "console", true,
                  "Command failed (Error parsing or writing to registry) action lock until"},
        StateCase{"LockWithoutDate", "action lock indefinite", "console", true,
                  "Command failed (Failed setting action lock) action lock indefinite"},
        StateCase{"MayRequireRestart", "action may require restart", "client", false,
                  "Command succeeded (No pending restart) action may require restart"},
        StateCase{"CustomSiteUpperAs", "custom site subscribe t AS n" + kOn, "client", true,
                  "Command failed (Missing 'as' keyword) custom site subscribe t AS n"},
        StateCase{"CustomSiteBadTag", "custom site subscribe t_1 as n" + kOn, "client", true,
                  "Command failed (Invalid sitetag) custom site subscribe t_1 as n"},
        StateCase{"CustomSiteNoName", "custom site subscribe t as", "client", true,
                  "Command failed (Missing sitename) custom site subscribe t as"},
        StateCase{"CustomSiteNoOn", "custom site subscribe t as n at", "client", true,
                  "Command failed (Missing 'on' keyword) custom site subscribe t as n at"},
        StateCase{"CustomSiteBadDate", "custom site subscribe t as n on \"someday\"", "client", true,
                  "Command failed (Error writing custom site designator to registry) custom site subscribe"},
        StateCase{"CustomSiteUnsubscribeNoDate", "custom site unsubscribe t on", "client", true,
                  "Command failed (Missing effective date) custom site unsubscribe t on"},
        StateCase{"RightsWithoutOn", std::string("administrative rights enable ") + kDate, "client", true,
                  "Command failed (Missing 'on' keyword) administrative rights enable"},
        StateCase{"RightsWithoutDate", "administrative rights disable on", "client", true,
                  "Command failed (Missing effective date) administrative rights disable on"},
        StateCase{"ExitWord", "exit x", "client", true, "Command failed (Exit code is not a number) exit x"},
        StateCase{"LogCommandOnly", "action log command", "client", false, "Command Only Action Logging. action log command"},
        StateCase{"PluginStore", "plugin store x", "client", true,
                  "Command failed (Command not supported on this platform) plugin store x"},
        StateCase{"CertificateRefresh", "client certificate refresh", "client", true,
                  "Command failed (no relay) client certificate refresh"}),
    [](::testing::TestParamInfo<StateCase> const& info) { return std::string(info.param.name); });

std::string Stored(MacintoshPlatform::SettingStore& store, std::string const& section, std::string const& name,
                   Instant* date = nullptr) {
  MacintoshPlatform::SettingIterator it = store.IteratorForSingleItem(UTF8Ref(section), UTF8Ref(name));
  if (!it.Valid() || it.Done() || it->deleted) return "<none>";
  if (date != nullptr) *date = it->date;
  return std::string(AsStringView(it->value.Ref()));
}

// Turns a date written as a script argument, with its quotes, into the instant the store is
// expected to hold. It drops the first and last character, so 33 characters become the 31 of the
// date itself. The text must hold at least the two quotes, or the length would wrap around.
Instant DateOf(char const* quoted) {
  std::string const text(quoted + 1, std::strlen(quoted) - 2);
  return static_cast<Instant>(TextToTime(UTF8Ref(text)));
}

// Drives the action one pass at a time, because running it to the end while the condition is true
// would never get past the pause. The condition reads a file, which lets the test change the
// answer between passes.
TEST_F(ActionRun, PauseWhileTrueStaysOnItsLineUntilItTurnsFalse) {
  WriteText(At("state"), "true\n");
  auto action = Make("pause while {line 1 of file \"" + At("state") + "\"}\nparameter \"after\"=\"1\"\n");
  Pass(*action);
  EXPECT_TRUE(action->Paused());
  // Paused is a flag beside the state: the action still counts as running while it is held on the
  // line.
  EXPECT_EQ(action->State(), ActiveAction::Running);
  Pass(*action);
  EXPECT_TRUE(action->Paused()) << "the next pass asks again";
  EXPECT_FALSE(action->Complete());
  EXPECT_TRUE(Logged("Paused pause while")) << ClientLog();
  // The upper-case spelling also shows that the answer is compared without regard to case. Text
  // that is neither true nor false, such as "yes" in the table above, fails the command instead.
  WriteText(At("state"), "FALSE\n");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed()) << ClientLog();
  EXPECT_TRUE(Logged("Not paused pause while")) << ClientLog();
}

// A delay that was left out and a delay of zero both read as 0 seconds, so the given flag is
// checked as well. The shutdown case shows that substitution comes before the number is read: {30
// + 1} arrives as 31.
TEST_F(ActionRun, RestartAndShutdownGiveTheirDelay) {
  struct Case {
    char const* line;
    ActionShellParser::CommandType type;
    bool given;
    std::uint32_t delay;
  };
  for (Case const& c : {Case{"restart 60", ActionShellParser::CmdRestart, true, 60},
                        Case{"restart", ActionShellParser::CmdRestart, false, 0},
                        Case{"shutdown {30 + 1}", ActionShellParser::CmdShutdown, true, 31}}) {
    // The counter belongs to the fixture and keeps growing over the three cases, so each case
    // compares against its own starting value.
    int const saves = control.savedSites;
    auto action = Make(std::string(c.line) + "\n");
    RunToEnd(*action);
    EXPECT_FALSE(action->Failed()) << c.line;
    EXPECT_EQ(action->RestartCommandType(), c.type) << c.line;
    EXPECT_EQ(action->RestartDelayGiven(), c.given) << c.line;
    EXPECT_EQ(action->RestartDelaySeconds(), c.delay) << c.line;
    EXPECT_EQ(control.savedSites, saves + 1) << "the changed sites are saved first";
  }
}

// The three steps build on one stored entry and depend on their order: a lock, a later-dated lock
// that replaces it, and an unlock that is too old to replace the second.
TEST_F(ActionRun, TheLockUnderTheConsoleIsWrittenDated) {
  MacintoshPlatform::OptionsManager::SetActionLockController("console");
  auto lock = Make(std::string("action lock indefinite ") + kDate + "\n");
  RunToEnd(*lock);
  EXPECT_FALSE(lock->Failed()) << ClientLog();
  Instant date;
  EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "Client", "__LockState", &date), "true");
  EXPECT_EQ(date, DateOf(kDate));
  EXPECT_EQ(MacintoshPlatform::GetOptionValueString(StringOptionId::LockState), "true") << "the option was read afresh";
  constexpr char kLater[] = "\"Sun, 02 Jan 2000 00:00:00 +0000\"";
  // The first date is the expiry and becomes the stored value. The second is the effective date
  // and becomes the entry's own date, which decides whether a later write may replace it.
  auto until = Make(std::string("action lock until \"Mon, 03 Jan 2000 00:00:00 +0000\" ") + kLater + "\n");
  RunToEnd(*until);
  EXPECT_FALSE(until->Failed()) << ClientLog();
  EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "Client", "__LockState", &date),
            "Mon, 03 Jan 2000 00:00:00 +0000");
  EXPECT_EQ(date, DateOf(kLater));
  // An older-dated unlock keeps the later lock and still succeeds.
  auto unlock = Make(std::string("action unlock ") + kDate + "\n");
  RunToEnd(*unlock);
  EXPECT_FALSE(unlock->Failed()) << ClientLog();
  EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "Client", "__LockState"), "Mon, 03 Jan 2000 00:00:00 +0000");
}

// Enables and then disables the rights in the same store. Each change must overwrite the value and
// ask once for the operator sites to be resolved.
TEST_F(ActionRun, AdministrativeRightsAreWrittenAndTheOperatorSitesResolved) {
  for (auto const& [line, value] : {std::pair{"administrative rights enable on ", "enabled"},
                                    std::pair{"administrative rights disable on ", "disabled"}}) {
    // Cleared for each round, so the comparison below proves exactly one request per command and
    // not a sum over both.
    content.events.clear();
    constexpr char const* kDates[] = {"\"Sat, 01 Jan 2000 00:00:00 +0000\"", "\"Sun, 02 Jan 2000 00:00:00 +0000\""};
    // The disable is dated a day after the enable, which makes it the newer of the two entries.
    // The value is a character pointer, so it is wrapped in a string to compare the text and not
    // the address.
    auto action = Make(std::string(line) + kDates[std::string(value) == "enabled" ? 0 : 1] + "\n");
    RunToEnd(*action);
    EXPECT_FALSE(action->Failed()) << ClientLog();
    EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "Client", "__AdministrativeRights"), value);
    EXPECT_EQ(content.events, (std::vector<std::string>{"operator-sites"}));
  }
  // An unreadable date surfaces as a failure to write the setting, not as a message about the
  // date.
  auto bad = Make("administrative rights enable on \"someday\"\n");
  RunToEnd(*bad);
  EXPECT_TRUE(bad->Failed());
  EXPECT_TRUE(Logged("Command failed (Error writing setting to settings store) administrative rights enable"))
      << ClientLog();
}

// The folder prefix is matched without regard to case and may end in a slash or a backslash, but
// that separator is required. The file name after it must match in full and in case, so
// "setup.pkg" and "Setup" both miss "Setup.pkg".
TEST_F(ActionRun, UtilityMarksTheDownloadOfExactlyThatName) {
  DownloadList downloads;
  // Both downloads share size and hash, so only the name can decide which one is marked. Other.pkg
  // gets index 0 and Setup.pkg index 1.
  downloads.AddOrdinal("http://relay.example/files/a", "10", "sha1:0000000000000000000000000000000000000000",
                       "Other.pkg", true, false);
  downloads.AddOrdinal("http://relay.example/files/b", "10", "sha1:0000000000000000000000000000000000000000",
                       "Setup.pkg", true, false);
  struct Case {
    char const* line;
    int marked;  // the index marked, -1 for none
  };
  for (Case const& c : {Case{"utility __download/Setup.pkg", 1}, Case{"utility __DOWNLOAD\\Setup.pkg", 1},
                        Case{"utility __Download/Other.pkg", 0}, Case{"utility __Download/setup.pkg", -1},
                        Case{"utility __Download/Setup", -1}, Case{"utility Setup.pkg", -1},
                        Case{"utility __DownloadSetup.pkg", -1}}) {
    // The same list is handed to each action, yet a mark from one case must not show in the next:
    // the third case expects index 1 unmarked after the first two marked it. That is why the
    // result is read from the action's list and not from the local one.
    auto action = Make(std::string(c.line) + "\n", downloads);
    RunToEnd(*action);
    EXPECT_EQ(action->Failed(), c.marked < 0) << c.line;
    // With -1 expected, neither index can be equal to it, so both downloads must be unmarked.
    for (std::uint32_t i = 0; i < 2; ++i)
      EXPECT_EQ(action->GetDownloadList().GetDownloadFileInfo(i).utility, static_cast<int>(i) == c.marked) << c.line;
    if (c.marked < 0)
      EXPECT_TRUE(Logged(std::string("Command failed (Unable to mark download as utility.) ") + c.line)) << ClientLog();
  }
  auto none = Make("utility __Download/Setup.pkg\n");
  RunToEnd(*none);
  EXPECT_TRUE(none->Failed()) << "an action without downloads has none to mark";
}

// Follows one site from subscription to removal. The site name is percent-decoded before it is
// stored, so "My%20Site" becomes "My Site".
TEST_F(ActionRun, ACustomSiteIsWrittenAndResolvedAndUnsubscribed) {
  auto add = Make("custom site subscribe tag-1 as My%20Site" + std::string(" on ") + kDate + "\n");
  RunToEnd(*add);
  EXPECT_FALSE(add->Failed()) << ClientLog();
  // The entry is named by the custom site's tag, which the resolution builds the site's URL from.
  EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "CustomSites", "CustomSite_tag-1"), "My Site");
  EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "CustomSites", "tag-1"), "<none>");
  EXPECT_EQ(content.events, (std::vector<std::string>{"custom-sites"}));
  EXPECT_EQ(report.columnUpdates, 1);
  // Dated a day into January 2000 so that the removal can be told apart in time from the
  // subscription; the entry must then read as missing or deleted.
  auto remove = Make(std::string("custom site unsubscribe tag-1 on \"Sun, 02 Jan 2000 00:00:00 +0000\"\n"));
  RunToEnd(*remove);
  EXPECT_FALSE(remove->Failed()) << ClientLog();
  EXPECT_EQ(Stored(MacintoshPlatform::ZLNSettingStore(), "CustomSites", "CustomSite_tag-1"), "<none>");
  // The events are not cleared in between, so the list holds the request from the subscription
  // followed by the one from the removal.
  EXPECT_EQ(content.events, (std::vector<std::string>{"custom-sites", "custom-sites"}));
  auto empty = Make("custom site subscribe \"\" as n" + std::string(" on ") + kDate + "\n");
  RunToEnd(*empty);
  EXPECT_TRUE(empty->Failed());
  EXPECT_EQ(context.LastErrorText(), "Missing sitetag");
}

// Whether exit fails the action depends on what is left after it. Comments and blank lines don't
// count, so "exit 3" followed by only those succeeds. A remaining command makes the action fail,
// but the exit code is still valid and kept, as with {1 + 2} giving 3.
TEST_F(ActionRun, ExitEndsTheActionWithItsCode) {
  struct Case {
    char const* script;
    bool failed;
    std::int32_t code;
  };
  for (Case const& c : {Case{"exit 3\n", false, 3}, Case{"exit 3\n// only a comment\n\n", false, 3},
                        Case{"exit -7\n", false, -7}, Case{"exit {1 + 2}\nparameter \"x\"=\"1\"\n", true, 3}}) {
    auto action = Make(c.script);
    RunToEnd(*action);
    EXPECT_EQ(action->Failed(), c.failed) << c.script;
    EXPECT_TRUE(action->ExitCodeValid()) << c.script;
    EXPECT_EQ(action->ExitCode(), c.code) << c.script;
  }
  EXPECT_TRUE(Logged("Command succeeded (3) exit 3")) << ClientLog();
  UStringRef<UTF8> value;
  bool secure = false;
  EXPECT_FALSE(parameters.Find(UTF8Ref("x"), value, secure)) << "nothing runs after exit";
}

// The second switch runs while command-only logging is in force, and its own line must still reach
// the log. Each switch logs the name of a logging state followed by the command text.
TEST_F(ActionRun, LoggingStateChangesAfterItsOwnEcho) {
  auto action = Make("action log command\nparameter \"p\"=\"hidden\"\naction log all\nparameter \"q\"=\"shown\"\n");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed());
  EXPECT_TRUE(Logged("Command Only Action Logging. action log command")) << ClientLog();
  EXPECT_TRUE(Logged("Normal Action Logging. action log all")) << "echoed in the state before it" << ClientLog();
}

// The fixture's control object records the requests, so the test checks that they were handed on
// once the commands ran, not that any gathering or selection took place.
TEST_F(ActionRun, GatheringAndRelaySelectionAreAskedFor) {
  auto action = Make("enable gathering\nrelay select\n");
  RunToEnd(*action);
  EXPECT_FALSE(action->Failed());
  EXPECT_TRUE(control.gatherAll);
  EXPECT_EQ(control.relaySelects.size(), 1u);
  EXPECT_TRUE(Logged("Command succeeded enable gathering")) << ClientLog();
  EXPECT_TRUE(Logged("Command succeeded relay select")) << ClientLog();
}

// The bad characters sit right beside the valid ranges: "/" is 0x2F, one below "0", while "g" and
// "G" come directly after "f" and "F". They appear in both the first and the second place of a
// pair. "abc" has only valid digits, so its odd length alone makes it fail.
TEST_F(ActionRun, HexadecimalArgumentsAreCheckedByteByByte) {
  struct Case {
    char const* argument;
    char const* failure;  // null: valid
  };
  for (Case const& c :
       {Case{"", nullptr}, Case{"00aAfF99", nullptr},
        Case{"abc", "File name 'abc' contains odd number of characters. Hexadecimal parameter must contain even number "
                    "of characters."},
        Case{"0g", "File name '0g' contains character not valid as hexadecimal."},
        Case{"a/", "File name 'a/' contains character not valid as hexadecimal."},
        Case{"G1", "File name 'G1' contains character not valid as hexadecimal."}}) {
    ActionShellCommand command(context, 1, m_index, 0);
    // A marker that a valid argument must leave untouched and an invalid one must replace, which
    // shows that the check writes the error text only on failure.
    context.SetFailure("earlier failure", false);
    EXPECT_EQ(command.ValidateHexArg(c.argument, "File name", UTF8Ref("the command")), c.failure == nullptr)
        << c.argument;
    EXPECT_EQ(context.LastErrorText(), c.failure != nullptr ? c.failure : "earlier failure") << c.argument;
  }
}

// Puts a small shell script in place of the agent's control script, so that a restart command runs
// it and gets back a status chosen by the test.
class ClientRestart : public ActionRun {
 protected:
  void Stub(int status) {
    // The script leaves with 9 unless its first argument is -selfrestart, so a wrong argument
    // would give the wrong code in every case that expects something other than 9.
    WriteText(SystemRoot::Resolve(kAgentControlScript),
              "#!/bin/sh\ntest \"$1\" = -selfrestart || exit 9\nexit " + std::to_string(status) + "\n", true);
  }
};

// A restart command whose script returns is reported as failed whatever the status, 0 included. An
// exit status is one unsigned byte, and the high ones are turned back into negative codes: 253
// becomes 253 - 256 = -3, while 9 stays 9. Codes outside -1 to -4 in this table are logged as an
// unknown failure.
TEST_F(ClientRestart, ReportsTheControlScriptsStatusAsAFailure) {
  struct Case {
    int status;
    char const* logged;
    std::int32_t code;
  };
  for (Case const& c : {Case{0, "Command failed (Exit Code=0 (Unknown failure)) client restart", 0},
                        Case{253, "Command failed (Exit Code=-3 (Cannot start client)) client restart", -3},
                        Case{255, "Command failed (Exit Code=-1 (No client process found)) client restart", -1},
                        Case{254, "Command failed (Exit Code=-2 (Cannot stop client)) client restart", -2},
                        Case{252, "Command failed (Exit Code=-4 (Cannot restart client)) client restart", -4},
                        Case{9, "Command failed (Exit Code=9 (Unknown failure)) client restart", 9}}) {
    Stub(c.status);
    auto action = Make("client restart\n");
    // A single pass only starts the script and leaves the action waiting for it. The status is
    // picked up by the passes of RunToEnd.
    Pass(*action);
    ASSERT_EQ(action->State(), ActiveAction::Waiting);
    EXPECT_TRUE(Logged("Command started - client restart")) << ClientLog();
    RunToEnd(*action);
    EXPECT_TRUE(action->Failed()) << c.status;
    EXPECT_TRUE(Logged(c.logged)) << c.status << "\n" << ClientLog();
    // Stops the test here if there is no executor, since the next line reads through the pointer.
    ASSERT_NE(action->Executor(), nullptr);
    EXPECT_EQ(action->Executor()->exitCode, c.code);
  }
  // Checks the command line as it was logged: the resolved path is in single quotes inside the
  // text given to the shell with -c, and the argument stands outside those quotes.
  EXPECT_TRUE(Logged("-c \"'" + SystemRoot::Resolve(kAgentControlScript) +
                     "' -selfrestart\"")) << ClientLog();
}

// Stub is not called, so there is no script at the path. The shell itself does start and reports
// 127, its status for a command that was not found, so the failure arrives as an exit code like
// the others.
TEST_F(ClientRestart, AMissingControlScriptIsReportedToo) {
  auto action = Make("client restart\n");
  RunToEnd(*action);
  EXPECT_TRUE(action->Failed());
  EXPECT_TRUE(Logged("Command failed (Exit Code=127 (Unknown failure)) client restart")) << ClientLog();
}

}  // namespace

}  // namespace client_state_commands_test
