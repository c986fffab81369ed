// What the user sees of the real UI run by the real agent (RealAgentAndUI.h), read from the
// screen as the X server shows it (Screen.h), under a window manager when one is installed
// (openbox, Debian package openbox), as on a desktop: the main window with an offer whose row
// carries its title and whose description pane, once the offer is chosen, shows its page; the
// action request dialog that comes while the main window is open, stacked above it; the
// Progress tab after the request was taken, whose "View Postponed Actions" opens the request
// window, and keeps it open, although nothing is postponed; a dashboard whose relevance names
// the machine's system and the agent's version. Each picture goes to the build folder as a PNG
// file ("AgentRunScreens") and is checked for a magenta page. Needs root, Xvfb and xdotool
// (skipped otherwise).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/ClientUI/AgentRun/RealAgentAndUI.h"
#include "tests/ClientUI/AgentRun/Screen.h"
#include "tests/ClientUI/EndToEnd/VisibleWindow.h"

namespace agent_and_ui {
namespace screen_run {

using screen::Colour;
using screen::Image;
using screen::Rect;
using ui_process_test_support::PressKeyInWindowNamed;
using ui_process_test_support::RunXdotool;

constexpr std::uint64_t kOffered = 51;
constexpr std::uint64_t kAsked = 52;
constexpr char kMainWindow[] = "Zelnor Support Center";
constexpr char kRequestWindow[] = "Zelnor Action Requests";
// The offer's page and the dashboard fill their panes with colours of their own.
constexpr Colour kOfferPage{32, 192, 64};
constexpr Colour kDashboardPage{48, 80, 192};
constexpr Colour kMagenta{255, 0, 255};

class ScreenRun : public RealAgentAndUIOnScreen {
 protected:
  void SetUp() override {
    RealAgentAndUIOnScreen::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fs::create_directories(ZLN_SCREEN_FOLDER);
    StartWindowManager();
  }
  void TearDown() override {
    if (m_manager > 0) {
      ::kill(m_manager, SIGTERM);
      if (!WithinLimit(20s, [&] { return ::waitpid(m_manager, nullptr, WNOHANG) == m_manager; })) {
        ::kill(m_manager, SIGKILL);
        ::waitpid(m_manager, nullptr, 0);
      }
    }
    RealAgentAndUIOnScreen::TearDown();
  }

  // A window manager on the display, as a desktop has; none when openbox is not installed. Its
  // settings and caches go under the test's root, its output to "openbox.log" there. On a loaded
  // machine one that leaves before it manages the display is started again, twice at most.
  void StartWindowManager() {
    if (::access("/usr/bin/openbox", X_OK) != 0) return;
    std::string const home = m_root + "/window-manager";
    fs::create_directories(home);
    std::string const output = home + "/openbox.log";
    for (int attempt = 0; attempt < 3; ++attempt) {
      m_manager = ::fork();
      if (m_manager == 0) {
        int const log = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::setenv("DISPLAY", s_x.display.c_str(), 1);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        // The display outlives each test: the window manager of the test before may still hold
        // it while the server takes its end in, and a second one that is not told to replace it
        // leaves at once.
        ::execl("/usr/bin/openbox", "openbox", "--sm-disable", "--replace", static_cast<char*>(nullptr));
        ::_exit(127);
      }
      bool left = false;
      if (WithinLimit(60s, [&] {
            left = ::waitpid(m_manager, nullptr, WNOHANG) == m_manager;
            return left || (m_screen.Connect() && m_screen.HasWindowManager());
          }) &&
          !left)
        return;
      if (!left) break;
      m_manager = -1;
    }
    FAIL() << "openbox did not start" << (m_screen.Open() ? "" : " (the test's connection to the display failed)") << "\n"
           << ReadAll(output);
  }

