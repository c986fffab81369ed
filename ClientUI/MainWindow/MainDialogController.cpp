#include "ClientUI/MainWindow/MainDialogController.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "ClientUI/MainWindow/ActionHistoryDialog.h"
#include "ClientUI/MainWindow/ClientUIDlg.h"
#include "ClientUI/MainWindow/LinkOpener.h"
#include "ClientUI/MainWindow/OffersTab.h"
#include "ClientUI/MainWindow/ProgressTab.h"
#include "ClientUI/MainWindow/TabItem.h"
#include "ClientUI/Toolkit/InterfaceFile.h"

namespace {

// The window's layout in the program's resources.
constexpr char kInterfaceFile[] = "MainWindow.ui";

GtkWidget* LayoutWidget(GtkBuilder* builder, char const* name) { return InterfaceObject<GtkWidget>(builder, name); }

}  // namespace

struct MainDialogController::Widgets {
  GtkBuilder* builder = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* tabView = nullptr;
  GtkWidget* offersPage = nullptr;
  GtkWidget* offersListHolder = nullptr;
  GtkWidget* offersListCtrl = nullptr;
  GtkWidget* offersSearchText = nullptr;
  GtkWidget* offersSearchLabel = nullptr;
  GtkWidget* offersToggleHidden = nullptr;
  GtkWidget* offersHideButton = nullptr;
  GtkWidget* offersAcceptButton = nullptr;
  GtkWidget* offersWebView = nullptr;
  GtkWidget* offersWebViewHolder = nullptr;
  GtkWidget* progressPage = nullptr;
  GtkWidget* progressListHolder = nullptr;
  GtkWidget* progressListCtrl = nullptr;
  GtkWidget* progressList = nullptr;
  GtkWidget* progressViewPostponed = nullptr;
  GtkWidget* progressCaption = nullptr;
  GtkWidget* alert = nullptr;
  // Every web view of the window shares these.
  WebKitSettings* settings = nullptr;
  int progressItems = 0;
  gulong progressChanged = 0;
};

namespace {

gboolean MainWindowDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string const url = uri == nullptr ? std::string() : std::string(uri);
  auto* controller = static_cast<MainDialogController*>(data);
  bool const inPlace = controller->DecideNavigation(GTK_WIDGET(view), url);
  if (inPlace && type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A local page asked for in a new window loads in the same view.
    webkit_web_view_load_uri(view, url.c_str());
    webkit_policy_decision_ignore(decision);
  } else if (inPlace) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

gboolean MainWindowKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<MainDialogController*>(data)->KeyPressed(event->keyval, event->state) ? TRUE : FALSE;
}

gboolean MainWindowKeyRelease(GtkWidget*, GdkEventKey* event, gpointer data) {
  return static_cast<MainDialogController*>(data)->KeyReleased(event->keyval) ? TRUE : FALSE;
}

void MainWindowAlertResponse(GtkDialog* dialog, gint, gpointer data) {
  auto** alert = static_cast<GtkWidget**>(data);
  if (*alert == GTK_WIDGET(dialog)) *alert = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

GtkWidget* MainWindowNewWebView(WebKitSettings* settings, MainDialogController* controller) {
  GtkWidget* view = webkit_web_view_new_with_settings(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(MainWindowDecidePolicy), controller);
  gtk_widget_set_hexpand(view, TRUE);
  gtk_widget_set_vexpand(view, TRUE);
  return view;
}

}  // namespace

