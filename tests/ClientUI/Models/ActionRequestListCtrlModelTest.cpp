#include "ClientUI/Models/ActionRequestListCtrlModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Client/Logging/RequirementFailure.h"
#include "ClientUI/Stores/ActionRequestStore.h"
#include "tests/ClientUI/ListModelDoubles.h"
#include "tests/ClientUI/SessionDoubles.h"

namespace request_list_test {

using zln_test::ManualClock;
using zln_test::SignalLog;
using zln_test::TestView;
using zln_test::TextOf;
using Events = std::vector<std::string>;
using IDs = std::vector<std::uint64_t>;
using Texts = std::vector<std::string>;

// Passes the IDs of its set.
class IDFilter : public Filter<std::uint64_t> {
 public:
  explicit IDFilter(std::set<std::uint64_t> ids) : ids(std::move(ids)) {}
  bool operator()(std::uint64_t const& id) const override { return ids.count(id) != 0; }
  std::set<std::uint64_t> ids;
};

class RequestListTest : public ::testing::Test {
 protected:
  RequestListTest() : store(clock.Clock(), [](std::string_view english) { return UIText(UTF8Ref(english)); }) {}

  ActionRequest Request(std::uint64_t id, std::string const& title, NullOr<TimeInterval> fromNow = {},
                        bool forceRun = false) {
    ActionRequest request;
    request.id = id;
    request.title = UIText(UTF8Ref(title));
    request.forceRun = forceRun;
    if (!fromNow.IsNull()) request.deadline = NullOr<TimeObject>(TimeObject(clock.now + *fromNow, TimeZone(0)));
    return request;
  }
  void Add(std::vector<ActionRequest> const& requests) { store.UpdateActions(requests); }

  static IDs Shown(ActionRequestListCtrlModel const& model, TestView const& view) {
    IDs ids;
    for (unsigned const row : view.rows.Rows()) ids.push_back(model[row]);
    return ids;
  }
  static IDs Listed(ActionRequestListCtrlModel const& model) {
    IDs ids;
    for (unsigned row = 0; row < model.RowCount(); ++row) ids.push_back(model[row]);
    return ids;
  }

  static constexpr TimeInterval kMinute = TimeInterval::FromSeconds(60);
  ManualClock clock;
  ActionRequestStore store;
};

TEST_F(RequestListTest, AnEmptyStoreListsNothingAndSaysSo) {
  ActionRequestListCtrlModel const model(store, clock.Clock());
  EXPECT_EQ(model.RowCount(), 0u);
  EXPECT_EQ(TextOf(model.EmptyListMessage()), "There are no pending action requests.");
}

TEST_F(RequestListTest, ColumnsAndFixedAnswers) {
  Add({Request(7, "Patch", kMinute * 20)});
  ActionRequestListCtrlModel model(store, clock.Clock());
  EXPECT_EQ(model.ColumnCount(), 2u);
  EXPECT_EQ(TextOf(model.Title(0)), "Title");
  EXPECT_EQ(TextOf(model.Title(1)), "Deadline");
  EXPECT_EQ(TextOf(model.Text(0, 0)), "Patch");
  EXPECT_EQ(TextOf(model.Text(0, 1)), "20 minutes from now");
  EXPECT_EQ(TextOf(model.TextByID(7, 1)), "20 minutes from now");
  EXPECT_EQ(model.GetWidth(0), 332u);
  EXPECT_EQ(model.GetWidth(1), 180u);
  EXPECT_EQ(model.InitialWidth(0), 332u);
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(1u));
  EXPECT_EQ(model.GetSubSortColumn(), NullOr<unsigned>(0u));
  EXPECT_TRUE(model.GetSortAscending());
  EXPECT_TRUE(model.GetSubSortAscending());
  EXPECT_FALSE(model.AllowColumnToggling());
  EXPECT_TRUE(model.GetVisible(0));
  EXPECT_TRUE(model.GetVisible(1));
  EXPECT_EQ(model.TextWeight(0, 1), 0);
  EXPECT_EQ(model.TextColor(0, 0), GetSysColor(kWindowTextColor));
  EXPECT_EQ(model.BackColor(0, 1), GetSysColor(kWindowBackgroundColor));
  EXPECT_EQ(model.Image(0), 0);
  EXPECT_EQ(model.ImageWidth(0), 16u);
  EXPECT_EQ(TextOf(model.ToolTipText(0, 0)), "Patch");

