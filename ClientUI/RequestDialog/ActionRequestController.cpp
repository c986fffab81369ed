/*
 * Drives the action request window and its two sheets, the preview and the confirmation, all
 * loaded from one interface file. Toolkit signals arrive at the free functions below, which find
 * the controller in their data pointer and call its Pressed and event methods; those pass the
 * user's choice to m_link. In the other direction, setters put texts and states into the widgets.
 * While a sheet is open, m_suppressUpdates holds off changes to the title, the description and the
 * list. InitDialog prepares each showing and has to run before it, since it rearms the clean-up on
 * closing.
 */
#include "ClientUI/RequestDialog/ActionRequestController.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/RequestDialog/ScreenPlacement.h"
#include "ClientUI/RequestDialog/WebAddresses.h"
#include "ClientUI/Toolkit/InterfaceFile.h"
#include "ClientUI/Toolkit/WindowToolkit.h"
#include "Core/ExceptionPL.h"

namespace {

// The constructor creates the tag under this name and SetDescriptionText applies it by the same
// name.
constexpr char kControllerLinkTag[] = "zln-link";
constexpr int kControllerIconSize = 48;

void ControllerOpenWithSystem(std::string const& address) {
  GError* error = nullptr;
  // A failed launch is silent: the toolkit allocates the error, which is freed here and not
  // reported.
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error) && error != nullptr) g_error_free(error);
}

ActionRequestController::LinkOpener& ControllerOpener() {
  // Built at first use and shared by all controllers. The function returns a reference so that
  // SetLinkOpener can replace the stored opener.
  static ActionRequestController::LinkOpener opener = &ControllerOpenWithSystem;
  return opener;
}

// Lets callers pass null for "no text"; the widgets then get an empty string.
char const* ControllerText(char const* text) { return text == nullptr ? "" : text; }
char const* ControllerChars(LocalizedStrings::PlatformText const& text) { return reinterpret_cast<char const*>(text.Get()); }

void ControllerSetBuffer(GtkTextView* view, char const* text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(view), ControllerText(text), -1);
}

// The data pointer is the "this" that the constructor gave to g_signal_connect, so the cast back
// must name the same class.
ActionRequestController* ControllerOf(gpointer data) { return static_cast<ActionRequestController*>(data); }

void ControllerTakeNow(GtkButton*, gpointer data) { ControllerOf(data)->TakeActionNowPressed(); }
void ControllerTakeAll(GtkButton*, gpointer data) { ControllerOf(data)->TakeAllActionsPressed(); }
void ControllerPreview(GtkButton*, gpointer data) { ControllerOf(data)->PreviewActionPressed(); }
void ControllerCancel(GtkButton*, gpointer data) { ControllerOf(data)->CancelActionPressed(); }
void ControllerSnooze(GtkButton*, gpointer data) { ControllerOf(data)->SnoozePressed(); }
void ControllerConfirmOK(GtkButton*, gpointer data) { ControllerOf(data)->OkConfirmationPressed(); }
void ControllerConfirmCancel(GtkButton*, gpointer data) { ControllerOf(data)->CancelConfirmationPressed(); }
void ControllerPreviewOK(GtkButton*, gpointer data) { ControllerOf(data)->OkPreviewPanelPressed(); }

