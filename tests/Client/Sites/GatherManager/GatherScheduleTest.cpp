// When a pass runs, which sites it gathers and in what order, and what each outcome does to a
// site's schedule: with a clock the tests set and scripted synchronisation outcomes.

#include <gtest/gtest.h>

#include <filesystem>

#include "Client/Sites/GatherManager/ActionFirstSiteLoop.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/GatherManager/GatherManagerDoubles.h"

namespace gather_schedule_test {

using namespace gather_manager_doubles;
using Code = TransportStatus::TransportStatusCode;
using MacintoshPlatform::OptionsManager;

// Drives passes of the gather manager by hand and checks which sites were synchronised and what
// that did to their schedules. A test makes sites with Scheduled, sets m_clock.now, may queue
// outcomes under a site's name in m_sync.outcomes, runs Pass with true for a forced pass, and then
// reads m_sync.calls and the site's Statistics. A site whose lastScheduled is Instant() is due at
// once, and a gather with no queued outcome succeeds. The calls pile up over the passes of a test,
// so the expected counts are running totals unless the test clears them.
class GatherSchedule : public GatherManagerFixture {};

// The limit is a span of 60 seconds counted from the last pass that started, whether that pass was
// forced or not.
TEST_F(GatherSchedule, AnUnforcedPassWithinAMinuteOfTheLastDoesNothingAndAForcedOneRuns) {
  Site* const site = Scheduled("content", Instant());
  ASSERT_FALSE(Pass(false));
  ASSERT_EQ(m_sync.calls.size(), 1u);
  EXPECT_EQ(GatherManager::The().LastGatherCheck(), kTen);

  // The site was gathered at kTen and would not be due for an hour. Marking it makes it due again,
  // so that an unchanged call count can only mean that the pass was held off.
  GatherManager::The().Mark(*site);
  m_clock.now = At(kTen, 30);
  EXPECT_FALSE(Pass(false));
  EXPECT_EQ(m_sync.calls.size(), 1u) << "30 seconds after the last pass";
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 2u);

  // The forced pass at 30 seconds restarts the minute. At 89 seconds 59 have gone by and the pass
  // is held off; at 90 it is exactly 60 and the pass runs.
  GatherManager::The().Mark(*site);
  m_clock.now = At(kTen, 89);
  Pass(false);
  EXPECT_EQ(m_sync.calls.size(), 2u) << "59 seconds after the forced pass";
  m_clock.now = At(kTen, 90);
  Pass(false);
  EXPECT_EQ(m_sync.calls.size(), 3u);

  // A last pass in the future (the clock went back) does not hold passes off.
  m_clock.now = At(kTen, 10);
  // The last pass ran at 90 seconds, so the clock now stands 80 seconds before it. A bare test for
  // less than 60 seconds elapsed would see a negative span and block passes until the clock caught
  // up.
  GatherManager::The().Mark(*site);
  Pass(false);
  EXPECT_EQ(m_sync.calls.size(), 4u);
}

TEST_F(GatherSchedule, ANonTimerRetryRunsTheNextUnforcedPassAtOnce) {
  Site* const site = Scheduled("content", Instant());
  Pass(false);
  ASSERT_EQ(m_sync.calls.size(), 1u);
  // Five seconds after a pass the one-minute limit still applies, so the second gather below can
  // only come from the retry request.
  m_clock.now = At(kTen, 5);
  // The request sets a flag on the manager and one on the site. They end at different moments: the
  // manager's when the next pass begins, the site's when its gather succeeds.
  GatherManager::The().TriggerNonTimerRetry();
  EXPECT_TRUE(site->NonTimerRetry());
  EXPECT_TRUE(GatherManager::The().NonTimerRetryRequested());
  GatherManager::The().Mark(*site);
  Pass(false);
  EXPECT_EQ(m_sync.calls.size(), 2u);
  EXPECT_FALSE(GatherManager::The().NonTimerRetryRequested()) << "cleared when the pass begins";
  EXPECT_FALSE(site->NonTimerRetry()) << "cleared by the success";
}

