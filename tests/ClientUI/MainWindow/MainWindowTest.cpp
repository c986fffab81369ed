#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>

#include "ClientUI/App/ClientUIMain.h"
#include "ClientUI/MainWindow/ClientUITabs.h"
#include "Core/ExceptionPL.h"
#include "tests/ClientUI/MainWindow/MainWindowFixture.h"

namespace {

using namespace zln_test;

std::string WebViewURI(GtkWidget* view) {
  char const* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  return uri == nullptr ? std::string() : std::string(uri);
}

bool WebViewShows(GtkWidget* view, std::string const& suffix) {
  std::string const uri = WebViewURI(view);
  return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view)) && uri.size() >= suffix.size() &&
         uri.compare(uri.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TabItem* DashboardItem(ClientUITabs& tabs, std::string const& id) {
  return tabs.Items()[tabs.IndexFromID(id)];
}

TEST_F(MainWindowTest, TheWindowIsTitledAndCannotBeMadeSmallerThanItsMinimum) {
  Start(BaseInfo());
  GtkWindow* top = GTK_WINDOW(Controller().Window());
  EXPECT_STREQ(gtk_window_get_title(top), "Zelnor Support Center");
  gint width = 0;
  gint height = 0;
  gtk_window_get_default_size(top, &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  window->Show();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(top)); }));
  gtk_window_resize(top, 300, 200);
  ASSERT_TRUE(PumpUntil([&] {
    gtk_window_get_size(top, &width, &height);
    return width < 800;
  }));
  PumpFor(std::chrono::milliseconds(100));
  gtk_window_get_size(top, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
}

// The layout is a file of the resources, and the window fails as the other windows do without
// it: the error names the file, or the element the file lacks.
TEST_F(MainWindowTest, AResourcesFolderWithoutTheLayoutOrWithAnIncompleteOneIsAnError) {
  session->Initialize(BaseInfo());
  std::filesystem::create_directories(folder.PathOf("resources"));
  FileLocation const resources(UTF8Ref(folder.PathOf("resources")));
  try {
    MainWindow missing(*session, host, opener, resources);
    FAIL() << "made without its layout";
  } catch (ExceptionPL const& error) {
    EXPECT_NE(std::string(error.what()).find("MainWindow.ui"), std::string::npos) << error.what();
  }
  std::ofstream(folder.PathOf("resources/MainWindow.ui"))
      << "<interface><object class=\"GtkWindow\" id=\"window\"/></interface>";
  try {
    MainWindow incomplete(*session, host, opener, resources);
    FAIL() << "made without its elements";
  } catch (ExceptionPL const& error) {
    EXPECT_NE(std::string(error.what()).find("\"tabView\""), std::string::npos) << error.what();
  }
  // The program's own layout, copied elsewhere, is the one the window is made from.
  std::filesystem::copy_file(std::string(AsStringView(Main::ProgramResources().Path())) + "/MainWindow.ui",
                             folder.PathOf("resources/MainWindow.ui"),
                             std::filesystem::copy_options::overwrite_existing);
  MainWindow own(*session, host, opener, resources);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(own.Controller().Window())), "Zelnor Support Center");
}

TEST_F(MainWindowTest, TheTabsAreOffersProgressThenTheDashboardsFoundAtStart) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  Start(info);
  EXPECT_EQ(TabIDs(), (std::vector<std::string>{"Offers", "Progress", "Dashboard", "Alpha"}));
  EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Offers", "Progress", "Dashboard", "Alpha"}));
  EXPECT_EQ(ActiveID(), "Offers");
  // Every web view shares one settings object whose default charset is UTF-8.
  WebKitSettings* offers = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(Controller().OffersWebView()));
  EXPECT_STREQ(webkit_settings_get_default_charset(offers), "UTF-8");
  EXPECT_EQ(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(DashboardItem(Tabs(), "Alpha")->WebView)), offers);
  EXPECT_TRUE(PumpUntil([&] { return WebViewShows(DashboardItem(Tabs(), "Alpha")->WebView, "/Alpha/_currentDashboard.html"); }));
}

struct SelfServiceCase {
  std::uint32_t ozkV2Mode;
  bool hideProgress;
  std::vector<std::string> ids;
};

