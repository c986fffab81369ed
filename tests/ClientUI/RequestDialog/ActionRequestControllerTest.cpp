// The action request window with real widgets: its texts and buttons, the links of the
// description, the sheets and the updates they hold back, the snooze list, closing, and the rule
// that keeps it on screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/RequestDialog/ActionRequestController.h"
#include "ClientUI/Toolkit/WindowToolkit.h"
#include "tests/ClientUI/Windows/WindowsFixture.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace {

using namespace zln_test;

// The dialog's side, recording what the window called.
struct DialogLinkDouble : ActionRequestDialogLink {
  // Each override appends a short word to one shared list, so a test can compare which calls were
  // made, in which order and how often. The words are the test's own and differ from the method
  // names: OnBnClickedActiondetails, for example, records "Details".
  void OnBnClickedTakeactions() override { calls.push_back("Take"); }
  void OnBnClickedTakeallactions() override { calls.push_back("TakeAll"); }
  void OnBnClickedCancelaction() override { calls.push_back("Cancel"); }
  void OnBnClickedActiondetails() override { calls.push_back("Details"); }
  void OnBnClickedSnooze() override { calls.push_back("Snooze"); }
  void ConfirmActionOK() override { calls.push_back("ConfirmOK"); }
  void ConfirmActionCancel() override { calls.push_back("ConfirmCancel"); }
  // Unlike the other overrides this one is a question, so it records nothing. It answers from a
  // plain field that a test can change while the window is already up.
  bool TopMost() override { return topMost; }
  std::vector<std::string> calls;
  bool topMost = false;
};

// The fixture holds one controller joined to the recording link. Tests drive the controller
// through its setters or through its GTK widgets, then read the widgets back and compare
// `link.calls` and `opened`. Addresses that would be opened end up in `opened`, so no browser is
// started.
class ActionRequestControllerTest : public ::testing::Test {
 protected:
  ActionRequestControllerTest() {
    // The opener is set on the class, not on this controller, so it serves every controller in the
    // process. It captures `this`, which ties it to the life of the fixture.
    ActionRequestController::SetLinkOpener([this](std::string const& address) { opened.push_back(address); });
    controller.LinkToDialog(&link);
    // The empty FileLocation means that no session icon is given. Tests that need other values
    // call InitDialog again on the same controller.
    controller.InitDialog("Zelnor Action Requests", FileLocation(), "Take All Actions", "Preview Action...");
  }
  ~ActionRequestControllerTest() override {
    // The opener captured this fixture, so it has to go before the members do. The destructor's
    // body runs while `opened` and the controller still exist.
    ActionRequestController::SetLinkOpener(nullptr);
    Settle();
  }
  std::string Title() { return gtk_label_get_text(controller.ActionTitle()); }
  std::string Description() { return BufferText(controller.ActionMessage()); }
  // The description shown in the mapped window.
  void ShowDescription(char const* text) {
    // The text is set first, then the window is shown and the main loop is run until the text view
    // is mapped, because the places of characters and the GDK windows are needed afterwards. A
    // failed ASSERT returns from this helper only, and the calling test goes on.
    controller.SetDescriptionText(text);
    gtk_widget_show(GTK_WIDGET(controller.Window()));
    ASSERT_TRUE(RunUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(controller.ActionMessage())) != FALSE; }));
    Settle();
    ASSERT_NE(MessageWindow(), nullptr);
  }
  // Null until the text view is realized, so it is used after ShowDescription. Event coordinates
  // in these tests are relative to this widget window, not to the inner text window.
  GdkWindow* MessageWindow() { return gtk_text_view_get_window(controller.ActionMessage(), GTK_TEXT_WINDOW_WIDGET); }
  // Events made by hand carry no device of their own, so the tests give them the default seat's
  // pointer.
  GdkDevice* Pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(MessageWindow()))); }
  // The middle of a character of the description, in the text view's coordinates.
  std::pair<int, int> PlaceOf(int offset) {
    // The offset counts characters, not bytes. GTK gives the character's box in buffer
    // coordinates, which ignore scrolling and margins, so the box's middle is converted to widget
    // window coordinates before it can serve as an event position.
    GdkRectangle place;
    GtkTextIter at;
    gtk_text_buffer_get_iter_at_offset(gtk_text_view_get_buffer(controller.ActionMessage()), &at, offset);
    gtk_text_view_get_iter_location(controller.ActionMessage(), &at, &place);
    int x = 0;
    int y = 0;
    gtk_text_view_buffer_to_window_coords(controller.ActionMessage(), GTK_TEXT_WINDOW_WIDGET, place.x + place.width / 2,
                                          place.y + place.height / 2, &x, &y);
    return {x, y};
  }

  // The controller reads its interface file and its fallback image from this folder. The body of
  // the fixture's constructor runs after all three members exist, so it can hand out `link` and
  // capture `opened`.
  ActionRequestController controller{FileLocation(UTF8Ref(ZLN_CLIENTUI_RESOURCES))};
  DialogLinkDouble link;
  std::vector<std::string> opened;
};

