/*
 * Tests a ReportManager through the doubles of the Reporting fixture: when a report goes out, what
 * is in it, and what is left behind afterwards. A typical test fills `m_content.lines`, moves the
 * clock, calls SendChanges or DoWork, and then looks at the posted body, the log lines and the
 * settings. The lines are cleared by a success, so they are filled anew between reports. Two
 * parameterised suites run one test over a table, PostFailures for the outcomes of a post and
 * Gates for the conditions that hold a report back. The Unsubscribing fixture at the end adds real
 * sites of several types and deletes them.
 */
#include "Client/Reports/ReportManager/ReportManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ReportSequenceData.h"
#include "tests/Client/Reports/ReportManager/ReportManagerFixture.h"

namespace zln_test {
namespace {

constexpr char kMinimumLine[] = "V Not sending report because client minimum report interval has not yet been reached.";

// With the sequence number at 1 the range starts at 0, so the states go out absolute: `=12`
// relevant, `!13` not. The success moves the number to 2 and stores 1 as the last full report. The
// second report, 61 seconds on, takes 2 as its range start and so writes `+14` and `-15`.
TEST_F(Reporting, TheFirstReportIsAFullRefreshAndTheNextCarriesDifferences) {
  m_content.lines = {{12, true}, {13, false}};
  ASSERT_TRUE(m_manager->SendChanges());
  ASSERT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_NE(LastBody().find("\r\n=12\r\n"), std::string::npos) << LastBody();
  EXPECT_NE(LastBody().find("\r\n!13\r\n"), std::string::npos) << LastBody();
  EXPECT_EQ(m_content.ranges, std::vector<std::uint32_t>{0});
  EXPECT_EQ(m_settings.sequence, 2u);
  EXPECT_EQ(m_settings.lastFull, 1u);
  EXPECT_FALSE(m_settings.fullNeeded);
  EXPECT_FALSE(m_manager->FullReportPending());
  EXPECT_EQ(m_log.Count("C Full Report posted successfully"), 1);

  m_content.lines = {{14, true}, {15, false}};
  m_clock.Advance(61);
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_NE(LastBody().find("\r\n+14\r\n"), std::string::npos) << LastBody();
  EXPECT_NE(LastBody().find("\r\n-15\r\n"), std::string::npos) << LastBody();
  EXPECT_EQ(LastBody().find("=1"), std::string::npos);
  EXPECT_EQ(m_content.ranges.back(), 2u);
  EXPECT_EQ(m_settings.sequence, 3u);
  EXPECT_EQ(m_content.reportedIn, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(m_log.Count("C Report posted successfully"), 1);
}

// The interval is 60 seconds and must be exceeded: at exactly 60 the report is held. A force gets
// past it and is spent by the success.
TEST_F(Reporting, TheMinimumIntervalHoldsASecondReportUnlessForcedOrTheClockMovedBack) {
  m_content.lines = {{1, true}};
  ASSERT_TRUE(m_manager->SendChanges());
  m_content.lines = {{2, true}};
  m_clock.Advance(60);
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_log.Count(kMinimumLine), 1);
  EXPECT_EQ(m_poster.bodies.size(), 1u);

  m_manager->ForceReport();
  EXPECT_TRUE(m_manager->SendChanges());
  EXPECT_FALSE(m_manager->ForcePending());
  EXPECT_EQ(m_poster.bodies.size(), 2u);

  m_content.lines = {{3, true}};
  // Takes the clock from second 60 to one second before kStart. The last report then lies in the
  // future, and waiting for the interval to pass from there would hold reports for longer the
  // further the clock was moved.
  m_clock.Advance(-61);
  EXPECT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(m_log.Count(kMinimumLine), 1);
}

// An attempt starts the interval even when it posts nothing. The first pass, at 0, finds nothing
// changed; the next ask is passed over at 60 and sent at 61.
TEST_F(Reporting, DoWorkSendsAPendingReportOnlyAfterTheIntervalSinceItsLastAttempt) {
  m_manager->SetReportPending();
  m_manager->DoWork();  // the first attempt: nothing to say
  EXPECT_TRUE(m_poster.bodies.empty());
  EXPECT_EQ(m_log.Count("V Not sending report because nothing changed on client."), 1);
  EXPECT_FALSE(m_manager->IsReportPending());

  m_manager->SetReportPending();
  m_content.lines = {{5, true}};
  m_clock.Advance(60);
  m_manager->DoWork();
  EXPECT_TRUE(m_poster.bodies.empty());
  m_clock.Advance(1);
  m_manager->DoWork();
  EXPECT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_FALSE(m_manager->IsReportPending());
}

// The end of an evaluation cycle asks for a report; one the interval holds back is sent by the
// service loop's pass once the interval has passed, not left for the next cycle's end, and the
// held ask is not counted as the pass's attempt (which would hold it a whole interval more).
TEST_F(Reporting, AReportTheIntervalHeldGoesOutOnceTheIntervalHasPassed) {
  m_content.lines = {{1, true}};
  ASSERT_TRUE(m_manager->SendChanges());
  m_content.lines = {{1, true}, {2, true}};
  // Counted from the first post, the report is asked for at 2 and held, passed over at 60 and sent
  // at 61.
  m_clock.Advance(2);
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_log.Count(kMinimumLine), 1);
  EXPECT_TRUE(m_manager->IsReportPending());
  EXPECT_FALSE(m_settings.owed) << "the first report after a start is never held: nothing is owed on disk";

  m_manager->DoWork();
  m_clock.Advance(58);  // the interval's last second
  m_manager->DoWork();
  EXPECT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_EQ(m_log.Count(kMinimumLine), 1) << "a pass tries no report the interval holds";
  m_clock.Advance(1);
  m_manager->DoWork();
  ASSERT_EQ(m_poster.bodies.size(), 2u);
  EXPECT_NE(LastBody().find("\r\n+2\r\n"), std::string::npos) << LastBody();
  EXPECT_FALSE(m_manager->IsReportPending());