TEST_F(MainWindowTest, ASelfServiceProgramDecidesWhetherOffersAndDashboardsHaveTabs) {
  for (SelfServiceCase const& c : {SelfServiceCase{0, false, {"Progress", "Dashboard", "Alpha"}},
                                   SelfServiceCase{1, false, {"Progress"}}, SelfServiceCase{0, true, {"Dashboard", "Alpha"}}}) {
    InitializationInfo info = BaseInfo();
    AddDashboards(info);
    info.settings.selfServiceApp = NullOr<UIText>(Text("/opt/selfservice"));
    info.settings.ozkV2Mode = c.ozkV2Mode;
    info.settings.hideProgressTab = c.hideProgress;
    window.reset();
    MakeSession();
    Start(info);
    EXPECT_EQ(TabIDs(), c.ids) << "mode " << c.ozkV2Mode;
    EXPECT_EQ(ActiveTab(), 0);
  }
}

TEST_F(MainWindowTest, TheInitialTabIsSelectedWhenItExistsElseTheFirst) {
  for (auto const& [initial, expected] : std::vector<std::pair<char const*, char const*>>{
           {"Technician", "Offers"}, {"Alpha", "Alpha"}, {"progress", "Offers"}}) {
    InitializationInfo info = BaseInfo();
    AddDashboards(info);
    info.settings.initialTabID = NullOr<UIText>(Text(initial));
    window.reset();
    MakeSession();
    Start(info);
    EXPECT_EQ(ActiveID(), expected) << initial;
  }
}

TEST_F(MainWindowTest, F5AsksForADashboardPageOnceUntilItComes) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  Start(info);
  Press(GDK_KEY_F5);
  Tabs().SetActiveTab("Progress");
  Press(GDK_KEY_F5);
  EXPECT_TRUE(NothingSent());
  Tabs().SetActiveTab("Alpha");
  Press(GDK_KEY_F5);
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "LoadRequest");
  EXPECT_EQ(request->fields["HREF"], "cid:load?page=_dashboard.html");
  EXPECT_EQ(request->fields["TabID"], "Alpha");
  EXPECT_EQ(request->fields.count("Originator"), 0u);
  Press(GDK_KEY_F5);
  EXPECT_TRUE(NothingSent());
  session->HandlePageAvailable({PageAvailable("<html>new</html>", Text("_currentDashboard.html"), Text("Alpha"))});
  Press(GDK_KEY_F5);
  request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "LoadRequest");
  EXPECT_EQ(request->fields["TabID"], "Alpha");
}

TEST_F(MainWindowTest, TheTechnicianKeyTogglesTheTechnicianTab) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  info.settings.historyMode = 1;
  info.settings.techHistoryMode = 3;
  Start(info);
  std::vector<std::string> const before = TabIDs();
  Press(GDK_KEY_T, GDK_CONTROL_MASK | GDK_MOD1_MASK);
  Press(GDK_KEY_t, GDK_CONTROL_MASK | GDK_MOD1_MASK);
  EXPECT_EQ(TabIDs(), before);
  Press(GDK_KEY_T, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(TabIDs().back(), "Technician");
  EXPECT_EQ(TabLabels().back(), "Technician");
  EXPECT_EQ(ActiveID(), "Technician");
  EXPECT_TRUE(session->Progress().Technician());
  Press(GDK_KEY_F5);
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->fields["HREF"], "cid:load?page=_technician.html");
  EXPECT_EQ(request->fields["TabID"], "Technician");
  Press(GDK_KEY_T, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(TabIDs(), before);
  EXPECT_FALSE(session->Progress().Technician());
  // The history choices are the user's again: level 1 has two.
  EXPECT_EQ(Tabs().ProgressTab().ChoicePositions()[1], 1);
  EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(Controller().ProgressList())), nullptr), 2);
  // The closed tab's page is passed over; the key brings the tab back.
  session->HandlePageAvailable({PageAvailable("<p>t</p>", Text("_currentTechnician.html"), UIText())});
  request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "UILogMessage");
  Press(GDK_KEY_T, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(TabIDs().back(), "Technician");
  EXPECT_TRUE(session->Progress().Technician());
  session->HandlePageAvailable({PageAvailable("<p>t2</p>", Text("_currentTechnician.html"), UIText())});
  EXPECT_TRUE(NothingSent());
}

