/*
 * Checks the model behind the action request window: button texts and states, title, description,
 * snooze choices and the reminders sent to the agent. A test adjusts the settings, starts the
 * session, adds requests, and then opens a list model and a dialog model on top of them. The
 * dialog model derives its values from the session's requests, the list's selection and a clock
 * the test moves by hand, and recomputes them on a state change, a time change or its timer. Only
 * the timer test waits in real time.
 */
#include "ClientUI/Models/ActionRequestDialogModel.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ClientUI/ActionSummaries.h"
#include "ClientUI/Models/ActionRequestListCtrlModel.h"
#include "ClientUI/Stores/StoreErrors.h"
#include "tests/ClientUI/SessionFixture.h"

namespace request_dialog_test {

using namespace zln_test;
using Texts = std::vector<std::string>;
using Minutes = std::vector<int>;

constexpr TimeInterval kMinute = TimeInterval::FromSeconds(60);

// Describes a request by what differs from the defaults. Tests fill it with designated
// initializers, which must follow the order of declaration, so a new field's place matters.
struct RequestSpec {
  std::uint64_t id = 1;
  std::string title = "Title";
  // Counted from the test clock at the moment the request is built; null means no deadline, while
  // zero or a negative interval is a deadline already reached.
  NullOr<TimeInterval> deadlineIn;
  bool preview = false;
  bool cancellable = true;
  bool restart = false;
  bool shutdown = false;
  std::string sourceTitle;
};

// The order is fixed: change the settings, then Start, Add and Open. Start copies the settings, so
// a later change to them has no effect on the session.
class RequestDialogTest : public ClientUISessionTest {
 protected:
  RequestDialogTest() {
    settings.allowSnooze = true;
    settings.displaySingleActionSummary = true;
  }

  // Starts the session with the settings, as the start-up data would.
  void Start() {
    InitializationInfo info = Info(folder.PathOf("base"));
    // The settings are replaced as a whole below; this keeps the fixture's own value for the main
    // dialog from being lost.
    bool const hasMain = info.settings.hasMainDialog;
    info.settings = settings;
    info.settings.hasMainDialog = hasMain;
    session->Initialize(info);
  }
  ActionRequest Request(RequestSpec const& spec) {
    ActionRequest request;
    request.id = spec.id;
    request.title = Text(spec.title.c_str());
    request.description = Text(("About " + spec.title).c_str());
    if (!spec.deadlineIn.IsNull()) {
      // Becomes an absolute time, so moving the clock on afterwards brings the deadline nearer.
      request.deadline = NullOr<TimeObject>(TimeObject(clock.now + *spec.deadlineIn, TimeZone(0)));
    }
    if (spec.preview) request.preview = NullOr<UIText>(Text(("Preview of " + spec.title).c_str()));
    request.cancellable = spec.cancellable;
    request.restart = spec.restart;
    request.shutdown = spec.shutdown;
    // An empty source title leaves the field null, which the description tests treat differently
    // from a title that is there.
    if (!spec.sourceTitle.empty()) request.sourceActionTitle = NullOr<UIText>(Text(spec.sourceTitle.c_str()));
    return request;
  }
  void Add(std::vector<RequestSpec> const& specs) {
    std::vector<ActionRequest> requests;
    for (RequestSpec const& spec : specs) requests.push_back(Request(spec));
    // All requests go to the session in one call, so the models see them arrive together.
    session->HandleActionRequests(requests);
  }
  // The application's showing: a fresh list model and dialog model, then the window's start.
  void Open(bool keepOpen = false) {
    list = std::make_unique<ActionRequestListCtrlModel>(session->ActionRequests(), clock.Clock());
    dialog = std::make_unique<ActionRequestDialogModel>(*session, *list);
    // Set before InitDialog, so the first computation already knows whether an empty list should
    // close the window.
    dialog->SetKeepOpenWhenEmpty(keepOpen);
    dialog->InitDialog();
  }
  // Turns IDs into rows, and passes over IDs that are not listed. The dialog model is told
  // explicitly at the end, so its values match the new selection when this returns.
  void Select(std::set<std::uint64_t> const& ids) {
    list->SelectAll(false);
    for (unsigned row = 0; row < list->RowCount(); ++row) {
      if (ids.count((*list)[row]) != 0) list->SetSelected(row, true);
    }
    dialog->OnStateChanged();
  }
  Texts ItemTexts() const {
    Texts texts;
    for (auto const& item : dialog->GetSnoozeItems()) texts.push_back(TextOf(item.text));
    return texts;
  }
  // Positive minutes count from now, negative ones back from the earliest deadline. The entries
  // stand in the same order as the texts.
  Minutes ItemMinutes() const {
    Minutes minutes;
    for (auto const& item : dialog->GetSnoozeItems()) minutes.push_back(item.minutes);
    return minutes;
  }
  // The remind messages of the next document the session sent.
  void ExpectRemind(Instant when, TimeInterval interval) {
    // A snooze sends two documents, the time first and the interval second, each with a single
    // message. Both are consumed here, so a later call sees the next snooze.
    std::unique_ptr<XMLElement const> first = NextDocument();
    std::unique_ptr<XMLElement const> second = NextDocument();
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(first->Children().size(), 1u);
    ASSERT_EQ(second->Children().size(), 1u);
    XMLElement const& time = first->Children().front();
    XMLElement const& gap = second->Children().front();
    EXPECT_EQ(AsStringView(time.Name()), "RemindTime");
    EXPECT_EQ(AsStringView(gap.Name()), "RemindInterval");
    // Compares whole seconds only, so a fraction of a second lost on the way through the document
    // does not matter.
    EXPECT_EQ(static_cast<Instant>(LoadMessage<RemindTime>(time).timeObject).Microseconds() / 1'000'000,
              when.Microseconds() / 1'000'000);
    EXPECT_EQ(LoadMessage<RemindInterval>(gap).timeInterval, interval);
  }