// The fixture's constructor has already run InitDialog, and the test only reads what that left.
// The window title and two button labels are arguments of that call. The sheets' titles, "OK",
// "Cancel" and the caption of the confirmation box are not, so they must come from the controller
// or its interface file.
TEST_F(ActionRequestControllerTest, InitialisationSetsTheTextsAndTheResourcesIconWithoutAFile) {
  EXPECT_STREQ(gtk_window_get_title(controller.Window()), "Zelnor Action Requests");
  // The sheets have titles of their own, not the program's name.
  EXPECT_STREQ(gtk_window_get_title(controller.PreviewPanel()), "Action Script Preview");
  EXPECT_STREQ(gtk_window_get_title(controller.ConfirmationPanel()), "Confirmation Required");
  EXPECT_STREQ(gtk_button_get_label(controller.TakeAllActions()), "Take All Actions");
  EXPECT_STREQ(gtk_button_get_label(controller.PreviewAction()), "Preview Action...");
  EXPECT_STREQ(gtk_button_get_label(controller.PreviewOK()), "OK");
  EXPECT_STREQ(gtk_button_get_label(controller.ConfirmationCancel()), "Cancel");
  EXPECT_STREQ(gtk_frame_get_label(controller.ConfirmationBox()),
               "This action requires you to acknowledge the following confirmation message:");
  // The program's own image ("ZelnorIcons.png" in the resources) stands in.
  EXPECT_EQ(gtk_image_get_storage_type(controller.ActionIcon()), GTK_IMAGE_PIXBUF);
  EXPECT_FALSE(controller.SnoozeWasPressed());
  EXPECT_FALSE(controller.CleanedUp());
}

TEST_F(ActionRequestControllerTest, TheSessionsIconIsShownWhenItExists) {
  TemporaryFolder folder;
  std::string const path = folder.PathOf("brand.png");
  // A new pixbuf's pixels are not initialised, so it is filled before it is saved. The colour
  // itself is not checked.
  GdkPixbuf* const pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  controller.InitDialog("t", FileLocation(UTF8Ref(path)), "a", "b");
  // GTK shows a named icon, not a pixbuf, for an image file it can't load, so this storage type
  // tells a loaded image from GTK's own broken-image sign.
  EXPECT_EQ(gtk_image_get_storage_type(controller.ActionIcon()), GTK_IMAGE_PIXBUF);
  controller.InitDialog("t", FileLocation(UTF8Ref(folder.PathOf("missing.png"))), "a", "b");
  EXPECT_EQ(gtk_image_get_storage_type(controller.ActionIcon()), GTK_IMAGE_PIXBUF) << "the resources' image instead";
}

// Builds a resources folder with just two files, the real interface file and an image made here. A
// second controller on that folder must find its image both when no session icon is given and when
// the given path doesn't exist.
TEST_F(ActionRequestControllerTest, WithoutTheSessionsIconTheProgramsOwnIsShown) {
  TemporaryFolder folder;
  std::filesystem::copy_file(std::string(ZLN_CLIENTUI_RESOURCES) + "/ActionRequest.ui", folder.PathOf("ActionRequest.ui"));
  GdkPixbuf* const pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  gdk_pixbuf_fill(pixbuf, 0x996633ff);
  ASSERT_TRUE(gdk_pixbuf_save(pixbuf, folder.PathOf("ZelnorIcons.png").c_str(), "png", nullptr, nullptr));
  g_object_unref(pixbuf);
  // Declared after the folder, so it is destroyed first and its files outlive it. It is not linked
  // to a dialog, and the test presses nothing on it.
  ActionRequestController own(FileLocation(UTF8Ref(folder.Path())));
  own.InitDialog("t", FileLocation(), "a", "b");
  EXPECT_EQ(gtk_image_get_storage_type(own.ActionIcon()), GTK_IMAGE_PIXBUF);
  own.InitDialog("t", FileLocation(UTF8Ref(folder.PathOf("missing.png"))), "a", "b");
  EXPECT_EQ(gtk_image_get_storage_type(own.ActionIcon()), GTK_IMAGE_PIXBUF);
}