TEST_F(MainWindowTest, WithoutAnyTabTheKeysDoNothing) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  info.settings.selfServiceApp = NullOr<UIText>(Text("/opt/selfservice"));
  info.settings.ozkV2Mode = 1;
  info.settings.hideProgressTab = true;
  Start(info);
  ASSERT_TRUE(TabIDs().empty());
  EXPECT_EQ(ActiveTab(), -1);
  Press(GDK_KEY_Tab, GDK_CONTROL_MASK);
  Press(GDK_KEY_ISO_Left_Tab, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  Press(GDK_KEY_F5);
  // Technician mode is not for a self-service program in charge.
  Press(GDK_KEY_T, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(ActiveTab(), -1);
  EXPECT_TRUE(TabIDs().empty());
  EXPECT_FALSE(session->Progress().Technician());
  EXPECT_TRUE(NothingSent());
}

TEST_F(MainWindowTest, WithoutATechnicianPageTheKeyDoesNothing) {
  Start(BaseInfo());
  Press(GDK_KEY_T, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(TabIDs(), (std::vector<std::string>{"Offers", "Progress"}));
  EXPECT_FALSE(session->Progress().Technician());
}

TEST_F(MainWindowTest, ControlTabWrapsAroundTheTabs) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  Start(info);
  Tabs().SetActiveTab("Alpha");
  Press(GDK_KEY_Tab, GDK_CONTROL_MASK);
  EXPECT_EQ(ActiveID(), "Offers");
  Press(GDK_KEY_ISO_Left_Tab, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(ActiveID(), "Alpha");
  Press(GDK_KEY_ISO_Left_Tab, GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  EXPECT_EQ(ActiveID(), "Dashboard");
  Press(GDK_KEY_Tab, GDK_CONTROL_MASK);
  EXPECT_EQ(ActiveID(), "Alpha");
  // Tab alone moves the focus, not the page; other Control keys leave the page too.
  Press(GDK_KEY_Tab);
  Press(GDK_KEY_a, GDK_CONTROL_MASK);
  Press(GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK);
  EXPECT_EQ(ActiveID(), "Alpha");
}

TEST_F(MainWindowTest, NewProgressSelectsTheProgressTabUnlessItIsHidden) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  Start(info);
  window->Dialog().DisplayProgress();
  EXPECT_EQ(ActiveID(), "Progress");
  info.settings.hideProgressTab = true;
  window.reset();
  MakeSession();
  Start(info);
  Tabs().SetActiveTab("Alpha");
  window->Dialog().DisplayProgress();
  EXPECT_EQ(ActiveID(), "Alpha");
}

TEST_F(MainWindowTest, ClosingEndsTechnicianModeAndTellsTheSession) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  info.settings.historyMode = 2;
  Start(info);
  window->Show();
  session->SetMainDialogVisible(true);
  Press(GDK_KEY_T, GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SHIFT_MASK);
  ASSERT_TRUE(session->Progress().Technician());
  // The window manager's close button.
  gtk_window_close(GTK_WINDOW(Controller().Window()));
  EXPECT_TRUE(PumpUntil([&] { return !window->Showing(); }));
  EXPECT_FALSE(session->Progress().Technician());
  EXPECT_EQ(TabIDs(), (std::vector<std::string>{"Offers", "Progress", "Dashboard", "Alpha"}));
  EXPECT_FALSE(session->MainDialogVisible());
}

// The application closes the window (quiet mode, shut-down) as the close button does; a window
// already hidden is left alone and tells the session nothing.
TEST_F(MainWindowTest, CloseHidesAShowingWindowAndTellsTheSessionOnce) {
  Start(BaseInfo());
  window->Show();
  session->SetMainDialogVisible(true);
  ASSERT_TRUE(PumpUntil([&] { return window->Showing(); }));
  window->Close();
  EXPECT_FALSE(window->Showing());
  EXPECT_FALSE(session->MainDialogVisible());
  session->SetMainDialogVisible(true);
  window->Close();
  EXPECT_TRUE(session->MainDialogVisible()) << "a hidden window tells nothing";
}

TEST_F(MainWindowTest, AboutAndViewPostponedGoToTheApplication) {
  Start(BaseInfo());
  window->Dialog().OnHelpAbout();
  ASSERT_EQ(host.aboutBoxes.size(), 1u);
  EXPECT_EQ(host.aboutBoxes[0].first, "About Zelnor Support Center");
  window->Dialog().OnViewpostponed();
  gtk_button_clicked(GTK_BUTTON(Controller().ProgressViewPostponed()));
  // Asked by the user: the window stays open when nothing is postponed.
  EXPECT_EQ(host.requestDialogs, (std::vector<std::array<bool, 3>>{{true, true, true}, {true, true, true}}));
}

// The links of the pages, followed through the window's navigation policy.
TEST_F(MainWindowTest, DashboardLinksReloadAcceptOffersAndSwitchTabs) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  Start(info);
  GtkWidget* alpha = DashboardItem(Tabs(), "Alpha")->WebView;
  AddOffer(12, "twelve");
  EXPECT_FALSE(Controller().DecideNavigation(alpha, "TAKEOFFER:12"));
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "ActionTaken");
  EXPECT_EQ(request->fields["ID"], "12");
  EXPECT_EQ(request->fields["IsOffer"], "true");
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(Controller().Alert(), nullptr);
  EXPECT_FALSE(Controller().DecideNavigation(alpha, "takeoffer:12"));
  ASSERT_NE(Controller().Alert(), nullptr);
  gchar* message = nullptr;
  g_object_get(Controller().Alert(), "text", &message, nullptr);
  EXPECT_STREQ(message, "Offer no longer exists");
  g_free(message);
  EXPECT_FALSE(Controller().DecideNavigation(alpha, "takeoffer:twelve"));
  EXPECT_FALSE(Controller().DecideNavigation(alpha, "gototab:offers"));
  EXPECT_EQ(ActiveID(), "Offers");
  EXPECT_FALSE(Controller().DecideNavigation(alpha, "GotoTab:Alpha"));
  EXPECT_EQ(ActiveID(), "Alpha");
  EXPECT_FALSE(Controller().DecideNavigation(alpha, "CID:load?page=x.html"));
  request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "LoadRequest");
  EXPECT_EQ(request->fields["HREF"], "CID:load?page=x.html");
  EXPECT_EQ(request->fields["TabID"], "Alpha");
  EXPECT_TRUE(opener.opened.empty());
  EXPECT_FALSE(Controller().DecideNavigation(alpha, "https://example.invalid/page"));
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.invalid/page"});
  EXPECT_TRUE(Controller().DecideNavigation(alpha, "file:///tmp/page.html"));
  EXPECT_TRUE(Controller().DecideNavigation(alpha, "FILE:///tmp/page.html"));
  EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(MainWindowTest, ACidLinkOnTheOffersTabAcceptsTheShownOffer) {
  Start(BaseInfo());
  GtkWidget* view = Controller().OffersWebView();
  // With no offer shown the link is an outside one.
  EXPECT_FALSE(Controller().DecideNavigation(view, "cid:accept"));
  EXPECT_EQ(opener.opened.size(), 1u);
  AddOffer(5, "five");
  Tabs().OffersTab().Model().SetSelected(0, true);
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "DescriptionRequest");
  EXPECT_FALSE(Controller().DecideNavigation(view, "cid:accept"));
  request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "ActionTaken");
  EXPECT_EQ(request->fields["ID"], "5");
  EXPECT_EQ(opener.opened.size(), 1u);
  EXPECT_FALSE(session->Offers().HasOffer(5));
  AddOffer(6, "six");
  Tabs().OffersTab().Model().SetSelected(0, true);
  ASSERT_FALSE(NextRequest().IsNull());
  EXPECT_FALSE(Controller().DecideNavigation(view, "https://example.invalid/"));
  EXPECT_EQ(opener.opened.size(), 2u);
  EXPECT_TRUE(session->Offers().HasOffer(6));
  EXPECT_TRUE(NothingSent());
}