  InitialUISettings settings;
  // Declared before the dialog model, which is built on a reference to it: members are destroyed
  // in reverse order, so the dialog goes first.
  std::unique_ptr<ActionRequestListCtrlModel> list;
  std::unique_ptr<ActionRequestDialogModel> dialog;
};

// The snooze choices without any deadline, by tray mode.
struct ChoicesCase {
  // Also becomes part of the test's name, so it has to be unique and made of letters and digits.
  char const* name;
  std::uint32_t trayMode;
  Minutes minutes;
  char const* first;
  char const* last;
};
// GoogleTest finds this by argument lookup and prints the name in its messages in place of the
// bytes of the struct.
void PrintTo(ChoicesCase const& c, std::ostream* out) { *out << c.name; }

class SnoozeChoicesTest : public RequestDialogTest, public ::testing::WithParamInterface<ChoicesCase> {};

TEST_P(SnoozeChoicesTest, WithoutDeadline) {
  settings.trayMode = GetParam().trayMode;
  Start();
  Add({{.id = 1}, {.id = 2}});
  Open();
  EXPECT_EQ(ItemMinutes(), GetParam().minutes);
  ASSERT_FALSE(ItemTexts().empty());
  EXPECT_EQ(ItemTexts().front(), GetParam().first);
  EXPECT_EQ(ItemTexts().back(), GetParam().last);
  EXPECT_TRUE(dialog->SnoozeButtonEnabled());
  EXPECT_TRUE(dialog->SnoozeComboEnabled());
  EXPECT_EQ(TextOf(dialog->SnoozeCaptionText()), "Click Snooze to be reminded again:");
  EXPECT_EQ(TextOf(dialog->SnoozeButtonText()), "Snooze");
}

// Without a tray there are 17 choices, from one minute up to 7200 minutes, which is five days;
// both tray modes share a shorter list ending at one day. The space in front of "in 1 minute"
// belongs to the text.
INSTANTIATE_TEST_SUITE_P(
    Trays, SnoozeChoicesTest,
    ::testing::Values(ChoicesCase{"NoTray", NoTray, {1, 5, 10, 15, 30, 45, 60, 120, 240, 360, 480, 960, 1440, 2880, 4320, 5760, 7200},
                                  " in 1 minute", "in 5 days"},
                      ChoicesCase{"ActionsTray", ActionsTray, {5, 10, 15, 30, 60, 180, 360, 720, 1440}, "in 5 minutes",
                                  "in 1 day"},
                      ChoicesCase{"AlwaysTray", AlwaysTray, {5, 10, 15, 30, 60, 180, 360, 720, 1440}, "in 5 minutes",
                                  "in 1 day"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(RequestDialogTest, ADeadlineInEightMinutesLeavesTwoChoices) {
  Start();
  // With eight minutes left, "5 minutes before" falls three minutes from now and "in 1 minute"
  // seven minutes before the deadline. "In 5 minutes" would leave only three minutes, inside the
  // last five, so it is not offered.
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(kMinute * 8)}});
  Open();
  EXPECT_EQ(ItemTexts(), (Texts{"5 minutes before deadline", " in 1 minute"}));
  EXPECT_EQ(ItemMinutes(), (Minutes{-5, 1}));
  EXPECT_TRUE(dialog->SnoozeButtonEnabled());
  // "5 minutes before deadline" is three minutes from now.
  dialog->Snooze(-5);
  EXPECT_EQ(session->RemindTime(), clock.now + kMinute * 3);
  EXPECT_EQ(session->RemindInterval(), kMinute * -5);
  ExpectRemind(clock.now + kMinute * 3, kMinute * -5);
  // A later choice than the deadline allows is cut to five minutes before it.
  dialog->Snooze(60);
  EXPECT_EQ(session->RemindTime(), clock.now + kMinute * 3);
  // Only the reminder time is cut. The interval keeps the 60 that was asked for.
  EXPECT_EQ(session->RemindInterval(), kMinute * 60);
}

// A deadline five minutes away or less holds the window on screen and stops snoozing.
class NearDeadlineTest : public RequestDialogTest, public ::testing::WithParamInterface<int> {};

TEST_P(NearDeadlineTest, DisablesSnoozing) {
  // Switched off so that the window being topmost can come only from the near deadline.
  settings.alwaysTopmost = false;
  Start();
  // The second request has no deadline and does not help: the earliest deadline decides for the
  // whole window.
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(TimeInterval::FromSeconds(GetParam()))}, {.id = 2}});
  Open();
  EXPECT_FALSE(dialog->SnoozeButtonEnabled());
  EXPECT_FALSE(dialog->SnoozeComboEnabled());
  EXPECT_EQ(TextOf(dialog->SnoozeCaptionText()), "");
  EXPECT_TRUE(dialog->TopMost());
  EXPECT_FALSE(dialog->SnoozeAllowed());
}

