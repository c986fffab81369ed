#pragma once
// The main window on the display of the test's own (xvfb-run), over a session whose requests
// the test reads off the writer's channel; the application around the window and the system's
// opener are recording doubles.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ClientUI/MainWindow/LinkOpener.h"
#include "ClientUI/MainWindow/MainWindow.h"
#include "ClientUI/MainWindow/MainWindowHost.h"
#include "tests/ClientUI/SessionFixture.h"

namespace zln_test {

struct HostDouble : MainWindowHost {
  bool ShowingMainDialog() override { return showing; }
  void DisplayPopup(std::string const& title, std::string const& text) override { popups.emplace_back(title, text); }
  void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) override {
    requestDialogs.push_back({first, powerOffImminent, userAsked});
  }
  void DisplayAboutBox(std::string const& title, std::string const& version, std::string const&) override {
    aboutBoxes.emplace_back(title, version);
  }

  bool showing = false;
  std::vector<std::pair<std::string, std::string>> popups;
  std::vector<std::array<bool, 3>> requestDialogs;
  std::vector<std::pair<std::string, std::string>> aboutBoxes;
};

struct OpenerDouble : LinkOpener {
  void OpenLink(std::string const& url) override { opened.push_back(url); }
  std::vector<std::string> opened;
};

// Runs the main loop until the condition holds, for at most the bound; whether it held.
inline bool PumpUntil(std::function<bool()> const& condition, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  auto const until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

inline void PumpFor(std::chrono::milliseconds span) {
  PumpUntil([] { return false; }, span);
}

class MainWindowTest : public ClientUISessionTest {
 protected:
  ~MainWindowTest() override { window.reset(); }

  // The start-up data with the base folder of the test.
  InitializationInfo BaseInfo() {
    InitializationInfo info = Info(folder.PathOf("base"));
    info.settings.mainDialogMinWidth = 800;
    info.settings.mainDialogMinHeight = 600;
    return info;
  }
  // A legacy dashboard, a folder dashboard "Alpha" and the technician page.
  static void AddDashboards(InitializationInfo& info) {
    info.supportFiles.push_back(Support("_currentDashboard.html", "", "<html><body>legacy</body></html>"));
    info.supportFiles.push_back(Support("_currentDashboard.html", "Alpha", "<html><body>alpha</body></html>"));
    info.supportFiles.push_back(Support("_currentTechnician.html", "", "<html><body>technician</body></html>"));
  }
  // Initialises the session and builds the window; what the session sent so far is dropped.
  void Start(InitializationInfo const& info) {
    session->Initialize(info);
    window = std::make_unique<MainWindow>(*session, host, opener);
    Drain();
  }
  void Drain() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    while (reader.HasMessages()) reader.GetFirstMessage();
  }

  // The kinds of the next document's elements and the first element's texts by child name.
  struct Request {
    std::string kind;
    std::map<std::string, std::string> fields;
  };
  NullOr<Request> NextRequest() {
    std::unique_ptr<XMLElement const> document = NextDocument();
    if (document == nullptr) return NullOr<Request>();
    Request request;
    for (XMLElement const& element : document->Children()) {
      request.kind = std::string(AsStringView(element.Name()));
      for (XMLElement const& child : element.Children()) {
        request.fields[std::string(AsStringView(child.Name()))] = std::string(AsStringView(child.GetValue()));
      }
      break;
    }
    return NullOr<Request>(request);
  }

  MainDialogController& Controller() { return window->Controller(); }
  ClientUITabs& Tabs() { return window->Dialog().Tabs(); }
  std::vector<std::string> TabIDs() { return {Tabs().TabIDs().begin(), Tabs().TabIDs().end()}; }
  int ActiveTab() { return Controller().GetActiveTabItemIndex(); }
  std::string ActiveID() {
    int const active = ActiveTab();
    return active < 0 ? std::string() : Tabs().TabIDs()[static_cast<std::size_t>(active)];
  }
  std::vector<std::string> TabLabels() {
    std::vector<std::string> labels;
    GtkNotebook* notebook = GTK_NOTEBOOK(Controller().TabView());
    for (int page = 0; page < gtk_notebook_get_n_pages(notebook); ++page) {
      labels.emplace_back(gtk_notebook_get_tab_label_text(notebook, gtk_notebook_get_nth_page(notebook, page)));
    }
    return labels;
  }

  // A key event on the main window, as the display would deliver it.
  void Key(GdkEventType type, guint keyval, guint state) {
    GtkWidget* top = Controller().Window();
    // The toolkit drops key presses for a window that is not on screen.
    if (!gtk_widget_get_visible(top)) {
      window->Show();
      EXPECT_TRUE(PumpUntil([&] { return gdk_window_is_viewable(gtk_widget_get_window(top)) != FALSE; }));
    }
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    event->key.keyval = keyval;
    event->key.state = state;
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(top, event);
    gdk_event_free(event);
  }
  void Press(guint keyval, guint state = 0) {
    Key(GDK_KEY_PRESS, keyval, state);
    Key(GDK_KEY_RELEASE, keyval, state);
  }

  void AddOffer(std::uint64_t id, char const* title, char const* category = "", bool announce = false) {
    OfferNotification offer;
    offer.id = id;
    offer.title = Text(title);
    offer.category = Text(category);
    offer.announce = announce;
    session->UpdateOffers({offer}, {});
  }

  HostDouble host;
  OpenerDouble opener;
  std::unique_ptr<MainWindow> window;
};

}  // namespace zln_test