  EXPECT_THROW(model.Title(2), RequirementFailure);
  EXPECT_THROW(model.InitialWidth(2), RequirementFailure);
  EXPECT_THROW(model.TextByID(7, 2), RequirementFailure);
  EXPECT_THROW(model.TextByID(8, 0), RequirementFailure);
  EXPECT_THROW(model[1], RequirementFailure);
}

TEST_F(RequestListTest, TheNearestDeadlineComesFirstAndAClickOnDeadlineTurnsTheOrder) {
  Add({Request(1, "No deadline"), Request(2, "Soon", kMinute * 5)});
  ActionRequestListCtrlModel model(store, clock.Clock());
  TestView view(model);
  EXPECT_EQ(Shown(model, view), (IDs{1, 2}));  // unsorted until the first notification
  model.TimedInvalidate();
  EXPECT_EQ(Shown(model, view), (IDs{2, 1}));
  EXPECT_EQ(view.ColumnTexts(1), (Texts{"Now", ""}));

  // The header of "Deadline", wherever the view shows it.
  model.Sort(1);
  EXPECT_FALSE(model.GetSortAscending());
  EXPECT_EQ(Shown(model, view), (IDs{1, 2}));
  model.Sort(1);
  EXPECT_EQ(Shown(model, view), (IDs{2, 1}));
}

TEST_F(RequestListTest, DeadlineOrderThenTitlesForEqualDeadlines) {
  Add({Request(1, "b", kMinute * 30), Request(2, "none"), Request(3, "c", kMinute * 10), Request(4, "a", kMinute * 30),
       Request(5, "A none")});
  ActionRequestListCtrlModel model(store, clock.Clock());
  TestView view(model);
  model.TimedInvalidate();
  EXPECT_EQ(Shown(model, view), (IDs{3, 4, 1, 5, 2}));
  EXPECT_EQ(view.ColumnTexts(0), (Texts{"c", "a", "b", "A none", "none"}));

  // The order of column 1 by itself: a before b when a's deadline is earlier, one with a deadline
  // before one without, never one without before anything.
  struct Case {
    unsigned a;
    unsigned b;
    bool less;
  };
  // Model rows are in ID order: row 0 is ID 1.
  for (Case const& c : {Case{2, 0, true}, Case{0, 2, false}, Case{0, 1, true}, Case{1, 0, false}, Case{1, 4, false},
                        Case{4, 1, false}, Case{0, 3, false}, Case{3, 0, false}}) {
    EXPECT_EQ(model.Less(1, c.a, c.b), c.less) << "rows " << c.a << " and " << c.b;
  }
  EXPECT_TRUE(model.Less(0, 3, 0));   // "a" before "b"
  EXPECT_FALSE(model.Less(0, 0, 3));
  EXPECT_TRUE(model.Less(0, 4, 1));   // "A none" before "none", letters without case
}

TEST_F(RequestListTest, ANewTitleForAKnownIDReloadsTheTextsWithoutChanged) {
  Add({Request(1, "Old", kMinute * 20), Request(2, "Other", kMinute * 40)});
  ActionRequestListCtrlModel model(store, clock.Clock());
  TestView view(model);
  SignalLog log;
  log.WatchModel(model, "m");
  log.WatchModel(view.model, "view");
  Add({Request(1, "New", kMinute * 20)});
  EXPECT_EQ(log.Take(), (Events{"view.Columns{0,1}", "m.Columns{0,1}"}));
  EXPECT_EQ(view.ColumnTexts(0), (Texts{"New", "Other"}));

  // A new ID changes the rows.
  Add({Request(3, "Third", kMinute)});
  EXPECT_EQ(log.Take(), (Events{"view.Changed", "m.Changed", "view.Columns{0,1}", "m.Columns{0,1}"}));
  EXPECT_EQ(Shown(model, view), (IDs{3, 1, 2}));
  store.RemoveAction(1);
  EXPECT_EQ(log.Take(), (Events{"view.Changed", "m.Changed", "view.Columns{0,1}", "m.Columns{0,1}"}));
  EXPECT_EQ(Listed(model), (IDs{2, 3}));
}