MainDialogController::MainDialogController(LinkOpener& opener, FileLocation const& resources)
    : m_opener(opener), m_widgets(std::make_unique<Widgets>()) {
  Widgets& w = *m_widgets;
  w.builder = LoadInterfaceFile(resources, kInterfaceFile);
  try {
    w.window = LayoutWidget(w.builder, "window");
    w.tabView = LayoutWidget(w.builder, "tabView");
    w.offersPage = LayoutWidget(w.builder, "offersPage");
    w.offersListHolder = LayoutWidget(w.builder, "offersListHolder");
    w.offersListCtrl = LayoutWidget(w.builder, "offersListCtrl");
    w.offersSearchText = LayoutWidget(w.builder, "offersSearchText");
    w.offersSearchLabel = LayoutWidget(w.builder, "offersSearchLabel");
    w.offersToggleHidden = LayoutWidget(w.builder, "offersToggleHidden");
    w.offersHideButton = LayoutWidget(w.builder, "offersHideButton");
    w.offersAcceptButton = LayoutWidget(w.builder, "offersAcceptButton");
    w.progressPage = LayoutWidget(w.builder, "progressPage");
    w.progressListHolder = LayoutWidget(w.builder, "progressListHolder");
    w.progressListCtrl = LayoutWidget(w.builder, "progressListCtrl");
    w.progressList = LayoutWidget(w.builder, "progressList");
    w.progressViewPostponed = LayoutWidget(w.builder, "progressViewPostponed");
    w.progressCaption = LayoutWidget(w.builder, "progressCaption");
    w.offersWebViewHolder = LayoutWidget(w.builder, "offersWebViewHolder");
  } catch (...) {
    g_object_unref(w.builder);
    w.builder = nullptr;
    throw;
  }
  // The pages live as long as the controller, in the notebook or not.
  g_object_ref(w.offersPage);
  g_object_ref(w.progressPage);
  w.settings = webkit_settings_new();
  webkit_settings_set_default_charset(w.settings, kWebViewCharset);
  w.offersWebView = MainWindowNewWebView(w.settings, this);
  gtk_box_pack_start(GTK_BOX(w.offersWebViewHolder), w.offersWebView, TRUE, TRUE, 0);
  gtk_widget_show(w.offersWebView);
  gtk_widget_add_events(w.window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
  g_signal_connect(w.window, "key-press-event", G_CALLBACK(MainWindowKeyPress), this);
  g_signal_connect(w.window, "key-release-event", G_CALLBACK(MainWindowKeyRelease), this);
  // Closing the window hides it; the window and its pages stay for the application's life.
  g_signal_connect(w.window, "delete-event", G_CALLBACK(+[](GtkWidget* window, GdkEvent*, gpointer data) -> gboolean {
                     auto* controller = static_cast<MainDialogController*>(data);
                     gtk_widget_hide(window);
                     if (controller->Link() != nullptr) controller->Link()->OnClose();
                     return TRUE;
                   }),
                   this);
  m_history = std::make_unique<ActionHistoryController>(w.window);
}

void MainDialogController::Unlink() {
  Widgets& w = *m_widgets;
  for (void* tab : {static_cast<void*>(m_offersTab), static_cast<void*>(m_progressTab)}) {
    if (tab == nullptr) continue;
    for (GtkWidget* widget : {w.offersSearchText, w.offersToggleHidden, w.offersHideButton, w.offersAcceptButton,
                              w.progressViewPostponed, w.progressList}) {
      g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, tab);
    }
  }
  m_offersTab = nullptr;
  m_progressTab = nullptr;
  w.progressChanged = 0;
  m_link = nullptr;
}

MainDialogController::~MainDialogController() {
  Unlink();
  m_history.reset();
  Widgets& w = *m_widgets;
  if (w.alert != nullptr) gtk_widget_destroy(w.alert);
  gtk_widget_destroy(w.window);
  g_object_unref(w.offersPage);
  g_object_unref(w.progressPage);
  g_object_unref(w.settings);
  g_object_unref(w.builder);
}

void MainDialogController::InitClientUIDialog(std::string const& title, unsigned width, unsigned height) {
  Widgets& w = *m_widgets;
  gtk_window_set_title(GTK_WINDOW(w.window), title.c_str());
  GdkGeometry hints{};
  hints.min_width = kMinimumWidth;
  hints.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_default_size(GTK_WINDOW(w.window), static_cast<gint>(width), static_cast<gint>(height));
}

void MainDialogController::InitTabs() {
  Widgets& w = *m_widgets;
  GtkNotebook* notebook = GTK_NOTEBOOK(w.tabView);
  while (gtk_notebook_get_n_pages(notebook) > 0) gtk_notebook_remove_page(notebook, 0);
}

void MainDialogController::InitOffersTab(COffersTab& tab, std::string const& searchLabel) {
  Widgets& w = *m_widgets;
  gtk_label_set_text(GTK_LABEL(w.offersSearchLabel), searchLabel.c_str());
  m_offersTab = &tab;
  tab.TabPage = w.offersPage;
  tab.WebView = w.offersWebView;
  g_signal_connect(w.offersSearchText, "search-changed", G_CALLBACK(+[](GtkSearchEntry*, gpointer data) {
                     static_cast<COffersTab*>(data)->OnEnChangeSearchbox();
                   }),
                   &tab);
  g_signal_connect(w.offersToggleHidden, "toggled", G_CALLBACK(+[](GtkToggleButton*, gpointer data) {
                     static_cast<COffersTab*>(data)->OnCheckToggleHidden();
                   }),
                   &tab);
  g_signal_connect(w.offersHideButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     static_cast<COffersTab*>(data)->OnBnClickedHideOffers();
                   }),
                   &tab);
  g_signal_connect(w.offersAcceptButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     static_cast<COffersTab*>(data)->OnBnClickedAcceptOffers();
                   }),
                   &tab);
}

