#include "ClientUI/Controls/ModeledListCtrl.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/Models/ActionRequestListCtrlModel.h"
#include "ClientUI/Models/ProgressListCtrlModel.h"
#include "ClientUI/Stores/ActionRequestStore.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "tests/ClientUI/ListModelDoubles.h"
#include "tests/ClientUI/SessionDoubles.h"

namespace list_ctrl_test {

using zln_test::TableModel;
using zln_test::TextOf;
using Rows = std::vector<unsigned>;
using IDs = std::set<std::uint64_t>;
using Texts = std::vector<std::string>;

// A window with list views in a column, shown on the test's display.
class ListCtrlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_display = gtk_init_check(nullptr, nullptr) != FALSE; }

  void SetUp() override {
    if (!s_display) GTEST_SKIP() << "no display to show the lists on (the test runs under xvfb-run)";
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
    box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
  }
  void TearDown() override {
    if (window != nullptr) gtk_widget_destroy(window);
    Settle();
  }

  GtkTreeView* AddView() {
    GtkWidget* const scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scrolled, 500, 150);
    GtkWidget* const view = gtk_tree_view_new();
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_box_pack_start(GTK_BOX(box), scrolled, TRUE, TRUE, 0);
    return GTK_TREE_VIEW(view);
  }
  // Each test keeps its controls after its models, so that they go first.
  static std::unique_ptr<CModeledListCtrl> Table(TableModel& model, GtkTreeView* view, bool multiple = true) {
    return std::make_unique<CModeledListCtrl>(model, model, model, MacModeledListCtrl::MakerFor(view, multiple));
  }
  void Show() {
    gtk_widget_show_all(window);
    Settle();
  }
  // Runs the main loop until it has nothing left to do, within two seconds.
  static void Settle() {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    gdk_display_sync(gdk_display_get_default());
    int quiet = 0;
    while (quiet < 3 && std::chrono::steady_clock::now() < until) {
      if (gtk_events_pending()) {
        gtk_main_iteration_do(FALSE);
        quiet = 0;
      } else {
        ++quiet;
        g_usleep(2000);
      }
    }
  }

  // Runs the main loop until the condition holds, within two seconds.
  template <typename Condition>
  static bool SettleUntil(Condition const& holds) {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!holds() && std::chrono::steady_clock::now() < until) {
      if (!gtk_events_pending()) g_usleep(2000);
      gtk_main_iteration_do(FALSE);
    }
    return holds();
  }

  static Rows SelectedInView(GtkTreeView* view) {
    Rows rows;
    GList* const paths = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(view), nullptr);
    for (GList* item = paths; item != nullptr; item = item->next) {
      rows.push_back(static_cast<unsigned>(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(item->data))[0]));
    }
    g_list_free_full(paths, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
    return rows;
  }
  // The user's selection, row by row.
  static void SelectInView(GtkTreeView* view, Rows const& rows) {
    GtkTreeSelection* const selection = gtk_tree_view_get_selection(view);
    gtk_tree_selection_unselect_all(selection);
    for (unsigned const row : rows) {
      GtkTreePath* const path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    }
    Settle();
  }
  static IDs SelectedInModel(TableModel const& model) {
    IDs ids;
    for (unsigned row = 0; row < model.RowCount(); ++row) {
      if (model.IsSelected(row)) ids.insert(model[row]);
    }
    return ids;
  }
  static Texts ShownTexts(GtkTreeView* view, unsigned column) {
    MacModeledListCtrl const* const list = MacModeledListCtrl::ForView(view);
    Texts texts;
    for (unsigned row = 0; row < list->ShownRows(); ++row) texts.push_back(list->objectValue(column, row));
    return texts;
  }
  static Texts Titles(GtkTreeView* view) {
    Texts titles;
    for (unsigned column = 0; column < gtk_tree_view_get_n_columns(view); ++column) {
      titles.emplace_back(gtk_tree_view_column_get_title(gtk_tree_view_get_column(view, static_cast<gint>(column))));
    }
    return titles;
  }
  static gint ModelRows(GtkTreeView* view) { return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(view), nullptr); }

  // A key pressed or released in the view's window, as the display server would send it.
  static void SendKey(GtkTreeView* view, GdkEventType type, guint keyval) {
    GdkEvent* const event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.keyval = keyval;
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()), keyval, &keys, &count) &&
        count > 0) {
      event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_main_do_event(event);
    gdk_event_free(event);
    Settle();
  }
  // A double click on the view row, as the display server reports its second press.
  static void DoubleClick(GtkTreeView* view, unsigned row) {
    GdkRectangle cell{};
    GtkTreePath* const path = gtk_tree_path_new_from_indices(static_cast<gint>(row), -1);
    gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &cell);
    gtk_tree_path_free(path);
    DoubleClickAt(view, cell.x + 5, cell.y + cell.height / 2.0);
  }
  static void DoubleClickAt(GtkTreeView* view, double x, double y) {
    GdkDevice* const pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
    // The second press of a double click, which is all the list looks at; a first press would
    // select the row alone.
    for (GdkEventType const type : {GDK_2BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* const event = gdk_event_new(type);
      event->button.window = GDK_WINDOW(g_object_ref(gtk_tree_view_get_bin_window(view)));
      event->button.send_event = TRUE;
      event->button.time = GDK_CURRENT_TIME;
      event->button.x = x;
      event->button.y = y;
      event->button.button = 1;
      gdk_event_set_device(event, pointer);
      gtk_main_do_event(event);
      gdk_event_free(event);
    }
    Settle();
  }

  static std::vector<TableModel::Row> Numbered(unsigned count) {
    std::vector<TableModel::Row> rows;
    for (unsigned i = 0; i < count; ++i) rows.push_back({100 + i, {"row " + std::to_string(i), std::to_string(9 - i)}});
    return rows;
  }

  static bool s_display;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;
};

