/*
 * Checks the maps that stand between a list model and its view: one from view rows to model rows,
 * sorted, and one from view columns to the visible model columns. Most tests build a table model,
 * put a TestView on it, change the model or the settings and compare the IDs in view order. A
 * change travels by signals, so the order in which slots were connected decides who sees the old
 * map and who the new one. The model counts its comparisons, which shows whether a sort really ran
 * or the earlier order was reused.
 */
#include "ClientUI/SortingListCtrlMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "tests/ClientUI/ListModelDoubles.h"

namespace sorting_map_test {

using zln_test::SignalLog;
using zln_test::TableModel;
using zln_test::TestView;
using zln_test::TextOf;
using Events = std::vector<std::string>;
using IDs = std::vector<std::uint64_t>;

NullOr<unsigned> Column(unsigned column) { return NullOr<unsigned>(column); }
NullOr<unsigned> None() { return NullOr<unsigned>(); }

// Five rows: a name and a group.
std::vector<TableModel::Row> FiveRows() {
  // The letter case is mixed on purpose: ignoring case, the names order as a, b, c, d, E, that is
  // items 4, 2, 5, 1, 3, and the groups are x with items 1, 3, 5 and y with items 2, 4. A
  // comparison by character code would put E first.
  return {{1, {"d", "x", "1"}}, {2, {"b", "y", "2"}}, {3, {"E", "x", "3"}}, {4, {"a", "Y", "4"}}, {5, {"c", "X", "5"}}};
}

// The IDs the view shows, view row by view row.
IDs ViewIDs(TableModel const& model, SortingListCtrlMap const& rows) {
  // Rows() holds model row numbers in view order, and the model turns each into an ID. Rows 3, 1,
  // 4, 0, 2 over the five rows above give the IDs 4, 2, 5, 1, 3.
  IDs ids;
  for (unsigned const row : rows.Rows()) ids.push_back(model[row]);
  return ids;
}

// One setting of the two sort columns with the IDs expected from top to bottom. The name also
// becomes the last part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct SortOrderCase {
  char const* name;
  NullOr<unsigned> sort;
  bool ascending;
  NullOr<unsigned> subSort;
  bool subAscending;
  IDs shown;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SortOrderCase. Without it a failure would print the raw bytes of the case.
void PrintTo(SortOrderCase const& value, std::ostream* out) { *out << value.name; }

class SortOrderTest : public ::testing::TestWithParam<SortOrderCase> {};

TEST_P(SortOrderTest, TheRowMapAfterTheFirstChange) {
  SortOrderCase const& c = GetParam();
  TableModel model(3, FiveRows());
  // The initial settings go in before the view is made, and the map is sorted at the change that
  // follows.
  model.initialSort = c.sort;
  model.initialAscending = c.ascending;
  model.initialSubSort = c.subSort;
  model.initialSubAscending = c.subAscending;
  TestView view(model);
  model.Changed();
  EXPECT_EQ(ViewIDs(model, view.rows), c.shown);
  // Without a sort column the sub-sort column is ignored too, and the comparator isn't called at
  // all.
  if (c.sort.IsNull()) EXPECT_EQ(model.compares, 0);
}

// The two directions are independent. With the group descending and the name ascending, group y
// comes first as 4 (a), 2 (b), then group x as 5 (c), 1 (d), 3 (E). Without a sub-sort, equal rows
// keep their model order in both directions: descending gives 2, 4, 1, 3, 5, so a descending sort
// can't be made by reversing an ascending one, which would yield 4, 2, 5, 3, 1.
INSTANTIATE_TEST_SUITE_P(
    Settings, SortOrderTest,
    ::testing::Values(SortOrderCase{"GroupDescendingNameAscending", Column(1), false, Column(0), true, {4, 2, 5, 1, 3}},
                      SortOrderCase{"GroupAscendingNameDescending", Column(1), true, Column(0), false, {3, 1, 5, 2, 4}},
                      SortOrderCase{"GroupAscendingTiesInModelOrder", Column(1), true, None(), false, {1, 3, 5, 2, 4}},
                      SortOrderCase{"GroupDescendingTiesInModelOrder", Column(1), false, None(), false, {2, 4, 1, 3, 5}},
                      SortOrderCase{"NameAscending", Column(0), true, None(), false, {4, 2, 5, 1, 3}},
                      SortOrderCase{"NameDescending", Column(0), false, None(), false, {3, 1, 5, 2, 4}},
                      SortOrderCase{"NoSortColumn", None(), false, Column(0), true, {1, 2, 3, 4, 5}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SortingListCtrlMapTest, TheDirectionIsPassedToTheComparator) {
  TableModel model(3, FiveRows());
  model.initialSort = Column(1);
  model.initialAscending = false;
  model.initialSubSort = Column(0);
  model.initialSubAscending = true;
  TestView view(model);
  model.Changed();
  // The group is compared descending and the name, which settles equal groups, ascending, so one
  // sort must produce both kinds of call. The comparator needs the direction itself; negating its
  // result afterwards would leave one counter at zero.
  EXPECT_GT(model.ascendingCompares, 0);
  EXPECT_GT(model.descendingCompares, 0);
}

TEST(SortingListCtrlMapTest, ANewViewShowsModelOrderUntilTheFirstChange) {
  TableModel model(3, FiveRows());
  model.initialSort = Column(0);
  model.initialAscending = true;
  TestView view(model);
  // Building the view fills the map in model order without a comparison, although a sort column is
  // already set.
  EXPECT_EQ(ViewIDs(model, view.rows), (IDs{1, 2, 3, 4, 5}));
  EXPECT_EQ(model.compares, 0);
  // A change of the sort column's cells is enough to bring about the first sort; no change of rows
  // is needed.
  model.ColumnsChanged({0});
  EXPECT_EQ(ViewIDs(model, view.rows), (IDs{4, 2, 5, 1, 3}));
}

TEST(SortingListCtrlMapTest, NoRowsNoComparisons) {
  TableModel model(3);
  model.initialSort = Column(0);
  model.initialSubSort = Column(1);
  TestView view(model);
  model.Changed();
  // Covers the other way into a sort, through the settings, which must cope with an empty map as
  // well.
  model.Sort(1);
  EXPECT_TRUE(view.rows.Rows().empty());
  EXPECT_EQ(model.compares, 0);
}

TEST(SortingListCtrlMapTest, OnlyColumnsThatSortReSort) {
  TableModel model(3, FiveRows());
  model.initialSort = Column(1);
  model.initialAscending = true;
  model.initialSubSort = Column(0);
  model.initialSubAscending = true;
  TestView view(model);
  model.Changed();
  IDs const sorted = ViewIDs(model, view.rows);
  int const compares = model.compares;

  // The cell changes without a signal, so the map can't know of it until a column change is
  // announced.
  model.SetCell(3, 0, "0");  // would sort first in its group
  model.ColumnsChanged({2});
  // Column 2 takes no part in the sorting. The map therefore keeps its order, even though the
  // order is by now out of date for item 3.
  EXPECT_EQ(model.compares, compares);
  EXPECT_EQ(ViewIDs(model, view.rows), sorted);
  model.ColumnsChanged({0});  // the sub-sort column
  EXPECT_GT(model.compares, compares);
  // Item 3 is now named "0" and leads group x: 3 (0), 5 (c), 1 (d), then 4 (a), 2 (b) of group y.
  EXPECT_EQ(ViewIDs(model, view.rows), (IDs{3, 5, 1, 4, 2}));
  int const after = model.compares;
  // One sorting column in the list is enough, whatever else is in it.
  model.ColumnsChanged({1, 2});  // the sort column
  EXPECT_GT(model.compares, after);
}

TEST(SortingListCtrlMapTest, ASettingsChangeReSortsBeforeTheColumnsAreRebuilt) {
  TableModel model(3, FiveRows());
  TestView view(model);
  std::vector<IDs> seenRows;
  std::vector<std::vector<unsigned>> seenColumns;
  // The listener reads both maps while it is being told, so it records what a view would draw at
  // that moment. The connection is declared after the vectors it fills and so is cut before they
  // are destroyed.
  boost::signals2::scoped_connection const slot = view.settings.SettingsChangedSignal.connect([&] {
    seenRows.push_back(ViewIDs(model, view.rows));
    seenColumns.push_back(view.columns.Columns());
  });
  view.settings.Sort(0);  // no sort column, initial direction false: descending
  view.settings.SetVisible(2, false);
  // The first notice already finds the rows in descending order. Hiding column 2 brings a second
  // notice with the same rows and one column fewer.
  EXPECT_EQ(seenRows, (std::vector<IDs>{{3, 1, 5, 2, 4}, {3, 1, 5, 2, 4}}));
  EXPECT_EQ(seenColumns, (std::vector<std::vector<unsigned>>{{0, 1, 2}, {0, 1}}));
}

TEST(SortingListCtrlMapTest, TheColumnMapKeepsVisibleColumnsInDisplayOrder) {
  TableModel model(4, {{1, {"a", "b", "c", "d"}}});
  TestView view(model);
  EXPECT_EQ(view.columns.Columns(), (std::vector<unsigned>{0, 1, 2, 3}));
  view.settings.SetVisible(1, false);
  EXPECT_EQ(view.columns.Columns(), (std::vector<unsigned>{0, 2, 3}));
  EXPECT_EQ(view.model.ColumnCount(), 3u);
  // With model column 1 hidden, view column 1 stands for model column 2.
  EXPECT_EQ(TextOf(view.model.Title(1)), "Column 2");
  EXPECT_EQ(TextOf(view.model.Text(0, 2)), "d");
  // The view's order in view columns: model columns 3, 0, 2.
  view.settings.SetOrder({2, 0, 1});
  // The order is given in positions of the present map: positions 2, 0, 1 of {0, 2, 3} are model
  // columns 3, 0, 2.
  EXPECT_EQ(view.columns.Columns(), (std::vector<unsigned>{3, 0, 2}));
  EXPECT_TRUE(view.settings.CompareOrder(0, 1));
  // View column 0 is now model column 3, so the width is read from that column, and the next call
  // writes to it.
  EXPECT_EQ(view.settings.GetWidth(0), 53u);
  view.settings.SetWidth(0, 10);
  EXPECT_EQ(model.GetWidth(3), 10u);
  // A view column beyond the map reads as nothing and changes nothing, also the first one past
  // its end (where model column 3 stood before column 1 was hidden).
  EXPECT_EQ(TextOf(view.model.Title(3)), "");
  EXPECT_EQ(TextOf(view.model.Text(0, 3)), "");
  EXPECT_FALSE(view.settings.GetVisible(3));
  EXPECT_EQ(view.settings.GetWidth(3), 0u);
  EXPECT_EQ(TextOf(view.model.Title(7)), "");
  EXPECT_FALSE(view.settings.GetVisible(7));
  // Hiding a view column the map doesn't hold must not fall through to model column 7 or to some
  // other column.
  view.settings.SetVisible(7, false);
  EXPECT_EQ(view.columns.Columns(), (std::vector<unsigned>{3, 0, 2}));
}

TEST(SortingListCtrlMapTest, TheMappedSortColumnIsNoneWhileHidden) {
  TableModel model(3, FiveRows());
  model.hiddenAtFirst = {0};
  model.initialSort = Column(0);
  model.initialSubSort = Column(2);
  TestView view(model);
  // The model keeps sorting by the hidden column. Just the view's answer is empty, as there is no
  // view column to name.
  EXPECT_EQ(model.GetSortColumn(), Column(0));
  EXPECT_TRUE(view.settings.GetSortColumn().IsNull());
  EXPECT_EQ(view.settings.GetSubSortColumn(), Column(1));  // model column 2 is view column 1
  model.SetVisible(0, true);
  // Showing column 0 again shifts the view columns: the sub-sort column, unchanged in the model,
  // moves from view column 1 to 2.
  EXPECT_EQ(view.settings.GetSortColumn(), Column(0));
  EXPECT_EQ(view.settings.GetSubSortColumn(), Column(2));
  view.settings.Sort(2);  // view column 2 is model column 2
  EXPECT_EQ(model.GetSortColumn(), Column(2));
  EXPECT_TRUE(view.settings.GetSortAscending());
  EXPECT_FALSE(view.settings.GetSubSortAscending());
}

TEST(SortingListCtrlMapTest, TheOrderOfSlotsOnAChangeOfRows) {
  TableModel model(3, FiveRows());
  model.initialSort = Column(0);
  model.initialAscending = true;
  // Selected before the view exists, and the log starts later still, so the log holds just what
  // the change of rows causes.
  model.SetSelected(ListRows{4}, true);  // item 5
  TestView view(model);
  SignalLog log;
  log.WatchSelection(view.selection, "view");
  std::vector<IDs> shownWhenTold;
  boost::signals2::scoped_connection const told =
      view.model.ChangedSignal.connect([&] { shownWhenTold.push_back(ViewIDs(model, view.rows)); });
  // Item 5 leaves: the selection slot runs first, then the re-sort, then the view hears of it.
  model.SetRows({{1, {"d", "x", "1"}}, {2, {"b", "y", "2"}}, {4, {"a", "Y", "4"}}});
  EXPECT_EQ(log.Take(), Events{"view.Selection{}"});
  // By the time the mapped model passes the change on, the map is sorted for the new rows: 4 (a),
  // 2 (b), 1 (d). A view redrawing in its slot would otherwise ask for rows by the old map.
  EXPECT_EQ(shownWhenTold, (std::vector<IDs>{{4, 2, 1}}));
}

TEST(SortingListCtrlMapTest, EarlySlotsReadOnlyRowsTheMapHolds) {
  TableModel model(3, FiveRows());
  model.initialSort = Column(0);
  model.initialAscending = true;
  std::unique_ptr<TestView> view;
  // The slot follows the view pointer, which is still null here; the model must not signal a
  // change before the view is made below.
  std::vector<std::vector<std::string>> seen;
  // Connected before the view: it runs before the re-sort.
  boost::signals2::scoped_connection const early = model.ChangedSignal.connect([&] {
    std::vector<std::string> texts;
    // The row count already is the model's new one while the map is still the old one. Reading
    // each row here proves that neither text nor selection goes past the map or the model.
    for (unsigned row = 0; row < view->model.RowCount(); ++row) {
      texts.push_back(TextOf(view->model.Text(row, 0)));
      EXPECT_FALSE(view->selection.IsSelected(row));
    }
    seen.push_back(texts);
  });
  view = std::make_unique<TestView>(model);
  model.Changed();
  // Drops what was seen during the first sort, so the next entry belongs to the grown list.
  seen.clear();

  std::vector<TableModel::Row> grown = FiveRows();
  grown.push_back({6, {"f", "z", "6"}});
  grown.push_back({7, {"g", "z", "7"}});
  grown.push_back({8, {"h", "z", "8"}});
  model.SetRows(grown);
  ASSERT_EQ(seen.size(), 1u);
  // Five rows mapped (sorted before), three not yet.
  EXPECT_EQ(seen[0], (std::vector<std::string>{"a", "b", "c", "d", "E", "", "", ""}));
  EXPECT_EQ(view->ColumnTexts(0), (std::vector<std::string>{"a", "b", "c", "d", "E", "f", "g", "h"}));

  // Shrinking: the map still names rows that are gone.
  model.SetRows({{1, {"d", "x", "1"}}, {2, {"b", "y", "2"}}});
  ASSERT_EQ(seen.size(), 2u);
  // The map still has eight entries here but the model has two rows, so the count must follow the
  // model, not the map.
  EXPECT_EQ(seen[1].size(), 2u);
  EXPECT_EQ(view->ColumnTexts(0), (std::vector<std::string>{"b", "d"}));
}

TEST(SortingListCtrlMapTest, TheMappedSelectionSpeaksInViewRows) {
  TableModel model(3, FiveRows());
  model.initialSort = Column(0);
  model.initialAscending = true;
  TestView view(model);
  model.Changed();  // view rows show model rows 3, 1, 4, 0, 2
  SignalLog log;
  log.WatchSelection(view.selection, "view");
  // View rows 0 and 1 are model rows 3 and 1. The signal names view rows again, so it reads {0,1}
  // and not {1,3}.
  view.selection.SetSelected(ListRows{0, 1}, true);  // items 4 and 2
  EXPECT_TRUE(model.IsSelected(3));
  EXPECT_TRUE(model.IsSelected(1));
  EXPECT_TRUE(view.selection.IsSelected(1));
  EXPECT_FALSE(view.selection.IsSelected(2));
  view.selection.SetSelected(4, true);  // item 3
  EXPECT_TRUE(model.IsSelected(2));
  EXPECT_EQ(view.selection.SelectionSize(), 3u);
  view.selection.SetFocus(NullOr<unsigned>(3u));  // item 1
  EXPECT_TRUE(model.IsFocus(0));
  EXPECT_TRUE(view.selection.IsFocus(3));
  EXPECT_EQ(view.selection.GetFocus(), NullOr<unsigned>(3u));
  // A focus set on the model is translated the other way: model row 2 stands at the end of the
  // map, which is view row 4.
  model.SetFocus(NullOr<unsigned>(2u));  // item 3 from the model's side
  view.selection.SelectAll(false);
  EXPECT_EQ(log.Take(), (Events{"view.Selection{0,1}", "view.Selection{4}", "view.Focus(3)", "view.Focus(4)",
                                "view.Selection{}"}));
  EXPECT_EQ(model.SelectionSize(), 0u);
  // No focus passes through as no focus in both directions instead of being looked up in the map.
  view.selection.SetFocus(NullOr<unsigned>());
  EXPECT_TRUE(model.GetFocus().IsNull());
  EXPECT_TRUE(view.selection.GetFocus().IsNull());
}

TEST(SortingListCtrlMapTest, TheMappedModelForwardsInViewOrder) {
  TableModel model(3, FiveRows());
  model.initialSort = Column(0);
  model.initialAscending = true;
  TestView view(model);
  model.Changed();
  EXPECT_EQ(view.model.RowCount(), 5u);
  EXPECT_EQ(view.ColumnTexts(0), (std::vector<std::string>{"a", "b", "c", "d", "E"}));
  EXPECT_EQ(view.ColumnTexts(2), (std::vector<std::string>{"4", "2", "5", "1", "3"}));
  // The rows to compare are view rows: 0 and 1 are a and b. Taken as model rows they would be d
  // and b, and the answer would turn around.
  EXPECT_TRUE(view.model.Less(0, 0, 1));
  EXPECT_FALSE(view.model.Less(0, 1, 0));
  // View row 4 shows E, which is found by "e" because the search ignores case.
  EXPECT_TRUE(view.model.IContains(4, 0, UTF8Ref("e")));
  EXPECT_FALSE(view.model.IContains(0, 0, UTF8Ref("e")));
  EXPECT_TRUE(view.model.IsLastChild(0, 5));
  EXPECT_FALSE(view.model.IsLastChild(0, 1));
  EXPECT_EQ(TextOf(view.model.ToolTipText(1, 0)), "b");
  SignalLog log;
  log.WatchModel(view.model, "view");
  model.ColumnsChanged({2});
  // Column 2 doesn't sort, yet the change must still reach the view, whose cells have to be drawn
  // again.
  EXPECT_EQ(log.Take(), Events{"view.Columns{2}"});
}

// A model whose every cell question has its own answer for each row and column.
class CellModel : public TableModel {
 public:
  using TableModel::TableModel;
  // With fewer than ten columns each cell has a number of its own, so a swapped row and column is
  // noticed. View row 0, column 1 of the test below is model row 3, column 2 and answers 1032.
  int TextWeight(unsigned row, unsigned column) const override { return int(1000 + 10 * row + column); }
  ListColor TextColor(unsigned row, unsigned column) const override { return 2000 + 10 * row + column; }
  ListColor BackColor(unsigned row, unsigned column) const override { return 3000 + 10 * row + column; }
  bool HasSpecialToolTip(unsigned row, unsigned column) const override { return (row + column) % 2 == 1; }
  ListText ToolTipText(unsigned row, unsigned column) const override {
    return CopiedUString<UTF8>(UTF8Ref("tip " + std::to_string(row) + "," + std::to_string(column))).Release();
  }
};

// Each cell question of the mapped model is the model's question of the model row and column the
// view row and column show, and the default for a view row or column the maps do not hold.
TEST(SortingListCtrlMapTest, EveryCellQuestionReachesTheCellTheViewShows) {
  CellModel model(3, FiveRows());
  model.initialSort = Column(0);
  model.initialAscending = true;
  // A hidden middle column makes view and model columns differ, just as the sort makes the rows
  // differ.
  model.hiddenAtFirst = {1};
  TestView view(model);
  model.Changed();
  ASSERT_EQ(view.rows.Rows(), (std::vector<unsigned>{3, 1, 4, 0, 2}));
  ASSERT_EQ(view.columns.Columns(), (std::vector<unsigned>{0, 2}));
  // Both loops run one past the maps, to row 5 and column 2, so the defaults are tested for a bad
  // row, a bad column and both together.
  for (unsigned row = 0; row < 6; ++row) {
    for (unsigned column = 0; column < 3; ++column) {
      SCOPED_TRACE("view row " + std::to_string(row) + ", view column " + std::to_string(column));
      bool const held = row < 5 && column < 2;
      unsigned const r = held ? view.rows.Rows()[row] : 0;
      unsigned const c = held ? view.columns.Columns()[column] : 0;
      std::string const text = held ? TextOf(model.Text(r, c)) : std::string();
      EXPECT_EQ(TextOf(view.model.Text(row, column)), text);
      EXPECT_EQ(view.model.TextWeight(row, column), held ? model.TextWeight(r, c) : DefaultTextWeight());
      EXPECT_EQ(view.model.TextColor(row, column), held ? model.TextColor(r, c) : DefaultTextColor());
      EXPECT_EQ(view.model.BackColor(row, column), held ? model.BackColor(r, c) : DefaultBackColor());
      EXPECT_EQ(view.model.HasSpecialToolTip(row, column), held && model.HasSpecialToolTip(r, c));
      EXPECT_EQ(TextOf(view.model.ToolTipText(row, column)), held ? TextOf(model.ToolTipText(r, c)) : "");
      // Outside the maps it searches for "d", the text of model row 0, column 0. A map that fell
      // back to zero for an unknown row or column would find it and fail here.
      EXPECT_EQ(view.model.IContains(row, column, UTF8Ref(held ? text : std::string("d"))), held);
    }
  }
}

TEST(SortingListCtrlMapTest, ADirectorPostponesSettingsButNotRows) {
  TableModel model(3, FiveRows());
  SortingListCtrlMap::Director director;
  // The model serves both as the rows and as the sort settings; the director decides when changes
  // of settings take effect.
  SortingListCtrlMap rows(model, model, director);
  director(true);
  model.Sort(0);  // descending
  // A change of the sort column's cells is held back as well, so the map still shows model order
  // afterwards.
  model.ColumnsChanged({0});
  EXPECT_EQ(ViewIDs(model, rows), (IDs{1, 2, 3, 4, 5}));
  // Releasing the director carries out the postponed work: descending by name gives 3, 1, 5, 2, 4.
  director(false);
  EXPECT_EQ(ViewIDs(model, rows), (IDs{3, 1, 5, 2, 4}));
  int const compares = model.compares;
  director(false);  // nothing pending
  EXPECT_EQ(model.compares, compares);

  director(true);
  model.Sort(0);  // ascending, postponed
  // A change of rows can't wait, since the old map might name rows that are gone. It uses the
  // newest settings, so the postponed ascending direction takes effect with it.
  model.Changed();  // the rows changed: sorted at once
  EXPECT_EQ(ViewIDs(model, rows), (IDs{4, 2, 5, 1, 3}));
}

// Starts from a list sorted by name whose rows have identities, which lets the map carry positions
// over from the last sort instead of comparing again. The model is declared before the view, which
// refers to it.
class IncrementalTest : public ::testing::Test {
 protected:
  IncrementalTest() {
    model.giveIdentities = true;
    model.initialSort = Column(0);
    model.initialAscending = true;
    model.SetRows(FiveRows());
    model.Changed();
  }

  TableModel model{3};
  TestView view{model};
};

TEST_F(IncrementalTest, ItemsThatOnlyMovedInTheModelStayWhereTheyWere) {
  IDs const shown = ViewIDs(model, view.rows);
  ASSERT_EQ(shown, (IDs{4, 2, 5, 1, 3}));
  int const compares = model.compares;
  std::vector<TableModel::Row> moved = FiveRows();
  std::reverse(moved.begin(), moved.end());
  model.SetRows(moved);
  // Items are matched by identity, so reversing the model changes the row numbers in the map but
  // neither the order shown nor the count of comparisons.
  EXPECT_EQ(model.compares, compares);
  EXPECT_EQ(ViewIDs(model, view.rows), shown);

  // One item gone: the others keep their places.
  moved.erase(moved.begin() + 1);  // item 4
  model.SetRows(moved);
  EXPECT_EQ(model.compares, compares);
  EXPECT_EQ(ViewIDs(model, view.rows), (IDs{2, 5, 1, 3}));
}

TEST_F(IncrementalTest, AGrownListIsSortedInFull) {
  int const compares = model.compares;
  std::vector<TableModel::Row> grown = FiveRows();
  // A new item has no earlier place to keep, so positions can't be carried over. Its name "0"
  // sorts before the letters and puts it on top.
  grown.push_back({6, {"0", "z", "6"}});
  model.SetRows(grown);
  EXPECT_GT(model.compares, compares);
  EXPECT_EQ(ViewIDs(model, view.rows), (IDs{6, 4, 2, 5, 1, 3}));
}

TEST_F(IncrementalTest, ADirtyModelOrNewSettingsAreSortedInFull) {
  std::vector<TableModel::Row> rows = FiveRows();
  rows[2].cells[0] = "0";  // item 3
  int compares = model.compares;
  // The identities are the same as before, so without this mark the changed name would go
  // unnoticed and item 3 would stay last.
  model.MarkDirtySorted();
  model.SetRows(rows);
  EXPECT_GT(model.compares, compares);
  // The full sort clears the mark; if it stayed set, later changes couldn't reuse the order.
  EXPECT_FALSE(model.IsDirtySorted());
  EXPECT_EQ(ViewIDs(model, view.rows), (IDs{3, 4, 2, 5, 1}));

  compares = model.compares;
  rows[2].cells[0] = "z";
  // Settings that changed since the last sort: in full, although identities are given.
  model.GetSortSettings().sortAscending = false;
  model.SetRows(rows);
  EXPECT_GT(model.compares, compares);
  EXPECT_EQ(ViewIDs(model, view.rows), (IDs{3, 1, 5, 2, 4}));
}

TEST_F(IncrementalTest, TwoRowsWithOneIdentityAreSortedInFull) {
  int const compares = model.compares;
  // Item 5 twice, item 3 gone: placing by identity would show one row twice.
  model.SetRows({{1, {"d", "x", "1"}}, {2, {"b", "y", "2"}}, {5, {"c", "X", "5"}}, {4, {"a", "Y", "4"}}, {5, {"c", "X", "5"}}});
  EXPECT_GT(model.compares, compares);
  std::vector<unsigned> rows = view.rows.Rows();
  std::sort(rows.begin(), rows.end());
  // Each model row must appear exactly once. The order isn't checked, so the map is sorted before
  // comparing.
  EXPECT_EQ(rows, (std::vector<unsigned>{0, 1, 2, 3, 4}));
}

// Records the "timing" log without its indentation.
class ListTimingSink : public LogSink {
 public:
  bool HasWriter(std::string_view logName) const override { return logName == "timing"; }
  // Nested timers indent their lines, so the leading spaces are cut off to compare names alone. A
  // message of nothing but spaces has no first other character and is kept whole.
  void Write(std::string_view, std::string_view message) override {
    std::size_t const start = message.find_first_not_of(' ');
    written.emplace_back(message.substr(start == std::string_view::npos ? 0 : start));
  }
  std::vector<std::string> written;
};

TEST(SortingListCtrlMapTest, TheChangesAreTimed) {
  TableModel model(3, FiveRows());
  model.giveIdentities = true;
  model.initialSort = Column(0);
  model.initialAscending = true;
  TestView view(model);
  model.Changed();
  ListTimingSink sink;
  // Installed after the first sort, so the log covers just the two changes below. The old sink is
  // put back before the lines are examined.
  LogSink* const before = SetLogSink(&sink);
  model.SetRows(FiveRows());  // the same items: kept in place
  model.ColumnsChanged({2});
  SetLogSink(before);
  std::vector<std::string> entered;
  for (std::string const& line : sink.written) {
    // "Entering " has nine characters, so what remains is the timer's name. The "Exiting" lines
    // are skipped because they carry durations that vary.
    if (line.rfind("Entering ", 0) == 0) entered.push_back(line.substr(9));
  }
  // "AvoidSorting" appears because the rows have identities and the items are the same. The column
  // change adds no sort, as column 2 isn't a sorting column.
  EXPECT_EQ(entered, (std::vector<std::string>{"Changed", "SlotModelChanged", "Changed", "AvoidSorting", "Changed",
                                               "ColumnsChanged", "ColumnsChanged", "ColumnsChanged"}));
}

}  // namespace sorting_map_test
