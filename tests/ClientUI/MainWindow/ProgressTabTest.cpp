/*
 * Checks how the progress tab offers its history choices for each configured level and how a
 * choice reaches the session's progress store. A test starts the window with a level, reads the
 * entries from the combo box's model, and changes the active row as a user would; the row index
 * and the store's selected mode are the same number. Closing the window or switching technician
 * mode takes the store back to mode 0.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "ClientUI/ActionSummaries.h"
#include "ClientUI/MainWindow/ClientUITabs.h"
#include "tests/ClientUI/MainWindow/MainWindowFixture.h"

namespace {

using namespace zln_test;

class ProgressTabTest : public MainWindowTest {
 protected:
  // The technician level is separate from the normal one and takes effect only once the session
  // switches to technician mode.
  void StartWith(std::uint32_t level, NullOr<TimeInterval> age = {}, std::uint32_t techLevel = 0) {
    InitializationInfo info = BaseInfo();
    info.supportFiles.push_back(Support("_currentTechnician.html", "", "<p>t</p>"));
    info.settings.historyMode = level;
    info.settings.maxHistoryAge = age;
    info.settings.techHistoryMode = techLevel;
    Start(info);
  }
  GtkComboBox* Popup() { return GTK_COMBO_BOX(Controller().ProgressList()); }
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    GtkTreeModel* model = gtk_combo_box_get_model(Popup());
    GtkTreeIter iter;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
      gchar* text = nullptr;
      // Column 0 holds the visible text. GTK hands out a copy, which has to be freed after it is
      // stored.
      gtk_tree_model_get(model, &iter, 0, &text, -1);
      items.emplace_back(text);
      g_free(text);
    }
    return items;
  }
  bool CaptionShown() { return gtk_widget_get_visible(Controller().ProgressCaption()); }
  bool PopupShown() { return gtk_widget_get_visible(Controller().ProgressList()); }
};

TEST_F(ProgressTabTest, LevelZeroShowsTheCaptionAndLeavesTheModeAlone) {
  StartWith(0);
  // Level zero has no choices, so a mode set from elsewhere must survive the captions being built
  // again.
  session->Progress().SetSelectedMode(2);
  Tabs().ProgressTab().InitializeCaptions();
  EXPECT_TRUE(CaptionShown());
  EXPECT_FALSE(PopupShown());
  EXPECT_TRUE(Items().empty());
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Controller().ProgressCaption())),
               "The following actions are currently running on this computer:");
  EXPECT_EQ(session->Progress().SelectedMode(), 2u);
  // Closing the window resets the store but selects nothing.
  window->Dialog().OnClose();
  EXPECT_EQ(session->Progress().SelectedMode(), 0u);
  // An active row of -1 means no row: the list is empty, so the reset cannot select anything.
  EXPECT_EQ(gtk_combo_box_get_active(Popup()), -1);
}

TEST_F(ProgressTabTest, LevelOneOffersRecentAndAllActions) {
  StartWith(1);
  EXPECT_FALSE(CaptionShown());
  EXPECT_TRUE(PopupShown());
  EXPECT_EQ(Items(), (std::vector<std::string>{"Show recently run actions", "Show all actions"}));
  EXPECT_EQ(gtk_combo_box_get_active(Popup()), 0);
  gtk_combo_box_set_active(Popup(), 1);
  EXPECT_EQ(session->Progress().SelectedMode(), 1u);
  gtk_combo_box_set_active(Popup(), 0);
  EXPECT_EQ(session->Progress().SelectedMode(), 0u);
  // Moves off the first entry again, so that the reset on closing has something to change.
  gtk_combo_box_set_active(Popup(), 1);
  window->Dialog().OnClose();
  EXPECT_EQ(session->Progress().SelectedMode(), 0u);
  EXPECT_EQ(gtk_combo_box_get_active(Popup()), 0);
}

TEST_F(ProgressTabTest, LevelThreeWithAnAgeNamesTheIntervalInTheLastThree) {
  TimeInterval const week = TimeInterval::FromSeconds(7 * 86'400);
  StartWith(3, NullOr<TimeInterval>(week));
  // Takes the wording from the formatter, so the test checks where the interval is placed and not
  // how a week is spelled. An empty text would make the comparison below meaningless.
  std::string const interval(AsStringView(FormattedDeadline(week, false, false).Ref()));
  ASSERT_FALSE(interval.empty());
  EXPECT_EQ(Items(), (std::vector<std::string>{"Show recently run actions",
                                               "Show actions which required user input in the last " + interval,
                                               "Show all actions from the last " + interval,
                                               "Show all actions and all configuration changes from the last " + interval}));
  gtk_combo_box_set_active(Popup(), 3);
  EXPECT_EQ(session->Progress().SelectedMode(), 3u);
  gtk_combo_box_set_active(Popup(), 2);
  EXPECT_EQ(session->Progress().SelectedMode(), 2u);
}

TEST_F(ProgressTabTest, TechnicianModeRebuildsTheChoicesForItsLevel) {
  StartWith(1, {}, 2);
  gtk_combo_box_set_active(Popup(), 1);
  session->Progress().SetTechnician(true);
  EXPECT_EQ(Items(), (std::vector<std::string>{"Show recently run actions", "Show actions which required user input",
                                               "Show all actions"}));
  // The old choice is not carried over, since the same number means something else now: mode 1 was
  // "Show all actions" at level 1 and is "Show actions which required user input" at level 2.
  EXPECT_EQ(gtk_combo_box_get_active(Popup()), 0);
  EXPECT_EQ(session->Progress().SelectedMode(), 0u);
  gtk_combo_box_set_active(Popup(), 2);
  EXPECT_EQ(session->Progress().SelectedMode(), 2u);
  // Mode 2 has no entry among the two choices of level 1, and the store goes back to 0 with the
  // list.
  session->Progress().SetTechnician(false);
  EXPECT_EQ(Items().size(), 2u);
  EXPECT_EQ(session->Progress().SelectedMode(), 0u);
}

}  // namespace