// 300 seconds is exactly the limit and already counts as near; 0 is a deadline reached now and -60
// one that has passed.
INSTANTIATE_TEST_SUITE_P(Seconds, NearDeadlineTest, ::testing::Values(300, 120, 0, -60));

TEST_F(RequestDialogTest, ADeadlineJustOverFiveMinutesAwayStillSnoozesAndTopMostFollowsTheSetting) {
  settings.alwaysTopmost = false;
  Start();
  // One second over the limit, the counterpart of the 300 in the cases above.
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(TimeInterval::FromSeconds(301))}});
  Open();
  EXPECT_TRUE(dialog->SnoozeButtonEnabled());
  EXPECT_FALSE(dialog->TopMost());
}

TEST_F(RequestDialogTest, AlwaysTopmostHoldsTheWindowWhileSnoozing) {
  settings.alwaysTopmost = true;
  Start();
  Add({{.id = 1}});
  Open();
  EXPECT_TRUE(dialog->SnoozeButtonEnabled());
  EXPECT_TRUE(dialog->TopMost());
}

TEST_F(RequestDialogTest, SnoozeOffWhenTheSessionForbidsIt) {
  settings.allowSnooze = false;
  Start();
  Add({{.id = 1}});
  Open();
  EXPECT_FALSE(dialog->SnoozeButtonEnabled());
  EXPECT_FALSE(dialog->SnoozeComboEnabled());
  // When snoozing is forbidden the list is not merely disabled but empty.
  EXPECT_TRUE(dialog->GetSnoozeItems().empty());
  EXPECT_TRUE(dialog->TopMost());
}