  // The first visible window of the title, as xdotool names it; empty when none shows.
  static std::string Window(std::string const& title) {
    std::vector<std::string> const windows = ui_process_test_support::VisibleWindowsNamed(s_x.display, title);
    return windows.empty() ? std::string() : windows.front();
  }
  // The window's picture as the screen shows it; empty when it is not shown.
  Image Picture(std::string const& window) const {
    std::optional<Rect> const where = m_screen.Where(window);
    if (!where) return Image();
    return m_screen.Shot().Part(*where);
  }
  void Save(std::string const& name, Image const& image) const {
    EXPECT_TRUE(screen::WritePNG(std::string(ZLN_SCREEN_FOLDER) + "/" + name, image)) << name;
  }
  bool Click(std::string const& window, int x, int y) const {
    // The window first gets the focus, as the pointer's first click on it gives it.
    return RunXdotool(s_x.display, {"windowfocus", "--sync", window}) == 0 &&
           RunXdotool(s_x.display, {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"}) == 0;
  }

  // The pages of the run: an offer of the newer form whose page is one colour, an action
  // that asks the user once the test releases it, and a dashboard naming the system and the
  // agent's version.
  void PublishTheRun(std::string const& release) {
    PublishActions(
        {test_relay::ActionMessage(
             kOffered, SiteURL(), "folder create \"/var/opt/zln-ui-test\"\r\n", "true", {},
             {"X-Offer: 1", "X-Zelnor-Minimum-Required-Client-Version: 7.0", "action-ui-name: Install the screen package",
              "offer-ui-category: Screen Offers",
              "offer-ui-html: <div style=\"background-color:#20c040;height:3000px\">The screen package.</div>"}),
         test_relay::ActionMessage(kAsked, SiteURL(),
                                   "createfile until END_OF_NOTE\r\nTaken.\r\nEND_OF_NOTE\r\n"
                                   "folder create \"/var/opt/zln-ui-test\"\r\n"
                                   "copy __createfile \"/var/opt/zln-ui-test/screen-taken.txt\"\r\n",
                                   "exists file \"" + release + "\"",
                                   {"action-ui-1: 1,1,1", "action-ui-name: Update%20the%20screen%20package",
                                    "action-ui-short-description: Updates%20it%20now"})});
    // The machine the agent reads is its root: it names its system as this machine does.
    fs::create_directories(m_root + "/etc");
    fs::copy_file(fs::canonical("/etc/os-release"), m_root + "/etc/os-release");
    std::string const support = m_agent->Data("/__ZLNData/__UISupport");
    fs::create_directories(support);
    std::ofstream(support + "/_dashboard.html")
        << "<html><body style=\"background-color:#3050c0;height:3000px\">"
           "<p>[system:<?relevance name of operating system?>]</p>"
           "<p>[agent:<?relevance version of client as string?>]</p></body></html>";
  }
  // The system's name as the machine's "/etc/os-release" gives it.
  static std::string SystemName() {
    std::string const text = "\n" + ReadAll("/etc/os-release");
    std::size_t const at = text.find("\nNAME=");
    if (at == std::string::npos) return "";
    std::string name = text.substr(at + 6, text.find('\n', at + 6) - at - 6);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    return name;
  }
  // The answer between "[name:" and "]" in the dashboard page the UI was given; none while
  // it has none.
  std::optional<std::string> DashboardAnswer(std::string const& name) const {
    std::string const page = ReadAll(BaseFolder() + "/_currentDashboard.html");
    std::size_t const at = page.find("[" + name + ":");
    if (at == std::string::npos) return std::nullopt;
    std::size_t const from = at + name.size() + 2;
    std::size_t const end = page.find(']', from);
    if (end == std::string::npos) return std::nullopt;
    return page.substr(from, end - from);
  }

  struct Row {
    int x = 0;
    int y = 0;
  };
  // The middle of the first line of text in the list's first column: below the line that
  // ends the column titles (a row of grey across the list), above anything else.
  static std::optional<Row> OfferRow(Image const& window) {
    auto const dark = [](Colour const& c) { return c.red < 90 && c.green < 90 && c.blue < 90; };
    auto const rule = [](Colour const& c) {
      return c.red < 235 && c.red > 150 && Near(c, Colour{c.red, c.red, c.red}, 16);
    };
    int const left = 10, right = std::min(window.width - 10, 300);
    if (right <= left) return std::nullopt;
    auto const ruled = [&](int y) {
      int count = 0;
      for (int x = left; x < right; ++x) count += rule(window.At(x, y)) ? 1 : 0;
      return count * 10 >= (right - left) * 9;
    };
    // A line at most two pixels high (the tabs' grey ground is higher).
    int y = 1;
    for (; y + 2 < window.height; ++y)
      if (ruled(y) && !ruled(y - 1) && !ruled(y + 2)) break;
    int top = -1, first = right, last = 0;
    for (++y; y < window.height; ++y) {
      int inked = 0;
      for (int x = left; x < right; ++x) {
        if (!dark(window.At(x, y))) continue;
        ++inked;
        first = std::min(first, x);
        last = std::max(last, x);
      }
      if (inked > 0 && top < 0) top = y;
      if (inked == 0 && top >= 0) return Row{(first + last) / 2, (top + y - 1) / 2};
    }
    return std::nullopt;
  }
  // How many rows of the window show the page's colour in its middle column.
  int PaneRows(std::string const& window, Colour const& page) const {
    Image const picture = Picture(window);
    return picture.RowsIn(picture.width / 2, page);
  }
  // A pane that shows its page shows at least this many rows of it.
  static constexpr int kShownRows = 100;

  // The agent and its UI started, and the main window opened by the user, as the launcher
  // opens it once the UI has its start-up data.
  void StartAndOpenTheMainWindow() {
    StartAgentAndUI();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(WithinLimit(30s, [&] { return fs::is_directory(BaseFolder()); })) << m_agent->ClientLog();
    ASSERT_TRUE(WithinLimit(30s, [&] {
      ::kill(m_ui, SIGUSR1);
      return ShownWithin(kMainWindow, 2s);
    })) << "the main window did not open";
  }

  screen::Screen m_screen{s_x.display};
  pid_t m_manager = -1;
};

TEST_F(ScreenRun, TheMainWindowTheRequestDialogTheProgressTabAndADashboardAsTheUserSeesThem) {
  ASSERT_TRUE(m_screen.Open());
  std::string const release = m_root + "/release-request";
  PublishTheRun(release);
  StartAndOpenTheMainWindow();
  if (HasFatalFailure()) return;
  std::string const main = Window(kMainWindow);

  // The offer's row carries its title: a line of text on the list's white.
  std::optional<Row> row;
  EXPECT_TRUE(WithinLimit(90s, [&] { return (row = OfferRow(Picture(main))).has_value(); }))
      << "no offer row with text in the list\n" << m_agent->ClientLog();
  Image offers = Picture(main);
  Save("offers.png", offers);
  EXPECT_EQ(offers.Count(kMagenta, 40), 0u);
  if (row) {
    // Chosen, the offer's page fills the description pane.
    ASSERT_TRUE(Click(main, row->x, row->y));
    EXPECT_TRUE(WithinLimit(30s, [&] { return PaneRows(main, kOfferPage) >= kShownRows; }))
        << "the description pane shows " << PaneRows(main, kOfferPage) << " rows of the offer's page";
    offers = Picture(main);
    Save("offer-chosen.png", offers);
    EXPECT_EQ(offers.Count(kMagenta, 40), 0u);
  }

  // The request comes while the main window is open: its dialog comes up above it.
  std::ofstream(release) << "now\n";
  ASSERT_TRUE(ShownWithin(kRequestWindow, 90s)) << "the action request dialog did not come up\n"
                                                << m_agent->ClientLog();
  std::string const request = Window(kRequestWindow);
  EXPECT_TRUE(WithinLimit(5s, [&] { return m_screen.Over(request, main); }))
      << "the request dialog lies under the main window";
  Save("request.png", m_screen.Shot());

  // Taken, the action runs and the main window tells its progress.
  ASSERT_TRUE(PressKeyInWindowNamed(s_x.display, kRequestWindow, "Return"));
  EXPECT_TRUE(WithinLimit(60s, [&] { return fs::exists(m_root + "/var/opt/zln-ui-test/screen-taken.txt"); }))
      << "the action did not run\n" << m_agent->ClientLog();
  EXPECT_TRUE(GoneWithin(kRequestWindow, 10s));
  Image const progress = Picture(main);
  Save("progress.png", progress);
  EXPECT_EQ(progress.Count(kMagenta, 40), 0u);

  // The next tab is the dashboard, its relevance answered.
  ASSERT_TRUE(PressKeyInWindowNamed(s_x.display, kMainWindow, "ctrl+Tab"));
  EXPECT_TRUE(WithinLimit(30s, [&] { return PaneRows(main, kDashboardPage) >= kShownRows; }))
      << "the dashboard shows " << PaneRows(main, kDashboardPage) << " rows of its page";
  Image const dashboard = Picture(main);
  Save("dashboard.png", dashboard);
  EXPECT_EQ(dashboard.Count(kMagenta, 40), 0u);
  for (char const* name : {"system", "agent"}) {
    std::optional<std::string> const answer = DashboardAnswer(name);
    ASSERT_TRUE(answer.has_value()) << ReadAll(BaseFolder() + "/_currentDashboard.html");
    EXPECT_FALSE(answer->empty()) << name;
    EXPECT_EQ(answer->find('<'), std::string::npos) << name << ": " << *answer;
  }
  EXPECT_EQ(DashboardAnswer("system").value_or(""), SystemName());

  // Back on the Progress tab, "View Postponed Actions" opens the request window, although no
  // request is postponed any more.
  ASSERT_TRUE(PressKeyInWindowNamed(s_x.display, kMainWindow, "ctrl+shift+Tab"));
  std::optional<Rect> const where = m_screen.Where(main);
  ASSERT_TRUE(where.has_value());
  ASSERT_TRUE(Click(main, where->width - 60, where->height - 25));
  EXPECT_TRUE(ShownWithin(kRequestWindow, 15s)) << "the button did nothing";
  // It stays: the empty dialog no longer closes on its first recomputation (every 250 ms).
  EXPECT_FALSE(GoneWithin(kRequestWindow, 2s)) << "the request window closed at once";
  Save("postponed.png", m_screen.Shot());
  EXPECT_TRUE(UIRuns());
}

// The agent's orderly stop ends the UI at once and quietly, as the UI does whenever its agent
// goes: its windows go with the process.
TEST_F(ScreenRun, AnOrderlyStopOfTheAgentEndsTheUIAndItsWindows) {
  StartAndOpenTheMainWindow();
  if (HasFatalFailure()) return;
  EXPECT_EQ(m_agent->Stop(SIGTERM, 60s), 0) << m_agent->ClientLog();
  EXPECT_TRUE(WithinLimit(5s, [&] { return !UIRuns(); })) << "the UI outlived its agent";
  EXPECT_TRUE(GoneWithin(kMainWindow, 5s)) << "the main window is left on the screen";
}

}  // namespace screen_run
}  // namespace agent_and_ui