// With the default options the period runs from 06:00:00 to 22:00:00 local time with both ends
// included: 21599 seconds is refused, 21600 and 79200 run, 79201 is refused.
TEST_F(GatherSchedule, TheUserPeriodBoundsUnforcedPassesOnly) {
  Scheduled("content", Instant());
  SetGlobal("GatherOnlyDuringUserPeriod", 1);
  struct Case {
    std::uint32_t local;
    bool runs;
  } const cases[] = {{5 * 3600 + 59 * 60 + 59, false}, {6 * 3600, true}, {22 * 3600, true}, {22 * 3600 + 1, false},
                     {0, false}};
  std::size_t expected = 0;
  std::int64_t step = 0;
  for (Case const& c : cases) {
    // Steps of 120 seconds keep the passes clear of the one-minute limit, so the local time alone
    // decides whether a case runs.
    step += 120;
    m_clock.now = At(kTen, step);
    m_clock.localSeconds = c.local;
    // Makes the site due in each case. Without it the gather at 06:00 would put the site on its
    // hourly schedule and the 22:00 case would find nothing to do.
    Site::FindSiteWithName("content")->Statistics().lastScheduled = Instant();
    // Pass returns false whether or not the period let it run, so the number of calls is what
    // tells the cases apart.
    EXPECT_FALSE(Pass(false));
    if (c.runs) ++expected;
    EXPECT_EQ(m_sync.calls.size(), expected) << c.local;
  }
  m_clock.localSeconds = 3 * 3600;
  Site::FindSiteWithName("content")->Statistics().lastScheduled = Instant();
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), expected + 1) << "a forced pass ignores the period";

  // Moves the start to 01:00. The local time is still 03:00 from the step above, which the default
  // period refused and this one admits.
  SetGlobal("GatherUserPeriodStart", 3600);
  // The forced pass above ran at 600 seconds, so this one is far past the one-minute limit.
  m_clock.now = At(kTen, 10'000);
  Site::FindSiteWithName("content")->Statistics().lastScheduled = Instant();
  Pass(false);
  EXPECT_EQ(m_sync.calls.size(), expected + 2) << "the period from the options";
}

// The refused pass leaves the site due, so the forced pass at the same clock time gathers it.
TEST_F(GatherSchedule, ManualOnlyStopsUnforcedPasses) {
  Scheduled("content", Instant());
  SetGlobal("GatherManualOnly", 1);
  EXPECT_FALSE(Pass(false));
  EXPECT_TRUE(m_sync.calls.empty());
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 1u);
}

// The check for a pending reset comes before the pass is noted, and forcing does not get round it.
// LastGatherCheck therefore keeps its initial value, and a skipped pass does not hold off the next
// one for a minute.
TEST_F(GatherSchedule, APendingClientResetSkipsEveryPass) {
  Scheduled("content", Instant());
  m_control.resetPending = true;
  EXPECT_FALSE(Pass(true));
  EXPECT_FALSE(Pass(false));
  EXPECT_TRUE(m_sync.calls.empty());
  // One line for the forced pass and one for the unforced pass.
  EXPECT_EQ(ClientLogged("Skipping gather while client is resetting."), 2);
  EXPECT_EQ(GatherManager::The().LastGatherCheck(), Instant()) << "no pass started";
}

TEST_F(GatherSchedule, ManualScheduleGathersOnlyInForcedPassesAndEveryTimeItIsMarked) {
  Site* const site = Scheduled("manual", Instant());
  site->SetScheduleOption(kScheduleManual);
  // The site has never been gathered and would be due under another schedule, so it is the manual
  // option that keeps this unforced pass from gathering it.
  Pass(false);
  EXPECT_TRUE(m_sync.calls.empty());
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 1u);
  // GatherSite gathers the one site outside a pass. At 120, 240 and 360 seconds it adds one call
  // each time, giving 2, 3 and 4.
  for (int i = 1; i <= 3; ++i) {
    m_clock.now = At(kTen, 120 * i);
    GatherManager::The().GatherSite(*site, m_auth, m_tracker);
    EXPECT_EQ(m_sync.calls.size(), 1u + i);
  }
  // With steps of one second the schedule base lands on the gather time itself. On an hourly grid
  // it could lie up to an hour behind.
  EXPECT_EQ(site->Statistics().lastScheduled, m_clock.now) << "one-second grid from the mark";
}

TEST_F(GatherSchedule, TheScheduleOptionChoosesTheInterval) {
  // The interval that must not be used is set to 60 seconds in the publisher and custom cases.
  // Taking the wrong one would make the site due at 3599 seconds and fail the case, while 3600
  // shows that a site is due at exactly one interval. The disabled site stays out even though it
  // is 100,000 seconds past an interval of 60 and the pass is forced.
  struct Case {
    ScheduleOption option;
    std::uint32_t publisher, user;
    std::int64_t sinceBase;
    bool due;
  } const cases[] = {
      {kSchedulePublisher, 3600, 60, 3599, false}, {kSchedulePublisher, 3600, 60, 3600, true},
      {kScheduleCustom, 60, 3600, 3599, false},    {kScheduleCustom, 60, 3600, 3600, true},
      {kScheduleDisabled, 60, 60, 100'000, false},
  };
  for (Case const& c : cases) {
    // The clock stays put through the loop and the base is moved back instead, so sinceBase is the
    // time elapsed when the pass looks at the site.
    Site* const site = Scheduled("site", At(kTen, -c.sinceBase), c.publisher);
    site->SetUserRepeat(c.user);
    site->SetScheduleOption(c.option);
    m_sync.calls.clear();
    Pass(true);
    EXPECT_EQ(m_sync.calls.size(), c.due ? 1u : 0u) << c.option << " " << c.sinceBase;
    // The next case makes a site of the same name, and one left behind could add calls of its own.
    Site::DeleteSite(site);
  }
}

// The wait is the interval times one more than the skipped count: 3600 times 2 is 7200 seconds. At
// 7199 the site is not due even for a forced pass, and at 7200 it is.
TEST_F(GatherSchedule, SkippedIntervalsFromTheStoreLengthenTheWait) {
  Site* const site = Scheduled("site", At(kTen, -7199));
  site->Statistics().skipGatheringCount = 1;
  Pass(true);
  EXPECT_TRUE(m_sync.calls.empty());
  site->Statistics().lastScheduled = At(kTen, -7200);
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 1u);
  // The success uses up the skipped intervals, so the next wait is a single interval again.
  EXPECT_EQ(site->Statistics().skipGatheringCount, 0u);
}