// The window lives as long as the application: its close box hides it, after the clean-up.
gboolean ControllerWindowDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  ControllerOf(data)->CleanupOnClose();
  gtk_widget_hide(widget);
  // TRUE stops the toolkit's default handling, which would destroy the window while m_window still
  // points to it.
  return TRUE;
}
// Closing a sheet by the window manager answers as its cancel (the preview has only OK).
gboolean ControllerConfirmationDelete(GtkWidget*, GdkEvent*, gpointer data) {
  ControllerOf(data)->CancelConfirmationPressed();
  // DidEndSheet has already hidden the sheet; TRUE keeps it from being destroyed, so it can be
  // shown again.
  return TRUE;
}
gboolean ControllerPreviewDelete(GtkWidget*, GdkEvent*, gpointer data) {
  ControllerOf(data)->OkPreviewPanelPressed();
  return TRUE;
}
gboolean ControllerWindowMoved(GtkWidget*, GdkEvent*, gpointer data) {
  ControllerOf(data)->WindowDidMove();
  // FALSE lets the toolkit go on with its own handling of the move or resize.
  return FALSE;
}
// The window has no GdkWindow before it is realized, so a minimise setting made earlier takes
// effect here.
void ControllerRealized(GtkWidget*, gpointer data) { ControllerOf(data)->ApplyMinimizable(); }
// Before the focused widget sees the key: the list would take Return for itself.
gboolean ControllerWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  bool const enter =
      event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter || event->keyval == GDK_KEY_ISO_Enter;
  // The mask leaves out lock keys: Return with Caps Lock on still counts, while Ctrl+Return goes
  // on to the focused widget.
  if (!enter || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  return ControllerOf(data)->DefaultKeyPressed() ? TRUE : FALSE;
}

// Gives the character offset in the buffer under a point of the widget, or -1 where there is no
// text. The conversion is needed because a scrolled view shows a later part of the buffer at the
// same point.
int ControllerOffsetAt(GtkTextView* view, double x, double y) {
  int bufferX = 0;
  int bufferY = 0;
  gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_WIDGET, int(x), int(y), &bufferX, &bufferY);
  GtkTextIter iter;
  if (!gtk_text_view_get_iter_at_location(view, &iter, bufferX, bufferY)) return -1;
  return gtk_text_iter_get_offset(&iter);
}

gboolean ControllerMessageReleased(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  GtkTextBuffer* const buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget));
  // A drag that selected text is no click on a link.
  if (gtk_text_buffer_get_has_selection(buffer)) return FALSE;
  int const offset = ControllerOffsetAt(GTK_TEXT_VIEW(widget), event->x, event->y);
  if (offset >= 0) ControllerOf(data)->ActivateLinkAt(offset);
  // The text view still needs the release to finish its own selection handling, so the event is
  // passed on even after a link was opened.
  return FALSE;
}

gboolean ControllerMessageMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
  GtkTextView* const view = GTK_TEXT_VIEW(widget);
  GdkWindow* const textWindow = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT);
  // Without a realized view there is no window to set a cursor on.
  if (textWindow == nullptr) return FALSE;
  int const offset = ControllerOffsetAt(view, event->x, event->y);
  // An offset of -1 lies before the first link, so LinkAt returns null and the text cursor is
  // used.
  char const* const name = ControllerOf(data)->LinkAt(offset) != nullptr ? "pointer" : "text";
  GdkCursor* const cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), name);
  gdk_window_set_cursor(textWindow, cursor);
  // The window keeps its own reference to the cursor, so this one is dropped on each motion event.
  // The cursor is null when the theme has none of that name.
  if (cursor != nullptr) g_object_unref(cursor);
  return FALSE;
}

}  // namespace

void ActionRequestController::SetLinkOpener(LinkOpener opener) {
  // An empty opener brings back the system's handler, so the stored function can always be called.
  // The change applies to all controllers.
  ControllerOpener() = opener ? std::move(opener) : LinkOpener(&ControllerOpenWithSystem);
}