TEST_F(ActionRequestControllerTest, AnInterfaceFileWithoutAnElementIsAnError) {
  TemporaryFolder folder;
  // The stream is a temporary: it is closed and its text written out at the end of this statement,
  // before the controller reads the file. The window is the only element present, so the lookup of
  // "mActionTitle" is the one expected to fail.
  std::ofstream(folder.PathOf("ActionRequest.ui"))
      << "<interface><object class=\"GtkWindow\" id=\"mActionRequestWindow\"/></interface>";
  try {
    ActionRequestController incomplete(FileLocation(UTF8Ref(folder.Path())));
    // Reached only if the constructor did not throw. An exception of another type is not caught
    // here and fails the test through the test framework.
    FAIL() << "made without its elements";
  } catch (ExceptionPL const& error) {
    EXPECT_NE(std::string(error.what()).find("\"mActionTitle\""), std::string::npos) << error.what();
  }
}

// Link positions are character offsets with an exclusive end, as GtkTextBuffer counts them.
// "Grüße: see " has 11 characters but 13 bytes, so a byte offset would start the first link two
// places too late. The address has 19 characters, which gives 11 to 30.
TEST_F(ActionRequestControllerTest, TheDescriptionLinksItsWebAddressesInCharacters) {
  controller.SetDescriptionText("Grüße: see https://a.example/x now\nand http://b.example");
  ASSERT_EQ(controller.Links().size(), 2u);
  EXPECT_EQ(controller.Links()[0].address, "https://a.example/x");
  EXPECT_EQ(controller.Links()[0].begin, 11);
  EXPECT_EQ(controller.Links()[0].end, 30);
  EXPECT_EQ(controller.Links()[1].address, "http://b.example");
  // The buffer and the tag are fetched once and used again after later calls of
  // SetDescriptionText, so the test counts on the controller refilling the same buffer and not
  // putting a new one in its place.
  GtkTextBuffer* const buffer = gtk_text_view_get_buffer(controller.ActionMessage());
  GtkTextTag* const tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "zln-link");
  ASSERT_NE(tag, nullptr);
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 11);
  EXPECT_TRUE(gtk_text_iter_has_tag(&at, tag));
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 30);
  EXPECT_FALSE(gtk_text_iter_has_tag(&at, tag)) << "the blank after it is no link";
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 10);
  EXPECT_FALSE(gtk_text_iter_has_tag(&at, tag));

  // Character 20 lies inside the first link and character 5 is the colon after the greeting, so
  // exactly one address may be opened.
  controller.ActivateLinkAt(20);
  controller.ActivateLinkAt(5);
  EXPECT_EQ(opened, std::vector<std::string>{"https://a.example/x"});

  controller.SetDescriptionText("no links: httpx://c.example");
  EXPECT_TRUE(controller.Links().empty());
  // Character 12 was inside the old link and is now inside "httpx", so a tag left over from the
  // previous text would show here. The iterator is fetched again because a change of the buffer
  // makes old iterators invalid.
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 12);
  EXPECT_FALSE(gtk_text_iter_has_tag(&at, tag));
  controller.SetDescriptionText("file:///etc/passwd or javascript:alert(1)");
  EXPECT_TRUE(controller.Links().empty());
  // Characters 3 and 25 lie inside the "file" and the "javascript" address. The count stays at the
  // one address opened earlier.
  controller.ActivateLinkAt(3);
  controller.ActivateLinkAt(25);
  EXPECT_EQ(opened.size(), 1u) << "only web addresses open";
  controller.SetDescriptionText("");
  EXPECT_TRUE(controller.Links().empty());
}