  // Held again with nothing new: the pass finds nothing to say and the mark goes.
  m_clock.Advance(1);
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_TRUE(m_manager->IsReportPending());
  // Brings the clock to 122, which is 61 seconds after the second post and so past the interval.
  m_clock.Advance(60);
  m_manager->DoWork();
  EXPECT_EQ(m_poster.bodies.size(), 2u);
  EXPECT_FALSE(m_manager->IsReportPending());
}

// An asked-for report is kept as owed until a post succeeds or finds nothing to say, and a
// manager made while one is owed (the next start after a kill) sends it.
TEST_F(Reporting, AnAskedForReportStaysOwedUntilPostedAndANewManagerSendsIt) {
  m_manager->SetReportPending();
  EXPECT_TRUE(m_settings.owed);
  m_manager->DoWork();
  EXPECT_FALSE(m_settings.owed) << "nothing to say";

  m_manager->SetReportPending();
  m_content.lines = {{5, true}};
  m_poster.outcome = ReportPostOutcome{false, false, "Connection refused", ""};
  // The pass with nothing to say counted as an attempt, so the interval has to run out before a
  // post is tried.
  m_clock.Advance(61);
  m_manager->DoWork();
  ASSERT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_TRUE(m_settings.owed) << "a failed post owes it still";

  // The agent is killed and starts again.
  m_manager = std::make_unique<ReportManager>(m_services);
  // The new manager has taken the owed mark from the settings. It sends at once with the clock
  // unmoved, because the retry wait of the failed post went with the old manager.
  EXPECT_TRUE(m_manager->IsReportPending());
  m_poster.outcome = ReportPostOutcome{true, false, "Success", "1"};
  m_manager->DoWork();
  ASSERT_EQ(m_poster.bodies.size(), 2u);
  EXPECT_NE(LastBody().find("5\r\n"), std::string::npos) << LastBody();
  EXPECT_FALSE(m_settings.owed);
  EXPECT_FALSE(std::make_unique<ReportManager>(m_services)->IsReportPending());
}

// At number 7 this is a difference report with no lines. It is dropped before the properties are
// evaluated, and neither the number nor the full report marker changes.
TEST_F(Reporting, NothingWrittenIsNotPostedAndPartialRefreshWaitsBehindAFullOne) {
  m_settings.sequence = 7;
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_TRUE(m_poster.bodies.empty());
  EXPECT_EQ(m_settings.sequence, 7u);
  EXPECT_FALSE(m_settings.fullNeeded);
  EXPECT_EQ(m_properties.evaluated, 0);

  m_manager->SetRefreshPending();
  m_manager->SetPartialRefresh(3);
  EXPECT_TRUE(m_manager->FullReportPending());
  EXPECT_FALSE(m_manager->PartialReportPending());
  EXPECT_EQ(m_manager->ResendSequence(), 0u);
}

// The report goes out as number 60 but its range starts at 50, the number asked for. The success
// moves the settings from 60 to 61; the resent number has no effect on that.
TEST_F(Reporting, APartialRefreshStartsItsRangeAtTheResentNumber) {
  m_settings.sequence = 60;
  m_manager->SetPartialRefresh(50);
  m_content.lines = {{4, true}};
  EXPECT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(m_properties.evaluated, 1);
  EXPECT_EQ(m_content.ranges, std::vector<std::uint32_t>{50});
  EXPECT_FALSE(m_manager->PartialReportPending());
  EXPECT_EQ(m_settings.sequence, 61u);
}

// The marker is raised before the post and put back after it, so if the process dies in between,
// the stored settings ask for a full report.
TEST_F(Reporting, APostUnderWayLeavesTheFullReportMarkerSoThatACrashLeadsToAFullReport) {
  m_settings.sequence = 8;
  m_content.lines = {{3, true}};
  std::vector<bool> markerDuringPost;
  m_poster.during = [&] { markerDuringPost.push_back(m_settings.fullNeeded); };
  m_poster.outcome = {false, false, "Stalled", ""};
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(markerDuringPost, std::vector<bool>{true});
  // The failed post restores the marker as it was.
  EXPECT_FALSE(m_settings.fullNeeded);

  // The next start finds the marker a crash left and sends a full report.
  m_settings.fullNeeded = true;
  m_poster.outcome = {true, false, "Success", "1"};
  // A second manager, because the first is still within the retry wait that its failed post began.
  ReportManager restarted(m_services);
  ASSERT_TRUE(restarted.SendChanges());
  EXPECT_EQ(m_content.ranges.back(), 0u);
  EXPECT_NE(LastBody().find("\r\n=3\r\n"), std::string::npos) << LastBody();
  // The failed post did not use up number 8, so the full report goes out under it.
  EXPECT_EQ(m_settings.lastFull, 8u);
  EXPECT_FALSE(m_settings.fullNeeded);
}

// The restart flag is raised in three places in turn: round 0 sets it before the call, round 1 in
// the hook of the message states, just ahead of the abort question, and round 2 in the property
// evaluation. The sequence number must stay 8 through all three.
TEST_F(Reporting, ARestartCommandAtAnyStageAbortsWithoutAPost) {
  m_settings.sequence = 8;
  m_content.lines = {{3, true}};
  // Before the build, while the states are written and after the end.
  int calls = 0;
  for (int stage : {0, 1, 2}) {
    m_ui.restart = false;
    m_content.fail = [&, stage] {
      if (stage == 1) m_ui.restart = true;
    };
    m_ui.restart = stage == 0;
    if (stage == 2) {
      m_properties.onEvaluate = [&] { m_ui.restart = true; };
    }
    // The force keeps the minimum interval from holding a later round, since the clock does not
    // move in this test.
    m_manager->ForceReport();
    EXPECT_FALSE(m_manager->SendChanges()) << stage;
    ++calls;
  }
  EXPECT_TRUE(m_poster.bodies.empty());
  // Only the last stage got as far as the properties.
  EXPECT_EQ(m_properties.evaluated, 1);
  EXPECT_EQ(m_log.Count("C Report aborted with restart command pending"), calls);
  EXPECT_EQ(m_settings.sequence, 8u);
}

// There are no message lines, so the gather record alone gives the report something to post. Its
// sites are removed although the post is refused.
TEST_F(Reporting, GatherRecordsAreReportedAndForgottenWhateverThePostCameTo) {
  m_settings.sequence = 5;
  m_kintra.gatherEnabled = true;
  m_kintra.gatherSite = m_site;
  m_poster.outcome = {false, false, "Refused", ""};
  EXPECT_FALSE(m_manager->SendChanges());
  ASSERT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_NE(LastBody().find("KTG"), std::string::npos) << LastBody();
  EXPECT_EQ(m_kintra.removedSites, std::vector<std::vector<std::string>>{{"GatherSite"}});

  // A failure of the stage is logged and the report goes on.
  m_kintra.gatherFails = true;
  m_content.lines = {{4, true}};
  m_clock.Advance(3600);
  m_poster.outcome = {true, false, "Success", "1"};
  EXPECT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(m_log.Count("D Error reporting Kintra gather info"), 1);
  // Still one entry: a gather stage that threw has named no sites to remove.
  EXPECT_EQ(m_kintra.removedSites.size(), 1u);
}

// A changed LastAnalysisSample counts as one resample. The interval of 60 seconds must be
// exceeded, as for reports: there is no resample at 60 and one at 61.
TEST_F(Reporting, AVisibleMainDialogResamplesTheAnalysesAtTheirOwnInterval) {
  // Each resample stamps the clock's time; the clock moves between the calls.
  int resampled = 0;
  Instant last = m_manager->LastAnalysisSample();
  auto count = [&] {
    if (m_manager->LastAnalysisSample() != last) ++resampled;
    last = m_manager->LastAnalysisSample();
    return resampled;
  };
  m_ui.visible = true;
  m_manager->DoWork();  // nothing pending: the resample alone
  EXPECT_EQ(count(), 1);
  m_manager->DoWork();
  EXPECT_EQ(count(), 1);
  m_clock.Advance(60);
  m_manager->DoWork();
  EXPECT_EQ(count(), 1);
  m_clock.Advance(1);
  m_manager->DoWork();
  EXPECT_EQ(count(), 2);
  // A report resamples as it is built; DoWork does not resample again then.
  m_clock.Advance(120);
  m_content.lines = {{4, true}};
  m_manager->ForceReport();
  m_manager->DoWork();
  EXPECT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_EQ(count(), 3);
  m_ui.visible = false;
  m_clock.Advance(120);
  m_manager->DoWork();
  EXPECT_EQ(count(), 3);
}

// Number 4 keeps this from being a first report, so `fullNeeded` alone decides. With it set, the
// report waits until the evaluation is in its site loop; with it cleared, the difference report
// goes out though the loop flag is still false.
TEST_F(Reporting, AFullReportWaitsForTheEvaluationsSiteLoop) {
  m_settings.sequence = 4;
  m_settings.fullNeeded = true;
  m_evaluation.inSiteLoop = false;
  m_content.lines = {{4, true}};
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_log.Count("V Not sending report because digest merge in progress or Full Report needed and evaluation "
                        "is not completed."),
            1);
  // The held ask starts no interval, or the next call, made with the clock unmoved, would be held
  // as well.
  m_settings.fullNeeded = false;
  EXPECT_TRUE(m_manager->SendChanges());
}