// Loads the interface, looks up the widgets by name, and connects the signals last, when the
// pointers the handlers use are set.
ActionRequestController::ActionRequestController(FileLocation const& resources) : m_resources(resources) {
  m_builder = LoadInterfaceFile(resources, kInterfaceFile);
  try {
    m_window = InterfaceObject<GtkWindow>(m_builder, "mActionRequestWindow");
    m_actionTitle = InterfaceObject<GtkLabel>(m_builder, "mActionTitle");
    m_actionMessage = InterfaceObject<GtkTextView>(m_builder, "mActionMessage");
    m_actionIcon = InterfaceObject<GtkImage>(m_builder, "mActionIcon");
    m_actionRequestList = InterfaceObject<GtkTreeView>(m_builder, "mActionRequestList");
    m_takeAllActions = InterfaceObject<GtkButton>(m_builder, "mTakeAllActions");
    m_previewAction = InterfaceObject<GtkButton>(m_builder, "mPreviewAction");
    m_cancelAction = InterfaceObject<GtkButton>(m_builder, "mCancelAction");
    m_takeActionNow = InterfaceObject<GtkButton>(m_builder, "mTakeActionNow");
    m_snoozeCaption = InterfaceObject<GtkLabel>(m_builder, "mSnoozeCaption");
    m_snooze = InterfaceObject<GtkButton>(m_builder, "mSnooze");
    m_snoozeList = InterfaceObject<GtkComboBoxText>(m_builder, "mSnoozeList");
    m_previewPanel = InterfaceObject<GtkWindow>(m_builder, "mPreviewPanel");
    m_previewText = InterfaceObject<GtkTextView>(m_builder, "mPreviewText");
    m_previewOK = InterfaceObject<GtkButton>(m_builder, "mPreviewOK");
    m_confirmationPanel = InterfaceObject<GtkWindow>(m_builder, "mConfirmationPanel");
    m_confirmationTitle = InterfaceObject<GtkLabel>(m_builder, "mConfirmationTitle");
    m_confirmationBox = InterfaceObject<GtkFrame>(m_builder, "mConfirmationBox");
    m_confirmationText = InterfaceObject<GtkTextView>(m_builder, "mConfirmationText");
    m_confirmationOK = InterfaceObject<GtkButton>(m_builder, "mConfirmationOK");
    m_confirmationCancel = InterfaceObject<GtkButton>(m_builder, "mConfirmationCancel");
  } catch (...) {
    // A constructor that throws gets no destructor call, so the builder has to be released here or
    // it would leak.
    g_object_unref(m_builder);
    m_builder = nullptr;
    throw;
  }
  // Own references keep the three pointers valid through gtk_widget_destroy in the destructor,
  // which gives them back.
  for (GtkWindow* window : {m_window, m_previewPanel, m_confirmationPanel}) g_object_ref(window);
  // Created once for the life of the buffer; SetDescriptionText replaces the text but keeps using
  // this tag.
  gtk_text_buffer_create_tag(gtk_text_view_get_buffer(m_actionMessage), kControllerLinkTag, "underline",
                             PANGO_UNDERLINE_SINGLE, "foreground", "blue", nullptr);
  // Asks for the pointer events that the two link handlers below depend on.
  gtk_widget_add_events(GTK_WIDGET(m_actionMessage), GDK_POINTER_MOTION_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(m_takeActionNow, "clicked", G_CALLBACK(ControllerTakeNow), this);
  g_signal_connect(m_takeAllActions, "clicked", G_CALLBACK(ControllerTakeAll), this);
  g_signal_connect(m_previewAction, "clicked", G_CALLBACK(ControllerPreview), this);
  g_signal_connect(m_cancelAction, "clicked", G_CALLBACK(ControllerCancel), this);
  g_signal_connect(m_snooze, "clicked", G_CALLBACK(ControllerSnooze), this);
  g_signal_connect(m_confirmationOK, "clicked", G_CALLBACK(ControllerConfirmOK), this);
  g_signal_connect(m_confirmationCancel, "clicked", G_CALLBACK(ControllerConfirmCancel), this);
  g_signal_connect(m_previewOK, "clicked", G_CALLBACK(ControllerPreviewOK), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(ControllerWindowDelete), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(ControllerWindowMoved), this);
  g_signal_connect(m_window, "realize", G_CALLBACK(ControllerRealized), this);
  g_signal_connect(m_window, "key-press-event", G_CALLBACK(ControllerWindowKey), this);
  // Marks the button as the window's default. Return itself is caught earlier, in
  // ControllerWindowKey, because the list has a use of its own for it.
  gtk_window_set_default(m_window, GTK_WIDGET(m_takeActionNow));
  g_signal_connect(m_confirmationPanel, "delete-event", G_CALLBACK(ControllerConfirmationDelete), this);
  g_signal_connect(m_previewPanel, "delete-event", G_CALLBACK(ControllerPreviewDelete), this);
  g_signal_connect(m_actionMessage, "button-release-event", G_CALLBACK(ControllerMessageReleased), this);
  g_signal_connect(m_actionMessage, "motion-notify-event", G_CALLBACK(ControllerMessageMotion), this);
}

// The sheets go before the main window, for which they are transient. Handlers are disconnected
// before the destroy, so that closing down cannot call back into a controller that is going away;
// the builder is released last.
ActionRequestController::~ActionRequestController() {
  for (GtkWindow* window : {m_confirmationPanel, m_previewPanel, m_window}) {
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
  }
  g_object_unref(m_builder);
}

// Sets up one showing: title, icon, button captions and sheet titles. Null texts become empty
// ones. The icon is the given file if it is a regular file, else kIconFile from the resources
// folder.
void ActionRequestController::InitDialog(char const* title, FileLocation const& iconLocation, char const* takeAllActions,
                                         char const* previewAction) {
  gtk_window_set_title(m_window, ControllerText(title));
  std::string iconPath(AsStringView(iconLocation.Path()));
  if (iconPath.empty() || !g_file_test(iconPath.c_str(), G_FILE_TEST_IS_REGULAR))
    iconPath = std::string(AsStringView(m_resources.Child(FileName(UTF8Ref(kIconFile))).Path()));
  // A missing or unreadable icon leaves the image empty; the window still opens.
  GdkPixbuf* const icon =
      gdk_pixbuf_new_from_file_at_size(iconPath.c_str(), kControllerIconSize, kControllerIconSize, nullptr);
  if (icon != nullptr) {
    gtk_image_set_from_pixbuf(m_actionIcon, icon);
    g_object_unref(icon);
  } else {
    gtk_image_clear(m_actionIcon);
  }
  gtk_button_set_label(m_takeAllActions, ControllerText(takeAllActions));
  gtk_button_set_label(m_previewAction, ControllerText(previewAction));
  // Without titles of their own the sheets would show the program's name where a window manager
  // draws them as windows.
  gtk_window_set_title(m_previewPanel, ControllerChars(LocalizedStrings::PreviewDialogTitle()));
  gtk_window_set_title(m_confirmationPanel, ControllerChars(LocalizedStrings::PreActionTitle()));
  gtk_button_set_label(m_previewOK, ControllerChars(LocalizedStrings::OK()));
  gtk_frame_set_label(m_confirmationBox, ControllerChars(LocalizedStrings::ConfirmationCaption()));
  gtk_button_set_label(m_confirmationCancel, ControllerChars(LocalizedStrings::Cancel()));
  // Both flags start afresh with each showing: otherwise a window snoozed or closed once would no
  // longer report its next closing to m_link.
  m_snoozeWasPressed = false;
  m_cleanedUp = false;
}

// The entries and their minutes are matched by position, so both are emptied together.
void ActionRequestController::SnoozeListReset() {
  gtk_combo_box_text_remove_all(m_snoozeList);
  m_snoozeListData.clear();
}

void ActionRequestController::SnoozeListAddItem(char const* text, int minutes) {
  GtkTreeModel* const model = gtk_combo_box_get_model(GTK_COMBO_BOX(m_snoozeList));
  // The number of rows before the append is the new entry's position: with two entries present,
  // the third gets index 2, and its minutes are stored under 2.
  int const index = gtk_tree_model_iter_n_children(model, nullptr);
  gtk_combo_box_text_append_text(m_snoozeList, ControllerText(text));
  m_snoozeListData[index] = minutes;
  // A pop-up list always shows one of its entries: the first one until another is chosen.
  if (index == 0) gtk_combo_box_set_active(GTK_COMBO_BOX(m_snoozeList), 0);
}

void ActionRequestController::SnoozeListSetSelectionIndex(int index) {
  GtkTreeModel* const model = gtk_combo_box_get_model(GTK_COMBO_BOX(m_snoozeList));
  // An index outside the list is ignored and the present choice stays. With three entries, 0 to 2
  // are accepted.
  if (index >= 0 && index < gtk_tree_model_iter_n_children(model, nullptr))
    gtk_combo_box_set_active(GTK_COMBO_BOX(m_snoozeList), index);
}

int ActionRequestController::GetSnoozeListSelectedItemData() {
  // The position of the chosen entry is the key that SnoozeListAddItem used: choosing the second
  // entry gives index 1 and the minutes stored there.
  return m_snoozeListData[gtk_combo_box_get_active(GTK_COMBO_BOX(m_snoozeList))];
}

// Besides the caption, this turns the window's close box on.
void ActionRequestController::SetSnoozeButtonTitle(char const* text) {
  gtk_button_set_label(m_snooze, ControllerText(text));
  gtk_window_set_deletable(m_window, TRUE);
}

void ActionRequestController::SetSnoozeCaptionText(char const* text) {
  gtk_label_set_text(m_snoozeCaption, ControllerText(text));
}

void ActionRequestController::SetSnoozeButtonEnabled(bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(m_snooze), enabled);
  // Minimising follows the snooze controls: a user who may not snooze may not put the window away
  // either. SetSnoozeListEnabled writes the same flag, so the later of the two calls decides.
  m_minimizable = enabled;
  ApplyMinimizable();
}