bool ListCtrlTest::s_display = false;

TEST_F(ListCtrlTest, SelectingAllInTheModelShowsEveryRowSelected) {
  TableModel model(1, Numbered(10));
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  EXPECT_EQ(ModelRows(view), 10);
  model.SelectAll(true);
  EXPECT_EQ(SelectedInView(view).size(), 10u);
  model.SelectAll(false);
  EXPECT_EQ(SelectedInView(view), Rows{});
  model.SetSelected(ListRows{2, 4}, true);
  EXPECT_EQ(SelectedInView(view), (Rows{2, 4}));
  model.SetSelected(4, false);
  EXPECT_EQ(SelectedInView(view), (Rows{2}));
}

TEST_F(ListCtrlTest, TheViewsSelectionBecomesTheModels) {
  TableModel model(1, Numbered(10));
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  SelectInView(view, {0, 2, 3, 5, 7, 9});  // more than half
  EXPECT_EQ(SelectedInModel(model), (IDs{100, 102, 103, 105, 107, 109}));
  EXPECT_EQ(model.SelectionSize(), 6u);
  SelectInView(view, {1, 4, 6, 8});  // fewer than half
  EXPECT_EQ(SelectedInModel(model), (IDs{101, 104, 106, 108}));
  EXPECT_EQ(model.SelectionSize(), 4u);
  SelectInView(view, {});
  EXPECT_EQ(model.SelectionSize(), 0u);
}

TEST_F(ListCtrlTest, HeaderClicksSortAndAMovedColumnStillSortsByItself) {
  TableModel model(2, {{1, {"b", "x"}}, {2, {"c", "z"}}, {3, {"a", "y"}}});
  model.initialSort = NullOr<unsigned>(0u);
  model.initialAscending = true;
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  EXPECT_EQ(Titles(view), (Texts{"Column 0", "Column 1"}));
  gtk_tree_view_column_clicked(gtk_tree_view_get_column(view, 1));
  Settle();
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(1u));
  EXPECT_TRUE(model.GetSortAscending());
  EXPECT_EQ(ShownTexts(view, 1), (Texts{"x", "y", "z"}));
  gtk_tree_view_column_clicked(gtk_tree_view_get_column(view, 1));
  Settle();
  EXPECT_FALSE(model.GetSortAscending());
  EXPECT_EQ(ShownTexts(view, 1), (Texts{"z", "y", "x"}));

  // The user drags the second column in front of the first.
  gtk_tree_view_move_column_after(view, gtk_tree_view_get_column(view, 1), nullptr);
  Settle();
  EXPECT_EQ(Titles(view), (Texts{"Column 1", "Column 0"}));
  EXPECT_TRUE(model.CompareOrder(1, 0));
  EXPECT_EQ(ShownTexts(view, 0), (Texts{"z", "y", "x"}));
  gtk_tree_view_column_clicked(gtk_tree_view_get_column(view, 1));  // now column 0's header
  Settle();
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(0u));
  EXPECT_EQ(ShownTexts(view, 1), (Texts{"a", "b", "c"}));
  gtk_tree_view_column_clicked(gtk_tree_view_get_column(view, 0));  // column 1's header, moved
  Settle();
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(1u));
  EXPECT_TRUE(model.GetSortAscending());
  EXPECT_EQ(ShownTexts(view, 0), (Texts{"x", "y", "z"}));

  // With sorting off a click changes nothing.
  control->SetSortingEnabled(false);
  gtk_tree_view_column_clicked(gtk_tree_view_get_column(view, 1));
  Settle();
  EXPECT_EQ(model.GetSortColumn(), NullOr<unsigned>(1u));
}

