// The action request dialog over its real models and window, on a session fed by the dispatcher:
// the confirmation sequence of Take and Take All, Cancel, Snooze, the slots that carry the
// model's values to the window, and closing.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/Models/ActionRequestDialogModel.h"
#include "ClientUI/Models/ActionRequestListCtrlModel.h"
#include "ClientUI/RequestDialog/ActionRequestController.h"
#include "ClientUI/RequestDialog/ActionRequestDialogBridge.h"
#include "ClientUI/RequestDialog/CActionRequestDialog.h"
#include "ClientUI/Toolkit/WindowToolkit.h"
#include "tests/ClientUI/Windows/WindowsFixture.h"

namespace {

using namespace zln_test;

// One request for Add to put in; confirm gives it a preActionMessage, and that message is what
// makes the dialog ask before taking it.
struct Pending {
  std::uint64_t id;
  bool confirm;
};

// Drives the real window from both ends: Add feeds requests in through Apply, Open builds the
// models and the dialog on them, tests click the controller's buttons, and NextTaken reads back
// what was sent. The controller belongs to the fixture, so it outlives a dialog and can be
// inspected after one has closed.
class ActionRequestDialogTest : public ClientUISessionTest {
 protected:
  // The bridge gets the controller here, before Open makes a dialog that has to find its window.
  ActionRequestDialogTest() {
    ActionRequestDialogBridge::SetController(&controller);
    InitializationInfo info = Info(folder.PathOf("base"));
    // Snoozing has to be allowed in the settings for the tests that use the snooze list and
    // button.
    info.settings.allowSnooze = true;
    ApplyInitialization(info);
    // The slot captures this, so the connection is scoped: it is cut when the fixture's members
    // go, before the base class is destroyed.
    progress = session->ProgressSignal.connect([this] { ++progressSignals; });
  }
  // Takes things down in reverse order of construction: the dialog was built on both models, and
  // the dialog model on the list model. The bridge lets go of the controller while that member
  // still exists.
  ~ActionRequestDialogTest() override {
    dialog.reset();
    model.reset();
    listModel.reset();
    ActionRequestDialogBridge::SetController(nullptr);
    Settle();
  }

  // Puts all the requests into one Apply. The texts are derived from the id, so request 2 reads
  // "Action 2", "About 2" and, if it confirms, "Confirm 2"; the tests compare the window with
  // these.
  void Add(std::vector<Pending> const& pending) {
    Apply([&](XMLWriter& out) {
      for (Pending const& one : pending) {
        ActionRequest request;
        request.id = one.id;
        request.title = UIText(UTF8Ref("Action " + std::to_string(one.id)));
        request.description = UIText(UTF8Ref("About " + std::to_string(one.id)));
        request.cancellable = true;
        if (one.confirm) request.preActionMessage = UIText(UTF8Ref("Confirm " + std::to_string(one.id)));
        Put(out, request);
      }
    });
  }
  // Builds list model, dialog model and dialog in the order they depend on each other, then shows
  // the window. With userAsked true the window stays open once nothing is pending.
  void Open(bool userAsked = false) {
    listModel = std::make_unique<ActionRequestListCtrlModel>(session->ActionRequests(), clock.Clock());
    model = std::make_unique<ActionRequestDialogModel>(*session, *listModel);
    ActionRequestDialogHost host;
    host.listBinding = MacModeledListCtrl::MakerFor(controller.ActionRequestList(), true);
    // The host's functions read the fixture's members when they are called, so a test may set
    // mainShowing after Open and still be heard.
    host.mainDialogShowing = [this] { return mainShowing; };
    host.showMainDialog = [this] { ++mainShown; };
    dialog = std::make_unique<CActionRequestDialog>(*model, *listModel, session->ActionRequests(), host, userAsked);
    ASSERT_TRUE(dialog->OnInitDialog());
    gtk_widget_show(GTK_WIDGET(controller.Window()));
  }
  // Makes the selection exactly the given ids: everything is deselected first, so an empty set
  // leaves no row selected, and an id without a row is passed over. Indexing the list model by row
  // gives the request id.
  void Select(std::set<std::uint64_t> const& ids) {
    listModel->SelectAll(false);
    for (unsigned row = 0; row < listModel->RowCount(); ++row)
      if (ids.count((*listModel)[row]) != 0) listModel->SetSelected(row, true);
  }
  // The confirmation is a panel inside the window and not a blocking dialog, so a test can look at
  // it and click on in the same function.
  bool Confirming() { return gtk_widget_get_visible(GTK_WIDGET(controller.ConfirmationPanel())) != FALSE; }
  std::string ConfirmationTitle() { return gtk_label_get_text(controller.ConfirmationTitle()); }
  // The ids of the next document's answers; "none" when no document came.
  std::string NextTaken() {
    // Cancelled ids get a "c", so cancelling 1 and 2 reads "1c,2c". A document without answers
    // yields an empty list, which is a different result from "none".
    std::unique_ptr<XMLElement const> document = NextDocument();
    if (document == nullptr) return "none";
    std::string ids;
    for (XMLElement const& element : document->Children()) {
      // Elements of other kinds in the document are passed over, so this does not prove that the
      // answers came alone.
      if (AsStringView(element.Name()) != "ActionTaken") continue;
      ActionTaken const taken = LoadMessage<ActionTaken>(element);
      ids += (ids.empty() ? "" : ",") + std::to_string(taken.id) + (taken.isCancel ? "c" : "");
    }
    return ids;
  }