TEST_F(Reporting, AnAcceleratingChildUIHoldsReportsBackUnlessAnActionRuns) {
  m_settings.sequence = 4;
  m_settings.minimum = 0;
  m_control.accelerate = true;
  m_content.lines = {{4, true}};
  m_actions.active = true;
  EXPECT_TRUE(m_manager->SendChanges());
  m_actions.active = false;
  m_content.lines = {{5, true}};
  // Puts the next ask past the interval of 0, so that the accelerating UI is what holds it.
  m_clock.Advance(1);
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_poster.bodies.size(), 1u);
  m_control.accelerate = false;
  EXPECT_TRUE(m_manager->SendChanges());
}

// Result 21 goes out in report 5 and result 22 in report 6. A partial refresh from 6 then resends
// what was last sent in 6 or later, so 22 is in it and 21 is not.
TEST_F(Reporting, APartialRefreshLeavesOutResultsLastSentBeforeItsStart) {
  m_settings.sequence = 5;
  m_settings.minimum = 0;
  WriteLocal("__21.qtp", "21: sent in five\r\n");
  ASSERT_TRUE(m_manager->SendChanges());
  WriteLocal("__22.qtp", "22: sent in six\r\n");
  m_clock.Advance(1);
  ASSERT_TRUE(m_manager->SendChanges());
  m_manager->SetPartialRefresh(6);
  m_clock.Advance(1);
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(LastBody().find("21: sent in five"), std::string::npos) << LastBody();
  EXPECT_NE(LastBody().find("22: sent in six"), std::string::npos) << LastBody();
  // Report 7 carried 22 again, yet its entry stays at 6: being resent does not move the stored
  // number.
  ReportSequenceData const stored(FileLocation(UTF8Ref(m_settings.sequencePath)));
  ASSERT_EQ(stored.Entries().size(), 2u);
  EXPECT_EQ(stored.Entries().at(21).lastReportNumber, 5u);
  EXPECT_EQ(stored.Entries().at(22).lastReportNumber, 6u);
}

TEST_F(Reporting, StagesAreTimedFromDetailTwoThousandOn) {
  m_content.lines = {{4, true}};
  m_log.detail = 1999;
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_TRUE(m_log.timings.empty());
  m_log.detail = 2000;
  m_content.lines = {{5, true}};
  m_clock.Advance(61);
  ASSERT_TRUE(m_manager->SendChanges());
  std::vector<std::string> stages;
  for (std::string const& line : m_log.timings) {
    ASSERT_EQ(line.rfind("ReportTimer ", 0), 0u) << line;
    ASSERT_EQ(line.substr(line.size() - 21), " microseconds elapsed") << line;
    // The prefix `ReportTimer ` is 12 characters long, so the stage's name is what stands from
    // position 12 up to the next space.
    stages.push_back(line.substr(12, line.find(' ', 12) - 12));
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"PrepareForReport", "EncryptionSetup", "ClearCaches",
                                              "CarbonCopySetup", "DeletedCorvanes", "ResampleActionAnalysis",
                                              "CorvaneStateChanges", "UnsubscribeSites", "AddChangedAnalysis",
                                              "AddAllAnalysis", "TimeToEvaluateProperty", "EvaluateProperties",
                                              "ReportEnd", "UploadReport", "AdvanceState"}));
}