TEST_F(ListCtrlTest, TheOnlyVisibleColumnStays) {
  TableModel model(2, {{1, {"a", "b"}}});
  model.hiddenAtFirst = {1};
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  EXPECT_EQ(gtk_tree_view_get_n_columns(view), 1u);
  control->ToggleColumnVisible(0);
  EXPECT_TRUE(model.GetVisible(0));
  EXPECT_EQ(gtk_tree_view_get_n_columns(view), 1u);
  control->ToggleColumnVisible(1);
  EXPECT_EQ(Titles(view), (Texts{"Column 0", "Column 1"}));
  control->ToggleColumnVisible(0);
  EXPECT_FALSE(model.GetVisible(0));
  EXPECT_EQ(Titles(view), (Texts{"Column 1"}));
  EXPECT_EQ(control->GetOrderedColumns(), (std::vector<unsigned>{0, 1}));
}

TEST_F(ListCtrlTest, RowsAddedWhileUpdatesAreSuppressedAppearAfterTheNextReload) {
  TableModel model(1, Numbered(3));
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  MacModeledListCtrl* const list = MacModeledListCtrl::ForView(view);
  list->setSuppressUpdates(true);
  model.SetRows(Numbered(5));
  Settle();
  EXPECT_EQ(ModelRows(view), 3);
  EXPECT_EQ(list->rows(), 5u);
  list->setSuppressUpdates(false);
  EXPECT_EQ(ModelRows(view), 3);
  control->Bridge().Reload();
  Settle();
  EXPECT_EQ(ModelRows(view), 5);
  EXPECT_EQ(ShownTexts(view, 0).back(), "row 4");
}

TEST_F(ListCtrlTest, AModelThatGrowsWhileTheSelectionIsPushedStaysInsideTheRowMap) {
  TableModel model(1, Numbered(3));
  model.initialSort = NullOr<unsigned>(0u);
  model.initialAscending = true;
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  model.SetSelected(ListRows{1}, true);
  // Item 101 goes: the selection slot runs before the re-sort, while the row map has 3 rows.
  std::vector<TableModel::Row> rows = Numbered(12);
  rows.erase(rows.begin() + 1);
  model.SetRows(rows);
  Settle();
  EXPECT_EQ(ModelRows(view), 11);
  EXPECT_EQ(SelectedInView(view), Rows{});
  EXPECT_EQ(model.SelectionSize(), 0u);
}

TEST_F(ListCtrlTest, TheHighlightFollowsItsItemThroughAReSort) {
  TableModel model(1, {{1, {"b"}}, {2, {"d"}}});
  model.initialSort = NullOr<unsigned>(0u);
  model.initialAscending = true;
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  SelectInView(view, {1});
  EXPECT_EQ(SelectedInModel(model), (IDs{2}));
  model.SetRows({{1, {"b"}}, {2, {"d"}}, {3, {"a"}}, {4, {"c"}}});
  Settle();
  EXPECT_EQ(ShownTexts(view, 0), (Texts{"a", "b", "c", "d"}));
  EXPECT_EQ(SelectedInView(view), (Rows{3}));
  EXPECT_EQ(SelectedInModel(model), (IDs{2}));
}

TEST_F(ListCtrlTest, ATextThatIsNoPlatformStringShowsTheTranscodingNotice) {
  TableModel model(1, {{1, {"fine"}}, {2, {"bad \xff byte"}}, {3, {std::string("nul\0inside", 10)}}, {4, {""}}});
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  EXPECT_EQ(ShownTexts(view, 0),
            (Texts{"fine", MacModeledListCtrl::kTranscodingFailed, MacModeledListCtrl::kTranscodingFailed, ""}));
}