  // Declared before the models and the dialog, so that it is destroyed after them.
  ActionRequestController controller{FileLocation(UTF8Ref(ZLN_CLIENTUI_RESOURCES))};
  std::unique_ptr<ActionRequestListCtrlModel> listModel;
  std::unique_ptr<ActionRequestDialogModel> model;
  std::unique_ptr<CActionRequestDialog> dialog;
  boost::signals2::scoped_connection progress;
  int progressSignals = 0;
  bool mainShowing = false;
  int mainShown = 0;
};

// One run of the confirmation sequence: what is pending, which button is pressed, how each
// question is answered and what is sent at the end.
struct SequenceCase {
  char const* name;
  std::vector<Pending> pending;
  // True presses Take All, and selected is then ignored; false selects those ids and presses Take
  // Action.
  bool takeAll;
  std::set<std::uint64_t> selected;
  // The answers to the confirmations, in the order they come; each with the id it asks about.
  std::vector<std::pair<std::uint64_t, bool>> answers;
  // Written as NextTaken writes it: ids separated by commas, in the order of the document.
  std::string taken;
};
// gtest finds this by argument lookup and names the case in its messages instead of dumping its
// contents.
void PrintTo(SequenceCase const& c, std::ostream* out) { *out << c.name; }

class ConfirmationSequenceTest : public ActionRequestDialogTest,
                                 public ::testing::WithParamInterface<SequenceCase> {};

// Answers the confirmations one by one and checks that the request goes out once, after the last
// answer, with the declined actions left out.
TEST_P(ConfirmationSequenceTest, TakesWhatWasConfirmed) {
  SequenceCase const& c = GetParam();
  Add(c.pending);
  Open();
  if (!c.takeAll) Select(c.selected);
  // The count is taken after setup, so signals raised by feeding and opening do not matter, only
  // the one the take must add.
  int const signalsBefore = progressSignals;
  if (c.takeAll)
    gtk_button_clicked(controller.TakeAllActions());
  else
    gtk_button_clicked(controller.TakeActionNow());
  // Each answer must either bring up the question for the next id or, after the last, end the
  // sequence. With no answers listed the loop is skipped and the take must go straight through.
  for (auto const& [id, ok] : c.answers) {
    ASSERT_TRUE(Confirming()) << "a confirmation for " << id;
    EXPECT_EQ(ConfirmationTitle(), "Action " + std::to_string(id));
    EXPECT_EQ(BufferText(controller.ConfirmationText()), "Confirm " + std::to_string(id));
    // This holds in later rounds too: an action already confirmed waits until every question is
    // answered.
    EXPECT_TRUE(NothingSent()) << "nothing before the last answer";
    gtk_button_clicked(ok ? controller.ConfirmationOK() : controller.ConfirmationCancel());
  }
  EXPECT_FALSE(Confirming());
  EXPECT_EQ(NextTaken(), c.taken) << "one request with the confirmed actions";
  // One signal for the whole sequence, however many actions were confirmed or declined.
  EXPECT_EQ(progressSignals, signalsBefore + 1);
  // Both sets must be empty again, or leftovers would join the next take.
  EXPECT_TRUE(dialog->ConfirmedActions().empty());
  EXPECT_TRUE(dialog->UnconfirmedActions().empty());
}

// Questions come in id order, not in the order of arrival: with 4, 2 and 3 pending and 2 and 4
// selected, 2 is asked first, then 4, and "2,4" is sent. Declining one does not stop the rest:
// after a no to 2, 4 is still asked and sent alone. Actions that need no confirmation go along
// without a question, as 1 and 3 do when 2 is declined.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfirmationSequenceTest,
    ::testing::Values(
        SequenceCase{"TakeAllOneConfirmedOK", {{1, false}, {2, true}, {3, false}}, true, {}, {{2, true}}, "1,2,3"},
        SequenceCase{"TakeAllOneDeclined", {{1, false}, {2, true}, {3, false}}, true, {}, {{2, false}}, "1,3"},
        SequenceCase{"TakeOneDeclinedSendsAnEmptyRequest", {{1, true}, {2, false}}, false, {1}, {{1, false}}, ""},
        SequenceCase{"TwoConfirmedLowestFirst", {{4, true}, {2, true}, {3, false}}, false, {2, 4}, {{2, true}, {4, true}},
                     "2,4"},
        SequenceCase{"TwoOneDeclined", {{4, true}, {2, true}}, false, {2, 4}, {{2, false}, {4, true}}, "4"},
        SequenceCase{"NoConfirmationNeeded", {{5, false}, {6, false}}, false, {6}, {}, "6"}));