TEST_F(RequestDialogTest, TheChoiceNearestTheLastIntervalIsPreselected) {
  settings.trayMode = ActionsTray;
  settings.remindInterval = TimeInterval(0);
  Start();
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(kMinute * 60)}});
  Open();
  ASSERT_GE(dialog->GetSnoozeItems().size(), 3u);
  EXPECT_EQ(ItemMinutes()[0], -15);
  // Measured from an interval of 0, the choice of -15 is 15 away and -5 is 5 away. The tray's
  // first choice, 5, is just as near, but on a tie the earlier entry wins.
  EXPECT_EQ(dialog->SnoozeSelection(), 1);
  EXPECT_EQ(ItemTexts()[1], "5 minutes before deadline");
}

TEST_F(RequestDialogTest, TheSelectionIsTheFirstLocalMinimumOfTheDistance) {
  settings.remindInterval = kMinute * 50;  // 45 (5 away) wins over 60 (10 away)
  Start();
  Add({{.id = 1}});
  Open();
  EXPECT_EQ(ItemMinutes()[static_cast<std::size_t>(dialog->SnoozeSelection())], 45);
  // A snooze changes the interval; the list is rebuilt and the selection follows.
  dialog->Snooze(240);
  dialog->OnStateChanged();
  EXPECT_EQ(ItemMinutes()[static_cast<std::size_t>(dialog->SnoozeSelection())], 240);
}

TEST_F(RequestDialogTest, SnoozeZeroWithoutDeadlineNeverRemindsByItself) {
  Start();
  Add({{.id = 1}});
  Open();
  // Zero means the deadline itself. With no deadline there is no such time, so the reminder moves
  // to the largest instant there is.
  dialog->Snooze(0);
  EXPECT_EQ(session->RemindTime(), ActionRequestDialogModel::kLargestInstant);
  EXPECT_EQ(session->RemindInterval(), TimeInterval(0));
  // The agent is told the latest time its documents can name.
  ExpectRemind(ClientUISession::kLatestSentRemindTime, TimeInterval(0));
}

TEST_F(RequestDialogTest, SnoozeBeforeTheDeadline) {
  Start();
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(kMinute * 120)}, {.id = 2, .deadlineIn = NullOr<TimeInterval>(kMinute * 200)}});
  Open();
  Instant const deadline = clock.now + kMinute * 120;
  // Of the deadlines 120 and 200 minutes away, the nearer one is the base for every choice before
  // the deadline.
  EXPECT_EQ(dialog->EarliestDeadline(), deadline);
  dialog->Snooze(-15);
  EXPECT_EQ(session->RemindTime(), deadline - kMinute * 15);
  // The interval keeps its sign: 15 minutes before is sent as -900 seconds, while the reminder
  // time is 105 minutes from now.
  EXPECT_EQ(session->RemindInterval(), TimeInterval::FromSeconds(-900));
  ExpectRemind(deadline - kMinute * 15, TimeInterval::FromSeconds(-900));
  // 0: the deadline itself, cut to five minutes before it.
  dialog->Snooze(0);
  EXPECT_EQ(session->RemindTime(), deadline - kMinute * 5);
}

TEST_F(RequestDialogTest, SnoozeWithNothingPendingDoesNothing) {
  Start();
  Open();
  // Noted first, because the check is that the reminder time stays as it was, whatever its value.
  Instant const before = session->RemindTime();
  dialog->Snooze(30);
  EXPECT_EQ(session->RemindTime(), before);
  EXPECT_TRUE(NothingSent());
}

