// The notices held back during full-screen work, over a clock the test sets and a full-screen
// flag it switches: what is shown at once, what is replayed and when, and what a replay that
// meets full-screen work again keeps.

#include "ClientUI/Notices/SuppressedUIEvents.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/ClientUI/Notices/NoticeDoubles.h"

namespace {

using zln_test::NoticeHostDouble;

constexpr std::int64_t kStart = 1'700'000'000'000'000;

enum class Do { Popup, MainDialog, ForcedMainDialog, Dialog, AskedDialog, ImminentDialog, Snoozed, Tick };

struct Step {
  std::int64_t atMilliseconds;
  bool fullScreen;
  Do what;
  char const* title = "";
  char const* text = "";
};

struct ReplayCase {
  char const* name;
  std::vector<Step> steps;
  // Each shown notice as "<milliseconds> <call>".
  std::vector<std::string> shown;
};

void PrintTo(ReplayCase const& c, std::ostream* out) { *out << c.name; }

class HeldBackTest : public ::testing::TestWithParam<ReplayCase> {
 protected:
  HeldBackTest()
      : events([this] { return now; }, host, FullScreenSource{[this] { ++registrations; }, [this] { return fullScreen; }}) {
    host.suppressed = &events;
  }

  Instant now{kStart};
  bool fullScreen = false;
  int registrations = 0;
  NoticeHostDouble host;
  SuppressedUIEvents events;
};

TEST_P(HeldBackTest, ShowsAndReplaysAtTheRightTicks) {
  std::vector<std::string> shown;
  for (Step const& step : GetParam().steps) {
    now = Instant(kStart + step.atMilliseconds * 1000);
    fullScreen = step.fullScreen;
    std::size_t const before = host.calls.size();
    switch (step.what) {
      case Do::Popup:
        host.DisplayPopup(UIText(UTF8Ref(step.title)), UIText(UTF8Ref(step.text)), false, false);
        break;
      case Do::MainDialog: host.ShowMainDialog(false); break;
      case Do::ForcedMainDialog: host.ShowMainDialog(true); break;
      case Do::Dialog: host.ShowActionRequestDialog(false, false, false); break;
      case Do::AskedDialog: host.ShowActionRequestDialog(false, false, true); break;
      case Do::ImminentDialog: host.ShowActionRequestDialog(false, true, false); break;
      case Do::Snoozed: events.SuppressedARD(true); break;
      case Do::Tick: events.TryPassiveReplaySuppressed(); break;
    }
    for (std::size_t i = before; i != host.calls.size(); ++i)
      shown.push_back(std::to_string(step.atMilliseconds) + " " + host.calls[i]);
  }
  EXPECT_EQ(shown, GetParam().shown);
  EXPECT_EQ(registrations, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Clock, HeldBackTest,
    ::testing::Values(
        ReplayCase{"NothingFullScreenShowsAtOnce",
                   {{0, false, Do::Popup, "t", "x"}, {0, false, Do::MainDialog}, {0, false, Do::Dialog},
                    {70'000, false, Do::Tick}},
                   {"0 Popup(t|x|00)", "0 ShowMainDialog(0)", "0 ShowActionRequestDialog(000)"}},
        // Held at 0, last seen at 5 s by the main window's test; full screen ends at 10 s. The
        // replay waits for the first tick after 65 s, the boundary itself still holding back.
        ReplayCase{"ShownAtTheFirstTickAMinuteAfterLastSeen",
                   {{0, true, Do::Popup, "t1", "x1"},
                    {5'000, true, Do::MainDialog},
                    {30'000, false, Do::Tick},
                    {64'950, false, Do::Tick},
                    {65'000, false, Do::Tick},
                    {65'050, false, Do::Tick},
                    {65'100, false, Do::Tick}},
                   {"65050 ShowMainDialog(1)", "65050 Popup(t1|x1|00)"}},
        ReplayCase{"HeldBackAfterFullScreenEndsUntilTheMinutePassed",
                   {{0, true, Do::MainDialog}, {20'000, false, Do::Popup, "t", "x"}, {59'000, false, Do::Popup, "u", "y"},
                    {60'050, false, Do::Popup, "v", "z"}, {60'100, false, Do::Tick}},
                   {"60050 Popup(v|z|00)", "60100 ShowMainDialog(1)", "60100 Popup(|t\nx\n\nu\ny|00)"}},
        ReplayCase{"ThreePopupsAsOne",
                   {{0, true, Do::Popup, "t1", "x1"}, {1, true, Do::Popup, "t2", "x2"}, {2, true, Do::Popup, "t3", "x3"},
                    {60'050, false, Do::Tick}},
                   {"60050 Popup(|t1\nx1\n\nt2\nx2\n\nt3\nx3|00)"}},
        // The time is refreshed only by tests: the main window comes back a minute after the last
        // one even though full-screen work goes on (its replay is forced).
        ReplayCase{"ReplayedAMinuteAfterTheLastTestWhileFullScreenLasts",
                   {{0, true, Do::MainDialog}, {30'000, true, Do::Tick}, {60'050, true, Do::Tick}, {90'000, true, Do::Tick}},
                   {"60050 ShowMainDialog(1)"}},
        // The replay meets full-screen work again: the popup and the dialog are held back once
        // more and kept, with the time of that test, and shown when the minute after it passed.
        ReplayCase{"HeldBackAgainDuringTheReplayIsKept",
                   {{0, true, Do::Popup, "t", "x"},
                    {1, true, Do::Dialog},
                    {60'050, true, Do::Tick},
                    {70'000, false, Do::Tick},
                    {120'050, false, Do::Tick},
                    {120'100, false, Do::Tick},
                    {200'000, false, Do::Tick}},
                   {"120100 ShowActionRequestDialog(100)", "120100 Popup(t|x|00)"}},
        ReplayCase{"AUserClickPassesAndClearsItsFlag",
                   {{0, true, Do::MainDialog}, {1'000, true, Do::ForcedMainDialog}, {70'000, false, Do::Tick}},
                   {"1000 ShowMainDialog(1)"}},
        ReplayCase{"AnAskedOrImminentDialogPassesAndClearsItsFlag",
                   {{0, true, Do::Dialog}, {1'000, true, Do::AskedDialog}, {2'000, true, Do::Dialog},
                    {3'000, true, Do::ImminentDialog}, {70'000, false, Do::Tick}},
                   {"1000 ShowActionRequestDialog(001)", "3000 ShowActionRequestDialog(010)"}},
        ReplayCase{"ASnoozedDialogIsNotReplayed",
                   {{0, true, Do::Dialog}, {1'000, true, Do::Popup, "t", "x"}, {2'000, false, Do::Snoozed},
                    {70'000, false, Do::Tick}},
                   {"70000 Popup(t|x|00)"}},
        ReplayCase{"ReplayedOnce",
                   {{0, true, Do::MainDialog}, {60'050, false, Do::Tick}, {60'100, false, Do::Tick},
                    {200'000, false, Do::Tick}},
                   {"60050 ShowMainDialog(1)"}}));

class SuppressedUIEventsTest : public HeldBackTest {};

TEST_F(SuppressedUIEventsTest, ShouldSuppressNotesTheTimeOnlyWhileFullScreen) {
  EXPECT_FALSE(events.ShouldSuppress());
  EXPECT_TRUE(events.LastFullScreenTime().IsNull());
  EXPECT_TRUE(events.NormalViewForOverOneMinute());
  fullScreen = true;
  EXPECT_TRUE(events.ShouldSuppress());
  ASSERT_FALSE(events.LastFullScreenTime().IsNull());
  EXPECT_EQ(*events.LastFullScreenTime(), now);
  EXPECT_FALSE(events.NormalViewForOverOneMinute());
  fullScreen = false;
  Instant const seen = now;
  now = seen + TimeInterval::FromSeconds(60);
  EXPECT_TRUE(events.ShouldSuppress()) << "exactly a minute after is still within it";
  EXPECT_FALSE(events.NormalViewForOverOneMinute());
  EXPECT_EQ(*events.LastFullScreenTime(), seen) << "a test outside full screen does not refresh it";
  now = seen + TimeInterval::FromSeconds(60) + TimeInterval(1);
  EXPECT_FALSE(events.ShouldSuppress());
  EXPECT_TRUE(events.NormalViewForOverOneMinute());
}

TEST_F(SuppressedUIEventsTest, NewlyHeldBackTellsTheFirstTime) {
  fullScreen = true;
  EXPECT_TRUE(events.SuppressedMD(false));
  EXPECT_TRUE(events.MainDialogHeldBack());
  EXPECT_TRUE(events.MainDialogNewlyHeldBack());
  EXPECT_TRUE(events.SuppressedMD(false));
  EXPECT_FALSE(events.MainDialogNewlyHeldBack());
  EXPECT_FALSE(events.ActionRequestDialogHeldBack());
  EXPECT_TRUE(events.SuppressedARD(false));
  EXPECT_TRUE(events.ActionRequestDialogNewlyHeldBack());
  EXPECT_TRUE(events.SuppressedARD(false));
  EXPECT_FALSE(events.ActionRequestDialogNewlyHeldBack());
  EXPECT_FALSE(events.SuppressedARD(true));
  EXPECT_FALSE(events.ActionRequestDialogHeldBack());
  EXPECT_TRUE(events.MainDialogHeldBack());
  EXPECT_TRUE(events.SuppressedMessage(UIText(UTF8Ref("t")), UIText(UTF8Ref("x"))));
  ASSERT_EQ(events.HeldBackMessages().size(), 1u);
  events.Reset();
  EXPECT_FALSE(events.MainDialogHeldBack());
  EXPECT_FALSE(events.MainDialogNewlyHeldBack());
  EXPECT_TRUE(events.HeldBackMessages().empty());
  EXPECT_TRUE(events.LastFullScreenTime().IsNull());
}

TEST_F(SuppressedUIEventsTest, AReplayAfterFullScreenEndedForgetsTheTime) {
  fullScreen = true;
  events.SuppressedMD(false);
  fullScreen = false;
  now += TimeInterval::FromSeconds(61);
  events.TryPassiveReplaySuppressed();
  EXPECT_EQ(host.calls, std::vector<std::string>{"ShowMainDialog(1)"});
  EXPECT_TRUE(events.LastFullScreenTime().IsNull());
  EXPECT_FALSE(events.MainDialogHeldBack());
  EXPECT_FALSE(events.ShouldSuppress());
}

}  // namespace