void ActionRequestController::SetSnoozeListEnabled(bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(m_snoozeList), enabled);
  m_minimizable = enabled;
  ApplyMinimizable();
}

void ActionRequestController::ApplyMinimizable() {
  GdkWindow* const window = gtk_widget_get_window(GTK_WIDGET(m_window));
  // Nothing is lost by returning here: m_minimizable keeps the wish, and the realize handler calls
  // this again.
  if (window == nullptr) return;
  // GDK_FUNC_ALL together with a function means every function but that one.
  gdk_window_set_functions(window, m_minimizable ? GDK_FUNC_ALL : GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MINIMIZE));
}

void ActionRequestController::SetCancelActionText(char const* text) {
  gtk_button_set_label(m_cancelAction, ControllerText(text));
}
void ActionRequestController::SetCancelActionEnabled(bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(m_cancelAction), enabled);
}
void ActionRequestController::SetDetailsEnabled(bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(m_previewAction), enabled);
}
void ActionRequestController::SetDetailsVisible(bool visible) {
  gtk_widget_set_visible(GTK_WIDGET(m_previewAction), visible);
}
void ActionRequestController::SetTakeAllEnabled(bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(m_takeAllActions), enabled);
}
void ActionRequestController::SetTakeActionText(char const* text) {
  gtk_button_set_label(m_takeActionNow, ControllerText(text));
}
void ActionRequestController::SetTakeActionEnabled(bool enabled) {
  gtk_widget_set_sensitive(GTK_WIDGET(m_takeActionNow), enabled);
}