TEST_F(RequestDialogTest, TheLastTakenActionClosesTheDialog) {
  Start();
  Add({{.id = 4}});
  Open();
  int closes = 0;
  dialog->CloseRequested.connect([&] { ++closes; });
  EXPECT_TRUE(list->IsSelected(0));  // the sole request is selected
  // Taking the only request empties the session's store, and the dialog model answers by asking to
  // be closed.
  dialog->TakeActions({4});
  EXPECT_EQ(session->ActionRequests().Count(), 0u);
  EXPECT_EQ(closes, 1);
  // Every further recomputation with an empty list asks again. The model does not remember that it
  // has asked.
  dialog->TimeChanged();
  EXPECT_EQ(closes, 2);
  EXPECT_EQ(TextOf(dialog->SnoozeButtonText()), "Snooze");  // nothing else changed
}

TEST_F(RequestDialogTest, KeptOpenWhenEmptyOnlyCloseIsEnabled) {
  settings.alwaysTopmost = false;
  Start();
  // The deadline two minutes away makes the window topmost, and the preview makes the details
  // button visible. Both must go back when the request is cancelled.
  Add({{.id = 4, .deadlineIn = NullOr<TimeInterval>(kMinute * 2), .preview = true}});
  Open(true);
  EXPECT_TRUE(dialog->DetailsVisible());
  EXPECT_TRUE(dialog->TopMost());
  int closes = 0;
  dialog->CloseRequested.connect([&] { ++closes; });
  dialog->CancelActions({4});
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(TextOf(dialog->Title()), "There are no pending actions.");
  EXPECT_EQ(TextOf(dialog->SnoozeButtonText()), "Close");
  EXPECT_TRUE(dialog->SnoozeButtonEnabled());
  EXPECT_FALSE(dialog->SnoozeComboEnabled());
  EXPECT_EQ(TextOf(dialog->SnoozeCaptionText()), "");
  // No deadline is left to hold the window on top, and the setting is off.
  EXPECT_FALSE(dialog->TopMost());
  EXPECT_EQ(TextOf(dialog->CancelActionText()), "Cancel Action");
  EXPECT_FALSE(dialog->CancelActionEnabled());
  EXPECT_FALSE(dialog->DetailsEnabled());
  EXPECT_FALSE(dialog->DetailsVisible());
  EXPECT_FALSE(dialog->TakeAllActionsEnabled());
  EXPECT_EQ(TextOf(dialog->TakeActionText()), "Take Action");
  EXPECT_FALSE(dialog->TakeActionEnabled());
  EXPECT_EQ(TextOf(dialog->Description()), "");
}

TEST_F(RequestDialogTest, TwoSelectedRestartsNameTheirSourcesOnLinesOfTheirOwn) {
  Start();
  // A request is named only when it needs a restart or shutdown and also has a source title. Of
  // the four, 1 and 2 have both, 3 lacks the title and 4 lacks the restart, so two lines are
  // expected.
  Add({{.id = 1, .title = "First", .restart = true, .sourceTitle = "Patch A"},
       {.id = 2, .title = "Second", .shutdown = true, .sourceTitle = "Patch B"},
       {.id = 3, .title = "Third", .restart = true},
       {.id = 4, .title = "Fourth", .sourceTitle = "Patch D"}});
  Open();
  Select({1, 2, 3, 4});
  // Built with the same summary function and the same clock as the model uses, so this test covers
  // what is added around the summary and not its wording.
  std::string const base = TextOf(UIText(ActionSummary({1, 2, 3, 4}, session->ActionRequests(), false, clock.now).Ref()));
  EXPECT_EQ(TextOf(dialog->Description()),
            base + "\n\nThe following applied actions require a reboot:\nPatch A\nPatch B");

  Select({2});
  // For a single selection the request's own description comes first, then the summary after a
  // blank line; the summary is there because the fixture switches it on.
  std::string const single = "About Second\n\n" + TextOf(UIText(ActionSummary(session->ActionRequests().GetAction(2), clock.now).Ref()));
  EXPECT_EQ(TextOf(dialog->Description()), single + "\n\nThe following applied action requires a reboot:\nPatch B");

  // Between them these two have a restart and a source title, but not on the same request, so no
  // reboot text is added.
  Select({3, 4});
  EXPECT_EQ(TextOf(dialog->Description()),
            TextOf(UIText(ActionSummary({3, 4}, session->ActionRequests(), false, clock.now).Ref())));
}