// The new base is the old one plus the whole intervals that have passed, so a late gather does not
// shift later ones. At 9000 seconds late, 9000 / 3600 gives 2 and the base moves to 7200; at 21599
// it gives 5 and moves to 18000. From six intervals on, the grid is dropped and the gather time
// becomes the base.
TEST_F(GatherSchedule, ASuccessKeepsTheScheduleOnItsGridUnlessMoreThanFiveIntervalsWereMissed) {
  // Six and seven hours late fall on the grid, where both rules give the same base. The case of 6
  // hours and 10 seconds tells them apart: the grid would give 21600, the gather time is 21610.
  struct Case {
    std::int64_t late;
    std::int64_t base;
  } const cases[] = {
      {2 * 3600 + 1800, 2 * 3600},  // 10:00 gathered at 12:30: 12:00
      {3600, 3600},
      {5 * 3600 + 3599, 5 * 3600},
      {6 * 3600, 6 * 3600},         // six intervals: the gather time
      {7 * 3600, 7 * 3600},         // seven hours late: the gather time
      {6 * 3600 + 10, 6 * 3600 + 10},
  };
  for (Case const& c : cases) {
    Site* const site = Scheduled("site", kTen);
    m_clock.now = At(kTen, c.late);
    Pass(true);
    ASSERT_EQ(m_sync.calls.size(), 1u) << c.late;
    EXPECT_EQ(site->Statistics().lastScheduled, At(kTen, c.base)) << c.late;
    // Clearing the calls lets the next case expect exactly one again.
    m_sync.calls.clear();
    Site::DeleteSite(site);
  }
}