void MainDialogController::InitProgressTab(CProgressTab& tab, std::string const& viewPostponed) {
  Widgets& w = *m_widgets;
  m_progressTab = &tab;
  tab.TabPage = w.progressPage;
  gtk_button_set_label(GTK_BUTTON(w.progressViewPostponed), viewPostponed.c_str());
  g_signal_connect(w.progressViewPostponed, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     static_cast<CProgressTab*>(data)->OnBnClickedViewpostponed();
                   }),
                   &tab);
  w.progressChanged = g_signal_connect(w.progressList, "changed", G_CALLBACK(+[](GtkComboBox*, gpointer data) {
                                         static_cast<CProgressTab*>(data)->OnCbnSelchangeHistorydrop();
                                       }),
                                       &tab);
}

void MainDialogController::CreateDashboard(TabItem& item) {
  GtkWidget* view = MainWindowNewWebView(m_widgets->settings, this);
  gtk_widget_show(view);
  item.TabPage = view;
  item.WebView = view;
}

void MainDialogController::AppendTabItem(std::string const& label, TabItem& item) {
  GtkNotebook* notebook = GTK_NOTEBOOK(m_widgets->tabView);
  gtk_notebook_append_page(notebook, item.TabPage, gtk_label_new(label.c_str()));
}

void MainDialogController::RemoveTabItem(int index) {
  GtkNotebook* notebook = GTK_NOTEBOOK(m_widgets->tabView);
  if (index < 0 || index >= gtk_notebook_get_n_pages(notebook)) return;
  gtk_notebook_remove_page(notebook, index);
}

void MainDialogController::SetActiveTabItem(int index) {
  GtkNotebook* notebook = GTK_NOTEBOOK(m_widgets->tabView);
  // A notebook page that is not shown cannot be selected; every page here is shown.
  gtk_notebook_set_current_page(notebook, index);
}

int MainDialogController::GetActiveTabItemIndex() const {
  return gtk_notebook_get_current_page(GTK_NOTEBOOK(m_widgets->tabView));
}

int MainDialogController::TabCount() const { return gtk_notebook_get_n_pages(GTK_NOTEBOOK(m_widgets->tabView)); }

void MainDialogController::SetToNextActiveTabItem() {
  int const count = TabCount();
  if (count == 0) return;
  SetActiveTabItem((GetActiveTabItemIndex() + 1) % count);
}

void MainDialogController::SetToPrevActiveTabItem() {
  int const count = TabCount();
  if (count == 0) return;
  SetActiveTabItem((count + GetActiveTabItemIndex() - 1) % count);
}

void MainDialogController::Navigate(TabItem& item, std::string const& url) {
  if (item.WebView == nullptr) return;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(item.WebView), url.c_str());
}

void MainDialogController::ToggleOffersTabButtons(bool enabled) {
  gtk_widget_set_sensitive(m_widgets->offersHideButton, enabled);
  gtk_widget_set_sensitive(m_widgets->offersAcceptButton, enabled);
}

std::string MainDialogController::GetOfferSearchText() const {
  char const* text = gtk_entry_get_text(GTK_ENTRY(m_widgets->offersSearchText));
  return text == nullptr ? std::string() : std::string(text);
}

int MainDialogController::GetProgressHistorySelectedIndex() const {
  return gtk_combo_box_get_active(GTK_COMBO_BOX(m_widgets->progressList));
}

void MainDialogController::SetProgressHistoryIndex(int index) {
  Widgets& w = *m_widgets;
  // Only the user's choices reach the Progress page.
  if (w.progressChanged != 0) g_signal_handler_block(w.progressList, w.progressChanged);
  gtk_combo_box_set_active(GTK_COMBO_BOX(w.progressList), index);
  if (w.progressChanged != 0) g_signal_handler_unblock(w.progressList, w.progressChanged);
}

void MainDialogController::ProgressHistoryListReset() {
  Widgets& w = *m_widgets;
  // The pop-up then has no choice, which the Progress page passes over.
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w.progressList));
  w.progressItems = 0;
}

int MainDialogController::ProgressHistoryListAddItem(std::string const& text) {
  Widgets& w = *m_widgets;
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w.progressList), text.c_str());
  return w.progressItems++;
}

void MainDialogController::SetProgressHistoryCaption(std::string const& text) {
  gtk_label_set_text(GTK_LABEL(m_widgets->progressCaption), text.c_str());
}

void MainDialogController::ShowProgressHistoryCaption(bool show) {
  gtk_widget_set_visible(m_widgets->progressCaption, show);
}

void MainDialogController::ShowProgressHistoryList(bool show) { gtk_widget_set_visible(m_widgets->progressList, show); }