TEST_F(ActionRequestControllerTest, ABrokenSequenceShowsAsAReplacementWithTheLinksInPlace) {
  controller.SetDescriptionText("caf\xe9 see https://a.example/\xff x");
  EXPECT_EQ(Description(), "caf\uFFFD see https://a.example/\uFFFD x") << "the description is not left out";
  ASSERT_EQ(controller.Links().size(), 1u);
  EXPECT_EQ(controller.Links()[0].address, "https://a.example/\uFFFD");
  EXPECT_EQ(controller.Links()[0].begin, 9);
  EXPECT_EQ(controller.Links()[0].end, 28);
  // Checks both edges of the range: 9 is the first character of the link and 27 its last, while 8
  // and 28 are the blanks around it. An offset of -1 names no character and must find no link.
  for (auto const& [offset, onLink] : {std::pair{8, false}, std::pair{9, true}, std::pair{27, true}, std::pair{28, false},
                                       std::pair{-1, false}}) {
    EXPECT_EQ(controller.LinkAt(offset) != nullptr, onLink) << offset;
  }
  controller.ActivateLinkAt(27);
  EXPECT_EQ(opened, std::vector<std::string>{"https://a.example/\uFFFD"});
}

// A description of very many addresses on one line (it comes from outside): the first ones are
// links, each at its place, and the rest stays text, so the window is not held for minutes.
TEST_F(ActionRequestControllerTest, ALongDescriptionLinksItsFirstAddressesOnly) {
  int const limit = int(ActionRequestController::kMaxDescriptionLinks);
  std::string description;
  for (int i = 0; i < 4 * limit; ++i) description += "é http://" + std::to_string(i % 10) + " ";
  controller.SetDescriptionText(description.c_str());
  EXPECT_EQ(Description(), description) << "the whole text is shown";
  ASSERT_EQ(controller.Links().size(), std::size_t(limit));
  EXPECT_EQ(controller.Links().back().begin, 11 * (limit - 1) + 2);
  EXPECT_EQ(controller.Links().back().address, "http://" + std::to_string((limit - 1) % 10));
  // The first call hits the digit of the last link, at place 9 of its entry. The second hits the
  // start of the first address beyond the limit and must open nothing. The third hits entry 7,
  // whose address ends in 7, which shows that an early link is still found at its own place.
  controller.ActivateLinkAt(11 * (limit - 1) + 9);
  controller.ActivateLinkAt(11 * limit + 2);
  controller.ActivateLinkAt(11 * 7 + 2);
  EXPECT_EQ(opened, (std::vector<std::string>{"http://" + std::to_string((limit - 1) % 10), "http://7"}));
  GtkTextBuffer* const buffer = gtk_text_view_get_buffer(controller.ActionMessage());
  GtkTextTag* const tag = gtk_text_tag_table_lookup(gtk_text_buffer_get_tag_table(buffer), "zln-link");
  GtkTextIter at;
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 11 * (limit - 1) + 2);
  EXPECT_TRUE(gtk_text_iter_has_tag(&at, tag));
  gtk_text_buffer_get_iter_at_offset(buffer, &at, 11 * limit + 2);
  EXPECT_FALSE(gtk_text_iter_has_tag(&at, tag)) << "the address after the last link stays text";
}

TEST_F(ActionRequestControllerTest, AClickOnALinkOpensIt) {
  ShowDescription("https://click.example/page");
  GdkEvent* const release = gdk_event_new(GDK_BUTTON_RELEASE);
  // Freeing the event releases its window, so the event is given a reference of its own. Without
  // it the text view's window would lose one that belongs to GTK.
  release->button.window = GDK_WINDOW(g_object_ref(MessageWindow()));
  release->button.button = GDK_BUTTON_PRIMARY;
  auto const [x, y] = PlaceOf(3);
  release->button.x = x;
  release->button.y = y;
  release->button.device = Pointer();
  // The event is delivered directly, without the main loop, so the opener has run by the time this
  // call returns. The release alone is enough here, with no press sent before it.
  gtk_widget_event(GTK_WIDGET(controller.ActionMessage()), release);
  gdk_event_free(release);
  EXPECT_EQ(opened, std::vector<std::string>{"https://click.example/page"});
}