// Taken literally, an interval of zero would make the site due in every pass. It is read as 86,400
// seconds instead.
TEST_F(GatherSchedule, AStoredIntervalOfZeroCountsAsADay) {
  Site* const site = Scheduled("damaged", At(kTen, -3600), 0);
  Pass(true);
  EXPECT_TRUE(m_sync.calls.empty()) << "an hour after the last gather";
  // The base is now 25 hours back. One whole day has passed, so the success moves the base forward
  // by 86,400 seconds, to one hour before kTen.
  site->Statistics().lastScheduled = At(kTen, -86'400 - 3600);
  Pass(true);
  ASSERT_EQ(m_sync.calls.size(), 1u);
  EXPECT_EQ(site->Statistics().lastScheduled, At(kTen, -3600));
}

TEST_F(GatherSchedule, FailuresWaitLongerEachTimeAndTheFourthDropsThePendingVersion) {
  Site* const site = Scheduled("flaky", Instant());
  // Gives the failures a pending version to drop: it must survive the first three and be gone
  // after the fourth.
  site->SetPendingGatherVersion(9, false);
  auto& script = m_sync.outcomes["flaky"];
  // The queued outcomes are used up one per gather: five failures, then a success that brings
  // version 3, then one more failure.
  for (int i = 0; i < 5; ++i) script.push_back({Failure(Code::ServerNotAvailable)});
  script.push_back({TransportStatus::Success(), 3});
  script.push_back({Failure(Code::ServerNotAvailable)});

  // The waits after successive failures are 60, 300 and then 1800 seconds, and they grow no
  // further. The pending version turns to 0 in the fourth step.
  struct Step {
    std::int64_t delay;
    std::uint32_t pending;
  } const steps[] = {{60, 9}, {300, 9}, {1800, 9}, {1800, 0}, {1800, 0}};
  Instant now = kTen;
  for (Step const& step : steps) {
    m_clock.now = now;
    Pass(true);
    EXPECT_EQ(site->NextRetryTime(), At(now, step.delay)) << site->Statistics().failuresCount;
    EXPECT_EQ(site->PendingGatherVersion(), step.pending) << site->Statistics().failuresCount;
    // Not before the retry time.
    std::size_t const calls = m_sync.calls.size();
    // One second early, even a forced pass leaves the site alone: forcing lifts the limits on the
    // pass, not the retry time of a site.
    m_clock.now = At(now, step.delay - 1);
    Pass(true);
    EXPECT_EQ(m_sync.calls.size(), calls);
    // The next round starts exactly at the retry time, which shows that the retry is due at that
    // second and not after it.
    now = At(now, step.delay);
  }
  EXPECT_EQ(site->Statistics().failuresCount, 5u);
  EXPECT_EQ(ClientLogged("FAILED to Synchronize - Server is not available, try again later."), 5);

  // The five waits add up to 60 + 300 + 3 * 1800 = 5760 seconds after kTen, and the scripted
  // success comes at that moment.
  m_clock.now = now;
  Pass(true);
  EXPECT_EQ(site->Statistics().failuresCount, 0u);
  EXPECT_EQ(site->Version(), 3u);
  EXPECT_EQ(site->Statistics().lastScheduled, now);
  // After the success the site would wait out its interval. Marking it lets the last scripted
  // failure happen at the same clock time.
  GatherManager::The().Mark(*site);
  Pass(true);
  EXPECT_EQ(site->NextRetryTime(), At(now, 60)) << "the count starts again after a success";
}

TEST_F(GatherSchedule, AFileErrorAfterASuccessIsRetriedAsAFailure) {
  // A new site's record tells of a successful sync; this one ends in a file error.
  Site* const site = Scheduled("site", Instant());
  // A success sets this count to zero, as the test of skipped intervals shows, so finding 2
  // afterwards proves that the file error left the schedule's data alone.
  site->Statistics().skipGatheringCount = 2;
  // Bit 0 asks for evaluation to start again after a gather. The request has to outlive the failed
  // gather and be met by the successful one.
  site->SetActionAfterGather(1);
  m_sync.outcomes["site"].push_back({Failure(Code::SiteFileOperationError), 0, false});
  Pass(true);
  ASSERT_EQ(m_sync.calls.size(), 1u);
  EXPECT_FALSE(site->Statistics().lastStatus);
  EXPECT_EQ(site->Statistics().failuresCount, 0u) << "a file error is not counted";
  EXPECT_EQ(site->Statistics().lastScheduled, Instant()) << "the schedule stays where it was";
  EXPECT_EQ(site->Statistics().skipGatheringCount, 2u);
  // The retry is a minute away although failuresCount stayed 0, so the delay does not depend on a
  // failure having been counted.
  EXPECT_EQ(site->NextRetryTime(), At(kTen, 60));
  EXPECT_EQ(m_evaluation.restarts, 0) << "no new content to evaluate";
  EXPECT_EQ(site->ActionAfterGather(), 1u);

  // The retry falls due and nothing more is scripted, so this gather succeeds. The restart held
  // back by the error now takes place.
  m_clock.now = At(kTen, 60);
  Pass(true);
  ASSERT_EQ(m_sync.calls.size(), 2u);
  EXPECT_TRUE(site->Statistics().lastStatus);
  EXPECT_EQ(site->Statistics().lastScheduled, At(kTen, 60));
  EXPECT_EQ(m_evaluation.restarts, 1);
}

TEST_F(GatherSchedule, ARetryFarAheadIsPulledInToOneSecond) {
  Site* const site = Scheduled("site", Instant());
  // Two hours ahead is too far to be believed. The pass brings the retry time down to one second
  // from now but does not gather the site itself; that is left to a later pass.
  site->SetNextRetryTime(At(kTen, 2 * 3600));
  Pass(true);
  EXPECT_TRUE(m_sync.calls.empty());
  EXPECT_EQ(site->NextRetryTime(), At(kTen, 1));
  site->SetNextRetryTime(At(kTen, 1800));
  Pass(true);
  EXPECT_EQ(site->NextRetryTime(), At(kTen, 1800)) << "half an hour ahead is left alone";
  // The retry time is still half an hour away and the clock has not moved, so the gather below is
  // due to this flag alone.
  site->SetNonTimerRetry(true);
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 1u) << "the non-timer retry ignores the retry time";
}

// An ordinary first failure would set the retry to 60 seconds after kTen. Here the flag is cleared
// and no wait is set, so the site can be tried again without delay.
TEST_F(GatherSchedule, ANonTimerRetryAfterAFailureIsSpentWithoutADelay) {
  Site* const site = Scheduled("site", Instant());
  m_sync.outcomes["site"].push_back({Failure(Code::ServerNotAvailable)});
  site->SetNonTimerRetry(true);
  Pass(true);
  EXPECT_FALSE(site->NonTimerRetry());
  EXPECT_LE(site->NextRetryTime(), kTen);
}

