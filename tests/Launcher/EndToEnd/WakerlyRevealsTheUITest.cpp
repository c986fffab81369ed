// The launcher and the real UI program: the UI started by the agent's own channel code as the
// unprivileged account 65534 on an X server of the test's own, its main window shown and then
// closed by its close box, and the launcher run as that account bringing it back within a second;
// without a main window the action request window, and in quiet mode the quiet-mode notice. The
// test's process stands in for the agent (it carries the agent's process name while a test runs,
// as the UI checks its parent by name). The launcher reads a process table that lists only this
// UI, so that the UIs other tests run as that account meanwhile are not its to find. Needs root,
// Xvfb and xdotool (skipped otherwise).

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Client/UIChannel/IOChannel.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "tests/Client/UIChannel/ChannelOwnerDouble.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/ClientUI/EndToEnd/AgentStandIn.h"
#include "tests/ClientUI/EndToEnd/VisibleWindow.h"
#include "tests/ClientUI/EndToEnd/XServer.h"
#include "tests/Launcher/EndToEnd/CloseBox.h"
#include "tests/Launcher/LauncherProcesses.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace launcher_test;
using ui_process_test_support::VisibleWindowNamed;
using ui_process_test_support::WithinLimit;
using ui_process_test_support::XServer;
using Clock = std::chrono::steady_clock;

constexpr uid_t kUnprivileged = 65534;
constexpr std::uint32_t kChannel = 42;
constexpr char kMainWindow[] = "Zelnor Support Center";
constexpr char kQuietModeNotice[] = "Entering Restricted Mode";
constexpr char kActionRequestWindow[] = "Zelnor Action Requests";

template <typename Message>
UIMessage Document(Message const& message) {
  return UIMessage{kChannel, std::string(AsStringView(ConvertToXML(message).Ref()))};
}