TEST_F(RequestDialogTest, TheDescriptionOfOneOfNoneAndWithoutTheSummary) {
  settings.displaySingleActionSummary = false;
  Start();
  Add({{.id = 1, .title = "First"}, {.id = 2, .title = "Second"}});
  Open();
  // With nothing selected the summary covers all requests, and the third argument is true where a
  // selection of several passes false.
  EXPECT_EQ(TextOf(dialog->Description()),
            TextOf(UIText(ActionSummary({1, 2}, session->ActionRequests(), true, clock.now).Ref())));
  Select({1});
  EXPECT_EQ(TextOf(dialog->Description()), "About First");
}

// Two rules are separate here: the button is visible when any listed request has a preview, and
// enabled only when the single selected one has it.
TEST_F(RequestDialogTest, APreviewElsewhereShowsTheButtonDisabled) {
  Start();
  Add({{.id = 1, .title = "Plain"}, {.id = 2, .title = "Shown", .preview = true}});
  Open();
  Select({1});
  EXPECT_TRUE(dialog->DetailsVisible());
  EXPECT_FALSE(dialog->DetailsEnabled());
  Select({2});
  EXPECT_TRUE(dialog->DetailsEnabled());
  EXPECT_EQ(TextOf(dialog->GetSelectedPreview()), "Preview of Shown");
  // One of the two has a preview, but with two selected there is no single one to show.
  Select({1, 2});
  EXPECT_FALSE(dialog->DetailsEnabled());
  EXPECT_TRUE(dialog->DetailsVisible());
}

TEST_F(RequestDialogTest, TitlesButtonsAndTheReadMark) {
  Start();
  Add({{.id = 1, .title = "First"}, {.id = 2, .title = "Second", .cancellable = false}, {.id = 3, .title = "Third"}});
  Open();
  EXPECT_EQ(list->SelectionSize(), 0u);  // more than one request: nothing selected
  EXPECT_EQ(TextOf(dialog->Title()), "There are 3 pending actions.");
  // With nothing selected among several requests, the button texts are plural although the buttons
  // are disabled.
  EXPECT_EQ(TextOf(dialog->TakeActionText()), "Take Actions");
  EXPECT_EQ(TextOf(dialog->CancelActionText()), "Cancel Actions");
  EXPECT_FALSE(dialog->TakeActionEnabled());
  EXPECT_FALSE(dialog->CancelActionEnabled());
  EXPECT_TRUE(dialog->TakeAllActionsEnabled());
  EXPECT_FALSE(dialog->DetailsVisible());

  Select({1});
  EXPECT_EQ(TextOf(dialog->Title()), "First");
  EXPECT_EQ(TextOf(dialog->TakeActionText()), "Take Action");
  EXPECT_EQ(TextOf(dialog->CancelActionText()), "Cancel Action");
  EXPECT_TRUE(dialog->TakeActionEnabled());
  EXPECT_TRUE(dialog->CancelActionEnabled());
  // IsRead takes the request's ID, not its row. Selecting 1 marked it as read and left the others
  // alone.
  EXPECT_TRUE(list->IsRead(1));
  EXPECT_FALSE(list->IsRead(3));

  Select({1, 3});
  EXPECT_EQ(TextOf(dialog->Title()), "2 actions selected");
  EXPECT_TRUE(dialog->CancelActionEnabled());
  Select({1, 2});
  EXPECT_TRUE(dialog->TakeActionEnabled());
  EXPECT_FALSE(dialog->CancelActionEnabled());  // one of them may not be cancelled

  // Works on the IDs it is given and not on the selection, which is still 1 and 2 at this point.
  dialog->TakeActions({2, 3});
  // Clears the selection so that the title speaks about the remaining request and does not show
  // its name.
  Select({});
  EXPECT_EQ(TextOf(dialog->Title()), "There is 1 pending action.");
  EXPECT_EQ(dialog->GetAllActions(), (std::set<std::uint64_t>{1}));
}