TEST_F(GatherSchedule, AFutureScheduleBaseIsRepairedAndSaved) {
  // The base lies an hour ahead, and with two skipped intervals the site would stay idle for four
  // hours. The pass repairs the base, saves the site and gathers it in the same run.
  Site* const site = Scheduled("site", At(kTen, 3600));
  site->Statistics().skipGatheringCount = 2;
  Pass(true);
  EXPECT_EQ(m_saver.saved, std::vector<std::string>{"site"});
  ASSERT_EQ(m_sync.calls.size(), 1u) << "due again once repaired";
  EXPECT_EQ(site->Statistics().lastScheduled, kTen);
}

// The sites are made out of order and given names that sort differently from the expected result,
// so neither the order of creation nor the alphabet could produce it by chance.
TEST_F(GatherSchedule, ActionSitesAndTheMailboxGoFirst) {
  m_actions.actionSite = Scheduled("b-action", Instant(), 3600, ActionType());
  Scheduled("a-content", Instant());
  Scheduled("c-content", Instant());
  Scheduled("d-operator", Instant(), 3600, OperatorType("op"));
  Scheduled("e-action", Instant(), 3600, ActionType());
  Scheduled("mailboxsite", Instant(), 3600, MailboxType());
  std::vector<std::string> listed;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) listed.push_back(site->Name());
  // The plain list puts the mailbox site first and the rest by name, although the mailbox was made
  // last.
  ASSERT_EQ(listed, (std::vector<std::string>{"mailboxsite", "a-content", "b-action", "c-content", "d-operator",
                                               "e-action"}));
  std::vector<std::string> ordered;
  for (Site* site : ActionFirstSiteLoop()) ordered.push_back(site->Name());
  // Sites of the action type move to the front, ahead of the mailbox, and the others keep their
  // order from the list. The operator site is not moved up.
  EXPECT_EQ(ordered, (std::vector<std::string>{"e-action", "b-action", "mailboxsite", "a-content", "c-content",
                                                "d-operator"}));
  Pass(false);
  // Ties the pass to the loop: the sites must be synchronised in exactly the order that
  // ActionFirstSiteLoop yields.
  EXPECT_EQ(m_sync.Sites(), ordered);
}

TEST_F(GatherSchedule, ActionTypeSitesWaitForTheActionSiteAndFollowItsSchedule) {
  Site* const action = Scheduled("action", Instant(), 3600, ActionType());
  // Last scheduled 1000 seconds ago with an interval of a day, the operator site is not due by its
  // own settings. It becomes due once it takes over the action site's interval of 600.
  Site* const op = Scheduled("operator", At(kTen, -1000), 86'400, OperatorType("op"));
  Scheduled("content", Instant());
  Pass(true);
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"content"}) << "no action site";

  m_actions.actionSite = action;
  action->SetPublisherRepeat(600);
  // A custom schedule set on the operator site does not last: the pass puts it back to the
  // publisher's schedule along with the action site's interval.
  op->SetScheduleOption(kScheduleCustom);
  Pass(true);
  // The content site comes from the first pass and is not due again at the same clock time, so the
  // second pass adds the other two.
  EXPECT_EQ(m_sync.Sites(), (std::vector<std::string>{"content", "action", "operator"}));
  EXPECT_EQ(op->PublisherRepeat(), 600u);
  EXPECT_EQ(op->GetScheduleOption(), kSchedulePublisher);
  // The checks below index the second and third calls, so the test must stop here if they are
  // absent.
  ASSERT_EQ(m_sync.calls.size(), 3u);
  std::string const actionMasthead(AsStringView(StoragePath::SiteMastheadLocation(action->DataFolder()).Path()));
  EXPECT_EQ(std::string(AsStringView(m_sync.calls[1].request.masthead.Path())), actionMasthead);
  EXPECT_EQ(std::string(AsStringView(m_sync.calls[2].request.masthead.Path())), actionMasthead)
      << "an operator site is gathered under the action site's masthead";
  EXPECT_TRUE(m_sync.calls[1].request.conflictCheck);
  EXPECT_TRUE(m_sync.calls[1].request.deleted);
  EXPECT_FALSE(m_sync.calls[0].request.deleted) << "content sites report no deleted actions";
  // Calls the handler that the request carried. Action 77 must reach both the action services and
  // the reports.
  m_sync.calls[1].request.deleted(77, *action);
  EXPECT_EQ(m_actions.deleted, std::vector<std::uint64_t>{77});
  EXPECT_EQ(m_reports.deleted, std::vector<std::uint64_t>{77});
}

