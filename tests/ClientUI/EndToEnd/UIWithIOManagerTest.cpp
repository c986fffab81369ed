// The agent's IO manager hosted by the test, starting the real UI program for a throwaway
// account's X11 session on an X server of the test's own (as root; skipped otherwise): a message
// item the main loop would queue comes up in the user's message window (seen with xdotool), and
// its removal item takes it away at once. The test's process carries the agent's name while a
// test runs, as the UI checks its parent by name.

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Files/SystemRoot.h"
#include "Platform/Sessions/SessionInfo.h"
#include "tests/Client/UIChannel/UIProcessTestSupport.h"
#include "tests/ClientUI/EndToEnd/AccountOnDisplay.h"
#include "tests/ClientUI/EndToEnd/VisibleWindow.h"
#include "tests/ClientUI/EndToEnd/XServer.h"
#include "tests/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using ui_process_test_support::ThrowawayAccount;
using ui_process_test_support::VisibleWindowNamed;
using ui_process_test_support::WithinLimit;
using ui_process_test_support::XServer;
namespace fs = std::filesystem;

constexpr std::uint32_t kSession = 7;

class UIWithIOManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_process_test_support::StartAccountAndDisplay(s_account, s_x, "zlnuim"); }
  static void TearDownTestSuite() { ui_process_test_support::StopAccountAndDisplay(s_account, s_x); }
  void SetUp() override {
    std::string const missing = ui_process_test_support::MissingAccountOrDisplay(s_account, s_x);
    if (!missing.empty()) GTEST_SKIP() << missing;
    if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool (Debian package xdotool) is missing";
    std::string patternPath = zln_test::TestRootPattern("uiioman-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_root = pattern;
    ::chmod(m_root.c_str(), 0755);  // the UI's account must reach the sockets
    fs::create_directory_symlink("/proc", m_root + "/proc");
    fs::create_directories(m_root + "/run/systemd/sessions");
    SystemRoot::Reset(m_root);
    std::ofstream(m_root + "/run/systemd/sessions/" + std::to_string(kSession))
        << "UID=" << s_account.uid << "\nUSER=" << s_account.user
        << "\nACTIVE=1\nSTATE=active\nREMOTE=0\nCLASS=user\nTYPE=x11\nDISPLAY=" << s_x.display << "\nSEAT=seat0\n";
    SessionInfo::Shutdown();
    SessionInfo::Initialize();
    SessionInfo::RefreshList();
    IOChannel::SetConnectTimeout(TimeInterval(20'000'000));
    ::prctl(PR_GET_NAME, m_name);
    ::prctl(PR_SET_NAME, "ZLNAgent");

    UIMainArguments arguments;
    arguments.uiApplication = ZLN_CLIENTUI_PROGRAM;
    // The UI makes its session folder below this one as its user, as below the agent's own.
    fs::create_directories(m_root + "/ui");
    ::chmod((m_root + "/ui").c_str(), 01777);
    arguments.uiFolder = m_root + "/ui";
    arguments.uiCacheFolder = m_root + "/__UICache";
    arguments.userSettingsLocation = m_root + "/UserSettings.db";
    IOManServices services;
    services.startThread = false;
    m_manager = std::make_unique<IOMan>(Queues(), arguments, services);
    m_listener = std::make_unique<ITListener>(*m_manager);
  }
  void TearDown() override {
    pid_t ui = 0;
    if (m_manager) {
      for (IOChannelRef const& channel : m_manager->Channels()) {
        if (channel->LaunchedProcess() != 0) ui = channel->LaunchedProcess();
        channel->Kill(IOChannelStatus{});
      }
    }
    m_listener.reset();
    m_manager.reset();
    if (ui > 0) {
      ::kill(ui, SIGKILL);
      ::waitpid(ui, nullptr, 0);
    }
    if (m_name[0] != 0) ::prctl(PR_SET_NAME, m_name);
    SessionInfo::Shutdown();
    SystemRoot::Reset("");
    IOChannel::SetConnectTimeout(TimeInterval(60'000'000));
    if (!m_root.empty()) fs::remove_all(m_root);
  }

  // The UI started for the session and given its start-up data.
  void StartUI() {
    m_manager->RefreshIOChannels(Instant::Now());
    ASSERT_EQ(m_manager->Channels().size(), 1u);
    IOChannelRef const channel = m_manager->Channels().front();
    ASSERT_NE(channel->LaunchedProcess(), 0);
    // No answers port here: the test moves the channel to ready itself once the UI is connected.
    ASSERT_TRUE(WithinLimit(20s, [&] {
      UIMessageList announced;
      m_manager->InboundQueue().ReadMessages(announced);
      for (UIMessage const& message : announced)
        if (message.text.find("<ReadyForData>") != std::string::npos) return true;
      return false;
    })) << "the UI did not announce itself";
    channel->SetReady();
    m_manager->InitializeNewIOChannels();
    ASSERT_EQ(channel->GetState(), 2u);
  }
  // Hands the IO manager one item of the main loop and lets it process it.
  void Queue(std::unique_ptr<UIData> item) {
    m_toIOMan.WriteMessage(item);
    m_manager->Process_UIMain_To_IOMan(*m_listener, Instant::Now());
  }
  bool Shown(std::string const& title) { return VisibleWindowNamed(s_x.display, title); }

  IOManQueues Queues() { return IOManQueues{m_toIOMan, m_toUIMain, m_toCtrl, m_toFastQ}; }

  static inline ThrowawayAccount s_account;
  static inline XServer s_x;
  std::string m_root;
  char m_name[17] = {};
  UIDataQueue m_toIOMan;
  UIDataQueue m_toUIMain;
  UIDataQueue m_toCtrl;
  UIDataQueue m_toFastQ;
  std::unique_ptr<IOMan> m_manager;
  std::unique_ptr<ITListener> m_listener;
};

TEST_F(UIWithIOManagerTest, ARunningMessageShowsAndItsRemovalTakesItAwayAtOnce) {
  StartUI();
  if (HasFatalFailure()) return;
  std::string const title = "Updating the ZLN test package";
  Queue(std::make_unique<UIMessageData>(21, title, "It runs now.", 0, false, "", false, "Running"));
  EXPECT_TRUE(WithinLimit(15s, [&] { return Shown(title); })) << "the message window did not come up";

  auto const sent = std::chrono::steady_clock::now();
  Queue(std::make_unique<UIRemoveMessageData>(21));
  EXPECT_TRUE(WithinLimit(5s, [&] { return !Shown(title); }));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 2s) << "the removal took effect at once, within a few ticks";
}

}  // namespace