void ActionRequestController::SetTitleText(char const* text) {
  // A text that arrives while a sheet is open is dropped, not queued; the caller has to set it
  // again after the sheet has closed.
  if (m_suppressUpdates) return;
  gtk_label_set_text(m_actionTitle, ControllerText(text));
}

// Replaces the description and marks the web addresses in it as links. The text, its tags and
// m_links are rebuilt together, because the offsets in m_links are valid for this one text.
void ActionRequestController::SetDescriptionText(char const* text) {
  if (m_suppressUpdates) return;
  std::string description(ControllerText(text));
  // The buffer takes valid UTF-8 only: a broken sequence shows as the replacement character
  // instead of leaving the description out.
  if (!g_utf8_validate(description.data(), gssize(description.size()), nullptr)) {
    // The repaired copy belongs to the caller, hence the g_free once the string has taken it over.
    // The link search below works on the repaired text, so its offsets match what the buffer
    // holds.
    gchar* const valid = g_utf8_make_valid(description.data(), gssize(description.size()));
    description = valid;
    g_free(valid);
  }
  GtkTextBuffer* const buffer = gtk_text_view_get_buffer(m_actionMessage);
  gtk_text_buffer_set_text(buffer, description.c_str(), -1);
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gtk_text_buffer_remove_tag_by_name(buffer, kControllerLinkTag, &start, &end);
  m_links.clear();
  // At most kMaxDescriptionLinks addresses become links; text beyond that limit is still shown,
  // just not clickable.
  for (WebAddressLink const& found : FindWebAddressLinks(description, kMaxDescriptionLinks)) {
    DescriptionLink link;
    // Two kinds of offset are in use: the buffer counts characters, the string counts bytes. After
    // "é " an address starts at character 2 but at byte 3, so mixing them would underline or open
    // the wrong part.
    link.begin = int(found.characters.begin);
    link.end = int(found.characters.end);
    link.address = description.substr(found.bytes.begin, found.bytes.end - found.bytes.begin);
    GtkTextIter from;
    GtkTextIter to;
    gtk_text_buffer_get_iter_at_offset(buffer, &from, link.begin);
    gtk_text_buffer_get_iter_at_offset(buffer, &to, link.end);
    gtk_text_buffer_apply_tag_by_name(buffer, kControllerLinkTag, &from, &to);
    m_links.push_back(std::move(link));
  }
}