TEST_F(ActionRequestDialogTest, ATakeWithoutConfirmationSelectsTheFirstRemainingRow) {
  Add({{1, false}, {2, false}, {3, false}});
  Open();
  Select({2});
  mainShowing = true;
  gtk_button_clicked(controller.TakeActionNow());
  EXPECT_EQ(NextTaken(), "2");
  // Taking 2 leaves 1 and 3, and the selection moves to row 0 instead of staying empty.
  ASSERT_EQ(listModel->RowCount(), 2u);
  EXPECT_TRUE(listModel->IsSelected(0));
  EXPECT_EQ(listModel->SelectedItems().size(), 1u);
  EXPECT_EQ(mainShown, 1) << "the showing main window is shown again";
}

// The counterpart of the test before: mainShowing keeps its initial false, so the take must not
// bring up the main window.
TEST_F(ActionRequestDialogTest, AMainWindowNotShowingStaysAwayAfterATake) {
  Add({{1, false}, {2, false}});
  Open();
  Select({1});
  gtk_button_clicked(controller.TakeActionNow());
  EXPECT_EQ(NextTaken(), "1");
  EXPECT_EQ(mainShown, 0);
}

TEST_F(ActionRequestDialogTest, TheListShowsThePendingRequestsAndItsSelectionIsTaken) {
  Add({{1, false}, {2, false}, {3, false}});
  Open();
  // Looks up the control that the host's list binding attached to the tree view; it must point
  // back to this dialog's own list.
  MacModeledListCtrl* const view = MacModeledListCtrl::ForView(controller.ActionRequestList());
  ASSERT_EQ(view->getCPPObj(), &dialog->List());
  // The rows may reach the view only once the main loop has run, so the test runs it until all
  // three are there.
  ASSERT_TRUE(RunUntil([view] { return view->ShownRows() == 3; }));
  EXPECT_EQ(view->objectValue(0, 0), "Action 1");
  GtkTreeSelection* const selection = gtk_tree_view_get_selection(controller.ActionRequestList());
  gtk_tree_selection_unselect_all(selection);
  // Index 2 is the third row, and -1 ends the argument list. The path belongs to the caller and
  // has to be freed.
  GtkTreePath* const path = gtk_tree_path_new_from_indices(2, -1);
  gtk_tree_selection_select_path(selection, path);
  gtk_tree_path_free(path);
  // Lets the view's change travel to the model before the model is read.
  Settle();
  ASSERT_EQ(listModel->SelectedItems().size(), 1u) << "the view's selection reached the model";
  EXPECT_EQ(*listModel->SelectedItems().begin(), 3u) << "the third row, in title order";
  gtk_button_clicked(controller.TakeActionNow());
  EXPECT_EQ(NextTaken(), "3");
}

TEST_F(ActionRequestDialogTest, ASheetHoldsTheListsUpdates) {
  Add({{1, true}});
  Open();
  MacModeledListCtrl* const view = MacModeledListCtrl::ForView(controller.ActionRequestList());
  gtk_button_clicked(controller.TakeAllActions());
  ASSERT_TRUE(Confirming());
  // Updates are held for as long as the question is up. Declining must release them as well, or
  // the list would stop following the model.
  EXPECT_TRUE(view->suppressUpdates());
  gtk_button_clicked(controller.ConfirmationCancel());
  EXPECT_FALSE(view->suppressUpdates());
}

// Both requests carry a confirmation text, yet cancelling asks nothing and sends both
// cancellations in one document.
TEST_F(ActionRequestDialogTest, CancelNeverConfirms) {
  Add({{1, true}, {2, true}});
  Open();
  Select({1, 2});
  gtk_button_clicked(controller.CancelAction());
  EXPECT_FALSE(Confirming());
  EXPECT_EQ(NextTaken(), "1c,2c");
}