// In this text the link covers characters 4 to 22. The places alternate between link and plain
// text, so the cursor has to change at each step and one that stays as it was would be noticed.
TEST_F(ActionRequestControllerTest, ThePointerBecomesAHandOverALinkOnly) {
  ShowDescription("see https://a.example/x now");
  GdkWindow* const text = gtk_text_view_get_window(controller.ActionMessage(), GTK_TEXT_WINDOW_TEXT);
  ASSERT_NE(text, nullptr);
  GdkDisplay* const display = gdk_window_get_display(text);
  // The cursors are compared by pointer further down. That relies on GDK giving back the same
  // object for the same name on the same display, and on the two names giving different ones.
  GdkCursor* const hand = gdk_cursor_new_from_name(display, "pointer");
  GdkCursor* const beam = gdk_cursor_new_from_name(display, "text");
  ASSERT_NE(hand, nullptr);
  ASSERT_NE(beam, nullptr);
  ASSERT_NE(hand, beam);
  for (auto const& [offset, cursor] : {std::pair{6, hand}, std::pair{1, beam}, std::pair{20, hand}, std::pair{24, beam}}) {
    GdkEvent* const motion = gdk_event_new(GDK_MOTION_NOTIFY);
    // The motion is sent to the widget window, but the cursor is read from the inner text window,
    // which is where GTK keeps the text view's cursor.
    motion->motion.window = GDK_WINDOW(g_object_ref(MessageWindow()));
    auto const [x, y] = PlaceOf(offset);
    motion->motion.x = x;
    motion->motion.y = y;
    gdk_event_set_device(motion, Pointer());
    gtk_widget_event(GTK_WIDGET(controller.ActionMessage()), motion);
    gdk_event_free(motion);
    EXPECT_EQ(gdk_window_get_cursor(text), cursor) << "at character " << offset;
  }
  g_object_unref(hand);
  g_object_unref(beam);
}

// While a sheet is up, titles and descriptions are dropped, not queued: "during" never appears,
// and after the sheet ends the old title stays until the next SetTitleText. A caller that needs
// its text shown has to send it again.
TEST_F(ActionRequestControllerTest, TheConfirmationHoldsBackTitlesAndDescriptionsUntilItEnds) {
  // The list's own object is looked up from its tree view, since the sheet has to hold back the
  // list as well as the texts.
  MacModeledListCtrl* const list = MacModeledListCtrl::ForView(controller.ActionRequestList());
  gtk_widget_show(GTK_WIDGET(controller.Window()));
  controller.SetTitleText("before");
  controller.SetDescriptionText("first");
  controller.ShowConfirmation("Restart", "The machine restarts.", "Restart Now");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(controller.ConfirmationPanel())));
  EXPECT_EQ(gtk_window_get_transient_for(controller.ConfirmationPanel()), controller.Window());
  EXPECT_TRUE(gtk_window_get_modal(controller.ConfirmationPanel()));
  EXPECT_STREQ(gtk_label_get_text(controller.ConfirmationTitle()), "Restart");
  EXPECT_EQ(BufferText(controller.ConfirmationText()), "The machine restarts.");
  EXPECT_STREQ(gtk_button_get_label(controller.ConfirmationOK()), "Restart Now");
  EXPECT_TRUE(list->suppressUpdates()) << "the list holds its updates too";
  controller.SetTitleText("during");
  controller.SetDescriptionText("dropped");
  EXPECT_EQ(Title(), "before");
  EXPECT_EQ(Description(), "first");

  gtk_button_clicked(controller.ConfirmationOK());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(controller.ConfirmationPanel())));
  EXPECT_EQ(link.calls, std::vector<std::string>{"ConfirmOK"});
  EXPECT_EQ(Title(), "before") << "a dropped text does not come back by itself";
  controller.SetTitleText("after");
  controller.SetDescriptionText("next");
  EXPECT_EQ(Title(), "after");
  EXPECT_EQ(Description(), "next");
  EXPECT_FALSE(list->suppressUpdates());

  // The sheet can be used again after it ended. Its Cancel button and closing its window both
  // report ConfirmCancel, so the dialog gets an answer whichever way the user leaves it.
  controller.ShowConfirmation("t", "m", "OK");
  gtk_button_clicked(controller.ConfirmationCancel());
  controller.ShowConfirmation("t", "m", "OK");
  PerformClose(controller.ConfirmationPanel());
  EXPECT_EQ(link.calls, (std::vector<std::string>{"ConfirmOK", "ConfirmCancel", "ConfirmCancel"}));
  EXPECT_FALSE(controller.SuppressUpdates());
}

// The preview holds back updates as the confirmation does, but it only informs: ending it sends
// nothing to the dialog.
TEST_F(ActionRequestControllerTest, ThePreviewSheetShowsItsTextAndEndsWithOK) {
  gtk_widget_show(GTK_WIDGET(controller.Window()));
  controller.ShowPreviewPanelWithText("what the action does");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(controller.PreviewPanel())));
  EXPECT_EQ(BufferText(controller.PreviewText()), "what the action does");
  EXPECT_TRUE(controller.SuppressUpdates());
  gtk_button_clicked(controller.PreviewOK());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(controller.PreviewPanel())));
  EXPECT_FALSE(controller.SuppressUpdates());
  EXPECT_TRUE(link.calls.empty());
}