// Finds the link that covers a character offset, with the end excluded. With links at 5 to 20 and
// 30 to 42, offset 19 gives the first; offset 20 also lands on the first but is not below its end,
// so the result is null. Offset 3 comes before the first link and gives null at once. The pointer
// is valid until the next SetDescriptionText.
ActionRequestController::DescriptionLink const* ActionRequestController::LinkAt(int offset) const {
  // The links come in order and do not overlap: the last one starting at or before the offset.
  auto const after = std::upper_bound(m_links.begin(), m_links.end(), offset,
                                      [](int at, DescriptionLink const& link) { return at < link.begin; });
  if (after == m_links.begin()) return nullptr;
  DescriptionLink const& link = *std::prev(after);
  return offset < link.end ? &link : nullptr;
}

void ActionRequestController::ActivateLinkAt(int offset) {
  // A click beside the links finds null and does nothing.
  if (DescriptionLink const* const link = LinkAt(offset)) ControllerOpener()(link->address);
}

// Opens a window as a modal sheet over the main one. Updates are suppressed before it appears, so
// the request the user is being asked about does not change behind it. DidEndSheet undoes this, so
// each opening needs its matching end.
void ActionRequestController::BeginSheet(GtkWindow* sheet) {
  gtk_window_set_transient_for(sheet, m_window);
  gtk_window_set_modal(sheet, TRUE);
  SetSuppressUpdates(true);
  gtk_window_present(sheet);
}

void ActionRequestController::ShowPreviewPanelWithText(char const* text) {
  ControllerSetBuffer(m_previewText, text);
  BeginSheet(m_previewPanel);
}

// Fills the sheet and returns at once; the answer comes later, through DidEndSheet, as
// ConfirmActionOK or ConfirmActionCancel on m_link.
void ActionRequestController::ShowConfirmation(char const* title, char const* message, char const* button) {
  gtk_label_set_text(m_confirmationTitle, ControllerText(title));
  ControllerSetBuffer(m_confirmationText, message);
  gtk_button_set_label(m_confirmationOK, ControllerText(button));
  BeginSheet(m_confirmationPanel);
}

void ActionRequestController::DidEndSheet(GtkWindow* sheet, int returnCode) {
  // Updates are allowed again before the answer goes out, so that title and description changes
  // made by m_link while it handles the answer are not dropped.
  SetSuppressUpdates(false);
  gtk_widget_hide(GTK_WIDGET(sheet));
  gtk_window_set_modal(sheet, FALSE);
  // The preview asks nothing, so its end is not reported. For the confirmation, code 0 means OK
  // and the other values mean cancel.
  if (sheet != m_confirmationPanel || m_link == nullptr) return;
  if (returnCode != 0)
    m_link->ConfirmActionCancel();
  else
    m_link->ConfirmActionOK();
}

void ActionRequestController::SetSuppressUpdates(bool suppress) {
  m_suppressUpdates = suppress;
  // The list has a switch of its own, kept in step with the flag that the text setters here test.
  MacModeledListCtrl::ForView(m_actionRequestList)->setSuppressUpdates(suppress);
}

void ActionRequestController::Close() {
  gtk_window_set_deletable(m_window, TRUE);
  PerformClose(m_window);
}