// The same last take with both values of userAsked: false closes the window, true keeps it open in
// its empty state.
TEST_F(ActionRequestDialogTest, TheLastTakenClosesTheWindowUnlessAskedToStayOpen) {
  Add({{1, false}});
  Open(false);
  gtk_button_clicked(controller.TakeAllActions());
  EXPECT_EQ(NextTaken(), "1");
  EXPECT_FALSE(controller.Visible()) << "CloseRequested closed it";
  EXPECT_EQ(model->Timer().TimerID(), 0u) << "the timer stopped";

  Add({{2, false}});
  Open(true);
  gtk_button_clicked(controller.TakeAllActions());
  EXPECT_EQ(NextTaken(), "2");
  EXPECT_TRUE(controller.Visible());
  // With nothing left to postpone, the snooze button serves as a plain close button and Take All
  // is disabled.
  EXPECT_STREQ(gtk_button_get_label(controller.Snooze()), "Close");
  EXPECT_EQ(std::string(gtk_label_get_text(controller.ActionTitle())), "There are no pending actions.");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(controller.TakeAllActions())));
  gtk_button_clicked(controller.Snooze());
  EXPECT_FALSE(controller.Visible());
  EXPECT_TRUE(NothingSent()) << "nothing pending: the snooze does nothing";
}

// Request 1 is confirmed and 2 is being asked about when the agent withdraws 2. The sequence must
// still finish and send 1, without failing on the id that has gone.
TEST_F(ActionRequestDialogTest, ARequestTheAgentRemovesDuringItsConfirmationIsNotTaken) {
  Add({{1, true}, {2, true}});
  Open();
  Select({1, 2});
  gtk_button_clicked(controller.TakeActionNow());
  ASSERT_TRUE(Confirming());
  gtk_button_clicked(controller.ConfirmationOK());
  ASSERT_TRUE(Confirming());
  EXPECT_EQ(ConfirmationTitle(), "Action 2");
  Apply([](XMLWriter& out) {
    RemoveRequest removal;
    removal.id = 2;
    removal.type = RemoveRequest::kAction;
    Put(out, removal);
  });
  // This OK answers for a request the store no longer holds, so it adds nothing to what is sent.
  gtk_button_clicked(controller.ConfirmationOK());
  EXPECT_EQ(NextTaken(), "1");
}

TEST_F(ActionRequestDialogTest, TheWindowReceivesEveryValueAndFollowsTheModel) {
  Add({{1, false}});
  Open();
  EXPECT_EQ(std::string(gtk_label_get_text(controller.ActionTitle())), "Action 1") << "a sole request is selected";
  // A match at position 0 means the text starts with the description; more may follow it.
  EXPECT_EQ(BufferText(controller.ActionMessage()).rfind("About 1", 0), 0u);
  EXPECT_STREQ(gtk_button_get_label(controller.TakeActionNow()), "Take Action");
  EXPECT_STREQ(gtk_button_get_label(controller.CancelAction()), "Cancel Action");
  EXPECT_STREQ(gtk_button_get_label(controller.Snooze()), "Snooze");
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(controller.TakeActionNow())));
  // Add sets no preview text, so the preview button is hidden.
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(controller.PreviewAction())));
  EXPECT_STREQ(gtk_window_get_title(controller.Window()), "Zelnor Action Requests");
  GtkTreeModel* const choices = gtk_combo_box_get_model(GTK_COMBO_BOX(controller.SnoozeList()));
  // The drop-down needs one row for each of the model's snooze items, and the model's choice has
  // to be the active one.
  EXPECT_EQ(gtk_tree_model_iter_n_children(choices, nullptr), int(model->GetSnoozeItems().size()));
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(controller.SnoozeList())), model->SnoozeSelection());

  Add({{2, false}});
  // Clears the selection and has the model announce its state by hand, so the window is checked
  // with two requests pending and none selected: a count as title and Take Action disabled.
  Select({});
  model->OnStateChanged();
  EXPECT_EQ(std::string(gtk_label_get_text(controller.ActionTitle())), "There are 2 pending actions.");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(controller.TakeActionNow())));
}