TEST_F(RequestDialogTest, ValuesSignalOnlyWhenTheyChange) {
  Start();
  Add({{.id = 1, .title = "First"}, {.id = 2, .title = "Second"}});
  // Repeats the steps of Open by hand, because the signals have to be connected before InitDialog
  // computes the first values.
  list = std::make_unique<ActionRequestListCtrlModel>(session->ActionRequests(), clock.Clock());
  dialog = std::make_unique<ActionRequestDialogModel>(*session, *list);
  std::vector<std::string> events;
  // Records each signal by name in one list, so both the set of signals and their order can be
  // compared.
  auto watch = [&](ActionRequestDialogModel::Signal& signal, char const* name) {
    signal.connect([&events, name] { events.push_back(name); });
  };
  watch(dialog->SnoozeButtonTextChanged, "SnoozeText");
  watch(dialog->SnoozeCaptionTextChanged, "Caption");
  watch(dialog->SnoozeButtonEnabledChanged, "SnoozeEnabled");
  watch(dialog->SnoozeComboEnabledChanged, "ComboEnabled");
  watch(dialog->CancelActionTextChanged, "CancelText");
  watch(dialog->CancelActionEnabledChanged, "CancelEnabled");
  watch(dialog->DetailsEnabledChanged, "DetailsEnabled");
  watch(dialog->DetailsVisibleChanged, "DetailsVisible");
  watch(dialog->TakeAllActionsEnabledChanged, "TakeAll");
  watch(dialog->TakeActionTextChanged, "TakeText");
  watch(dialog->TakeActionEnabledChanged, "TakeEnabled");
  watch(dialog->TitleChanged, "Title");
  watch(dialog->DescriptionChanged, "Description");
  watch(dialog->TopMostChanged, "TopMost");
  watch(dialog->SnoozeListChanged, "List");
  watch(dialog->CloseRequested, "Close");
  EXPECT_EQ(dialog->Timer().TimerID(), 0u);  // not started before the window is made
  dialog->InitDialog();
  EXPECT_NE(dialog->Timer().TimerID(), 0u);
  // Values that did not signal in this first computation, such as TopMost and DetailsVisible, must
  // be absent, and the order is part of the check.
  EXPECT_EQ(events, (std::vector<std::string>{"SnoozeText", "TakeAll", "TakeText", "CancelText", "Title", "List", "SnoozeEnabled", "ComboEnabled", "Caption"}));
  events.clear();
  // Recomputing with the same clock and the same state gives equal values, and an equal value must
  // stay silent.
  dialog->TimeChanged();
  dialog->OnStateChanged();
  EXPECT_EQ(events, std::vector<std::string>{});
  // One minute on, the list is rebuilt with the same choices: no signal.
  clock.now += kMinute;
  dialog->TimeChanged();
  EXPECT_EQ(events, std::vector<std::string>{});
  dialog->DisconnectDialog();
  // A timer ID of zero means the timer has stopped.
  EXPECT_EQ(dialog->Timer().TimerID(), 0u);
}

TEST_F(RequestDialogTest, ChoicesGoAsTheirTimeComes) {
  Start();
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(kMinute * 20)}});
  Open();
  // The deadline cuts off the list at 15 minutes, which is exactly five before it; "15 minutes
  // before" is still five minutes ahead.
  EXPECT_EQ(ItemMinutes(), (Minutes{-15, -5, 1, 5, 10, 15}));
  int lists = 0;
  dialog->SnoozeListChanged.connect([&] { ++lists; });
  clock.now += kMinute * 5;  // "15 minutes before deadline" is now
  dialog->TimeChanged();
  // With 15 minutes left, "in 15 minutes" would fall on the deadline and goes too, while "in 10
  // minutes" is exactly five before it and stays.
  EXPECT_EQ(ItemMinutes(), (Minutes{-5, 1, 5, 10}));
  EXPECT_EQ(lists, 1);
}