TEST_F(Reporting, AReportRunsItsStepsInOrderUnderTheSharedBusyFlag) {
  m_content.lines = {{4, true}};
  // The content double writes into the stages' own list, so that the order of calls across the two
  // ports shows.
  m_content.steps = &m_stages.steps;
  m_stages.adviceCount = 3;
  m_poster.outcome.authentication = "basic";
  bool evaluatedInContext = false;
  m_properties.onEvaluate = [&] {
    evaluatedInContext = m_stages.inContext;
    m_stages.Step("properties");
  };
  ASSERT_TRUE(m_manager->SendChanges());
  // The advice count is taken before the caches are cleared, and it is the count handed to the
  // message states. A full report rewinds to 0. The marker's 2 is the sequence number after the
  // success, not the 1 the report was sent with.
  EXPECT_EQ(m_stages.steps,
            (std::vector<std::string>{"busy", "advice count", "clear caches", "deleted stores", "message states",
                                      "category 9", "rewind 0", "context ActionSite", "properties", "category 10",
                                      "marker 2", "not busy"}));
  EXPECT_TRUE(evaluatedInContext);
  // Only the entries there were when the caches were cleared are reported.
  EXPECT_EQ(m_content.counts, std::vector<std::uint32_t>{3});
  EXPECT_EQ(m_log.Count("D DoUploadFile: basic authentication used."), 1);
  // A lower bound, so that one more call of Balance does not break the test.
  EXPECT_GE(m_stages.balanced, 14);

  // A difference report rewinds the measure log to its own range start.
  m_stages.steps.clear();
  m_content.lines = {{5, true}};
  m_clock.Advance(61);
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_NE(std::find(m_stages.steps.begin(), m_stages.steps.end(), "rewind 2"), m_stages.steps.end());
  EXPECT_NE(std::find(m_stages.steps.begin(), m_stages.steps.end(), "marker 3"), m_stages.steps.end());
}

// The report still goes out, but the manager must not lower a flag it found raised: whoever raised
// it may still rely on it.
TEST_F(Reporting, ABusyFlagRaisedElsewhereStaysRaised) {
  m_content.lines = {{4, true}};
  m_stages.busy = true;
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_TRUE(m_stages.busy);
  EXPECT_EQ(std::count(m_stages.steps.begin(), m_stages.steps.end(), "not busy"), 0);
}

// The forced column update would otherwise bring on an evaluation. Without an action site there is
// no context to run it in, so it is left out, its category included, while the message states
// still go and the marker is still written.
TEST_F(Reporting, WithoutAnActionSiteNoPropertyIsEvaluated) {
  m_actions.site = nullptr;
  m_actions.folder.reset();
  m_content.lines = {{4, true}};
  m_manager->SetForceColumnUpdate();
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(m_properties.evaluated, 0);
  EXPECT_EQ(std::count(m_stages.steps.begin(), m_stages.steps.end(), "category 9"), 0);
  EXPECT_EQ(std::count(m_stages.steps.begin(), m_stages.steps.end(), "marker 2"), 1);
}

TEST_F(Reporting, AFailedPostWritesNoReportMarker) {
  m_content.lines = {{4, true}};
  m_poster.outcome = {false, false, "Refused", ""};
  EXPECT_FALSE(m_manager->SendChanges());
  for (std::string const& step : m_stages.steps) EXPECT_NE(step.rfind("marker", 0), 0u) << step;
}

// A partial refresh does not force the column update; a full one does, and it also takes back the
// partial one that was pending.
TEST_F(Reporting, RefreshesMarkEveryMessageFileAndAPartialOneOnlyWithoutAFullOnePending) {
  // Registration asks for refreshes through its port.
  ReportRefreshPort& registration = *m_manager;
  registration.SetPartialRefresh(9);
  EXPECT_EQ(m_content.marked, 1);
  EXPECT_TRUE(m_manager->PartialReportPending());
  EXPECT_EQ(m_manager->ResendSequence(), 9u);
  EXPECT_FALSE(m_manager->ForceColumnUpdatePending());
  registration.SetRefreshPending();
  EXPECT_EQ(m_content.marked, 2);
  EXPECT_FALSE(m_manager->PartialReportPending());
  EXPECT_TRUE(m_manager->ForceColumnUpdatePending());
  EXPECT_TRUE(m_settings.fullNeeded);
  m_manager->SetPartialRefresh(11);
  // The refused request neither marks the files nor replaces the resend number, which still reads
  // 9 though no partial report is pending.
  EXPECT_EQ(m_content.marked, 2);
  EXPECT_EQ(m_manager->ResendSequence(), 9u);
}

TEST_F(Reporting, TheBusyFlagIsHeldWhileTheReportIsBuiltAndPosted) {
  m_content.lines = {{4, true}};
  std::vector<bool> busy;
  m_poster.during = [&] { busy.push_back(m_manager->Busy()); };
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(busy, std::vector<bool>{true});
  EXPECT_FALSE(m_manager->Busy());
}