TEST_F(RequestListTest, TimedInvalidateReSortsAndReloadsWithoutChanged) {
  Add({Request(1, "Later", kMinute * 90), Request(2, "Sooner", kMinute * 10 + TimeInterval::FromSeconds(30))});
  ActionRequestListCtrlModel model(store, clock.Clock());
  TestView view(model);
  SignalLog log;
  log.WatchModel(model, "m");
  log.WatchModel(view.model, "view");
  EXPECT_EQ(Shown(model, view), (IDs{1, 2}));
  clock.now += kMinute;
  model.TimedInvalidate();
  EXPECT_EQ(log.Take(), (Events{"view.Columns{0,1}", "m.Columns{0,1}"}));
  EXPECT_EQ(Shown(model, view), (IDs{2, 1}));
  EXPECT_EQ(view.ColumnTexts(1), (Texts{"9 minutes from now", "1 hour from now"}));
}

TEST_F(RequestListTest, APassedDeadlineShowsThePastDeadlineText) {
  Add({Request(1, "Late", kMinute * 2), Request(2, "Forced", kMinute * 3, true)});
  ActionRequestListCtrlModel model(store, clock.Clock());
  clock.now += kMinute * 4;
  EXPECT_EQ(TextOf(model.TextByID(1, 1)), "Overdue");
  EXPECT_EQ(TextOf(model.TextByID(2, 1)), "Running...");
}

TEST_F(RequestListTest, ARequestGoneFromTheStoreComparesByTextWithoutRaising) {
  Add({Request(1, "b", kMinute * 30), Request(2, "a", kMinute * 50)});
  std::function<void()> inStoreSlot;
  // Connected before the model's own slot, so it runs while the rows still name the gone ID.
  boost::signals2::scoped_connection const early = store.Changed.connect([&] {
    if (inStoreSlot) inStoreSlot();
  });
  ActionRequestListCtrlModel model(store, clock.Clock());
  bool less01 = true;
  bool less10 = true;
  bool ran = false;
  inStoreSlot = [&] {
    ran = true;
    EXPECT_NO_THROW(less01 = model.Less(1, 0, 1));  // ID 1 is gone: "" against "50 minutes from now"
    EXPECT_NO_THROW(less10 = model.Less(1, 1, 0));
  };
  store.RemoveAction(1);
  ASSERT_TRUE(ran);
  EXPECT_TRUE(less01);
  EXPECT_FALSE(less10);
  EXPECT_EQ(Listed(model), (IDs{2}));
}

TEST_F(RequestListTest, AFilterLimitsTheRowsAndChangedOnlyWhenTheyDiffer) {
  Add({Request(1, "One"), Request(2, "Two"), Request(3, "Three")});
  ActionRequestListCtrlModel model(store, clock.Clock());
  SignalLog log;
  log.WatchModel(model, "m");
  IDFilter filter({1, 3});
  model.SetFilter(&filter);
  EXPECT_EQ(Listed(model), (IDs{1, 3}));
  EXPECT_EQ(log.Take(), Events{"m.Changed"});
  model.SetFilter(&filter);
  EXPECT_EQ(log.Take(), Events{});
  // The refilter signal is not followed.
  filter.ids = {2};
  filter.RefilterSignal();
  EXPECT_EQ(Listed(model), (IDs{1, 3}));
  model.SetFilter(nullptr);
  EXPECT_EQ(Listed(model), (IDs{1, 2, 3}));
  EXPECT_EQ(log.Take(), Events{"m.Changed"});
}

TEST_F(RequestListTest, TheSelectionAndTheReadMarksFollowIDs) {
  Add({Request(1, "One"), Request(2, "Two", kMinute * 10)});
  ActionRequestListCtrlModel model(store, clock.Clock());
  model.SetSelected(0, true);  // ID 1
  Add({Request(0, "Zero")});   // ID 1 moves to row 1
  EXPECT_FALSE(model.IsSelected(0));
  EXPECT_TRUE(model.IsSelected(1));
  store.RemoveAction(1);
  EXPECT_EQ(model.SelectionSize(), 0u);

  EXPECT_FALSE(model.IsRead(2));
  model.SetRead(2, true);
  EXPECT_TRUE(model.IsRead(2));
  EXPECT_FALSE(model.IsRead(0));
  model.SetRead(2, false);
  EXPECT_FALSE(model.IsRead(2));
}

}  // namespace request_list_test