TEST_F(RequestDialogTest, ADeadlineComingWithinFiveMinutesBetweenTicksDisablesSnooze) {
  Start();
  // Two seconds above the limit of 300, so the step of two seconds below lands exactly on it.
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(TimeInterval::FromSeconds(302))}});
  Open();
  EXPECT_TRUE(dialog->SnoozeButtonEnabled());
  int changes = 0;
  session->ActionRequests().Changed.connect([&] { ++changes; });
  clock.now += TimeInterval::FromSeconds(2);
  // Runs one tick by hand, without the main loop and without real time passing.
  dialog->Timer().Fire();
  EXPECT_FALSE(dialog->SnoozeButtonEnabled());
  EXPECT_TRUE(dialog->TopMost());
  // The change came from the clock alone: the store of requests did not signal, so the tick has to
  // recompute by itself.
  EXPECT_EQ(changes, 0);
}

TEST_F(RequestDialogTest, TheTimerRecomputesFromTheMainLoop) {
  Start();
  Add({{.id = 1, .deadlineIn = NullOr<TimeInterval>(TimeInterval::FromSeconds(302))}});
  Open();
  EXPECT_TRUE(dialog->SnoozeButtonEnabled());
  // The test clock jumps at once, but nothing in the model notices until its real timer fires.
  clock.now += TimeInterval::FromSeconds(2);
  // An upper bound in real time, so that a timer that never has an effect ends in a failed check
  // and not in an endless loop.
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto const started = std::chrono::steady_clock::now();
  while (dialog->SnoozeButtonEnabled() && std::chrono::steady_clock::now() < until) {
    // Blocks until some source is ready, so the loop sleeps between ticks.
    g_main_context_iteration(nullptr, TRUE);
  }
  EXPECT_FALSE(dialog->SnoozeButtonEnabled());
  // Shows that the change waited for the timer's interval and was not made as soon as the loop
  // ran.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  dialog->DisconnectDialog();
}

// The three flags of a request that decide the confirm button's text, and the text expected for
// that combination.
struct ConfirmCase {
  char const* name;
  bool includedCommand;
  bool restart;
  bool shutdown;
  char const* button;
};
void PrintTo(ConfirmCase const& c, std::ostream* out) { *out << c.name; }

class PreActionTest : public RequestDialogTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(PreActionTest, TheButtonText) {
  Start();
  ActionRequest request = Request({.id = 9, .title = "Reboot", .restart = GetParam().restart, .shutdown = GetParam().shutdown});
  // Set on the request itself, as RequestSpec has no fields for the command or the message.
  request.includedCommand = GetParam().includedCommand;
  request.preActionMessage = NullOr<UIText>(Text("Save your work."));
  // Request 10 has no message of its own. This separates the two kinds of nothing below: a known
  // request without a message gives an empty result, while the unknown ID 11 throws.
  session->HandleActionRequests({request, Request({.id = 10})});
  Open();
  std::optional<ActionRequestDialogModel::PreActionMessage> const message = dialog->GetPreActionMessage(9);
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(TextOf(message->title), "Reboot");
  EXPECT_EQ(TextOf(message->message), "Save your work.");
  EXPECT_EQ(TextOf(message->buttonText), GetParam().button);
  EXPECT_FALSE(dialog->GetPreActionMessage(10).has_value());
  EXPECT_THROW(dialog->GetPreActionMessage(11), NoSuchActionRequestID);
}

// The cases fix the precedence: an included command gives "OK" even with a restart, and a restart
// wins over a shutdown when both are set.
INSTANTIATE_TEST_SUITE_P(Buttons, PreActionTest,
                         ::testing::Values(ConfirmCase{"Plain", false, false, false, "OK"},
                                           ConfirmCase{"Restart", false, true, true, "Restart Now"},
                                           ConfirmCase{"Shutdown", false, false, true, "Shutdown Now"},
                                           ConfirmCase{"IncludedCommand", true, true, false, "OK"}),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace request_dialog_test