// The failures leave the lines in place, so there is something to post on each call. At second
// 3600 the timer keeps 60 and 600, since the hour must be exceeded. The next call is at 7201,
// which is 3601 after the one before, and takes 30 and 900.
TEST_F(Reporting, TheRetryTimerTakesNewSettingsAnHourAfterItLastReadThem) {
  m_content.lines = {{4, true}};
  m_poster.outcome = {false, false, "Refused", ""};
  EXPECT_FALSE(m_manager->SendChanges());
  ASSERT_NE(m_manager->Timer(), nullptr);
  EXPECT_EQ(m_manager->Timer()->minRetryDelay, TimeInterval::FromSeconds(60));
  EXPECT_EQ(m_manager->Timer()->maxRetryDelay, TimeInterval::FromSeconds(600));
  m_settings.minimum = 30;
  m_settings.resist = 900;
  m_clock.Advance(3600);
  m_manager->ForceReport();
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_manager->Timer()->minRetryDelay, TimeInterval::FromSeconds(60));
  m_clock.Advance(3601);
  m_manager->ForceReport();
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_manager->Timer()->minRetryDelay, TimeInterval::FromSeconds(30));
  EXPECT_EQ(m_manager->Timer()->maxRetryDelay, TimeInterval::FromSeconds(900));
  EXPECT_EQ(m_manager->Timer()->successInterval, TimeInterval::FromSeconds(30));
}

// The forced column update is reason enough to evaluate at number 7 without content, but the
// double writes nothing, so there is still nothing to post.
TEST_F(Reporting, AForcedColumnUpdateEvaluatesPropertiesEvenWithNothingElseToSay) {
  m_settings.sequence = 7;
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_properties.evaluated, 0);
  m_manager->SetForceColumnUpdate();
  m_manager->IgnorePropertySchedules();
  m_clock.Advance(61);
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_properties.evaluated, 1);
  EXPECT_TRUE(m_poster.bodies.empty());
  // The schedules are ignored once.
  m_manager->ForceReport();
  EXPECT_FALSE(m_manager->SendChanges());
  // Two evaluations: the forced update was still pending after a report that was not posted, while
  // the order to ignore the schedules was spent by the first.
  EXPECT_EQ(m_properties.ignored, (std::vector<bool>{true, false}));
}

// The fixture's own manager is not installed, so The() throws at first. The installed manager
// takes itself out when it is destroyed; `other` comes and goes without touching the entry.
TEST_F(Reporting, TheInstalledManagerIsTheProcesssOneUntilItGoes) {
  EXPECT_THROW(ReportManager::The(), std::logic_error);
  {
    ReportManager installed(m_services);
    ReportManager::Install(&installed);
    { ReportManager other(m_services); }
    EXPECT_EQ(&ReportManager::The(), &installed);
  }
  EXPECT_THROW(ReportManager::The(), std::logic_error);
}

// One outcome that must count as a failure, with the text expected between the brackets of the
// client's log line.
struct FailureCase {
  char const* name;
  ReportPostOutcome outcome;
  std::string logged;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FailureCase; without it the parameter would be printed as raw bytes.
void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

class PostFailures : public Reporting, public ::testing::WithParamInterface<FailureCase> {};

// A failure must leave the sequence number and the full report marker as they were, so that the
// next try sends under the same number. It also stamps the failure time and sets the next try
// later than the present.
TEST_P(PostFailures, CountAsAFailedPostAndKeepTheState) {
  m_settings.sequence = 4;
  m_content.lines = {{9, true}};
  m_poster.outcome = GetParam().outcome;
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_EQ(m_log.Count("C Error posting report to: '" + m_poster.url + "' (" + GetParam().logged + ")"), 1)
      << testing::PrintToString(m_log.lines);
  EXPECT_EQ(m_log.Count("D ReportManager - Post Report First Failure."), 1);
  EXPECT_EQ(m_manager->LastReportFailureTime(), kStart);
  EXPECT_EQ(m_settings.sequence, 4u);
  EXPECT_FALSE(m_settings.fullNeeded);
  ASSERT_NE(m_manager->Timer(), nullptr);
  EXPECT_GT(m_manager->Timer()->nextTry, kStart);
  // Within the retry wait nothing goes out, forced or not.
  m_manager->ForceReport();
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_log.Count("V Not sending report; waiting for retry interval to timeout."), 1);
  EXPECT_EQ(m_poster.bodies.size(), 1u);
}

// A success needs both the first flag and a status of exactly `1`. The first three cases have the
// flag but not the status, and `12` shows that a matching first character is not enough; the last
// has the status but not the flag. The logged text is the outcome's message, which is why it reads
// Success for the first three.
INSTANTIATE_TEST_SUITE_P(Relay, PostFailures,
                         ::testing::Values(FailureCase{"NoStatus", {true, false, "Success", ""}, "Success"},
                                           FailureCase{"StatusZero", {true, false, "Success", "0"}, "Success"},
                                           FailureCase{"StatusTwelve", {true, false, "Success", "12"}, "Success"},
                                           FailureCase{"Http500", {false, false, "HTTP 500", "1"}, "HTTP 500"}),
                         [](auto const& info) { return std::string(info.param.name); });

// Runs once and without a parameter, so GetParam() must not be called here.
TEST_F(PostFailures, ARelayWithStatusZeroHasItsValueLogged) {
  m_content.lines = {{9, true}};
  m_poster.outcome = {true, false, "Success", "0"};
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_log.Count("E 0"), 1);
}

// The limit of 600 seconds is measured from the first failure. At 300 and 600 the manager still
// waits; at 601 it asks for registration and forgets the failure time, so the failure at 602
// counts as a first one again and asks for nothing.
TEST_F(Reporting, FailuresForExactlyTheResistIntervalDoNotForceRegistrationTheNextDoes) {
  m_settings.minimum = 0;
  m_content.lines = {{9, true}};
  m_poster.outcome = {false, false, "Could not connect", ""};
  // Times are set from kStart, not added up, so the calls read as a timeline. A failing
  // ASSERT_FALSE returns from the lambda alone, not from the test.
  auto attempt = [&](std::int64_t at) {
    m_clock.now = kStart + TimeInterval::FromSeconds(at);
    m_manager->ForceReport();
    ASSERT_FALSE(m_manager->SendChangesOnce(m_clock.now, true));
  };
  attempt(0);
  attempt(300);
  attempt(600);
  EXPECT_TRUE(m_control.registrations.empty());
  EXPECT_EQ(m_log.Count("D ReportManager - Post Report Failure.  Waiting for limit to be exceeded."), 2);
  attempt(601);
  EXPECT_EQ(m_control.registrations, std::vector<std::uint32_t>{kReportRegisterFailureLimit});
  EXPECT_EQ(m_manager->LastReportFailureTime(), Instant::Never());
  attempt(602);
  EXPECT_EQ(m_log.Count("D ReportManager - Post Report First Failure."), 2);
  EXPECT_EQ(m_control.registrations.size(), 1u);
  // A relay selected anew starts the count afresh, through relay selection's port.
  ReportFailureTimePort& selection = *m_manager;
  selection.ResetLastReportFailureTime();
  EXPECT_EQ(m_manager->LastReportFailureTime(), Instant::Never());
}