// A real page whose links are clicked in WebKit takes the same roads.
TEST_F(MainWindowTest, LinksClickedInAPageTakeTheirRoads) {
  std::string const base = folder.PathOf("base");
  InitializationInfo info = BaseInfo();
  info.supportFiles.push_back(Support(
      "_currentDashboard.html", "Alpha",
      "<html><body><a id='cid' href='cid:load?page=x.html'>r</a><a id='take' href='TAKEOFFER:12'>t</a>"
      "<a id='goto' href='gototab:Progress'>g</a><a id='web' href='https://example.invalid/'>w</a>"
      "<a id='file' href='other.html'>f</a></body></html>"));
  info.supportFiles.push_back(Support("other.html", "Alpha", "<html><body>other</body></html>"));
  Start(info);
  AddOffer(12, "twelve");
  Tabs().SetActiveTab("Alpha");
  window->Show();
  GtkWidget* view = DashboardItem(Tabs(), "Alpha")->WebView;
  ASSERT_TRUE(PumpUntil([&] { return WebViewShows(view, "/Alpha/_currentDashboard.html"); }));
  auto const click = [&](char const* id) {
    std::string const script = std::string("document.getElementById('") + id + "').click();";
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  };
  click("cid");
  NullOr<Request> request;
  ASSERT_TRUE(PumpUntil([&] { return reader.HasMessages(); }));
  request = NextRequest();
  EXPECT_EQ(request->kind, "LoadRequest");
  click("take");
  ASSERT_TRUE(PumpUntil([&] { return reader.HasMessages(); }));
  request = NextRequest();
  EXPECT_EQ(request->kind, "ActionTaken");
  EXPECT_EQ(request->fields["ID"], "12");
  click("goto");
  EXPECT_TRUE(PumpUntil([&] { return ActiveID() == "Progress"; }));
  Tabs().SetActiveTab("Alpha");
  click("web");
  EXPECT_TRUE(PumpUntil([&] { return !opener.opened.empty(); }));
  EXPECT_EQ(opener.opened, std::vector<std::string>{"https://example.invalid/"});
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_TRUE(WebViewShows(view, "/Alpha/_currentDashboard.html")) << WebViewURI(view);
  click("file");
  EXPECT_TRUE(PumpUntil([&] { return WebViewShows(view, "/Alpha/other.html"); })) << WebViewURI(view);
  EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(MainWindowTest, APageForADashboardWithoutATabIsPassedOverAndLoggedOnce) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  Start(info);
  // The technician page has no tab while technician mode is off.
  EXPECT_NO_THROW(session->HandlePageAvailable({PageAvailable("<p>1</p>", Text("_currentTechnician.html"), UIText())}));
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "UILogMessage");
  EXPECT_NE(request->fields["Message"].find("Technician"), std::string::npos) << request->fields["Message"];
  EXPECT_NO_THROW(session->HandlePageAvailable({PageAvailable("<p>2</p>", Text("_currentTechnician.html"), UIText())}));
  EXPECT_TRUE(NothingSent());
  EXPECT_THROW(Tabs().LoadDashboardHTML(*session->Dashboards().TechnicianDashboard()), DashboardNotYetCreated);
  // A page of a dashboard with a tab is shown.
  session->HandlePageAvailable({PageAvailable("<p>new</p>", Text("_currentDashboard.html"), Text("Alpha"))});
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(PumpUntil([&] { return WebViewShows(DashboardItem(Tabs(), "Alpha")->WebView, "/Alpha/_currentDashboard.html"); }));
}