// The hold applies to forced passes too. It is lifted by anyActionSiteIsOrigin although originSite
// still names the content site.
TEST_F(GatherSchedule, TheRunningActionsOriginSiteWaitsUnlessAnActionSiteIsAnOrigin) {
  Site* const content = Scheduled("content", Instant());
  m_actions.originSite = content;
  Pass(true);
  EXPECT_TRUE(m_sync.calls.empty());
  m_actions.anyActionSiteIsOrigin = true;
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 1u);
}

TEST_F(GatherSchedule, TheMailboxWaitsForAServerThatSupportsIt) {
  // Scheduled at kTen, the action site is not due, so the mailbox is the one site that can appear
  // in the calls.
  m_actions.actionSite = Scheduled("action", kTen, 3600, ActionType());
  Scheduled("mailboxsite", Instant(), 3600, MailboxType());
  m_registration.mailboxCompatible = false;
  Pass(true);
  EXPECT_TRUE(m_sync.calls.empty());
  m_registration.mailboxCompatible = true;
  Pass(true);
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"mailboxsite"});
}

TEST_F(GatherSchedule, AStopRequestEndsThePassWithoutTheFinalSteps) {
  Scheduled("a", Instant());
  Scheduled("b", Instant());
  // With the stop set, the pass gathers nothing and also leaves out tagging, one of its closing
  // steps. Both sites stay due, so the next pass gathers and tags them.
  m_stop.stop = true;
  Pass(true);
  EXPECT_TRUE(m_sync.calls.empty());
  EXPECT_TRUE(m_actions.tagged.empty());
  m_stop.stop = false;
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 2u);
  EXPECT_EQ(m_actions.tagged, (std::vector<std::string>{"a", "b"}));
}

TEST_F(GatherSchedule, TheChildUISkipCounterCanEndThePass) {
  Scheduled("a", Instant());
  // In this mode the pass asks the child UI whether to skip, and a yes ends it before any site is
  // gathered.
  m_control.accelerate = true;
  m_ui.skip = true;
  Pass(true);
  EXPECT_TRUE(m_sync.calls.empty());
  EXPECT_EQ(m_ui.skipAsked, 1);
  m_ui.skip = false;
  Pass(true);
  EXPECT_EQ(m_sync.calls.size(), 1u);
  EXPECT_EQ(m_ui.resets, 0);
  m_control.accelerate = false;
  // With the mode off, GatherAll resets the skip counter once. The passes above left it alone.
  GatherManager::The().GatherAll(m_auth, m_tracker);
  EXPECT_EQ(m_ui.resets, 1);
}

TEST_F(GatherSchedule, TheTrackerIsBusyDuringAGatherAndChangedSitesAreSavedFirst) {
  // Takes its notes at the moment of the synchronisation. The tracker is idle again once the pass
  // is over, so a check made afterwards could not show that it had been busy.
  class WatchingSync : public ScriptedSync {
   public:
    explicit WatchingSync(Tracker& tracker, Control& control) : m_tracker(tracker), m_control(control) {}
    TransportStatus Sync(Site& site, GatherSyncRequest const& request, AuthenticationHandler& auth) override {
      busyDuring = m_tracker.busy;
      savesBefore = m_control.saves;
      return ScriptedSync::Sync(site, request, auth);
    }
    Tracker& m_tracker;
    Control& m_control;
    bool busyDuring = false;
    int savesBefore = 0;
  } sync(m_tracker, m_control);
  // From here the passes use the local synchroniser, so the calls have to be read from sync and
  // not from m_sync.
  InstallServices(&sync);
  Scheduled("a", Instant());
  Pass(true);
  EXPECT_TRUE(sync.busyDuring);
  EXPECT_EQ(sync.savesBefore, 1);
  EXPECT_FALSE(m_tracker.busy);
  EXPECT_TRUE(sync.calls.at(0).clientCredentials) << "the agent's client credentials are installed";
  EXPECT_FALSE(m_auth.Credentials().useClientAuthentication) << "and taken out after the pass";
}

