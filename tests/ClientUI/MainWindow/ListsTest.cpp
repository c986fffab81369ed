#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/MainWindow/ClientUITabs.h"
#include "tests/ClientUI/MainWindow/MainWindowFixture.h"

namespace {

using namespace zln_test;

// The two lists of the window, in their tree views.
class MainWindowListsTest : public MainWindowTest {
 protected:
  MainWindowListsTest() {
    Start(BaseInfo());
    window->Show();
    PumpUntil([&] { return gtk_widget_get_mapped(Controller().Window()) != FALSE; });
  }
  GtkTreeView* OffersView() { return GTK_TREE_VIEW(Controller().OffersListCtrl()); }
  GtkTreeView* ProgressView() { return GTK_TREE_VIEW(Controller().ProgressListCtrl()); }
  static int Rows(GtkTreeView* view) { return gtk_tree_model_iter_n_children(gtk_tree_view_get_model(view), nullptr); }
  static int SelectedRows(GtkTreeView* view) { return gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(view)); }
  static void SelectInView(GtkTreeView* view, std::vector<int> const& rows) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    gtk_tree_selection_unselect_all(selection);
    for (int const row : rows) {
      GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
      gtk_tree_selection_select_path(selection, path);
      gtk_tree_path_free(path);
    }
    PumpFor(std::chrono::milliseconds(20));
  }
  // The view row that shows the model row.
  static int ViewRowOf(CModeledListCtrl const& list, unsigned modelRow) {
    std::vector<unsigned> const& rows = list.RowMap().Rows();
    for (unsigned row = 0; row < rows.size(); ++row) {
      if (rows[row] == modelRow) return static_cast<int>(row);
    }
    return -1;
  }
  int OfferRow(std::uint64_t id) {
    OfferListCtrlModel& model = Tabs().OffersTab().Model();
    for (unsigned row = 0; row < model.RowCount(); ++row) {
      if (model[row] == id) return ViewRowOf(Tabs().OffersTab().List(), row);
    }
    return -1;
  }
  void Entry(ProgressID const& key, char const* title, NullOr<std::string> state) {
    ProgressInfo info(Text(title), Text("Category"), false);
    info.Status.actionStateString = state;
    ProgressStore::Creations creations;
    creations.emplace_back(key, info);
    session->Progress().ProcessBulkUpdate(std::move(creations), {});
  }
  int ProgressRow(ProgressID const& key) {
    ProgressListCtrlModel& model = Tabs().ProgressTab().Model();
    for (unsigned row = 0; row < model.RowCount(); ++row) {
      if (model[row] == key) return ViewRowOf(Tabs().ProgressTab().List(), row);
    }
    return -1;
  }
};

TEST_F(MainWindowListsTest, TheOffersListShowsTheOffersAndTakesTheUsersSelection) {
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(OffersView())), GTK_SELECTION_MULTIPLE);
  EXPECT_EQ(gtk_tree_selection_get_mode(gtk_tree_view_get_selection(ProgressView())), GTK_SELECTION_SINGLE);
  AddOffer(1, "alpha", "tools");
  AddOffer(2, "beta", "games");
  EXPECT_EQ(Rows(OffersView()), 2);
  int const beta = OfferRow(2);
  ASSERT_GE(beta, 0);
  EXPECT_EQ(MacModeledListCtrl::ForView(OffersView())->objectValue(0, static_cast<unsigned>(beta)), "beta");
  SelectInView(OffersView(), {beta});
  EXPECT_EQ(Tabs().OffersTab().SelectedOffers(), std::set<std::uint64_t>{2});
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "DescriptionRequest");
  EXPECT_EQ(request->fields["ID"], "2");
  EXPECT_TRUE(gtk_widget_get_sensitive(Controller().OffersAcceptButton()));
}

TEST_F(MainWindowListsTest, ASearchLeavesTheFirstSelectedRowAloneOrNone) {
  AddOffer(1, "printer one");
  AddOffer(2, "printer two");
  AddOffer(3, "scanner");
  Tabs().OffersTab().Model().SelectAll(true);
  ASSERT_EQ(SelectedRows(OffersView()), 3);
  Drain();
  gtk_entry_set_text(GTK_ENTRY(Controller().OffersSearchText()), "PRINTER");
  Tabs().OffersTab().OnEnChangeSearchbox();
  PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(Rows(OffersView()), 2);
  ASSERT_EQ(SelectedRows(OffersView()), 1);
  EXPECT_EQ(Tabs().OffersTab().SelectedOffers().size(), 1u);
  GList* selected = gtk_tree_selection_get_selected_rows(gtk_tree_view_get_selection(OffersView()), nullptr);
  ASSERT_NE(selected, nullptr);
  EXPECT_EQ(gtk_tree_path_get_indices(static_cast<GtkTreePath*>(selected->data))[0], 0);
  g_list_free_full(selected, reinterpret_cast<GDestroyNotify>(gtk_tree_path_free));
  Tabs().OffersTab().Model().SelectAll(false);
  gtk_entry_set_text(GTK_ENTRY(Controller().OffersSearchText()), "");
  Tabs().OffersTab().OnEnChangeSearchbox();
  PumpFor(std::chrono::milliseconds(20));
  EXPECT_EQ(Rows(OffersView()), 3);
  EXPECT_EQ(SelectedRows(OffersView()), 0);
}

TEST_F(MainWindowListsTest, TheProgressListOpensTheHistoryOrSaysThereAreNoDetails) {
  ProgressID pending = PendingProgressID(5);
  ProgressID ran;
  ran.id = 6;
  ran.tryCount = 1;
  Entry(pending, "Pending", NullOr<std::string>());
  Entry(ran, "Ran", NullOr<std::string>(std::string(":fac=1:ac=1:")));
  ASSERT_EQ(Rows(ProgressView()), 2);
  SelectInView(ProgressView(), {ProgressRow(pending)});
  MacModeledListCtrl::ForView(ProgressView())->doubleClickInTable();
  ASSERT_NE(Controller().Alert(), nullptr);
  gchar* text = nullptr;
  g_object_get(Controller().Alert(), "text", &text, nullptr);
  EXPECT_STREQ(text, "No Details Available");
  g_free(text);
  EXPECT_FALSE(window->History().Showing());
  gtk_dialog_response(GTK_DIALOG(Controller().Alert()), GTK_RESPONSE_OK);
  SelectInView(ProgressView(), {ProgressRow(ran)});
  MacModeledListCtrl::ForView(ProgressView())->doubleClickInTable();
  EXPECT_TRUE(window->History().Showing());
  EXPECT_EQ(window->History().FieldText(ActionHistoryController::kName), "Ran");
  EXPECT_EQ(window->History().FieldText(ActionHistoryController::kID), "00-6");
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "RequestActionHistory");
}

}  // namespace