// The second flag of the outcome marks the hung socket. One such failure is enough for a stop
// request; there is no limit to exceed as there is for registration.
TEST_F(Reporting, AHungSocketAsksTheAgentToStop) {
  m_content.lines = {{9, true}};
  m_poster.outcome = {false, true, "Socket hung", ""};
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_EQ(m_control.stopReasons, std::vector<std::uint32_t>{kReportStopSocketHung});
}

// One condition that holds a report back: `set` arranges it on the doubles, `logged` is the line
// it must leave, and `forceCleared` tells whether the pending force is given up with it.
struct GateCase {
  char const* name;
  std::function<void(FakeControl&, FakeUI&, FakeSettings&, FakeRegistration&, FakeCredentials&)> set;
  std::string logged;
  bool forceCleared;
};
void PrintTo(GateCase const& c, std::ostream* out) { *out << c.name; }

class Gates : public Reporting, public ::testing::WithParamInterface<GateCase> {};

// The force is set before the condition, so a gate has to hold against a forced report as well.
TEST_P(Gates, HoldTheReportBackWithTheirLine) {
  m_content.lines = {{9, true}};
  m_manager->ForceReport();
  GetParam().set(m_control, m_ui, m_settings, m_registration, m_credentials);
  EXPECT_FALSE(m_manager->SendChanges());
  EXPECT_TRUE(m_poster.bodies.empty());
  EXPECT_EQ(m_log.Count(GetParam().logged), 1) << testing::PrintToString(m_log.lines);
  EXPECT_EQ(m_manager->ForcePending(), !GetParam().forceCleared);
  EXPECT_EQ(m_settings.sequence, 1u);
}

// The restart and the stop request leave the force pending; the other cases clear it, so after
// those a report has to be forced again. The stop request leaves no line of its own, so its case
// checks that the logic was entered once and nothing was posted. The case without a certificate
// sets just the mode, because the doubles start with a compatible server and no certificate.
INSTANTIATE_TEST_SUITE_P(
    Report, Gates,
    ::testing::Values(
        GateCase{"ResetPending", [](auto& c, auto&, auto&, auto&, auto&) { c.resetPending = true; },
                 "V Not sending report because client reset is pending.", true},
        GateCase{"Unregistered", [](auto& c, auto&, auto&, auto&, auto&) { c.unregistered = true; },
                 "V Not sending report because client is not registered.", true},
        GateCase{"RequiredIncompatible",
                 [](auto&, auto&, auto& s, auto& r, auto&) {
                   s.mode = ReportEncryptionMode::Required;
                   r.encryption = false;
                 },
                 "V Not sending report; encryption required and server is not compatible.", true},
        GateCase{"RequiredWithoutCertificate",
                 [](auto&, auto&, auto& s, auto&, auto&) { s.mode = ReportEncryptionMode::Required; },
                 "C Encryption: encryption required and no certificate; report not sent", true},
        GateCase{"NoDigest", [](auto&, auto&, auto&, auto&, auto& k) { k.digests.clear(); },
                 "V Not sending report; No valid signing algorithm.", true},
        GateCase{"RestartPending", [](auto&, auto& u, auto&, auto&, auto&) { u.restart = true; },
                 "C Report aborted with restart command pending", false},
        GateCase{"StopRequest", [](auto& c, auto&, auto&, auto&, auto&) { c.stop = true; },
                 "V Entering Reporting Logic.", false}),
    [](auto const& info) { return std::string(info.param.name); });

// The missing certificate is noted once for the manager, not once per report: two reports go out
// and the line appears one time. The report context still gets the reason, with encryption off.
TEST_F(Reporting, OptionalEncryptionWithoutCertificateGoesOutInTheClearWithOneNotice) {
  m_settings.mode = ReportEncryptionMode::Optional;
  m_settings.minimum = 0;
  for (std::uint64_t id : {1, 2}) {
    m_content.lines = {{id, true}};
    m_clock.Advance(1);
    ASSERT_TRUE(m_manager->SendChanges());
  }
  EXPECT_EQ(m_log.Count("C Encryption: optional encryption with no certificate; reports in cleartext"), 1);
  ASSERT_FALSE(m_credentials.contexts.empty());
  EXPECT_FALSE(m_credentials.contexts.back().encrypt);
  EXPECT_EQ(m_credentials.contexts.back().failure, "Failing to load encryption certificate from masthead.");
}

