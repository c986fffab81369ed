/*
 * Drives the offers tab of a running main window through its GTK widgets and list model, then
 * checks what is sent to the agent, what the web view shows and what the host pops up. Requests
 * are read in the order they were sent, so one caused by an earlier step has to be read before a
 * later one can be checked. Pages load asynchronously: the tests pump the main loop until an
 * address appears, or for a fixed time when nothing should change. The search filter is also
 * tested alone on a bare store, and the last test destroys a window with input still in it.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>

#include "ClientUI/MainWindow/ClientUITabs.h"
#include "tests/ClientUI/MainWindow/MainWindowFixture.h"

namespace {

using namespace zln_test;

// WebKit gives a null address while nothing has been loaded; it becomes an empty string here so
// that callers can search the result at once.
std::string OffersViewURI(GtkWidget* view) {
  char const* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view));
  return uri == nullptr ? std::string() : std::string(uri);
}

class OffersTabTest : public MainWindowTest {
 protected:
  // The window is already running with the base settings when a test body begins. A test that
  // needs other settings has to take the window down and start again.
  OffersTabTest() { Start(BaseInfo()); }

  COffersTab& Offers() { return Tabs().OffersTab(); }
  // The model row of the offer; the offer must be listed.
  unsigned RowOf(std::uint64_t id) {
    OfferListCtrlModel& model = Offers().Model();
    for (unsigned row = 0; row < model.RowCount(); ++row) {
      if (model[row] == id) return row;
    }
    // ADD_FAILURE records the failure but does not end the test, so the caller goes on with row 0.
    ADD_FAILURE() << "offer " << id << " is not listed";
    return 0;
  }
  // Clears first, so an earlier selection cannot turn this into a multiple one; the tab asks for
  // descriptions only for a single selected offer.
  void SelectOnly(std::uint64_t id) {
    Offers().Model().SelectAll(false);
    Offers().Model().SetSelected(RowOf(id), true);
  }
  // Sorted by ID, so comparisons depend on which offers pass the filter and not on the order of
  // the rows.
  std::vector<std::uint64_t> Listed() {
    std::vector<std::uint64_t> ids;
    for (unsigned row = 0; row < Offers().Model().RowCount(); ++row) ids.push_back(Offers().Model()[row]);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // A description page arrives for the offer.
  void Describe(std::uint64_t id) {
    std::string const path = folder.PathOf("offer" + std::to_string(id) + ".html");
    // The stream is a temporary and closes at the end of this statement, so the page is complete
    // on disk before its path is handed to the session.
    std::ofstream(path) << "<html><body>offer " << id << "</body></html>";
    session->UpdateOffers({}, {OfferDescription(id, FileLocation(UTF8Ref(path)))});
  }
  // Hide and Accept must agree; one value can then stand for both, and a difference fails the test
  // here.
  bool Enabled() {
    bool const hide = gtk_widget_get_sensitive(Controller().OffersHideButton());
    EXPECT_EQ(hide, gtk_widget_get_sensitive(Controller().OffersAcceptButton()));
    return hide;
  }
  // Calls the change handler itself after setting the text, so the filter has been applied on
  // return and callers need no pumping.
  void Search(char const* text) {
    gtk_entry_set_text(GTK_ENTRY(Controller().OffersSearchText()), text);
    Offers().OnEnChangeSearchbox();
  }
};

TEST_F(OffersTabTest, TheNoSelectionPageShowsAndTheButtonsAreOffWithoutASelection) {
  EXPECT_FALSE(Enabled());
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(Controller().OffersSearchLabel())), "Search:");
  EXPECT_TRUE(PumpUntil([&] { return OffersViewURI(Controller().OffersWebView()).find("_noselection.html") != std::string::npos; }));
}

// The result of a script in the view as text; empty until it came or when it failed.
std::string Evaluated(GtkWidget* view, char const* script) {
  struct Result {
    bool done = false;
    std::string text;
  } result;
  // The length of -1 means the script ends at its null character. The callback gets a pointer to
  // the local result, which is why the function waits below before it returns.
  webkit_web_view_evaluate_javascript(
      WEBKIT_WEB_VIEW(view), script, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* outcome, gpointer data) {
        auto* into = static_cast<Result*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), outcome, nullptr);
        // A failed script gives a null value and leaves the text empty. Done is set either way, so
        // a failure ends the wait as well.
        if (value != nullptr) {
          char* text = jsc_value_to_string(value);
          into->text = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        into->done = true;
      },
      &result);
  PumpUntil([&] { return result.done; });
  return result.text;
}

// The page without a selection has the platform's button face for its background, as a style the
// web view renders: the old attribute alone is read as a colour name it does not know, and gave a
// solid magenta page.
TEST_F(OffersTabTest, TheNoSelectionPageHasThePlatformsButtonFace) {
  window->Show();
  GtkWidget* const view = Controller().OffersWebView();
  ASSERT_TRUE(PumpUntil([&] { return OffersViewURI(view).find("_noselection.html") != std::string::npos; }));
  // The address is known before the page has finished loading; the script needs the finished
  // document with its body.
  ASSERT_TRUE(PumpUntil([&] { return !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view)); }));
  std::string const page = Evaluated(view, "getComputedStyle(document.body).backgroundColor");
  // Lets the web view resolve the system colour itself on a temporary element. Both sides are then
  // computed colours in the same notation, and the test holds for any theme.
  std::string const face = Evaluated(view,
                                     "(function () { var probe = document.createElement('div');"
                                     " probe.style.backgroundColor = 'ButtonFace'; document.body.appendChild(probe);"
                                     " var colour = getComputedStyle(probe).backgroundColor; probe.remove();"
                                     " return colour; })()");
  // Without this, two failed scripts would compare as equal empty strings.
  ASSERT_FALSE(face.empty());
  EXPECT_EQ(page, face);
}

TEST_F(OffersTabTest, ASingleOfferWithoutDescriptionAsksOnceAndShowsItWhenItComes) {
  AddOffer(1, "one");
  AddOffer(2, "two");
  SelectOnly(1);
  EXPECT_TRUE(Enabled());
  NullOr<Request> request = NextRequest();
  ASSERT_FALSE(request.IsNull());
  EXPECT_EQ(request->kind, "DescriptionRequest");
  EXPECT_EQ(request->fields["ID"], "1");
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(Offers().AwaitingDescription());
  Describe(1);
  EXPECT_FALSE(Offers().AwaitingDescription());
  EXPECT_TRUE(PumpUntil([&] { return OffersViewURI(Controller().OffersWebView()).find("offer1.html") != std::string::npos; }));
  // Another offer's wait is ended by the next selection: its page no longer comes into view.
  SelectOnly(2);
  // Selecting 2 sends its own description request, which is read here so that the later check for
  // nothing sent starts from an empty queue.
  ASSERT_FALSE(NextRequest().IsNull());
  SelectOnly(1);
  EXPECT_FALSE(Offers().AwaitingDescription());
  Describe(2);
  // The page must not appear, so there is no event to wait for; a fixed time gives a wrong load
  // the chance to show.
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(OffersViewURI(Controller().OffersWebView()).find("offer2.html"), std::string::npos);
  // A known description shows at once.
  Offers().Model().SelectAll(false);
  EXPECT_FALSE(Enabled());
  EXPECT_TRUE(PumpUntil([&] { return OffersViewURI(Controller().OffersWebView()).find("_noselection.html") != std::string::npos; }));
  // The description of 2 was stored when it arrived, although it was not shown then; selecting 2
  // now needs no request.
  SelectOnly(2);
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(PumpUntil([&] { return OffersViewURI(Controller().OffersWebView()).find("offer2.html") != std::string::npos; }));
}

TEST_F(OffersTabTest, TwoSelectedOffersAreAcceptedLowestIDFirstAndThePaneStays) {
  AddOffer(9, "nine");
  AddOffer(4, "four");
  AddOffer(6, "six");
  // Lets the first page settle, so the address noted next is the one the pane must still have
  // later.
  PumpFor(std::chrono::milliseconds(100));
  std::string const shown = OffersViewURI(Controller().OffersWebView());
  Offers().Model().SetSelected(RowOf(9), true);
  NullOr<Request> asked = NextRequest();
  ASSERT_FALSE(asked.IsNull());
  EXPECT_EQ(asked->kind, "DescriptionRequest");
  // With 9 and 4 both selected there is no single offer to describe: nothing is asked, and the
  // pane keeps its page although 9 was selected alone a moment ago.
  Offers().Model().SetSelected(RowOf(4), true);
  EXPECT_TRUE(Enabled());
  EXPECT_TRUE(NothingSent());
  PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(OffersViewURI(Controller().OffersWebView()), shown);
  gtk_button_clicked(GTK_BUTTON(Controller().OffersAcceptButton()));
  // Taking 4 out of the store leaves 9 alone selected, whose description is asked for again
  // before it is accepted in turn.
  std::vector<std::string> accepted;
  // Reads until nothing more is sent. The description request for 9 comes in between and is passed
  // over, since only ActionTaken counts as an acceptance.
  for (NullOr<Request> request = NextRequest(); !request.IsNull(); request = NothingSent() ? NullOr<Request>() : NextRequest()) {
    if (request->kind == "ActionTaken") accepted.push_back(request->fields["ID"]);
  }
  EXPECT_EQ(accepted, (std::vector<std::string>{"4", "9"}));
  EXPECT_EQ(Listed(), std::vector<std::uint64_t>{6});
  EXPECT_FALSE(Enabled());
}

TEST_F(OffersTabTest, HideAsksTheAgentForEachSelectedOfferAndHidesThem) {
  AddOffer(3, "three");
  AddOffer(8, "eight");
  Offers().Model().SetSelected(RowOf(8), true);
  // Takes the description request that selecting 8 alone caused; the loop below expects nothing
  // but hide messages.
  ASSERT_FALSE(NextRequest().IsNull());
  Offers().Model().SetSelected(RowOf(3), true);
  EXPECT_TRUE(NothingSent());
  gtk_button_clicked(GTK_BUTTON(Controller().OffersHideButton()));
  std::vector<std::string> hidden;
  for (int i = 0; i < 2; ++i) {
    NullOr<Request> request = NextRequest();
    ASSERT_FALSE(request.IsNull());
    EXPECT_EQ(request->kind, "HideOfferMessage");
    hidden.push_back(request->fields["ID"]);
  }
  // 8 was selected first, yet the messages go out in ID order.
  EXPECT_EQ(hidden, (std::vector<std::string>{"3", "8"}));
  EXPECT_TRUE(session->Offers().GetOffer(3).Hidden);
  EXPECT_TRUE(session->Offers().GetOffer(8).Hidden);
  EXPECT_TRUE(Listed().empty());
  // Hidden offers stay in the store and are only filtered from the list, so the toggle brings both
  // back.
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Controller().OffersToggleHidden()), TRUE);
  EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{3, 8}));
}

TEST_F(OffersTabTest, ASearchIgnoresCaseAndLooksAtTitleAndCategory) {
  AddOffer(1, "Install the printer driver", "drivers");
  AddOffer(2, "Update", "printer tools");
  AddOffer(3, "Browser", "web");
  // Matches 1 by its title and 2 by its category, both in another case; 3 has the word in neither.
  Search("PRINTER");
  EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{1, 2}));
  // The filter follows the store.
  AddOffer(4, "another printer", "");
  EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{1, 2, 4}));
  Search("zzz");
  EXPECT_TRUE(Listed().empty());
  Search("");
  EXPECT_EQ(Listed(), (std::vector<std::uint64_t>{1, 2, 3, 4}));
}

TEST_F(OffersTabTest, TheSearchFieldAppliesItsTextAsItChanges) {
  AddOffer(1, "alpha");
  AddOffer(2, "beta");
  // Sets only the text and leaves the handler to the entry's own change signal, unlike the Search
  // helper. The result may come later, hence the pumping.
  gtk_entry_set_text(GTK_ENTRY(Controller().OffersSearchText()), "ALP");
  EXPECT_TRUE(PumpUntil([&] { return Listed() == std::vector<std::uint64_t>{1}; }));
}

TEST_F(OffersTabTest, AnnouncedOffersAreToldUntilTheWindowShows) {
  AddOffer(1, "First offer", "", true);
  AddOffer(2, "Second offer", "", true);
  ASSERT_EQ(host.popups.size(), 2u);
  EXPECT_EQ(host.popups[1].first, "You Have 2 New Offers");
  EXPECT_EQ(host.popups[1].second, "First offer\r\nSecond offer\r\n");
  // An offer that is not to be announced still repeats the popup, with the same text, because the
  // first two are still waiting to be seen.
  AddOffer(3, "quiet");
  ASSERT_EQ(host.popups.size(), 3u);
  EXPECT_EQ(host.popups[2], host.popups[1]);
  // With the window showing, the next update pops up once more and then clears the waiting offers,
  // so adding 5 afterwards pops up nothing.
  host.showing = true;
  AddOffer(4, "seen");
  EXPECT_EQ(host.popups.size(), 4u);
  EXPECT_TRUE(session->Offers().OffersToAnnounce().empty());
  AddOffer(5, "later");
  EXPECT_EQ(host.popups.size(), 4u);
  host.showing = false;
  AddOffer(6, "Only", "", true);
  ASSERT_EQ(host.popups.size(), 5u);
  // The count starts afresh: only 6 is waiting, and the title takes the singular.
  EXPECT_EQ(host.popups[4].first, "You Have 1 New Offer");
  EXPECT_EQ(host.popups[4].second, "Only\r\n");
}

TEST_F(OffersTabTest, WithASelfServiceProgramNoOfferIsAnnounced) {
  InitializationInfo info = BaseInfo();
  info.settings.selfServiceApp = NullOr<UIText>(Text("/opt/selfservice"));
  // The fixture's constructor has already started with the base settings. The old window goes
  // before its session is replaced, and only then does the new start apply the changed settings.
  window.reset();
  MakeSession();
  Start(info);
  AddOffer(1, "First offer", "", true);
  AddOffer(2, "Second offer", "", true);
  EXPECT_TRUE(host.popups.empty());
}

TEST(ClientSearchFilterTest, AnOfferNoLongerStoredNeverPasses) {
  OfferStore store;
  OfferNotification offer;
  offer.id = 7;
  offer.title = Text("Seven");
  store.UpdateOffers({offer}, {});
  // An empty search passes every stored offer, but the ID is still looked up: 7 passes, and 8,
  // which was never stored, does not.
  ClientSearchFilter const filter(store, "");
  EXPECT_TRUE(filter(7));
  EXPECT_FALSE(filter(8));
  ClientSearchFilter const seven(store, "sEvEn");
  EXPECT_TRUE(seven(7));
  ClientSearchFilter const other(store, "eight");
  EXPECT_FALSE(other(7));
}

}  // namespace

namespace {

using namespace zln_test;

// The search entry reports its emptied text while it is destroyed; the tabs are gone by then.
TEST_F(MainWindowTest, TheWindowGoesWithASearchTypedAndAHistoryChoiceMade) {
  // History mode 1 provides two choices in the list, so the entry at index 1 exists to be selected
  // below.
  InitializationInfo info = BaseInfo();
  info.settings.historyMode = 1;
  Start(info);
  AddOffer(1, "one");
  gtk_entry_set_text(GTK_ENTRY(window->Controller().OffersSearchText()), "typed");
  gtk_combo_box_set_active(GTK_COMBO_BOX(window->Controller().ProgressList()), 1);
  window.reset();
  // Runs whatever the destroyed widgets left queued in the main loop, which must not reach the
  // tabs any more.
  PumpFor(std::chrono::milliseconds(300));
  // Destroying the window is not the same as closing it through the dialog: the chosen mode stays.
  EXPECT_EQ(session->Progress().SelectedMode(), 1u);
}

}  // namespace
