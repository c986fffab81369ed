#include "ClientUI/ListCtrlModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ClientUI/ListModelDoubles.h"

namespace list_model_test {

using zln_test::SignalLog;
using zln_test::TableModel;
using zln_test::TextOf;
using Events = std::vector<std::string>;

std::vector<TableModel::Row> Rows(std::vector<std::uint64_t> const& ids) {
  std::vector<TableModel::Row> rows;
  for (std::uint64_t const id : ids) rows.push_back({id, {"item " + std::to_string(id), "b"}});
  return rows;
}

struct ColorCase {
  int kind;
  ListColor color;
};

TEST(ListCtrlModelTest, SystemColoursAndDefaults) {
  for (ColorCase const c : {ColorCase{0, 0u}, ColorCase{1, 0x88888888u}, ColorCase{2, 0xFFFFFFFFu},
                            ColorCase{3, 0u}, ColorCase{-1, 0u}}) {
    EXPECT_EQ(GetSysColor(c.kind), c.color) << c.kind;
  }
  EXPECT_EQ(DefaultTextWeight(), 0);
  EXPECT_EQ(DefaultTextColor(), 0u);
  EXPECT_EQ(DefaultBackColor(), 0xFFFFFFFFu);

  DefaultListCtrlModel const model;
  EXPECT_EQ(model.RowCount(), 0u);
  EXPECT_EQ(model.ColumnCount(), 0u);
  EXPECT_EQ(TextOf(model.Title(0)), "");
  EXPECT_EQ(TextOf(model.EmptyListMessage()), "");
  EXPECT_EQ(model.TextColor(0, 0), 0u);
  EXPECT_EQ(model.BackColor(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(model.CollapsedImage(), -1);
  EXPECT_EQ(model.ExpandedImage(), -1);
  EXPECT_TRUE(model.IsTopLevel(0));
  EXPECT_FALSE(model.IsCollapsible(0));
  EXPECT_FALSE(model.IsCollapsed(0));
  EXPECT_FALSE(model.IsLastChild(0, 1));
  EXPECT_FALSE(model.HasSpecialToolTip(0, 0));
  EXPECT_EQ(model.TextWeight(0, 0), 0);
  EXPECT_EQ(model.Image(0), 0);
  EXPECT_EQ(model.ImageWidth(0), 0u);
  EXPECT_TRUE(model.GetRowMap().IsNull());
  EXPECT_TRUE(model.GetOldRowMap().IsNull());
  EXPECT_FALSE(model.IsDirtySorted());
  EXPECT_FALSE(model.HasOptimizedSearch());
  model.InitializeOptimizedSearch(3);
  EXPECT_TRUE(model.HasOptimizedSearch());
}

TEST(ListCtrlModelTest, TheSignalsCarryTheirColumns) {
  TableModel model(2);
  SignalLog log;
  log.WatchModel(model, "m");
  model.Changed();
  model.ColumnsChanged({1, 0});
  EXPECT_EQ(log.Take(), (Events{"m.Changed", "m.Columns{0,1}"}));
}

TEST(ListCtrlModelTest, CompareAnswersTheSameInBothDirections) {
  TableModel const model(1, {{1, {"beta"}}, {2, {"Alpha"}}, {3, {"alpha"}}, {4, {"item10"}}, {5, {"item9"}}});
  for (unsigned a = 0; a < 5; ++a) {
    for (unsigned b = 0; b < 5; ++b) {
      EXPECT_EQ(model.Compare(0, a, b, true), model.Compare(0, a, b, false)) << a << " " << b;
      EXPECT_EQ(model.Compare(0, a, b, true), model.Less(0, a, b)) << a << " " << b;
    }
  }
  EXPECT_TRUE(model.Less(0, 1, 0));   // "Alpha" before "beta"
  EXPECT_FALSE(model.Less(0, 1, 2));  // "Alpha" and "alpha" are equal
  EXPECT_TRUE(model.Less(0, 3, 4));   // "item10" before "item9"
  EXPECT_EQ(TextOf(model.ToolTipText(1, 0)), "Alpha");
}

struct ContainsCase {
  char const* text;
  char const* searched;
  bool contains;
};

TEST(ListCtrlModelTest, IContainsIgnoresCase) {
  for (ContainsCase const c : {ContainsCase{"Browser Update", "UPDATE", true}, ContainsCase{"Browser Update", "xyz", false},
                               ContainsCase{"Browser", "", true}, ContainsCase{"", "a", false},
                               ContainsCase{"Stra\xC3\x9F" "e", "STRASS", true}, ContainsCase{"short", "shorter", false}}) {
    TableModel const model(1, {{1, {c.text}}});
    EXPECT_EQ(model.IContains(0, 0, UTF8Ref(c.searched)), c.contains) << c.text << " / " << c.searched;
  }
}

TEST(ListCtrlSelectionTest, SelectingAllOfAnEmptyModel) {
  TableModel model(2);
  SignalLog log;
  log.WatchSelection(model, "s");
  model.SelectAll(true);
  EXPECT_EQ(log.Take(), (Events{"s.Selection{}"}));
  EXPECT_EQ(model.SelectionSize(), 0u);
  model.SelectAll(false);
  EXPECT_EQ(log.Take(), Events{});
}

TEST(ListCtrlSelectionTest, SelectAllAndClear) {
  TableModel model(2, Rows({1, 2, 3}));
  SignalLog log;
  log.WatchSelection(model, "s");
  model.SelectAll(true);
  EXPECT_EQ(model.SelectionSize(), 3u);
  EXPECT_TRUE(model.IsSelected(2));
  model.SelectAll(false);
  EXPECT_EQ(model.SelectionSize(), 0u);
  EXPECT_FALSE(model.IsSelected(0));
  EXPECT_EQ(log.Take(), (Events{"s.Selection{}", "s.Selection{}"}));
}

TEST(ListCtrlSelectionTest, SettingRows) {
  TableModel model(2, Rows({1, 2, 3}));
  SignalLog log;
  log.WatchSelection(model, "s");
  model.SetSelected(1, true);
  model.SetSelected(1, true);  // already so: nothing
  model.SetSelected(ListRows{1, 2}, true);
  model.SetSelected(ListRows{0}, false);  // emitted although nothing changed
  model.SetSelected(1, false);
  EXPECT_EQ(log.Take(), (Events{"s.Selection{1}", "s.Selection{1,2}", "s.Selection{0}", "s.Selection{1}"}));
  EXPECT_FALSE(model.IsSelected(1));
  EXPECT_TRUE(model.IsSelected(2));
  EXPECT_EQ(model.SelectionSize(), 1u);
}

TEST(ListCtrlSelectionTest, TheFocus) {
  TableModel model(2, Rows({1, 2, 3}));
  SignalLog log;
  log.WatchSelection(model, "s");
  EXPECT_TRUE(model.GetFocus().IsNull());
  model.SetFocus(NullOr<unsigned>());  // none already
  model.SetFocus(NullOr<unsigned>(2u));
  model.SetFocus(NullOr<unsigned>(2u));  // the same row
  EXPECT_TRUE(model.IsFocus(2));
  EXPECT_FALSE(model.IsFocus(1));
  model.SetFocus(NullOr<unsigned>(0u));
  model.SetFocus(NullOr<unsigned>());
  EXPECT_EQ(log.Take(), (Events{"s.Focus(2)", "s.Focus(0)", "s.Focus(none)"}));
  EXPECT_FALSE(model.IsFocus(0));
}

TEST(ListCtrlSelectionTest, TheSelectionFollowsItemsAndForgetsThoseThatLeft) {
  TableModel model(2, Rows({1, 2, 3}));
  SignalLog log;
  log.WatchSelection(model, "s");
  model.SetSelected(ListRows{1, 2}, true);  // items 2 and 3
  model.SetFocus(NullOr<unsigned>(2u));     // item 3
  log.Take();

  // Item 2 filtered out, item 3 moved to row 0: the lost item is announced, the focus moves
  // without a signal.
  model.SetRows(Rows({3, 1}));
  EXPECT_EQ(log.Take(), (Events{"s.Selection{}"}));
  EXPECT_TRUE(model.IsSelected(0));
  EXPECT_FALSE(model.IsSelected(1));
  EXPECT_EQ(model.GetFocus(), NullOr<unsigned>(0u));
  EXPECT_TRUE(model.IsFocus(0));

  // Item 2 back: not selected; the selection kept everything, so nothing is emitted.
  model.SetRows(Rows({1, 2, 3}));
  EXPECT_EQ(log.Take(), Events{});
  EXPECT_FALSE(model.IsSelected(1));
  EXPECT_TRUE(model.IsSelected(2));
  EXPECT_EQ(model.SelectionSize(), 1u);
  EXPECT_EQ(model.GetFocus(), NullOr<unsigned>(2u));

  // The focus item leaves: the focus goes, silently; the selection with it.
  model.SetRows(Rows({1, 2}));
  EXPECT_EQ(log.Take(), (Events{"s.Selection{}"}));
  EXPECT_TRUE(model.GetFocus().IsNull());
  EXPECT_EQ(model.SelectionSize(), 0u);
  model.SetRows(Rows({1, 2, 3}));
  EXPECT_TRUE(model.GetFocus().IsNull());
  EXPECT_FALSE(model.IsSelected(2));
}

TEST(ListCtrlSelectionTest, TheModelsOwnSlotRunsBeforeLaterOnes) {
  TableModel model(2, Rows({1, 2}));
  model.SetSelected(ListRows{0}, true);
  std::vector<unsigned> seen;
  boost::signals2::scoped_connection const later =
      model.ChangedSignal.connect([&] { seen.push_back(model.SelectionSize()); });
  model.SetRows(Rows({2}));
  EXPECT_EQ(seen, std::vector<unsigned>{0});
}

TEST(FilterBaseTest, ARegisteredSourceFiresTheRefilterSignalOnce) {
  struct EvenFilter : Filter<int> {
    bool operator()(int const& item) const override { return item % 2 == 0; }
  };
  boost::signals2::signal<void()> first;
  boost::signals2::signal<void()> second;
  int refilters = 0;
  {
    EvenFilter filter;
    EXPECT_TRUE(filter(4));
    EXPECT_FALSE(filter(3));
    boost::signals2::scoped_connection const counting = filter.RefilterSignal.connect([&] { ++refilters; });
    filter.RefilterOnSignalForSource(first, &first);
    filter.RefilterOnSignalForSource(first, &first);  // registered already
    filter.RefilterOnSignalForSource(second, &second);
    first();
    EXPECT_EQ(refilters, 1);
    second();
    EXPECT_EQ(refilters, 2);
  }
  // The filter is gone; its sources may still fire.
  first();
  second();
  EXPECT_EQ(refilters, 2);
}

}  // namespace list_model_test