void MainDialogController::ShowNoSuchOfferError(std::string const& informative, std::string const& message) {
  Widgets& w = *m_widgets;
  if (w.alert != nullptr) gtk_widget_destroy(w.alert);
  w.alert = gtk_message_dialog_new(GTK_WINDOW(w.window), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                   GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w.alert), "%s", informative.c_str());
  g_signal_connect(w.alert, "response", G_CALLBACK(MainWindowAlertResponse), &w.alert);
  gtk_widget_show(w.alert);
}

void MainDialogController::ShowNoDetailedInformation(std::string const& message, std::string const& title) {
  ShowNoSuchOfferError(message, title);
}

void MainDialogController::RunActionHistoryDialog(ProgressStore& store, ProgressID const& id, PipeWriter& writer) {
  CActionHistoryDialog dialog(store, id, writer, *m_history);
  dialog.Init();
  dialog.DoModal();
}

bool MainDialogController::DecideNavigation(GtkWidget const* webView, std::string const& url) {
  TabItem* item = nullptr;
  if (m_link != nullptr) item = m_link->Tabs().Items().FindItemFromWebView(webView);
  if (item != nullptr && item->BeforeNavigate(url)) return false;
  if (g_ascii_strncasecmp(url.c_str(), "file:", 5) == 0) return true;
  m_opener.OpenLink(url);
  return false;
}

bool MainDialogController::KeyPressed(unsigned keyval, unsigned modifiers) {
  unsigned const state = modifiers & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);
  if ((keyval == GDK_KEY_t || keyval == GDK_KEY_T) && state == (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK)) {
    if (m_link != nullptr) m_link->OnTechnician();
    return true;
  }
  if (keyval == GDK_KEY_Tab && state == GDK_CONTROL_MASK) {
    SetToNextActiveTabItem();
    return true;
  }
  if ((keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_Tab) && state == (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) {
    SetToPrevActiveTabItem();
    return true;
  }
  // F5 acts on release; its press must not reach the pages either.
  return keyval == GDK_KEY_F5;
}

bool MainDialogController::KeyReleased(unsigned keyval) {
  if (keyval != GDK_KEY_F5) return false;
  if (m_link != nullptr) m_link->Tabs().RefeshCurrentTab();
  return true;
}

GtkWidget* MainDialogController::Window() const { return m_widgets->window; }
GtkWidget* MainDialogController::TabView() const { return m_widgets->tabView; }
GtkWidget* MainDialogController::OffersListHolder() const { return m_widgets->offersListHolder; }
GtkWidget* MainDialogController::OffersListCtrl() const { return m_widgets->offersListCtrl; }
GtkWidget* MainDialogController::OffersSearchText() const { return m_widgets->offersSearchText; }
GtkWidget* MainDialogController::OffersSearchLabel() const { return m_widgets->offersSearchLabel; }
GtkWidget* MainDialogController::OffersToggleHidden() const { return m_widgets->offersToggleHidden; }
GtkWidget* MainDialogController::OffersHideButton() const { return m_widgets->offersHideButton; }
GtkWidget* MainDialogController::OffersAcceptButton() const { return m_widgets->offersAcceptButton; }
GtkWidget* MainDialogController::OffersWebView() const { return m_widgets->offersWebView; }
GtkWidget* MainDialogController::ProgressListHolder() const { return m_widgets->progressListHolder; }
GtkWidget* MainDialogController::ProgressListCtrl() const { return m_widgets->progressListCtrl; }
GtkWidget* MainDialogController::ProgressList() const { return m_widgets->progressList; }
GtkWidget* MainDialogController::ProgressViewPostponed() const { return m_widgets->progressViewPostponed; }
GtkWidget* MainDialogController::ProgressCaption() const { return m_widgets->progressCaption; }
GtkWidget* MainDialogController::Alert() const { return m_widgets->alert; }

void TabItem::Navigate(std::string const& url) {
  if (WebView == nullptr) return;
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(WebView), url.c_str());
}

void TabItemVector::AppendItem(std::string const& label, TabItem& item) {
  m_controller.AppendTabItem(label, item);
  m_items.push_back(&item);
}

void TabItemVector::DeleteItem(std::size_t index) {
  if (index >= m_items.size()) return;
  m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index));
  m_controller.RemoveTabItem(static_cast<int>(index));
}

void TabItemVector::SetActiveItem(std::size_t index) { m_controller.SetActiveTabItem(static_cast<int>(index)); }

int TabItemVector::GetActiveItem() const { return m_controller.GetActiveTabItemIndex(); }

TabItem* TabItemVector::FindItemFromWebView(GtkWidget const* webView) const {
  for (TabItem* item : m_items) {
    if (item->WebView == webView) return item;
  }
  return nullptr;
}