// The copy is named by the sequence number in eight hex digits: 0x1a, which is 26, gives
// 0000001a.txt.
TEST_F(Reporting, TheCarbonCopyHoldsThePlainTextInAPrivateFolder) {
  m_settings.copyFolder = Data("copies");
  m_settings.sequence = 0x1a;
  m_content.lines = {{12, true}};
  ASSERT_TRUE(m_manager->SendChanges());
  std::string const copy = ReadFile(Data("copies/0000001a.txt"));
  EXPECT_EQ(copy, LastBody());
  struct stat info {};
  ASSERT_EQ(::stat(Data("copies").c_str(), &info), 0);
  // The mask keeps the nine permission bits and drops the file type that st_mode also holds. 0700
  // leaves access to the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(Data("copies/0000001a.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A file already has the folder's name, so the folder cannot be made. The copy is an extra, and
// its failure must not cost the report.
TEST_F(Reporting, ACarbonCopyFolderThatCannotBeMadeLeavesTheReportGoing) {
  WriteFile(Data("copies"), "a file where the folder should be");
  m_settings.copyFolder = Data("copies");
  m_content.lines = {{12, true}};
  EXPECT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(m_poster.bodies.size(), 1u);
}

// A link in the carbon copy folder's place is not followed: no copy is written where it leads,
// and the report goes on.
TEST_F(Reporting, ACarbonCopyFolderThatIsALinkGetsNoCopy) {
  std::filesystem::create_directories(Data("elsewhere"));
  std::filesystem::create_directory_symlink(Data("elsewhere"), Data("copies"));
  m_settings.copyFolder = Data("copies");
  m_settings.sequence = 0x1a;
  m_content.lines = {{12, true}};
  EXPECT_TRUE(m_manager->SendChanges());
  EXPECT_EQ(m_poster.bodies.size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(Data("elsewhere")));
}

// `__4.usd` is a folder with the name of a waiting report. It has to survive, and it must not keep
// the two real ones from being sent.
TEST_F(Reporting, PendingUnsubscribeReportsAreBothSentAndDeletedAfterSuccess) {
  m_settings.sequence = 5;
  WriteLocal("__0.usd", "Site: gone-one\r\n!7\r\n");
  WriteLocal("__3.usd", "Site: gone-two\r\n!8\r\n");
  std::filesystem::create_directories(Local() + "/__4.usd");
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_NE(LastBody().find("Site: gone-one\r\n!7\r\n"), std::string::npos) << LastBody();
  EXPECT_NE(LastBody().find("Site: gone-two\r\n!8\r\n"), std::string::npos) << LastBody();
  EXPECT_FALSE(LocalExists("__0.usd"));
  EXPECT_FALSE(LocalExists("__3.usd"));
  EXPECT_TRUE(LocalExists("__4.usd"));
}

// A `.qtp` file holds a result not yet reported and a `.qid` file the last one reported. A
// difference report sends the first kind; its success puts the new text into the `.qid` file and
// removes the `.qtp`. A full refresh sends 21 and 22 alike, changed or not.
TEST_F(Reporting, ChangedResultsAreSentAndReplaceTheReportedOnesAndAFullRefreshResendsTheRest) {
  m_settings.sequence = 5;
  WriteLocal("__21.qtp", "21: new\r\n");
  WriteLocal("__21.qid", "21: old\r\n");
  WriteLocal("__22.qid", "22: kept\r\n");
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_NE(LastBody().find("21: new"), std::string::npos);
  EXPECT_EQ(LastBody().find("22: kept"), std::string::npos);
  // The action site's results header comes before the first result.
  EXPECT_LT(LastBody().find("SiteName: ActionSite"), LastBody().find("21: new")) << LastBody();
  EXPECT_EQ(ReadFile(Local() + "/__21.qid"), "21: new\r\n");
  EXPECT_FALSE(LocalExists("__21.qtp"));

  m_clock.Advance(61);
  EXPECT_TRUE(m_manager->SendAll());
  EXPECT_NE(LastBody().find("21: new"), std::string::npos);
  EXPECT_NE(LastBody().find("22: kept"), std::string::npos);
}

TEST_F(Reporting, AComponentBeginningWithNulIsDeletedAndTheReportGoesOn) {
  m_settings.sequence = 5;
  // The length is given because a string built from the literal alone would end at the NUL and be
  // empty.
  WriteLocal("__1.usd", std::string("\0bad", 4));
  WriteLocal("__2.usd", "Site: fine\r\n");
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_FALSE(LocalExists("__1.usd"));
  EXPECT_EQ(LastBody().find("bad"), std::string::npos);
}

// The analysis of an action's state has the action's id plus 2^31: for 77 that is 2147483725.
// Deleting by that id takes its own files alone; deleting 77 takes the files of both ids.
TEST_F(Reporting, DeletingAnActionForgetsItsResultsAndThoseOfItsStateAnalysis) {
  std::uint64_t const state = 77 + (std::uint64_t{1} << 31);
  for (std::string const& name : std::vector<std::string>{"__77.qtp", "__77.qid", "__" + std::to_string(state) + ".qtp",
                           "__" + std::to_string(state) + ".qid", "__78.qid"})
    WriteLocal(name, "x");
  m_manager->NotifyDeletionAction(state, *m_site);
  EXPECT_TRUE(LocalExists("__77.qtp"));
  EXPECT_TRUE(LocalExists("__77.qid"));
  EXPECT_FALSE(LocalExists("__" + std::to_string(state) + ".qid"));
  EXPECT_FALSE(LocalExists("__" + std::to_string(state) + ".qtp"));

  WriteLocal("__" + std::to_string(state) + ".qid", "x");
  m_manager->NotifyDeletionAction(77, *m_site);
  EXPECT_FALSE(LocalExists("__77.qtp"));
  EXPECT_FALSE(LocalExists("__77.qid"));
  EXPECT_FALSE(LocalExists("__" + std::to_string(state) + ".qid"));
  EXPECT_TRUE(LocalExists("__78.qid"));
  // The Kintra port is told the id that was passed in, not the derived one as well.
  EXPECT_EQ(m_kintra.removed, (std::vector<std::uint64_t>{state, 77}));
}

// The line is looked up under the state id, 77 + 2^31 = 2147483725. The value is what follows the
// id, without the colon and the white space around it. A `.qtp` file wins over a `.qid` one, so
// the newest result is returned even before it is reported.
TEST_F(Reporting, TheLastActionStateIsTheValueOfItsResultLine) {
  std::string const base = "__" + std::to_string(77 + (std::uint64_t{1} << 31));
  EXPECT_EQ(m_manager->GetLastActionStateString(77), "");
  WriteLocal(base + ".qid", "2147483725: Fixed \r\n");
  EXPECT_EQ(m_manager->GetLastActionStateString(77), "Fixed");
  WriteLocal(base + ".qtp", "2147483725:\tRunning\r\n");
  EXPECT_EQ(m_manager->GetLastActionStateString(77), "Running");
  // A byte of 0x80 or above ends the id as white space does.
  WriteLocal(base + ".qtp", "2147483725\x80" "Done\r\n");
  // The byte stays in the value. The literal is split because D is a hex digit and would be read
  // as part of the escape.
  EXPECT_EQ(m_manager->GetLastActionStateString(77), "\x80" "Done");
  // 0x7f lies just below that limit and does not end the id, so there is no value to return.
  WriteLocal(base + ".qtp", "2147483725\x7f" "Done\r\n");
  EXPECT_EQ(m_manager->GetLastActionStateString(77), "");
}

// The lowest gap is filled first: with 0 and 2 taken, 1 is chosen. With all ten taken, or without
// an action site folder, there is no name and the caller gets nullopt.
TEST_F(Reporting, UnsubscribeReportsTakeTheFirstFreeOfTenNames) {
  EXPECT_EQ(m_manager->ChooseUnsubscribeFile(), Local() + "/__0.usd");
  WriteLocal("__0.usd", "x");
  WriteLocal("__2.usd", "x");
  EXPECT_EQ(m_manager->ChooseUnsubscribeFile(), Local() + "/__1.usd");
  for (int digit = 0; digit < 10; ++digit) WriteLocal("__" + std::to_string(digit) + ".usd", "x");
  EXPECT_EQ(m_manager->ChooseUnsubscribeFile(), std::nullopt);
  m_actions.folder.reset();
  EXPECT_EQ(m_manager->ChooseUnsubscribeFile(), std::nullopt);
}

}  // namespace
}  // namespace zln_test

