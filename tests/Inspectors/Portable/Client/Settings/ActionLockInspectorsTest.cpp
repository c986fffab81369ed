/*
 * Checks the phrases for the action lock, pending restarts and the download folder against an
 * agent whose state lives in memory. A test writes the __LockState setting through Lock or changes
 * State(), then asks a question with Answer, which gives "A: " before each value or "E: " before a
 * failure message. State() is shared by the whole process and reset in the fixture's SetUp, so
 * changes add up within a test but do not reach the next one. The download folder tests also build
 * a real directory tree, which they remove afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "tests/Inspectors/Portable/Client/Settings/AgentSettingsTestSupport.h"
#include "tests/TestRoot.h"

namespace action_lock_inspectors_test {

namespace fs = std::filesystem;

using agent_settings_test::AgentSettingsFixture;
using agent_settings_test::Deleted;
using agent_settings_test::State;
using agent_settings_test::Value;

// The answer is the complete expected text, prefix included. "A: " with nothing after it means one
// value that is an empty string, which is not the same as having no value.
struct Case {
  std::string question;
  std::string answer;
};

Instant const kExpiry(1'577'934'245'000'000);  // 2020-01-02 03:04:05 UTC
// This is 2017-07-14 02:40:00 UTC, stored as the date of the setting itself. It differs from
// kExpiry, so an effective date cannot pass for an expiration date.
Instant const kLockDate(1'500'000'000'000'000);

std::string Text(Instant instant) {
  // The text stays in a named local while its bytes are read; the returned string is a copy of
  // them. Zone 0 makes the result the same on every machine.
  auto const text = TimeToText(instant, TimeZone(0));
  ConstData const bytes = text;
  return std::string(bytes.AsStringView());
}
// Goes through the engine's own moment-to-string conversion instead of the fixed zone of Text,
// because that is the form "action lock state as string" answers in.
std::string LocalText(Instant instant) {
  return std::string(asString(AsMoment(instant)).Bytes().AsStringView());
}

class ActionLockInspectorsTest : public AgentSettingsFixture {
 protected:
  // InstallSettings replaces the whole store, so a second Lock in the same test discards the first
  // value. The date of the entry is what "effective date" reports.
  void Lock(std::string value) {
    InstallSettings({{"Client", {{"__LockState", Value(std::move(value), kLockDate)}}}});
  }
  void Check(std::vector<Case> const& cases) {
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the question is printed to tell
    // which one failed.
    for (Case const& c : cases) EXPECT_EQ(Answer(c.question), c.answer) << c.question;
  }
};

TEST_F(ActionLockInspectorsTest, TheControllerNamesWhoControlsTheLock) {
  // Only 0 and 1 have names of their own. Larger numbers fall to "nobody", and so does -1, which
  // the test context casts to the unsigned value 4294967295.
  for (auto const& [value, name] : std::vector<std::pair<int, std::string>>{
           {0, "client"}, {1, "console"}, {2, "nobody"}, {5, "nobody"}, {-1, "nobody"}}) {
    State().lockController = value;
    EXPECT_EQ(Answer("controller of action lock state"), "A: " + name) << value;
  }
  // With no controller the system data lookup returns false, and then the lock state object does
  // not exist at all.
  State().lockController.reset();
  EXPECT_EQ(Answer("exists action lock state"), "A: False");
}

TEST_F(ActionLockInspectorsTest, AnIndefiniteLockIsLockedWithoutExpiry) {
  Lock("TRUE");
  Check({
      {"locked of action lock state", "A: True"},
      {"exists expiration date of action lock state", "A: False"},
      {"action lock state as string", "A: "},
      {"lock string of action lock state", "A: Yes"},
      {"effective date of action lock state = time \"" + Text(kLockDate) + "\"", "A: True"},
  });
}

TEST_F(ActionLockInspectorsTest, AnUnlockedAgentHasNoLockString) {
  // A setting that says unlocked still gives string values, though empty ones. Compare the test
  // without a setting, where the state as a string does not exist.
  Lock("false");
  Check({
      {"locked of action lock state", "A: False"},
      {"lock string of action lock state", "A: "},
      {"action lock state as string", "A: "},
      {"exists expiration date of action lock state", "A: False"},
  });
}

TEST_F(ActionLockInspectorsTest, ATimedLockHoldsUntilTheServersTimeReachesIt) {
  Lock(Text(kExpiry));
  State().apparentServerTime = kExpiry - TimeInterval::FromSeconds(1);
  Check({
      {"locked of action lock state", "A: True"},
      {"lock string of action lock state", "A: Yes"},
      {"action lock state as string", "A: " + LocalText(kExpiry)},
      {"expiration date of action lock state = time \"" + Text(kExpiry) + "\"", "A: True"},
  });
  // One microsecond before the expiry the lock still holds; at the exact instant below it is over.
  // The expiration date stays readable after that, while the state as a string becomes empty.
  State().apparentServerTime = kExpiry - TimeInterval(1);
  EXPECT_EQ(Answer("locked of action lock state"), "A: True");
  State().apparentServerTime = kExpiry;
  Check({
      {"locked of action lock state", "A: False"},
      {"action lock state as string", "A: "},
      {"expiration date of action lock state = time \"" + Text(kExpiry) + "\"", "A: True"},
  });
}

TEST_F(ActionLockInspectorsTest, WithoutAServerTimeTheMachinesClockDecides) {
  // Makes the registration lookup fail, so no server time is available.
  State().registered = false;
  // An hour either side of now leaves ample room for the time the test itself takes to run.
  Lock(Text(Instant::Now() + TimeInterval::FromSeconds(3600)));
  EXPECT_EQ(Answer("locked of action lock state"), "A: True");
  Lock(Text(Instant::Now() - TimeInterval::FromSeconds(3600)));
  Check({{"locked of action lock state", "A: False"}, {"action lock state as string", "A: "}});
  // The clock is read in whole seconds: a lock until this second has ended.
  Lock(Text(Instant::Now()));
  EXPECT_EQ(Answer("locked of action lock state"), "A: False");
  // 2020 is long past: the lock time passed, though the server's clock was never learnt.
  State().registered = true;
  // The server time is still zero after the fixture's reset. Taken as a real time it would lie in
  // 1970, before the expiry, and the lock would hold; the answer False shows that zero counts as
  // unknown.
  Lock(Text(kExpiry));
  EXPECT_EQ(Answer("locked of action lock state"), "A: False");
}

TEST_F(ActionLockInspectorsTest, WithoutALockSettingNothingIsLocked) {
  // The first pass uses the empty store from SetUp, the second a deleted entry. The deleted entry
  // carries a date, yet it must give no effective date either.
  for (bool removed : {false, true}) {
    if (removed) InstallSettings({{"Client", {{"__LockState", Deleted(kLockDate)}}}});
    Check({
        {"locked of action lock state", "A: False"},
        {"lock string of action lock state", "A: "},
        {"exists expiration date of action lock state", "A: False"},
        {"exists effective date of action lock state", "A: False"},
        {"exists (action lock state as string)", "A: False"},
    });
  }
}

TEST_F(ActionLockInspectorsTest, AnUnreadableLockIsNotLockedButItsDatesFail) {
  // This text is neither a truth value nor a time. Locked falls back to False, whereas the phrases
  // that need the time report the failure.
  Lock("soon");
  Check({
      {"locked of action lock state", "A: False"},
      {"lock string of action lock state", "A: "},
  });
  for (char const* question : {"expiration date of action lock state", "action lock state as string"}) {
    std::string const answer = Answer(question);
    // The time reader's error, not "no value".
    EXPECT_EQ(answer.rfind("E: ", 0), 0u) << question << ": " << answer;
    EXPECT_NE(answer, "E: Singular expression refers to nonexistent object.") << question;
  }
}

TEST_F(ActionLockInspectorsTest, WhenNobodyControlsTheLockOnlyLockedFollowsTheSetting) {
  // Controller 2 hides the dates and the string form, but a lock in the setting still counts. The
  // timed lock below repeats this with the server one second short of the expiry.
  State().lockController = 2;
  Lock("TRUE");
  Check({
      {"controller of action lock state", "A: nobody"},
      {"exists expiration date of action lock state", "A: False"},
      {"exists effective date of action lock state", "A: False"},
      {"exists (action lock state as string)", "A: False"},
      {"locked of action lock state", "A: True"},
  });
  Lock(Text(kExpiry));
  State().apparentServerTime = kExpiry - TimeInterval::FromSeconds(1);
  Check({
      {"exists expiration date of action lock state", "A: False"},
      {"locked of action lock state", "A: True"},
  });
}

TEST_F(ActionLockInspectorsTest, PendingRestartsAreAskedOfTheAgent) {
  Check({
      {"pending restart", "A: False"},
      {"number of pending restart names", "A: 0"},
      {"pending restart \"Reboot\"", "A: False"},
  });
  // The flag and the list are separate in the test context, and a lookup by name returns false
  // while the flag is off, so both are set. Names match without regard to case, hence "reboot"
  // finds "Reboot".
  State().anyRestartPending = true;
  State().pendingRestarts = {"Reboot", "Patch"};
  Check({
      {"pending restart", "A: True"},
      {"concatenation \",\" of pending restart names", "A: Reboot,Patch"},
      {"pending restart \"reboot\"", "A: True"},
      {"pending restart \"other\"", "A: False"},
  });
}

TEST_F(ActionLockInspectorsTest, PhrasesOfAgentStateFailWithoutTheAgentsContext) {
  // This context has the settings but implements none of the agent's lookup interfaces. Even
  // "exists" must pass the failure on instead of answering False.
  agent_settings_test::SettingsOnlyContext const context;
  for (char const* question : {"exists action lock state", "pending restart", "pending restart \"x\"",
                               "exists pending restart names", "exists download folder"}) {
    EXPECT_EQ(Answer(context, question), "E: No inspector context.") << question;
  }
}

// Adds a temporary data folder, a current site named SiteOne and a current action with id 42; the
// expected paths are put together from these three.
class DownloadFolderTest : public AgentSettingsFixture {
 protected:
  void SetUp() override {
    AgentSettingsFixture::SetUp();
    std::string patternPath = zln_test::TestRootPattern("downloadfolderXXXXXX");
    // mkdtemp writes the unique name over the trailing X characters in place, so it needs a
    // writable buffer, and patternPath holds the final path only after the call.
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::create_directories(m_folder / "data" / "SiteOne");
    State().dataFolder = (m_folder / "data").string();
    m_site =
        std::make_unique<SiteMap>(FileLocation(UTF8Ref((m_folder / "data" / "SiteOne").string())), "SiteOne",
                                  URL(UTF8Ref("http://example.com/cgi-bin/sites/actionsite")), SiteType(), 0,
                                  Instant(0), Instant(0), kSchedulePublisher, 1, ConstManyVersionRef(), 0, 0);
    // State() holds a plain pointer while m_site owns the map, so m_site has to live as long as
    // questions are asked.
    State().currentSite = m_site.get();
    InspectorActionData action;
    action.id = 42;
    State().currentAction = action;
  }
  void TearDown() override {
    // The overload with an error code reports a failed removal without throwing, so the base
    // TearDown still runs and uninstalls the setting readers.
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
    AgentSettingsFixture::TearDown();
  }

  fs::path m_folder;
  std::unique_ptr<SiteMap> m_site;
};

TEST_F(DownloadFolderTest, AWaitingActionsFilesAreInItsNamedFolderUnderTheGlobalFolder) {
  fs::path const named = m_folder / "data" / "__Global" / "__Download" / "SiteOne" / "42" / "named";
  fs::create_directories(named);
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before the questions look for it.
  std::ofstream(named / "patch.txt") << "x";
  EXPECT_EQ(Answer("pathname of download folder"), "A: " + named.string());
  EXPECT_EQ(Answer("name of download file \"patch.txt\""), "A: patch.txt");
  // A download path is only composed: sub/patch.txt was never created and still answers. A
  // download file has to exist, as the question about missing.txt shows.
  EXPECT_EQ(Answer("download path \"sub/patch.txt\""), "A: " + (named / "sub" / "patch.txt").string());
  EXPECT_EQ(Answer("exists download path \"\""), "A: False");
  EXPECT_EQ(Answer("exists download file \"missing.txt\""), "A: False");
  EXPECT_EQ(Answer("pathname of download folder of encoding \"UTF-8\""), "A: " + named.string());
  EXPECT_EQ(Answer("name of download file \"patch.txt\" of encoding \"UTF-8\""), "A: patch.txt");
}

TEST_F(DownloadFolderTest, AMissingNamedFolderFailsRatherThanHavingNoValue) {
  // SetUp makes no "named" folder, and for a waiting action that is an error. For a running
  // action, in the next test, a missing folder merely means no value.
  std::string const answer = Answer("exists download folder");
  EXPECT_EQ(answer.rfind("E: ", 0), 0u) << answer;
  EXPECT_NE(answer, "E: Singular expression refers to nonexistent object.");
}

TEST_F(DownloadFolderTest, ARunningActionsFilesAreInItsSitesDownloadFolder) {
  State().currentAction->active = true;
  EXPECT_EQ(Answer("exists download folder"), "A: False");
  fs::create_directories(m_folder / "data" / "SiteOne" / "__Download");
  EXPECT_EQ(Answer("pathname of download folder"),
            "A: " + (m_folder / "data" / "SiteOne" / "__Download").string());
}

TEST_F(DownloadFolderTest, WithoutCurrentActionOrSiteThereIsNoDownloadFolder) {
  State().currentAction.reset();
  EXPECT_EQ(Answer("exists download folder"), "A: False");
  EXPECT_EQ(Answer("exists download path \"a\""), "A: False");
  InspectorActionData action;
  // An action is present again, so the absent site alone must be enough to leave no folder.
  State().currentAction = action;
  State().currentSite = nullptr;
  EXPECT_EQ(Answer("exists download folder"), "A: False");
}

}  // namespace action_lock_inspectors_test
