#include "ClientUI/Models/ProgressListCtrlModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Logging/RequirementFailure.h"
#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/ActionResults.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "Strings/FormattedValues.h"
#include "tests/ClientUI/ListModelDoubles.h"

namespace progress_list_test {

using zln_test::SignalLog;
using zln_test::TestView;
using zln_test::TextOf;
using Events = std::vector<std::string>;
using Keys = std::vector<std::uint64_t>;

constexpr Instant kNow{1'700'000'000'000'000};

ProgressID Key(std::uint64_t id) {
  ProgressID key;
  key.id = id;
  key.tryCount = 1;
  return key;
}

NullOr<TimeObject> At(std::int64_t secondsAgo) {
  return NullOr<TimeObject>(TimeObject(kNow - TimeInterval::FromSeconds(secondsAgo), TimeZone(0)));
}

UIActionStatus Status(NullOr<std::string> state, NullOr<std::uint32_t> downloaded, NullOr<std::uint32_t> total) {
  UIActionStatus status;
  status.actionStateString = state;
  status.bytesDownloaded = downloaded;
  status.bytesToDownload = total;
  return status;
}

std::string Bytes(unsigned long long count) { return TextOf(FormattedBytes(count)); }

class ProgressListTest : public ::testing::Test {
 protected:
  struct Entry {
    std::uint64_t id;
    char const* title;
    char const* category;
    UIActionStatus status;
    NullOr<TimeObject> lastChange;
    bool isHistory = false;
  };

  void Add(std::vector<Entry> const& entries) {
    ProgressStore::Creations creations;
    for (Entry const& entry : entries) {
      ProgressInfo info(UIText(UTF8Ref(entry.title)), UIText(UTF8Ref(entry.category)), entry.isHistory);
      info.Status = entry.status;
      info.LastChange = entry.lastChange;
      info.IssuedTime = entry.lastChange.IsNull() ? NullOr<TimeObject>() : NullOr<TimeObject>(*entry.lastChange - 60);
      info.Issuer = NullOr<UIText>(UIText(UTF8Ref(std::string("issuer of ") + entry.title)));
      creations.emplace_back(Key(entry.id), info);
    }
    store.ProcessBulkUpdate(std::move(creations), {});
  }

  // The agent reports a download of the entry.
  void UpdateStatus(std::uint64_t id) {
    ProgressNotification notification;
    notification.progressID = Key(id);
    notification.status.SetDownloadStatus(1, 2);
    store.ProcessBulkUpdate({}, {{Key(id), &notification}});
  }

  Keys Listed(ProgressListCtrlModel const& model) const {
    Keys keys;
    for (unsigned row = 0; row < model.RowCount(); ++row) keys.push_back(model[row].id);
    return keys;
  }
  Keys Shown(ProgressListCtrlModel const& model, TestView const& view) const {
    Keys keys;
    for (unsigned const row : view.rows.Rows()) keys.push_back(model[row].id);
    return keys;
  }

  PipeWriter writer;
  ProgressStore store{writer, [] { return kNow; }};
};

struct StatusCase {
  char const* name;
  UIActionStatus status;
  std::string text;
};
void PrintTo(StatusCase const& value, std::ostream* out) { *out << value.name; }

class ProgressStatusTest : public ProgressListTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ProgressStatusTest, TheStatusColumn) {
  StatusCase const& c = GetParam();
  Add({{1, "Patch", "Security", c.status, NullOr<TimeObject>()}});
  ProgressListCtrlModel const model(store);
  EXPECT_EQ(TextOf(model.GetProgressText(Key(1))), c.text);
  EXPECT_EQ(TextOf(model.Text(0, 2)), c.text);
}

std::string const kPendingDownloadState = ":constrained=1:pending=1:sysconstraint=9:";
std::string const kOtherPendingDownloadState = ":constrained=1:pending=1:sysconstraint=27:";

INSTANTIATE_TEST_SUITE_P(
    Statuses, ProgressStatusTest,
    ::testing::Values(
        StatusCase{"HalfDownloaded", Status({}, 52'428'800u, 104'857'600u),
                   Bytes(52'428'800u) + " of " + Bytes(104'857'600u) + " downloaded... (50%)"},
        StatusCase{"PercentTruncated", Status({}, 2u, 3u), "2 bytes of 3 bytes downloaded... (66%)"},
        StatusCase{"NoOverflowOfTheProduct", Status({}, 4'000'000'000u, 4'294'967'295u),
                   Bytes(4'000'000'000u) + " of " + Bytes(4'294'967'295u) + " downloaded... (93%)"},
        StatusCase{"ZeroTotal", Status({}, 5u, 0u), "5 bytes of 0 bytes downloaded..."},
        StatusCase{"DownloadedWithoutTotal", Status({}, 5u, {}), ""},
        StatusCase{"TotalWithoutDownloaded", Status({}, {}, 5u), "Waiting for processing..."},
        StatusCase{"Nothing", Status({}, {}, {}), "Waiting for processing..."},
        StatusCase{"PendingDownloadsWithoutCounts", Status(kPendingDownloadState, {}, {}),
                   "Waiting for download to become available..."},
        StatusCase{"OtherPendingDownloadsWithoutCounts", Status(kOtherPendingDownloadState, {}, {}),
                   "Waiting for download to become available..."},
        StatusCase{"PendingDownloadsWithCounts", Status(kPendingDownloadState, 1u, 4u), "1 byte of 4 bytes downloaded... (25%)"},
        StatusCase{"PendingDownloadsWithOneCount", Status(kPendingDownloadState, {}, 4u), ""},
        StatusCase{"CompletedIgnoresCounts", Status(std::string(":fac=1:relevant=False:"), 1u, 4u), "Completed"},
        StatusCase{"Running", Status(std::string(":act=1:"), {}, {}), "Running"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ProgressStatusStatesTest, TheTwoPendingDownloadStates) {
  EXPECT_EQ(ActionResultTag(ConstData(std::string_view(kPendingDownloadState)), false).GetState(), 6);
  EXPECT_EQ(ActionResultTag(ConstData(std::string_view(kOtherPendingDownloadState)), false).GetState(), 26);
}

TEST_F(ProgressListTest, TechnicianModeShowsTheHistoryColumns) {
  Add({{1, "Patch", "Security", {}, At(10)}});
  ProgressListCtrlModel model(store);
  TestView view(model);
  SignalLog log;
  log.WatchSettings(view.settings, "view");
  EXPECT_EQ(view.columns.Columns(), (std::vector<unsigned>{0, 1, 2}));
  store.SetTechnician(true);
  EXPECT_EQ(log.Take(), Events{"view.Settings"});
  ASSERT_EQ(view.model.ColumnCount(), 6u);
  EXPECT_EQ(TextOf(view.model.Title(3)), "Action Issuer");
  EXPECT_EQ(TextOf(view.model.Title(4)), "Action Creation Time");
  EXPECT_EQ(TextOf(view.model.Title(5)), "Last Active Time");
  EXPECT_EQ(TextOf(view.model.Text(0, 3)), "issuer of Patch");
  EXPECT_EQ(TextOf(view.model.Text(0, 4)),
            TextOf(MacintoshPlatform::FormattedLocalTime(kNow - TimeInterval::FromSeconds(70))));
  EXPECT_EQ(TextOf(view.model.Text(0, 5)),
            TextOf(MacintoshPlatform::FormattedLocalTime(kNow - TimeInterval::FromSeconds(10))));
  store.SetTechnician(true);  // no change
  EXPECT_EQ(log.Take(), Events{});
  store.SetTechnician(false);
  EXPECT_EQ(log.Take(), Events{"view.Settings"});
  EXPECT_EQ(view.columns.Columns(), (std::vector<unsigned>{0, 1, 2}));
}

TEST_F(ProgressListTest, AnEntryWithoutLastActivitySortsLastAscending) {
  store.SetTechnician(true);
  Add({{1, "A", "x", {}, At(30)}, {2, "B", "x", {}, NullOr<TimeObject>()}, {3, "C", "x", {}, At(10)},
       {4, "D", "x", {}, At(20)}});
  ProgressListCtrlModel model(store);
  EXPECT_TRUE(model.Less(5, 0, 1));   // a time before none
  EXPECT_FALSE(model.Less(5, 1, 0));  // none after a time
  EXPECT_FALSE(model.Less(5, 1, 1));
  EXPECT_TRUE(model.Less(5, 0, 2));   // earlier first
  EXPECT_FALSE(model.Less(5, 2, 0));
  TestView view(model);
  // With history columns: by last activity, most recent first.
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(5u));
  EXPECT_EQ(model.GetSubSortColumn(), NullOr<unsigned>(2u));
  model.Changed();
  EXPECT_EQ(Shown(model, view), (Keys{2, 3, 4, 1}));
  model.SetSort(5, true);
  EXPECT_EQ(Shown(model, view), (Keys{1, 4, 3, 2}));
  // The creation time sorts the same way.
  model.SetSort(4, true);
  EXPECT_EQ(Shown(model, view), (Keys{1, 4, 3, 2}));
}

TEST_F(ProgressListTest, TheInitialSortWithoutHistoryColumns) {
  Add({{1, "b", "Security", {}, {}}, {2, "a", "Security", {}, {}}, {3, "c", "Apps", {}, {}}, {4, "d", "Tools", {}, {}}});
  ProgressListCtrlModel model(store);
  TestView view(model);
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(1u));
  EXPECT_EQ(model.GetSubSortColumn(), NullOr<unsigned>(0u));
  model.Changed();
  EXPECT_EQ(Shown(model, view), (Keys{4, 1, 2, 3}));
  // Texts of the other columns by text: the status.
  EXPECT_FALSE(model.Less(2, 0, 1));
}

TEST_F(ProgressListTest, AStatusChangeReSortsByTheNewText) {
  Add({{1, "A", "x", Status({}, {}, {}), {}}, {2, "B", "x", Status({}, 1u, 2u), {}}, {3, "C", "x", Status({}, 1u, {}), {}}});
  ProgressListCtrlModel model(store);
  TestView view(model);
  model.SetSort(2, true);
  model.GetSortSettings().subSortColumn = NullOr<unsigned>();
  model.Changed();
  // "", "1 byte of 2 bytes downloaded... (50%)", "Waiting for processing..."
  EXPECT_EQ(Shown(model, view), (Keys{3, 2, 1}));
  SignalLog log;
  log.WatchModel(view.model, "view");
  UpdateStatus(3);  // now "1 byte of 2 bytes ..." too, before entry 2 in the model
  EXPECT_EQ(log.Take(), Events{"view.Columns{0,1,2,3,4,5}"});
  EXPECT_EQ(Shown(model, view), (Keys{2, 3, 1}));
  EXPECT_EQ(view.ColumnTexts(2)[1], "1 byte of 2 bytes downloaded... (50%)");
}

TEST_F(ProgressListTest, RowsFollowTheStoreAndItsMode) {
  ProgressListCtrlModel model(store);
  EXPECT_EQ(TextOf(model.EmptyListMessage()), "No actions have been taken yet.");
  SignalLog log;
  log.WatchModel(model, "m");
  // An entry of old history the mode without history does not show.
  Add({{1, "Patch", "Security", {}, {}}, {2, "Old", "Security", {}, At(3 * 86'400), true}});
  EXPECT_EQ(Listed(model), (Keys{1}));
  EXPECT_EQ(log.Take(), (Events{"m.Changed", "m.Columns{0,1,2,3,4,5}"}));
  UpdateStatus(1);  // the same entries: no Changed
  EXPECT_EQ(log.Take(), (Events{"m.Columns{0,1,2,3,4,5}"}));
  HistoryModeFilter const filter(store);
  EXPECT_TRUE(filter(Key(1)));
  EXPECT_FALSE(filter(Key(2)));
  EXPECT_FALSE(filter(Key(3)));
}

TEST_F(ProgressListTest, TheHistoryFilterRefiltersOnEveryStoreChange) {
  HistoryModeFilter filter(store);
  int refilters = 0;
  boost::signals2::scoped_connection const counting = filter.RefilterSignal.connect([&] { ++refilters; });
  Add({{1, "Patch", "Security", {}, {}}});
  UpdateStatus(1);
  EXPECT_EQ(refilters, 2);
}

TEST_F(ProgressListTest, ColumnsAndFixedAnswers) {
  Add({{1, "Patch", "Security", {}, {}}});
  ProgressListCtrlModel model(store);
  unsigned const widths[] = {397, 125, 225, 120, 120, 120};
  char const* const titles[] = {"Title", "Category", "Status", "Action Issuer", "Action Creation Time", "Last Active Time"};
  for (unsigned column = 0; column < 6; ++column) {
    EXPECT_EQ(model.InitialWidth(column), widths[column]);
    EXPECT_EQ(model.GetWidth(column), widths[column]);
    EXPECT_EQ(TextOf(model.Title(column)), titles[column]);
    EXPECT_EQ(model.GetVisible(column), column < 3) << column;
  }
  EXPECT_EQ(model.ColumnCount(), 6u);
  EXPECT_EQ(TextOf(model.Text(0, 0)), "Patch");
  EXPECT_EQ(TextOf(model.Text(0, 1)), "Security");
  EXPECT_EQ(TextOf(model.Text(0, 4)), "");
  EXPECT_EQ(TextOf(model.Text(0, 5)), "");
  EXPECT_FALSE(model.AllowColumnToggling());
  EXPECT_FALSE(model.GetSortAscending());
  EXPECT_FALSE(model.GetSubSortAscending());
  EXPECT_EQ(model.TextWeight(0, 0), 0);
  EXPECT_EQ(model.TextColor(0, 0), 0u);
  EXPECT_EQ(model.BackColor(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(model.Image(0), 0);
  EXPECT_EQ(model.ImageWidth(0), 16u);

  EXPECT_THROW(model.Title(6), RequirementFailure);
  EXPECT_THROW(model.InitialWidth(6), RequirementFailure);
  EXPECT_THROW(model.GetVisible(6), RequirementFailure);
  EXPECT_THROW(model.TextByID(Key(1), 6), RequirementFailure);
  EXPECT_THROW(model.TextByID(Key(9), 0), RequirementFailure);
  EXPECT_THROW(model.GetProgressText(Key(9)), NoSuchProgressID);
  EXPECT_THROW(model[1], RequirementFailure);
}

TEST_F(ProgressListTest, AMissingIssuerIsEmpty) {
  ProgressInfo info(UIText(UTF8Ref("Patch")), UIText(UTF8Ref("Security")), false);
  ProgressStore::Creations creations;
  creations.emplace_back(Key(1), info);
  store.ProcessBulkUpdate(std::move(creations), {});
  ProgressListCtrlModel const model(store);
  EXPECT_EQ(TextOf(model.Text(0, 3)), "");
}

}  // namespace progress_list_test