TEST_F(ListCtrlTest, AColumnResizedInTheViewIsStoredInTheSettings) {
  TableModel model(2, {{1, {"a", "b"}}});
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(view, 0)), 50);
  gtk_tree_view_column_set_fixed_width(gtk_tree_view_get_column(view, 0), 123);
  EXPECT_TRUE(SettleUntil([&] { return model.GetWidth(0) == 123u; }));
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(view, 0)), 123);
}

TEST_F(ListCtrlTest, AViewOutlivingItsControlIgnoresItsEvents) {
  TableModel model(1, Numbered(4));
  GtkTreeView* const view = AddView();
  auto control = Table(model, view);
  Show();
  control.reset();
  EXPECT_EQ(MacModeledListCtrl::ForView(view)->getCPPObj(), nullptr);
  SelectInView(view, {1, 2});
  gtk_tree_view_column_clicked(gtk_tree_view_get_column(view, 0));
  Settle();
  EXPECT_EQ(model.SelectionSize(), 0u);
  EXPECT_TRUE(model.GetSortColumn().IsNull());
}

TEST_F(ListCtrlTest, ANewControlShowsTheSelectionTheModelHasAlready) {
  TableModel model(1, Numbered(6));
  model.SetSelected(ListRows{1, 3}, true);
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  EXPECT_EQ(SelectedInView(view), (Rows{1, 3}));
  EXPECT_EQ(Titles(view), (Texts{"Column 0"}));
}

TEST_F(ListCtrlTest, ASingleSelectionViewShowsItsOneSelectedRow) {
  TableModel model(1, Numbered(1));
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view, false);
  Show();
  model.SelectAll(true);
  EXPECT_EQ(SelectedInView(view), (Rows{0}));
  model.SelectAll(false);
  EXPECT_EQ(SelectedInView(view), Rows{});
}

TEST_F(ListCtrlTest, RebuildingTheColumnsReportsNoMoveOrResizeBack) {
  TableModel model(3, {{1, {"a", "b", "c"}}});
  model.hiddenAtFirst = {1};
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  int settingsChanges = 0;
  boost::signals2::scoped_connection const counting =
      model.SettingsChangedSignal.connect([&] { ++settingsChanges; });
  model.SetVisible(1, true);  // a column is added in the middle of the display order
  Settle();
  EXPECT_EQ(Titles(view), (Texts{"Column 0", "Column 1", "Column 2"}));
  EXPECT_TRUE(model.CompareOrder(0, 1) || !model.CompareOrder(1, 0));
  model.SetVisible(0, false);
  Settle();
  EXPECT_EQ(Titles(view), (Texts{"Column 1", "Column 2"}));
  // Only the two changes themselves, and perhaps the widths the toolkit gave the columns.
  EXPECT_GE(settingsChanges, 2);
  EXPECT_LE(settingsChanges, 6);
}

TEST_F(ListCtrlTest, EnsureVisibleScrollsToTheRowOfTheModelRow) {
  TableModel model(1, Numbered(200));
  GtkTreeView* const view = AddView();
  auto const control = Table(model, view);
  Show();
  auto lastVisible = [&] {
    GtkTreePath* start = nullptr;
    GtkTreePath* end = nullptr;
    gint last = -1;
    if (gtk_tree_view_get_visible_range(view, &start, &end)) {
      last = gtk_tree_path_get_indices(end)[0];
      gtk_tree_path_free(start);
      gtk_tree_path_free(end);
    }
    return last;
  };
  ASSERT_TRUE(SettleUntil([&] { return lastVisible() >= 0; }));
  EXPECT_LT(lastVisible(), 150);
  control->EnsureVisible(180, false);
  EXPECT_TRUE(SettleUntil([&] { return lastVisible() >= 180; }));
  control->UpdateItemCount();
  EXPECT_EQ(ModelRows(view), 200);
  EXPECT_TRUE(control->GetFocus().IsNull());
}