bool ActionRequestController::Visible() { return WindowVisible(m_window); }

void ActionRequestController::TakeActionNowPressed() {
  // Without a link the press has no effect; the same holds for the other buttons of the main
  // window.
  if (m_link != nullptr) m_link->OnBnClickedTakeactions();
}
void ActionRequestController::TakeAllActionsPressed() {
  if (m_link != nullptr) m_link->OnBnClickedTakeallactions();
}
void ActionRequestController::PreviewActionPressed() {
  if (m_link != nullptr) m_link->OnBnClickedActiondetails();
}
void ActionRequestController::CancelActionPressed() {
  if (m_link != nullptr) m_link->OnBnClickedCancelaction();
}
void ActionRequestController::SnoozePressed() {
  // Set before the call, because the link may close the window while it handles the snooze;
  // CleanupOnClose then sees the flag and does not snooze a second time.
  m_snoozeWasPressed = true;
  if (m_link != nullptr) m_link->OnBnClickedSnooze();
}
// OK and Cancel end the same sheet and differ in the code alone, 0 against 1.
void ActionRequestController::OkConfirmationPressed() { DidEndSheet(m_confirmationPanel, 0); }
void ActionRequestController::CancelConfirmationPressed() { DidEndSheet(m_confirmationPanel, 1); }
void ActionRequestController::OkPreviewPanelPressed() { DidEndSheet(m_previewPanel, 0); }

// Lets Return stand for the take-action button, and tells the key handler whether the key was
// used. False leaves the key to the focused widget, so Return on a focused Cancel button still
// belongs to that button.
bool ActionRequestController::DefaultKeyPressed() {
  GtkWidget* const focus = gtk_window_get_focus(m_window);
  // No focus at all, the list and the message text count as neutral places where Return may start
  // the action.
  bool const anotherControl =
      focus != nullptr && focus != GTK_WIDGET(m_actionRequestList) && focus != GTK_WIDGET(m_actionMessage);
  if (anotherControl) return false;
  GtkWidget* const take = GTK_WIDGET(m_takeActionNow);
  // An open sheet or a disabled button refuses the key, so the keyboard cannot start an action
  // that the mouse could not.
  if (m_suppressUpdates || !gtk_widget_is_sensitive(take)) return false;
  // Emits "clicked", so the key takes the same path as a mouse click and ends in
  // TakeActionNowPressed.
  gtk_button_clicked(m_takeActionNow);
  return true;
}

// Closing the window without an answer counts as a snooze, unless the snooze button was already
// pressed during this showing.
void ActionRequestController::CleanupOnClose() {
  if (m_cleanedUp) return;
  // Set before the link is called: if its handler closes the window again, the second pass ends at
  // the test above.
  m_cleanedUp = true;
  if (m_link != nullptr && !m_snoozeWasPressed) m_link->OnBnClickedSnooze();
}

void ActionRequestController::WindowDidMove() {
  // Only a topmost window is pulled back onto a screen; at the normal level the user may leave it
  // partly outside.
  if (TopMost()) EnforceOnScreen();
}

// Compares the window's rectangle with the monitors and moves it by the offset found. The monitors
// are read afresh on each call, so one that was plugged in or removed is taken into account.
void ActionRequestController::EnforceOnScreen() {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  gtk_window_get_position(m_window, &x, &y);
  gtk_window_get_size(m_window, &width, &height);
  GdkDisplay* const display = gtk_widget_get_display(GTK_WIDGET(m_window));
  std::vector<ScreenRect> screens;
  for (int index = 0; index < gdk_display_get_n_monitors(display); ++index) {
    GdkRectangle area;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, index), &area);
    screens.push_back({area.x, area.y, area.width, area.height});
  }
  ScreenOffset const offset = OffsetFromNearestScreen({x, y, width, height}, screens);
  // The offset is subtracted: at x 1000 with dx 30 the window moves to 970. A zero offset must not
  // move it, because a move brings another configure event and with it another call of this
  // method.
  if (offset.dx != 0 || offset.dy != 0) gtk_window_move(m_window, x - offset.dx, y - offset.dy);
}