// The minutes are kept beside the entries by index. A negative number is a time before the
// deadline, so -5 is a real value, while 0 is the answer when nothing is chosen.
TEST_F(ActionRequestControllerTest, TheSnoozeListMapsEntriesToMinutes) {
  EXPECT_EQ(controller.GetSnoozeListSelectedItemData(), 0) << "nothing chosen";
  controller.SnoozeListAddItem("in 5 minutes", 5);
  controller.SnoozeListAddItem("in 1 hour", 60);
  controller.SnoozeListAddItem("5 minutes before deadline", -5);
  // No selection was set, so the first entry added has become the chosen one.
  EXPECT_EQ(controller.GetSnoozeListSelectedItemData(), 5);
  controller.SnoozeListSetSelectionIndex(2);
  EXPECT_EQ(controller.GetSnoozeListSelectedItemData(), -5);
  // With three entries the valid indexes are 0 to 2. An index outside them is ignored and the
  // earlier choice stays; GTK itself would take -1 as "no active entry", which would lose the
  // choice.
  controller.SnoozeListSetSelectionIndex(3);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(controller.SnoozeList())), 2) << "beyond the entries";
  controller.SnoozeListSetSelectionIndex(-1);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(controller.SnoozeList())), 2) << "before the entries";
  controller.SnoozeListSetSelectionIndex(0);
  EXPECT_EQ(controller.GetSnoozeListSelectedItemData(), 5);

  // The reset has to empty the minutes along with the entries. If the old minutes stayed, the new
  // first entry would still answer 5 and not 1440, and index 2 would still count as valid.
  controller.SnoozeListReset();
  EXPECT_EQ(controller.GetSnoozeListSelectedItemData(), 0);
  controller.SnoozeListAddItem("in 1 day", 1440);
  int const before = gtk_combo_box_get_active(GTK_COMBO_BOX(controller.SnoozeList()));
  controller.SnoozeListSetSelectionIndex(2);
  EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(controller.SnoozeList())), before);
  EXPECT_EQ(controller.GetSnoozeListSelectedItemData(), 1440);
}

// The buttons are pressed through GTK, so this checks the signal connections from the interface to
// the link. The preview button arrives as "Details", and the setters with Details in their names
// act on that same button.
TEST_F(ActionRequestControllerTest, ButtonsReachTheDialog) {
  gtk_button_clicked(controller.TakeActionNow());
  gtk_button_clicked(controller.TakeAllActions());
  gtk_button_clicked(controller.PreviewAction());
  gtk_button_clicked(controller.CancelAction());
  EXPECT_EQ(link.calls, (std::vector<std::string>{"Take", "TakeAll", "Details", "Cancel"}));
  controller.SetTakeActionText("Take Actions");
  controller.SetCancelActionText("Cancel Actions");
  controller.SetTakeActionEnabled(false);
  controller.SetCancelActionEnabled(false);
  controller.SetTakeAllEnabled(false);
  controller.SetDetailsEnabled(false);
  controller.SetDetailsVisible(false);
  controller.SetSnoozeCaptionText("Click Snooze to be reminded again:");
  EXPECT_STREQ(gtk_button_get_label(controller.TakeActionNow()), "Take Actions");
  EXPECT_STREQ(gtk_button_get_label(controller.CancelAction()), "Cancel Actions");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(controller.TakeActionNow())));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(controller.CancelAction())));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(controller.TakeAllActions())));
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(controller.PreviewAction())));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(controller.PreviewAction())));
  EXPECT_STREQ(gtk_label_get_text(controller.SnoozeCaption()), "Click Snooze to be reminded again:");
}