namespace zln_test {
namespace {

class Unsubscribing : public Reporting {
 protected:
  // A failed creation is noted with EXPECT_NE, since the ASSERT macros can be used only in
  // functions that return void.
  Site& Make(SiteType const& type, std::string const& name) {
    Site* const site = Site::CreateSite(type, URL(UTF8Ref("http://relay.example:52311/cgi-bin/" + name)), name, "");
    EXPECT_NE(site, nullptr) << name;
    return *site;
  }
  // The header the site writes into a report of its own.
  std::string HeaderOf(Site& site) {
    std::unique_ptr<ReportFile> report = PlainReport();
    report->AddSiteHeader(site);
    report->ReportEnd();
    std::string const text = ReadFile(ReportPath());
    std::size_t const at = text.find("\r\n\r\n");
    // The first blank line ends the report's own header, so the site's part starts 4 bytes after
    // it; the last 5 bytes are the trailer. In a text of 200 bytes with the blank line at 60, this
    // returns the 131 bytes from position 64 to 194.
    return text.substr(at + 4, text.size() - at - 4 - 5);
  }
  std::string ReportPath() const { return Data("__report"); }
};

// The two types differ in their third and fourth arguments: the custom site has a tag, the other
// an operator name. The double writes the same line, `!31`, for either, so the header is what
// tells the two files apart.
TEST_F(Unsubscribing, ACustomSiteWritesUnderTheActionSitesHeaderAndAnOperatorSiteUnderItsOwn) {
  Site& custom = Make(SiteType(true, 0, "", "tag", false), "CustomOne");
  Site& operatorSite = Make(SiteType(true, 0, "opname", "", false), "OperatorOne");
  m_content.siteActions = {501, 502};
  m_manager->NotifyDeletionSite(custom);
  m_manager->NotifyDeletionSite(operatorSite);
  EXPECT_EQ(m_content.unsubscribed, (std::vector<std::string>{"CustomOne", "OperatorOne"}));
  // The double gives the same two ids for either site, but the list holds them once: the two
  // deletions together ask for one removal of each.
  EXPECT_EQ(m_kintra.removed, (std::vector<std::uint64_t>{501, 502}));
  std::string const first = ReadFile(Local() + "/__0.usd");
  std::string const second = ReadFile(Local() + "/__1.usd");
  std::string const actionHeader = HeaderOf(*m_site);
  std::string const operatorHeader = HeaderOf(operatorSite);
  ASSERT_FALSE(actionHeader.empty());
  EXPECT_NE(first.find(actionHeader + "!31\r\n"), std::string::npos) << first << "\n--\n" << actionHeader;
  EXPECT_EQ(first.find("CustomOne"), std::string::npos) << first;
  EXPECT_NE(second.find(operatorHeader + "!31\r\n"), std::string::npos) << second;
  // No trailer: the state line ends the file.
  EXPECT_EQ(second.substr(second.size() - 5), "!31\r\n");

  // Both go out with the next report and are deleted after it.
  m_settings.sequence = 4;
  ASSERT_TRUE(m_manager->SendChanges());
  EXPECT_NE(LastBody().find(first), std::string::npos);
  EXPECT_NE(LastBody().find(second), std::string::npos);
  EXPECT_FALSE(LocalExists("__0.usd"));
  EXPECT_FALSE(LocalExists("__1.usd"));
}

// A default SiteType makes a content site, whose deletion writes no states. With ten reports
// waiting there is no free name, and then the custom site's states are not asked for at all.
TEST_F(Unsubscribing, AContentSiteLeavesNoReportAndTenWaitingReportsTakeNoMore) {
  Site& content = Make(SiteType(), "ContentOne");
  m_manager->NotifyDeletionSite(content);
  EXPECT_TRUE(m_content.unsubscribed.empty());
  EXPECT_FALSE(LocalExists("__0.usd"));
  for (int digit = 0; digit < 10; ++digit) WriteLocal("__" + std::to_string(digit) + ".usd", "x");
  m_manager->UnsubscribeSite(Make(SiteType(true, 0, "", "tag", false), "CustomTwo"));
  EXPECT_TRUE(m_content.unsubscribed.empty());
  m_actions.site = nullptr;
  // Frees a name again, so the count of ten is not what keeps the last call from writing a file.
  std::filesystem::remove(Local() + "/__0.usd");
  m_manager->UnsubscribeSite(content);
  EXPECT_FALSE(LocalExists("__0.usd"));
}

}  // namespace
}  // namespace zln_test
