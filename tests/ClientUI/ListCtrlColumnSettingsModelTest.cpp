/*
 * Checks how a list's column settings change and when they signal, using a four-column model and a
 * log of its signals. The fixture hooks the log to the model, so a test sets up a state, makes one
 * call or a few, and then compares both the resulting sort and the signals. Taking the log empties
 * it, so each check covers only what happened since the previous one. Two parameterised tables
 * cover clicks on a column and hiding or showing one.
 */
#include "ClientUI/ListCtrlColumnSettingsModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ClientUI/ListModelDoubles.h"

namespace column_settings_test {

using zln_test::SignalLog;
using zln_test::TableModel;

NullOr<unsigned> Column(unsigned column) { return NullOr<unsigned>(column); }
NullOr<unsigned> None() { return NullOr<unsigned>(); }

// A direction still counts when its column is null, so an expected state must give the flag that
// is left behind.
struct SortState {
  NullOr<unsigned> sort;
  bool ascending;
  NullOr<unsigned> subSort;
  bool subAscending;
};

// Reads through the base interface. The checks are non-fatal, so one failure still reports the
// other fields.
void ExpectSort(ListCtrlColumnSettingsModel const& settings, SortState const& expected) {
  EXPECT_EQ(settings.GetSortColumn(), expected.sort);
  EXPECT_EQ(settings.GetSortAscending(), expected.ascending);
  EXPECT_EQ(settings.GetSubSortColumn(), expected.subSort);
  EXPECT_EQ(settings.GetSubSortAscending(), expected.subAscending);
}

class ColumnSettingsTest : public ::testing::Test {
 protected:
  ColumnSettingsTest() { log.WatchSettings(model, "c"); }

  // Makes the sort settings as given.
  void StartWith(SortState const& state) {
    // Writing through the reference emits no signal, so the tests that follow can expect exactly
    // one entry from the call they examine.
    DefaultListCtrlColumnSettingsModel::SortSettings& sort = model.GetSortSettings();
    sort.sortColumn = state.sort;
    sort.sortAscending = state.ascending;
    sort.subSortColumn = state.subSort;
    sort.subSortAscending = state.subAscending;
  }

  TableModel model{4};
  SignalLog log;
};

// The initial width is 50 plus the column number, hence 51 for column 1 and 59 for column 9.
TEST_F(ColumnSettingsTest, RecordsStartFromTheInitialValues) {
  model.hiddenAtFirst = {2};
  EXPECT_EQ(model.GetWidth(1), 51u);
  EXPECT_TRUE(model.GetVisible(1));
  EXPECT_FALSE(model.GetVisible(2));
  // The record is made once: a later change of the initial answers changes nothing.
  model.hiddenAtFirst = {};
  EXPECT_FALSE(model.GetVisible(2));
  // A column the model does not have gets a record like any other.
  EXPECT_EQ(model.GetWidth(9), 59u);
  EXPECT_TRUE(model.AllowColumnToggling());
  EXPECT_TRUE(model.Enabled(0));
  EXPECT_EQ(log.Take(), std::vector<std::string>{});
}

TEST_F(ColumnSettingsTest, SettersEmitOnlyRealChanges) {
  // These three calls repeat the initial state of column 0 (width 50, visible) and the empty
  // default order.
  model.SetWidth(0, 50);
  model.SetVisible(0, true);
  model.SetOrder({});
  EXPECT_EQ(log.Take(), std::vector<std::string>{});
  model.SetWidth(0, 80);
  EXPECT_EQ(model.GetWidth(0), 80u);
  model.SetVisible(0, false);
  EXPECT_FALSE(model.GetVisible(0));
  model.SetOrder({3, 0, 1, 2});
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"c.Settings", "c.Settings", "c.Settings"}));
  model.SetOrder({3, 0, 1, 2});
  model.SetWidth(0, 80);
  model.SetVisible(0, false);
  EXPECT_EQ(log.Take(), std::vector<std::string>{});
}

TEST_F(ColumnSettingsTest, OrderComparesSignedPositions) {
  // With the default order no column comes before another.
  EXPECT_FALSE(model.CompareOrder(0, 1));
  EXPECT_FALSE(model.CompareOrder(1, 0));
  // Column 2 is now at position 0 and column 0 at position 1, while the unlisted column 1 counts
  // as -1 and so comes first.
  model.SetOrder({2, 0});
  EXPECT_TRUE(model.CompareOrder(1, 2));  // -1 before 0
  EXPECT_TRUE(model.CompareOrder(2, 0));
  EXPECT_FALSE(model.CompareOrder(0, 2));
  model.SetOrder({0, 2});  // only part of the list moves: still one change
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"c.Settings", "c.Settings"}));
  EXPECT_TRUE(model.CompareOrder(0, 2));
}

struct SortCase {
  char const* name;
  SortState before;
  unsigned column;
  SortState after;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type; it makes failures show the case name.
void PrintTo(SortCase const& value, std::ostream* out) { *out << value.name; }

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SortClickTest : public ColumnSettingsTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortClickTest, OneChangeEachClick) {
  SortCase const& c = GetParam();
  StartWith(c.before);
  model.Sort(c.column);
  ExpectSort(model, c.after);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"c.Settings"});
}