// Both ways of leaving the window with a request pending set the reminder from the entry chosen in
// the snooze list: first the button with entry 1, then the close box with entry 0.
TEST_F(ActionRequestDialogTest, SnoozeAndTheCloseBoxPostponeByTheChosenEntry) {
  Add({{1, false}});
  Open();
  controller.SnoozeListSetSelectionIndex(1);
  int const minutes = controller.GetSnoozeListSelectedItemData();
  // An entry of zero minutes would make the reminder equal to now, and the comparison below would
  // then prove little.
  ASSERT_GT(minutes, 0);
  // The expected time is exact: the entry's data counts minutes, so an entry of 5 gives now plus
  // 300 seconds.
  Instant const now = session->Now();
  gtk_button_clicked(controller.Snooze());
  EXPECT_FALSE(controller.Visible());
  EXPECT_EQ(session->RemindTime(), now + TimeInterval::FromSeconds(60 * minutes));
  EXPECT_EQ(model->Timer().TimerID(), 0u) << "the timer stopped";

  // Snoozing does not answer the request, so it is still pending for a second dialog.
  Open();
  controller.SnoozeListSetSelectionIndex(0);
  int const first = controller.GetSnoozeListSelectedItemData();
  PerformClose(controller.Window());
  EXPECT_FALSE(controller.Visible());
  EXPECT_EQ(session->RemindTime(), session->Now() + TimeInterval::FromSeconds(60 * first)) << "the close box snoozes";
}

TEST_F(ActionRequestDialogTest, ThePreviewShowsTheSelectedActionsPreview) {
  // Written out here because Add gives its requests no preview. As the sole request it is selected
  // without a call to Select.
  Apply([](XMLWriter& out) {
    ActionRequest request;
    request.id = 9;
    request.title = UIText(UTF8Ref("Previewed"));
    request.preview = UIText(UTF8Ref("It changes a setting."));
    Put(out, request);
  });
  Open();
  ASSERT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(controller.PreviewAction())));
  gtk_button_clicked(controller.PreviewAction());
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(controller.PreviewPanel())));
  EXPECT_EQ(BufferText(controller.PreviewText()), "It changes a setting.");
  gtk_button_clicked(controller.PreviewOK());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(controller.PreviewPanel())));
}

// Take pressed from outside the process, as a user's key press reaches the window: xdotool (XTest)
// finds the window by its title, gives it the focus and sends Return to the focused Take button.
TEST_F(ActionRequestDialogTest, TakePressedFromOutsideThroughXTestTakesTheSelectedAction) {
  // Returns an allocated string, freed at the end of the test, or null when the program is not on
  // the path; the test is then skipped.
  gchar* const xdotool = g_find_program_in_path("xdotool");
  if (xdotool == nullptr) GTEST_SKIP() << "xdotool (Debian package xdotool) is not installed";
  Add({{7, false}});
  Open();
  gtk_window_present(controller.Window());
  // The search below looks only at visible windows, so the window has to be mapped before the tool
  // starts.
  ASSERT_TRUE(RunUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(controller.Window())) != FALSE; }));
  // Return activates the button that has the focus, so Take Action must hold it before the key
  // arrives.
  gtk_widget_grab_focus(GTK_WIDGET(controller.TakeActionNow()));
  Settle();
  // One chained command: the window found by the search is the one focused, and --sync waits for
  // the focus before the key is sent. The title pattern is anchored to match the whole title. The
  // casts are there because GLib takes the arguments as non-const strings, and the null ends the
  // array.
  gchar* argv[] = {xdotool,           const_cast<gchar*>("search"), const_cast<gchar*>("--onlyvisible"),
                   const_cast<gchar*>("--name"), const_cast<gchar*>("^Zelnor Action Requests$"),
                   const_cast<gchar*>("windowfocus"), const_cast<gchar*>("--sync"), const_cast<gchar*>("key"),
                   const_cast<gchar*>("Return"), nullptr};
  GPid pid = 0;
  GError* error = nullptr;
  // Started without waiting, because this process has to keep its main loop running to receive the
  // key press. The flag leaves the child to the waitpid below.
  ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid, &error))
      << (error != nullptr ? error->message : "");
  EXPECT_TRUE(RunUntil([this] { return reader.HasMessages(); })) << "the key press took nothing";
  int status = 0;
  ::waitpid(pid, &status, 0);
  g_spawn_close_pid(pid);
  g_free(xdotool);
  EXPECT_EQ(NextTaken(), "7");
}

TEST_F(ActionRequestDialogTest, ADestroyedDialogIsNoLongerCalledByTheWindow) {
  Add({{1, false}});
  Open();
  // After OnDestroy and the reset the controller must hold no link to the dialog; its window and
  // buttons still exist, so a click has to end without a call and without a document.
  dialog->OnDestroy();
  dialog.reset();
  EXPECT_EQ(controller.LinkedDialog(), nullptr);
  gtk_button_clicked(controller.TakeActionNow());
  EXPECT_TRUE(NothingSent());
}

}  // namespace
