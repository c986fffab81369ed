#pragma once
// The main window's widgets: a GtkWindow "Zelnor Support Center" holding a GtkNotebook with the
// Offers page (the offers list, the search field, "Show Hidden Offers", "Hide", "Accept" and the
// description web view) and the Progress page (the progress list, the history choice, the
// caption and "View Postponed Actions"), built from the window's GtkBuilder layout
// ("MainWindow.ui" in the program's "Resources" folder), and the web views of the dashboard
// pages. Every web view shares one WebKitSettings (default charset
// "UTF-8") and one navigation policy: the page's before-navigate slots first, then "file:" URLs
// load in place and everything else goes to the link opener. The window takes F5 (on release)
// to refresh the current page, Control+Alt+Shift+T for the technician page, Control+Tab and
// Control+Shift+Tab to move between pages.
//
// The toolkit's types are only named here; WebKit's headers stay in the source file. Main
// thread only.

#include <memory>
#include <string>

typedef struct _GtkWidget GtkWidget;

class ActionHistoryController;
class FileLocation;
class CClientUIDlg;
class COffersTab;
class CProgressTab;
class LinkOpener;
class PipeWriter;
class ProgressStore;
struct ProgressID;
class TabItem;

class MainDialogController {
 public:
  // The smallest size the user can give the window.
  static constexpr int kMinimumWidth = 640;
  static constexpr int kMinimumHeight = 480;
  static constexpr char kWebViewCharset[] = "UTF-8";

  // The opener outlives the controller. The layout is "MainWindow.ui" of the resources folder;
  // throws ExceptionPL naming the file and the toolkit's reason when it cannot be loaded, or the
  // element the file lacks.
  MainDialogController(LinkOpener& opener, FileLocation const& resources);
  ~MainDialogController();
  MainDialogController(MainDialogController const&) = delete;
  MainDialogController& operator=(MainDialogController const&) = delete;

  void LinkToDialog(CClientUIDlg* dialog) { m_link = dialog; }
  // Before the dialog and its tabs go: no widget calls them any more, not even while the widgets
  // are destroyed (an entry emptied on its way out still reports its search).
  void Unlink();
  CClientUIDlg* Link() const { return m_link; }

  // The title, the minimum size by geometry hints and the initial size.
  void InitClientUIDialog(std::string const& title, unsigned width, unsigned height);
  // Takes the Offers and Progress pages out of the notebook, for the tabs to add in their order.
  void InitTabs();
  void InitOffersTab(COffersTab& tab, std::string const& searchLabel);
  void InitProgressTab(CProgressTab& tab, std::string const& viewPostponed);
  // A page holding a new web view for a dashboard.
  void CreateDashboard(TabItem& item);
  void AppendTabItem(std::string const& label, TabItem& item);
  void RemoveTabItem(int index);
  void SetActiveTabItem(int index);
  // -1 with no page.
  int GetActiveTabItemIndex() const;
  int TabCount() const;
  void SetToNextActiveTabItem();
  void SetToPrevActiveTabItem();
  void Navigate(TabItem& item, std::string const& url);

  void ToggleOffersTabButtons(bool enabled);
  std::string GetOfferSearchText() const;

  int GetProgressHistorySelectedIndex() const;
  void SetProgressHistoryIndex(int index);
  void ProgressHistoryListReset();
  // The index of the new item.
  int ProgressHistoryListAddItem(std::string const& text);
  void SetProgressHistoryCaption(std::string const& text);
  void ShowProgressHistoryCaption(bool show);
  void ShowProgressHistoryList(bool show);

  // An alert over the main window that the user dismisses.
  void ShowNoSuchOfferError(std::string const& informative, std::string const& message);
  // The same for a progress entry without details to show yet.
  void ShowNoDetailedInformation(std::string const& message, std::string const& title);
  // The action history dialog of one run, over the main window.
  void RunActionHistoryDialog(ProgressStore& store, ProgressID const& id, PipeWriter& writer);
  ActionHistoryController& History() const { return *m_history; }

  // The navigation policy for a URL the web view is about to follow: true when it may load in
  // place.
  bool DecideNavigation(GtkWidget const* webView, std::string const& url);
  // The window's keys; true when the key was taken.
  bool KeyPressed(unsigned keyval, unsigned modifiers);
  bool KeyReleased(unsigned keyval);

  // The widgets, for the application and the tests.
  GtkWidget* Window() const;
  GtkWidget* TabView() const;
  GtkWidget* OffersListHolder() const;
  // The tree views the list controls show the offers and the progress in.
  GtkWidget* OffersListCtrl() const;
  GtkWidget* OffersSearchText() const;
  GtkWidget* OffersSearchLabel() const;
  GtkWidget* OffersToggleHidden() const;
  GtkWidget* OffersHideButton() const;
  GtkWidget* OffersAcceptButton() const;
  GtkWidget* OffersWebView() const;
  GtkWidget* ProgressListHolder() const;
  GtkWidget* ProgressListCtrl() const;
  GtkWidget* ProgressList() const;
  GtkWidget* ProgressViewPostponed() const;
  GtkWidget* ProgressCaption() const;
  // The open alert, or null.
  GtkWidget* Alert() const;

 private:
  struct Widgets;
  LinkOpener& m_opener;
  CClientUIDlg* m_link = nullptr;
  COffersTab* m_offersTab = nullptr;
  CProgressTab* m_progressTab = nullptr;
  std::unique_ptr<Widgets> m_widgets;
  std::unique_ptr<ActionHistoryController> m_history;
};