// Closing the window counts as a snooze, so the dialog hears of it once per showing. Whether it
// was already told is remembered, both after a close and after the snooze button was pressed.
TEST_F(ActionRequestControllerTest, ClosingSnoozesOnceAndNotAfterTheSnoozeButton) {
  EXPECT_FALSE(gtk_window_get_deletable(controller.Window())) << "no close box before the first update";
  controller.SetSnoozeButtonTitle("Snooze");
  EXPECT_TRUE(gtk_window_get_deletable(controller.Window()));
  gtk_widget_show(GTK_WIDGET(controller.Window()));
  ASSERT_TRUE(RunUntil([this] { return gtk_widget_get_realized(GTK_WIDGET(controller.Window())) != FALSE; }));
  PerformClose(controller.Window());
  EXPECT_FALSE(controller.Visible());
  EXPECT_EQ(link.calls, std::vector<std::string>{"Snooze"});
  // The window was already closed by the user, so this call finds the cleanup done and reports
  // nothing more.
  controller.Close();
  EXPECT_EQ(link.calls.size(), 1u) << "cleaned up once per showing";

  // InitDialog begins a new showing and makes the cleanup due again. The button then reports the
  // second "Snooze" itself, and the Close after it must not add a third.
  controller.InitDialog("t", FileLocation(), "a", "b");
  gtk_widget_show(GTK_WIDGET(controller.Window()));
  gtk_button_clicked(controller.Snooze());
  EXPECT_TRUE(controller.SnoozeWasPressed());
  controller.Close();
  EXPECT_FALSE(controller.Visible());
  EXPECT_EQ(link.calls, (std::vector<std::string>{"Snooze", "Snooze"})) << "the snooze button's press is not repeated";
}

// With the button off there is no minimise box; turning the list on gives one. Turning the list
// off and then the button on gives one again, although the list itself stays insensitive.
TEST_F(ActionRequestControllerTest, TheMinimiseBoxFollowsWhicheverSnoozeControlWasSetLast) {
  controller.SetSnoozeButtonEnabled(false);
  EXPECT_FALSE(controller.Minimizable());
  controller.SetSnoozeListEnabled(true);
  EXPECT_TRUE(controller.Minimizable());
  controller.SetSnoozeListEnabled(false);
  controller.SetSnoozeButtonEnabled(true);
  EXPECT_TRUE(controller.Minimizable());
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(controller.SnoozeList())));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(controller.Snooze())));
}

// Moves the window so that its centre lies 300 pixels beyond the screen's right edge.
// A key pressed in the window as the display delivers it; whether a handler took it.
bool PressKey(GtkWindow* window, guint keyval, GdkModifierType state) {
  // The event needs the window's GdkWindow, which exists only once the widget is realized. The
  // window doesn't have to be shown for this.
  gtk_widget_realize(GTK_WIDGET(window));
  GdkEvent* const event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = state;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gboolean handled = FALSE;
  // The signal is emitted by name so that the handlers' answer comes back in `handled`. It starts
  // as FALSE, which is what remains if no handler takes the key.
  g_signal_emit_by_name(window, "key-press-event", event, &handled);
  gdk_event_free(event);
  return handled != FALSE;
}

// One row of the table for the default key. The name also becomes the end of the test's name, so
// it must be unique among the rows and hold only letters, digits and underscores.
struct DefaultKeyCase {
  char const* name;
  // Where the focus is: "none", "list", "description", "cancel" (the Cancel Action button).
  std::string focus;
  bool takeEnabled;
  // Stands for a sheet by holding back updates; no sheet is really shown.
  bool sheetUp;
  // Expected both as the result of DefaultKeyPressed and as exactly one "Take" on the link.
  bool taken;
};

// The test framework finds this by the argument's type and prints the name for a failing row,
// where it would otherwise print the bytes of the struct.
void PrintTo(DefaultKeyCase const& c, std::ostream* out) { *out << c.name; }

class DefaultKeyTest : public ActionRequestControllerTest, public ::testing::WithParamInterface<DefaultKeyCase> {};

// Take Action is the window's default button: Return presses it wherever the focus is but on
// another control, never while it is disabled or a sheet is up.
TEST_P(DefaultKeyTest, ReturnPressesTakeActionOnlyWhereNoOtherControlTakesIt) {
  DefaultKeyCase const& c = GetParam();
  // Stays null for "none", and setting a null focus clears whatever focus the window had.
  GtkWidget* focus = nullptr;
  if (c.focus == "list") focus = GTK_WIDGET(controller.ActionRequestList());
  if (c.focus == "description") focus = GTK_WIDGET(controller.ActionMessage());
  if (c.focus == "cancel") focus = GTK_WIDGET(controller.CancelAction());
  gtk_window_set_focus(controller.Window(), focus);
  // Makes sure the focus really is where the row says, as the result below would otherwise say
  // nothing about that case.
  ASSERT_EQ(gtk_window_get_focus(controller.Window()), focus);
  controller.SetTakeActionEnabled(c.takeEnabled);
  controller.SetSuppressUpdates(c.sheetUp);
  EXPECT_EQ(controller.DefaultKeyPressed(), c.taken);
  EXPECT_EQ(link.calls, c.taken ? std::vector<std::string>{"Take"} : std::vector<std::string>{});
  controller.SetSuppressUpdates(false);
}