TEST_F(MainWindowTest, TabIDsCompareExactly) {
  InitializationInfo info = BaseInfo();
  AddDashboards(info);
  Start(info);
  EXPECT_EQ(Tabs().IndexFromID("Alpha"), 3u);
  EXPECT_THROW(Tabs().IndexFromID("alpha"), NoSuchTabID);
  EXPECT_THROW(Tabs().SetActiveTab("Technician"), NoSuchTabID);
  Tabs().RemoveTab("Dashboard");
  EXPECT_EQ(TabIDs(), (std::vector<std::string>{"Offers", "Progress", "Alpha"}));
  EXPECT_EQ(TabLabels(), (std::vector<std::string>{"Offers", "Progress", "Alpha"}));
}

}  // namespace

namespace {

TEST(TabItemTest, TheFirstSlotAnsweringTrueKeepsTheViewAndTheRestAreNotAsked) {
  TabItem item;
  EXPECT_FALSE(item.BeforeNavigate("file:///a"));
  std::vector<std::string> asked;
  item.BeforeNavigate.connect([&](std::string const& url) {
    asked.push_back("first " + url);
    return false;
  });
  EXPECT_FALSE(item.BeforeNavigate("x:"));
  item.BeforeNavigate.connect([&](std::string const& url) {
    asked.push_back("second " + url);
    return true;
  });
  item.BeforeNavigate.connect([&](std::string const& url) {
    asked.push_back("third " + url);
    return true;
  });
  EXPECT_TRUE(item.BeforeNavigate("y:"));
  EXPECT_EQ(asked, (std::vector<std::string>{"first x:", "first y:", "second y:"}));
  // Without a web view there is nothing to load.
  item.Navigate("file:///nowhere");
}

}  // namespace