TEST_F(GatherSchedule, TheCpuBudgetIsBalancedBetweenTheStepsOfAGather) {
  // Each Balance notes how far the gather has got, so that a missing or moved one shows.
  class WatchingBudget : public CpuBudget {
   public:
    // Holds the caller's pointer by reference, because the budget is installed before the site
    // exists and must see it once it is assigned.
    WatchingBudget(ScriptedSync const& sync, Site const*& site) : m_sync(sync), m_site(site) {}
    void Balance() override {
      // The pointer is null until the site has been made. After that, a base other than Instant()
      // shows that the gather has already moved the schedule.
      bool const rescheduled = m_site != nullptr && m_site->Statistics().lastScheduled != Instant();
      steps.push_back("synced " + std::to_string(m_sync.calls.size()) + ", rescheduled " +
                      (rescheduled ? "yes" : "no"));
    }
    ScriptedSync const& m_sync;
    Site const*& m_site;
    std::vector<std::string> steps;
  };
  Site const* site = nullptr;
  WatchingBudget budget(m_sync, site);
  // Starts from the services already installed and replaces the budget alone, so the fixture's
  // other doubles stay in use.
  GatherManagerServices services = GatherManager::Services();
  services.budget = &budget;
  GatherManager::SetServices(services);
  site = Scheduled("balanced", Instant());
  m_sync.outcomes["balanced"] = {{TransportStatus::Success(), 3}};
  Pass(true);
  ASSERT_EQ(m_sync.calls.size(), 1u);
  // Two balances come before the synchronisation, two between it and the new schedule, and one
  // after that. Moving a call across either step changes its text, and dropping one shortens the
  // list.
  EXPECT_EQ(budget.steps, (std::vector<std::string>{"synced 0, rescheduled no", "synced 0, rescheduled no",
                                                    "synced 1, rescheduled no", "synced 1, rescheduled no",
                                                    "synced 1, rescheduled yes"}));
}

TEST_F(GatherSchedule, TheSchemeTheRelayChoseIsLoggedAfterEachGather) {
  // The relay answers with a Basic challenge, as one behind a guarded web server would.
  class ChallengedSync : public ScriptedSync {
   public:
    TransportStatus Sync(Site& site, GatherSyncRequest const& request, AuthenticationHandler& auth) override {
      CopiedUString<UTF8> header;
      CopiedUString<UTF8> realm;
      // Has the handler answer a challenge as a real exchange would, so that it settles on a
      // scheme for the log to report. The header and realm it fills in are not needed.
      auth.GetAuthorization(UTF8Ref("GET"), UTF8Ref("Basic realm=\"relay\""), UTF8Ref("/"), header, realm, true,
                            401);
      return ScriptedSync::Sync(site, request, auth);
    }
  } sync;
  InstallServices(&sync);
  Scheduled("first", Instant());
  Scheduled("second", Instant());
  // Nothing has been logged yet, so the lines counted below all come from the pass.
  EXPECT_EQ(DebugLog().find("authentication used"), std::string::npos);
  Pass(true);
  ASSERT_EQ(sync.calls.size(), 2u);
  std::string const log = DebugLog();
  std::size_t count = 0;
  // Counts the matches by searching on from one character past the last hit. Two sites must give
  // two lines, not one for the whole pass.
  for (std::size_t at = log.find("AutomaticGather: basic authentication used"); at != std::string::npos;
       at = log.find("AutomaticGather: basic authentication used", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);
}

TEST_F(GatherSchedule, OutcomesAreLoggedWithTheVersionAndTheURL) {
  Site* const site = Scheduled("logged", Instant());
  // The failure carries a detail text and a URL of its own. The log line must join the reason, the
  // detail and that URL, not the address the site was set up with.
  TransportStatus failed(Code::ObjectNotFound, UTF8Ref("no such folder"));
  failed.m_transformedUrl = CopiedUString<UTF8>(UTF8Ref("http://relay.example/failed?x"));
  m_sync.outcomes["logged"] = {{TransportStatus::Success(), 7}, {failed}};
  Pass(true);
  EXPECT_EQ(ClientLogged("Successful Synchronization with site 'logged' (version 7) - "
                         "'http://relay.example:52311/cgi-bin/gather/logged'"),
            1);
  EXPECT_NE(DebugLog().find("Successful Synchronization with site 'logged' (version 7) - '"), std::string::npos);
  // The success has just scheduled the site an hour ahead, so it is marked to reach the second
  // scripted outcome.
  GatherManager::The().Mark(*site);
  Pass(true);
  EXPECT_EQ(ClientLogged("FAILED to Synchronize - Server reports that the location does not exist. - no such folder - "
                         "gather url - http://relay.example/failed?x"),
            1);
}

TEST_F(GatherSchedule, TheManyVersionIsTheVersionTextWhenThereIsOne) {
  Site* const site = Scheduled("many", Instant());
  ManyVersion many;
  // Two parts, 4 and 2, are written as 4,2 and take the place of the plain version. With an empty
  // ManyVersion the text falls back to the number 9.
  many[0] = 4;
  many[1] = 2;
  site->SetVersionInfo(9, many);
  EXPECT_EQ(GatherManager::VersionText(*site), "4,2");
  site->SetVersionInfo(9, ManyVersion());
  EXPECT_EQ(GatherManager::VersionText(*site), "9");
}

TEST_F(GatherSchedule, CorruptedSiteDataDeletesTheSiteAndEndsThePass) {
  Site* const action = Scheduled("action", Instant(), 3600, ActionType());
  m_actions.actionSite = action;
  Scheduled("later", Instant());
  // The hash is taken before the pass, because the site is gone afterwards. For the same reason
  // the checks below look the site up by name and do not use the pointer again.
  m_peers.known.insert(GatherManager::URLHash(*action));
  m_sync.outcomes["action"].push_back({Failure(Code::SiteDataCorrupted)});
  // Pass returns true here, where a site was deleted. Passes that end in an ordinary success or
  // failure return false.
  EXPECT_TRUE(Pass(true));
  EXPECT_EQ(Site::FindSiteWithName("action"), nullptr);
  EXPECT_EQ(m_evaluation.deletedSites, std::vector<std::string>{"action"});
  // The deleted site was the action site, so the action services must let go of it as well.
  EXPECT_EQ(m_actions.cleared, 1);
  EXPECT_EQ(m_peers.removedSites.size(), 1u);
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
  EXPECT_NE(DebugLog().find("Fatal error gathering from site, site deleted."), std::string::npos);
  // The second site was due and still was not gathered: a deletion ends the pass, and the closing
  // steps are left out too.
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"action"}) << "the pass ended";
  EXPECT_TRUE(m_actions.tagged.empty());
}