class WakerlyRevealsTheUI : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (geteuid() == 0) s_x.Start();
  }
  static void TearDownTestSuite() { s_x.Stop(); }

  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the UI runs as the unprivileged account, which needs root";
    if (s_x.display.empty())
      GTEST_SKIP() << "no X server: Xvfb (Debian package xvfb) is missing or did not start";
    if (::access("/usr/bin/xdotool", X_OK) != 0)
      GTEST_SKIP() << "xdotool (Debian package xdotool) is missing";
    passwd const* const account = ::getpwuid(kUnprivileged);
    if (account == nullptr) GTEST_SKIP() << "no account has the user id " << kUnprivileged;
    m_user = account->pw_name;
    ASSERT_TRUE(m_agent.Begin((fs::temp_directory_path() / "zln-wakerly-ui-XXXXXX").string()));
    m_root = m_agent.root;
  }
  void TearDown() override { m_agent.End(); }

  // The UI started as the account, announced and given its start-up data, with or without a main
  // window.
  void StartUI(bool mainWindow = true) {
    SessionInfo session;
    session.sessionID = kChannel;
    session.userID = std::int32_t(kUnprivileged);
    session.display = s_x.display;
    IOChannelStatus const status =
        m_agent.StartUI(session, m_user, m_owner, m_owner.inbound, ZLN_CLIENTUI_PROGRAM);
    ASSERT_EQ(status.reason, 0u) << "detail " << status.detail;
    UIMessage ready;
    ASSERT_TRUE(m_owner.Next(ready, 20s)) << "the UI did not announce itself";
    ASSERT_NE(ready.text.find("<ReadyForData>"), std::string::npos) << ready.text;
    InitializationInfo info;
    info.settings.hasMainDialog = mainWindow;
    m_agent.channel->Send(Document(info));
    UIMessage history;
    ASSERT_TRUE(m_owner.Next(history, 20s)) << "the start-up data was not taken";
  }

  // The launcher run as the account, reading a process table of only the UI; its exit status.
  std::optional<int> Launch() {
    fs::path const view = m_root / ("launcher-view-" + std::to_string(++m_views));
    ProcessTableOf(view, {m_agent.ui});
    Child launcher =
        Start(ZLN_WAKERLY, {}, kUnprivileged, LauncherEnvironment(s_x.display, view.string()), false);
    std::optional<int> const status = ExitWithin(launcher.pid, 10s);
    if (!status) Stop(launcher);
    return status;
  }
  // Whether the launcher brings the window up within a second of its start.
  bool LaunchShowsWithinASecond(std::string const& title) {
    auto const start = Clock::now();
    EXPECT_EQ(Launch(), std::optional<int>(0)) << "the launcher did not tell the UI";
    bool const shown = WithinLimit(5s, [&] { return Shown(title); });
    EXPECT_LT(Clock::now() - start, 1s) << title << ": later than a second after the launcher started";
    return shown;
  }

  // The window shown (by the launcher) and then closed by its close box: hidden, the UI running.
  void ShowAndClose(std::string const& title) {
    ASSERT_EQ(Launch(), std::optional<int>(0));
    ASSERT_TRUE(WithinLimit(20s, [&] { return Shown(title) || Ended(); })) << title << " did not come up";
    ASSERT_FALSE(Ended()) << "the UI ended";
    std::optional<std::string> const window = WindowId(title);
    ASSERT_TRUE(window.has_value());
    ASSERT_TRUE(AskToClose(s_x.display, std::stoul(*window)));
    ASSERT_TRUE(WithinLimit(5s, [&] { return !Shown(title); })) << "the close box did not close " << title;
    ASSERT_FALSE(Ended()) << "closing " << title << " ended the UI";
  }
  bool Ended() {
    if (m_agent.ui <= 0 || !ExitWithin(m_agent.ui, 0ms).has_value()) return m_agent.ui <= 0;
    m_agent.ui = -1;
    return true;
  }

  bool Shown(std::string const& title) { return VisibleWindowNamed(s_x.display, title); }
  // The first visible window of exactly that title, as xdotool tells it.
  std::optional<std::string> WindowId(std::string const& title) {
    Child tool = Start("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}, 0,
                       {"DISPLAY=" + s_x.display}, true);
    std::optional<std::string> const line = ReadLine(tool.out, 10s);
    std::optional<int> const status = ExitWithin(tool.pid, 10s);
    if (!status)
      Stop(tool);
    else
      close(tool.out);
    if (status != std::optional<int>(0) || !line || line->empty()) return std::nullopt;
    return line;
  }

  static inline XServer s_x;
  std::string m_user;
  fs::path m_root;
  ui_process_test_support::AgentStandIn m_agent;
  ui_process_test_support::ChannelOwnerDouble m_owner;
  int m_views = 0;
};

TEST_F(WakerlyRevealsTheUI, TheClosedMainWindowComesBackWithinASecond) {
  StartUI();
  if (HasFatalFailure()) return;
  ShowAndClose(kMainWindow);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(LaunchShowsWithinASecond(kMainWindow));
  EXPECT_FALSE(Ended());
}

// Without a main window the action request window is the one revealed.
TEST_F(WakerlyRevealsTheUI, WithoutAMainWindowTheClosedActionRequestWindowComesBack) {
  StartUI(false);
  if (HasFatalFailure()) return;
  ShowAndClose(kActionRequestWindow);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(LaunchShowsWithinASecond(kActionRequestWindow));
  EXPECT_FALSE(Shown(kMainWindow));
  EXPECT_FALSE(Ended());
}

TEST_F(WakerlyRevealsTheUI, InQuietModeTheNoticeComesInstead) {
  StartUI();
  if (HasFatalFailure()) return;
  ShowAndClose(kMainWindow);
  if (HasFatalFailure()) return;
  m_agent.channel->Send(
      Document(QuietModeStart{TimeObject(Instant::Now(), TimeZone(0)),
                              TimeObject(Instant::Now() + TimeInterval::FromSeconds(3600), TimeZone(0))}));
  // The UI applies what it read at its next tick (every 50 ms); nothing of it shows until a reveal.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(LaunchShowsWithinASecond(kQuietModeNotice));
  EXPECT_FALSE(Shown(kMainWindow)) << "quiet mode keeps the main window away";
}

}  // namespace