TEST_F(ListCtrlTest, ReturnPressedAndReleasedInOneListOpensAndADoubleClickEmits) {
  TableModel model(1, Numbered(3));
  GtkTreeView* const view = AddView();
  struct Counting : CModeledListCtrl {
    using CModeledListCtrl::CModeledListCtrl;
    void OnDetailedStatus() override { ++detailed; }
    int detailed = 0;
  };
  Counting control(model, model, model, MacModeledListCtrl::MakerFor(view, true));
  int doubleClicks = 0;
  boost::signals2::scoped_connection const counting = control.DblClkSignal.connect([&] { ++doubleClicks; });
  Show();
  gtk_widget_grab_focus(GTK_WIDGET(view));
  Settle();
  SendKey(view, GDK_KEY_PRESS, GDK_KEY_Return);
  SendKey(view, GDK_KEY_RELEASE, GDK_KEY_Return);
  EXPECT_EQ(control.detailed, 1);
  SendKey(view, GDK_KEY_RELEASE, GDK_KEY_Return);  // no second press
  EXPECT_EQ(control.detailed, 1);
  DoubleClick(view, 1);
  EXPECT_EQ(doubleClicks, 1);
  GdkRectangle last{};
  GtkTreePath* const path = gtk_tree_path_new_from_indices(2, -1);
  gtk_tree_view_get_cell_area(view, path, gtk_tree_view_get_column(view, 0), &last);
  gtk_tree_path_free(path);
  DoubleClickAt(view, 5, last.y + last.height * 3.0);  // below the rows
  EXPECT_EQ(doubleClicks, 1);
}

TEST_F(ListCtrlTest, TheRequestListShowsTitlesAndDeadlinesNearestFirst) {
  zln_test::ManualClock clock;
  ActionRequestStore store(clock.Clock(), [](std::string_view english) { return UIText(UTF8Ref(english)); });
  ActionRequest later;
  later.id = 1;
  later.title = UIText(UTF8Ref("Later"));
  ActionRequest sooner;
  sooner.id = 2;
  sooner.title = UIText(UTF8Ref("Sooner"));
  sooner.deadline = NullOr<TimeObject>(TimeObject(clock.now + TimeInterval::FromSeconds(1200), TimeZone(0)));
  store.UpdateActions({later, sooner});
  ActionRequestListCtrlModel model(store, clock.Clock());
  GtkTreeView* const view = AddView();
  CActionRequestListCtrl control(model, MacModeledListCtrl::MakerFor(view, true));
  Show();
  model.TimedInvalidate();
  Settle();
  EXPECT_EQ(&control.RequestModel(), &model);
  EXPECT_EQ(Titles(view), (Texts{"Title", "Deadline"}));
  EXPECT_EQ(ShownTexts(view, 0), (Texts{"Sooner", "Later"}));
  EXPECT_EQ(ShownTexts(view, 1), (Texts{"20 minutes from now", ""}));
  EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(view, 0)), 332);
  EXPECT_EQ(TextOf(control.GetEmptyListMessage()), "There are no pending action requests.");
}

// What the progress list opened.
struct WindowsDouble : DetailedStatusWindows {
  void RunActionHistoryDialog(ProgressStore&, ProgressID const& id, PipeWriter&) override { histories.push_back(id.id); }
  void NoDetailedInformationModal(UStringRef<UTF8> const& message, UStringRef<UTF8> const& title) override {
    boxes.push_back(std::string(AsStringView(title)) + ": " + std::string(AsStringView(message)));
  }
  std::vector<std::uint64_t> histories;
  std::vector<std::string> boxes;
};

class ProgressListCtrlTest : public ListCtrlTest {
 protected:
  static ProgressID Key(std::uint64_t id, bool pending = false) {
    ProgressID key;
    key.id = id;
    key.tryCount = pending ? 0 : 1;
    key.firstSorting = pending;
    return key;
  }
  void Entry(ProgressID const& key, char const* title, NullOr<std::string> state) {
    ProgressInfo info(UIText(UTF8Ref(title)), UIText(UTF8Ref("Category")), false);
    info.Status.actionStateString = state;
    ProgressStore::Creations creations;
    creations.emplace_back(key, info);
    store.ProcessBulkUpdate(std::move(creations), {});
  }
  // The view row showing the entry of the ID.
  unsigned RowOf(CModeledListCtrl const& control, ProgressListCtrlModel const& model, std::uint64_t id) {
    std::vector<unsigned> const& rows = control.RowMap().Rows();
    for (unsigned row = 0; row < rows.size(); ++row) {
      if (model[rows[row]].id == id) return row;
    }
    ADD_FAILURE() << "no row shows " << id;
    return 0;
  }