// The corrupted site is deleted just the same, which the result of Pass shows, but the action
// services keep their site because it is a different one.
TEST_F(GatherSchedule, ACorruptedSiteOtherThanTheActionSiteLeavesTheActionSite) {
  m_actions.actionSite = Scheduled("action", kTen, 3600, ActionType());
  Scheduled("custom", Instant(), 3600, SiteType(true, 0, "", "tag", false));
  m_sync.outcomes["custom"].push_back({Failure(Code::SiteDataCorrupted)});
  EXPECT_TRUE(Pass(true));
  EXPECT_EQ(m_actions.cleared, 0);
  EXPECT_NE(m_actions.actionSite, nullptr);
}

TEST_F(GatherSchedule, AClientResetEndsThePassAtOnce) {
  Scheduled("a", Instant());
  Scheduled("b", Instant());
  m_sync.outcomes["a"].push_back({Failure(Code::ClientResetting)});
  m_peers.known.insert(GatherManager::URLHash(*Site::FindSiteWithName("a")));
  // Unlike corruption, a reset gives false and the site stays in the list, though its entry among
  // the peers is removed.
  EXPECT_FALSE(Pass(true));
  EXPECT_EQ(m_sync.Sites(), std::vector<std::string>{"a"});
  EXPECT_EQ(m_peers.removedSites.size(), 1u);
  EXPECT_TRUE(m_actions.tagged.empty());
  EXPECT_EQ(Site::FindSiteWithName("a")->NextRetryTime(), Instant()) << "no retry bookkeeping";
}

TEST_F(GatherSchedule, AnUnprocessedSiteStoreKeepsTheEvaluationCycleOpen) {
  Scheduled("a", Instant());
  // A static total shared by all sites. It is set back to 0 below, both for the second pass and so
  // that no later test finds it raised.
  Site::m_sumOfEvaluateUnprocessMessageFileCount = 2;
  Pass(true);
  Site::m_sumOfEvaluateUnprocessMessageFileCount = 0;
  EXPECT_EQ(m_evaluation.incomplete, 1);
  // The first site has just been gathered and is not due, so a new one gives the second pass
  // something to do. The count must then stay at 1.
  Scheduled("b", Instant());
  Pass(true);
  EXPECT_EQ(m_evaluation.incomplete, 1);
}

TEST_F(GatherSchedule, ARequestedRestartOfEvaluationFollowsAPassThatSucceeded) {
  // Site a asks with bit 0 and succeeds, site b asks with bit 1 and fails. One restart follows,
  // a's request is cleared and b's is kept.
  Site* const a = Scheduled("a", Instant());
  Site* const b = Scheduled("b", Instant());
  a->SetActionAfterGather(1);
  b->SetActionAfterGather(2);
  m_sync.outcomes["b"].push_back({Failure(Code::ServerNotAvailable)});
  Pass(true);
  EXPECT_EQ(m_evaluation.restarts, 1);
  EXPECT_EQ(a->ActionAfterGather(), 0u);
  EXPECT_EQ(b->ActionAfterGather(), 2u) << "kept while its last gather failed";
  EXPECT_EQ(m_control.forcedRequests, 0);
  b->SetActionAfterGather(0);
  b->SetActionAfterGather(2);
  // The failure set b's retry a minute ahead and the clock has not moved. The flag lets b be
  // gathered now.
  b->SetNonTimerRetry(true);
  Pass(true);
  // The value 2 has bit 0 clear, so b's success restarts nothing, yet its request is cleared all
  // the same.
  EXPECT_EQ(m_evaluation.restarts, 1) << "bit 0 only restarts evaluation";
  EXPECT_EQ(b->ActionAfterGather(), 0u);
}

}  // namespace gather_schedule_test