// A new column starts ascending and pushes the old sort column, with its direction, into the
// sub-sort, dropping the previous sub-sort: 1 ascending with sub-sort 0, clicked on 2, gives 2
// ascending with sub-sort 1 ascending. With no sort column, the stored direction is kept and no
// sub-sort appears.
INSTANTIATE_TEST_SUITE_P(
    Clicks, SortClickTest,
    ::testing::Values(
        SortCase{"AnotherColumn", {Column(1), false, None(), false}, 0, {Column(0), true, Column(1), false}},
        SortCase{"AnotherColumnKeepsTheOldDirection", {Column(1), true, Column(0), false}, 2, {Column(2), true, Column(1), true}},
        SortCase{"TheSameColumnInverts", {Column(0), true, Column(1), true}, 0, {Column(0), false, Column(1), true}},
        SortCase{"TheSameColumnAgain", {Column(0), false, None(), false}, 0, {Column(0), true, None(), false}},
        SortCase{"NoSortColumnKeepsDescending", {None(), false, None(), false}, 2, {Column(2), false, None(), false}},
        SortCase{"NoSortColumnKeepsAscending", {None(), true, None(), false}, 3, {Column(3), true, None(), false}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ColumnSettingsTest, TwoClicksMakeTheNewColumnDescending) {
  StartWith({Column(1), false, None(), false});
  model.Sort(2);
  model.Sort(2);
  ExpectSort(model, {Column(2), false, Column(1), false});
  EXPECT_EQ(log.Take().size(), 2u);
}

// StartWith is not called, so the direction comes from the model's initial value when Sort first
// needs the settings.
TEST_F(ColumnSettingsTest, WithoutASortColumnTheInitialDirectionHolds) {
  model.initialAscending = false;
  model.Sort(3);
  ExpectSort(model, {Column(3), false, None(), false});
}

struct HideCase {
  char const* name;
  SortState before;
  unsigned column;
  bool visible;
  SortState after;
};
void PrintTo(HideCase const& value, std::ostream* out) { *out << value.name; }

class HideColumnTest : public ColumnSettingsTest, public ::testing::WithParamInterface<HideCase> {};

TEST_P(HideColumnTest, RepairsTheSort) {
  HideCase const& c = GetParam();
  // These values differ from the starting states in the table, so a fall-back to the initial sort
  // can be told from a promoted sub-sort.
  model.initialSort = Column(3);
  model.initialSubSort = Column(2);
  model.initialAscending = true;
  model.initialSubAscending = true;
  model.hiddenAtFirst = {1};  // so that showing it is a change
  StartWith(c.before);
  model.SetVisible(c.column, c.visible);
  ExpectSort(model, c.after);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"c.Settings"});
}

// Hiding the sort column promotes the sub-sort with its direction and leaves the sub-sort null and
// descending; without a sub-sort, all four initial values return. Hiding the sub-sort column
// clears only that column and keeps its flag. Even with a repair, one signal is emitted.
INSTANTIATE_TEST_SUITE_P(
    Columns, HideColumnTest,
    ::testing::Values(
        HideCase{"SortColumnWithSubSort", {Column(0), false, Column(2), true}, 0, false, {Column(2), true, None(), false}},
        HideCase{"SortColumnWithDescendingSubSort", {Column(0), true, Column(2), false}, 0, false, {Column(2), false, None(), false}},
        HideCase{"SortColumnAlone", {Column(0), false, None(), false}, 0, false, {Column(3), true, Column(2), true}},
        HideCase{"SubSortColumn", {Column(0), false, Column(2), true}, 2, false, {Column(0), false, None(), true}},
        HideCase{"AnotherColumn", {Column(0), false, Column(2), true}, 3, false, {Column(0), false, Column(2), true}},
        HideCase{"ShowingNeverSorts", {Column(0), false, None(), false}, 1, true, {Column(0), false, None(), false}}),
    [](auto const& info) { return std::string(info.param.name); });

// Calling StartWith here would create the sort settings and defeat the test. Column 0 therefore
// stays the sort column although it is hidden.
TEST_F(ColumnSettingsTest, HidingBeforeAnySortLeavesTheInitialSort) {
  model.initialSort = Column(0);
  model.initialSubSort = Column(1);
  model.SetVisible(0, false);
  // The sort settings did not exist yet: they start from the initial values when first asked.
  ExpectSort(model, {Column(0), false, Column(1), false});
}

// Unlike Sort, which from this state would make column 0 the sub-sort, SetSort replaces just the
// sort column and its direction.
TEST_F(ColumnSettingsTest, SetSortKeepsTheSubSort) {
  StartWith({Column(0), false, Column(1), true});
  model.SetSort(2, true);
  ExpectSort(model, {Column(2), true, Column(1), true});
  EXPECT_EQ(log.Take(), std::vector<std::string>{"c.Settings"});
}

}  // namespace column_settings_test