  static constexpr char kNoDetails[] = "No Details Available: Detailed information on this action is not yet available.";
  PipeWriter writer;
  ProgressStore store{writer, [] { return Instant(1'700'000'000'000'000); }};
  WindowsDouble windows;
};

TEST_F(ProgressListCtrlTest, ADoubleClickOnAPendingEntryTellsThereAreNoDetails) {
  Entry(Key(1, true), "Pending", NullOr<std::string>());
  Entry(Key(2), "Ran", NullOr<std::string>(std::string(":fac=1:ac=1:")));
  Entry(Key(3), "Garbled", NullOr<std::string>(std::string(":ac=1x:")));
  ProgressListCtrlModel model(store);
  GtkTreeView* const view = AddView();
  CProgressListCtrl control(model, store, writer, MacModeledListCtrl::MakerFor(view, true), windows);
  Show();
  ASSERT_EQ(ModelRows(view), 3);

  SelectInView(view, {RowOf(control, model, 1)});
  DoubleClick(view, RowOf(control, model, 1));
  EXPECT_EQ(windows.boxes, std::vector<std::string>{kNoDetails});
  EXPECT_TRUE(windows.histories.empty());

  SelectInView(view, {RowOf(control, model, 2)});
  DoubleClick(view, RowOf(control, model, 2));
  EXPECT_EQ(windows.histories, std::vector<std::uint64_t>{2});

  // A state text that does not parse tells nothing of any run, and its status cell, which the
  // model cannot make, is drawn empty.
  EXPECT_FALSE(control.DetailedInfoAvailable(Key(3)));
  EXPECT_EQ(MacModeledListCtrl::ForView(view)->objectValue(2, RowOf(control, model, 3)), "");
  EXPECT_EQ(MacModeledListCtrl::ForView(view)->objectValue(0, RowOf(control, model, 3)), "Garbled");
  EXPECT_FALSE(control.DetailedInfoAvailable(Key(9)));

  // Two rows selected: nothing opens.
  windows.boxes.clear();
  windows.histories.clear();
  SelectInView(view, {0, 1});
  DoubleClick(view, 0);
  EXPECT_TRUE(windows.boxes.empty());
  EXPECT_TRUE(windows.histories.empty());
}

TEST_F(ProgressListCtrlTest, ReturnOpensOnlyWhereItWasPressedAndKeypadEnterOpens) {
  Entry(Key(1, true), "Pending", NullOr<std::string>());
  ProgressListCtrlModel firstModel(store);
  ProgressListCtrlModel secondModel(store);
  GtkTreeView* const first = AddView();
  GtkTreeView* const second = AddView();
  CProgressListCtrl const firstList(firstModel, store, writer, MacModeledListCtrl::MakerFor(first, true), windows);
  CProgressListCtrl const secondList(secondModel, store, writer, MacModeledListCtrl::MakerFor(second, true), windows);
  Show();
  firstModel.SetSelected(0u, true);
  secondModel.SetSelected(0u, true);

  gtk_widget_grab_focus(GTK_WIDGET(first));
  Settle();
  SendKey(first, GDK_KEY_PRESS, GDK_KEY_Return);
  gtk_widget_grab_focus(GTK_WIDGET(second));
  Settle();
  SendKey(second, GDK_KEY_RELEASE, GDK_KEY_Return);
  EXPECT_TRUE(windows.boxes.empty());

  SendKey(second, GDK_KEY_PRESS, GDK_KEY_KP_Enter);
  SendKey(second, GDK_KEY_RELEASE, GDK_KEY_KP_Enter);
  EXPECT_EQ(windows.boxes, std::vector<std::string>{kNoDetails});

  // Another key's release, or a release without its press, opens nothing.
  SendKey(second, GDK_KEY_PRESS, GDK_KEY_Return);
  SendKey(second, GDK_KEY_RELEASE, GDK_KEY_KP_Enter);
  SendKey(second, GDK_KEY_PRESS, GDK_KEY_a);
  SendKey(second, GDK_KEY_RELEASE, GDK_KEY_Return);
  SendKey(second, GDK_KEY_RELEASE, GDK_KEY_a);
  EXPECT_EQ(windows.boxes.size(), 1u);
}

}  // namespace list_ctrl_test