// The rows "takeDisabled" and "whileASheetIsUp" each differ from "onTheList" in one input only, so
// a refusal can be put down to that input.
INSTANTIATE_TEST_SUITE_P(
    Focus, DefaultKeyTest,
    ::testing::Values(DefaultKeyCase{"noFocus", "none", true, false, true},
                      DefaultKeyCase{"onTheList", "list", true, false, true},
                      DefaultKeyCase{"onTheDescription", "description", true, false, true},
                      DefaultKeyCase{"onAnotherButton", "cancel", true, false, false},
                      DefaultKeyCase{"takeDisabled", "list", false, false, false},
                      DefaultKeyCase{"whileASheetIsUp", "list", true, true, false}),
    [](::testing::TestParamInfo<DefaultKeyCase> const& info) { return std::string(info.param.name); });

// Goes the whole way through the window's key handler, where the table above calls
// DefaultKeyPressed directly. Both Enter keys give one "Take" each; Return with Control held and
// the space bar add none, whatever they do to the list.
TEST_F(ActionRequestControllerTest, TheEnterKeysReachTakeActionThroughTheWindowAndOtherKeysDoNot) {
  EXPECT_EQ(gtk_window_get_default_widget(controller.Window()), GTK_WIDGET(controller.TakeActionNow()));
  gtk_window_set_focus(controller.Window(), GTK_WIDGET(controller.ActionRequestList()));
  EXPECT_TRUE(PressKey(controller.Window(), GDK_KEY_Return, GdkModifierType(0)));
  EXPECT_TRUE(PressKey(controller.Window(), GDK_KEY_KP_Enter, GdkModifierType(0)));
  // The list may use these itself; Take Action is not pressed.
  PressKey(controller.Window(), GDK_KEY_Return, GDK_CONTROL_MASK);
  PressKey(controller.Window(), GDK_KEY_space, GdkModifierType(0));
  EXPECT_EQ(link.calls, (std::vector<std::string>{"Take", "Take"}));
}

void MoveBeyondTheRightEdge(GtkWindow* window, int& x) {
  GdkRectangle area;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  // Solves centre = right edge + 300 for the window's left side. On a screen from 0 to 1280 with a
  // window 400 wide, x is 1280 + 300 - 200 = 1380 and the centre lies at 1580. The value goes back
  // to the caller for comparison with the position reported later.
  x = area.x + area.width + 300 - width / 2;
  gtk_window_move(window, x, 100);
}

TEST_F(ActionRequestControllerTest, AMoveOffScreenIsUndoneOnlyWhileKeptOnScreen) {
  gtk_widget_show(GTK_WIDGET(controller.Window()));
  ASSERT_TRUE(RunUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(controller.Window())) != FALSE; }));
  Settle();
  int x = 0;
  link.topMost = false;
  MoveBeyondTheRightEdge(controller.Window(), x);
  // A move is only a request to the display, so the position is polled while the main loop runs,
  // not read straight after the call.
  ASSERT_TRUE(RunUntil([&] {
    int nowX = 0;
    int nowY = 0;
    gtk_window_get_position(controller.Window(), &nowX, &nowY);
    return nowX == x;
  })) << "the window moved";
  // The position is read a second time after this, so a move back that came a little later than
  // the first report would still be noticed.
  Settle();
  int stayX = 0;
  int stayY = 0;
  gtk_window_get_position(controller.Window(), &stayX, &stayY);
  EXPECT_EQ(stayX, x) << "without the flag it stays";

  link.topMost = true;
  // The window already stands at x, and a move to the same place would bring no report of a
  // change. One pixel aside first makes the next move a real one for the controller to react to.
  gtk_window_move(controller.Window(), x - 1, 100);
  MoveBeyondTheRightEdge(controller.Window(), x);
  EXPECT_TRUE(RunUntil([&] {
    int nowX = 0;
    int nowY = 0;
    gtk_window_get_position(controller.Window(), &nowX, &nowY);
    // Going back 300 pixels puts the window's centre exactly on the screen's right edge. With the
    // numbers above, 1380 becomes 1080 and the centre 1280, so the window is brought back only as
    // far as its centre, not entirely onto the screen.
    return nowX == x - 300;
  })) << "moved back 300 pixels";
}

}  // namespace
