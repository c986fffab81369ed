// The UI program the agent starts in a user's session, as that user:
//   ZLNClientUI <agent's pid> <socket to read> <socket to write> [-harness]
// It runs under the toolkit's main loop until the agent, its sockets or a signal end it. Of the
// application's windows (ApplicationWindows) the notices are here: the tray icon, the message
// window with its popups and the notices held back during full-screen work (ProgramNotices); the
// main window, the action request dialog, the reveal and the quiet-mode notice come with the
// application's windows and do nothing until then.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ClientUI/App/ClientUIMain.h"
#include "ClientUI/App/ClientUIPortableApp.h"
#include "ClientUI/ClientUISession.h"
#include "ClientUI/Notices/ApplicationNotices.h"
#include "ClientUI/Notices/GtkMessageWindow.h"
#include "ClientUI/Notices/MessageController.h"
#include "ClientUI/Notices/NoticeHost.h"
#include "ClientUI/Notices/StatusIcon.h"

ClientUIPortableApp ClientUIPortableApp::msApp;

#if defined(__SANITIZE_ADDRESS__)
// The toolkit and the font library keep what they load until the process ends, by design.
extern "C" char const* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\nleak:libdbus-1.so\nleak:libatk-bridge-2.0.so\nleak:libatk-1.0.so\nleak:libX11.so\n";
}
extern "C" char const* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// The exit status of a start-up that failed after the entry's checks passed.
constexpr int kStartupFailed = 2;

}  // namespace

// The notices of the application's windows, made over the session on first use (the session
// exists from the start-up handshake on, before the first call).
class ProgramNotices : public ApplicationWindows, public NoticeHost {
 public:
  // ApplicationWindows.
  void CreateTray() override {
    With([](ApplicationNotices& notices) { notices.CreateTray(); });
  }
  void CreateMainDialog() override {}
  void Reveal() override {}
  void OnQuietModeChange() override { UpdateTrayVisibility(); }
  void ShowActionRequestDialog(bool, bool, bool) override {}
  void UpdateMainDialogAvailability() override {}
  void UpdateTrayVisibility() override {
    With([](ApplicationNotices& notices) { notices.UpdateTrayVisibility(); });
  }
  void UpdateBalloonState() override {}
  bool IsScreenSaverRunning() override { return ApplicationNotices::IsScreenSaverRunning(); }
  void ClearSuppressedActionRequestDialog() override {
    With([](ApplicationNotices& notices) { notices.ClearSuppressedActionRequestDialog(); });
  }
  void TryPassiveReplaySuppressed() override {
    With([](ApplicationNotices& notices) { notices.TryPassiveReplaySuppressed(); });
  }
  void CloseWindows() override { ClearMessageBox(); }

  // NoticeHost.
  void ShowMainDialog(bool) override {}
  void DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) override {
    With([&](ApplicationNotices& notices) { notices.DisplayPopup(title, text, persistent, topmost); });
  }
  void DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) override {
    With([&](ApplicationNotices& notices) { notices.DisplayMessageBox(title, text, persistent, topmost); });
  }
  void ClearPopup() override {
    With([](ApplicationNotices& notices) { notices.ClearPopup(); });
  }
  void ClearMessageBox() override {
    With([](ApplicationNotices& notices) { notices.ClearMessageBox(); });
  }
  void EnterQuietMode(bool) override {}

 private:
  // Nothing before the application has a session.
  template <typename Do>
  void With(Do const& what) {
    if (!m_notices) {
      ClientUISession* const session = ClientUIPortableApp::msApp.Session();
      if (session == nullptr) return;
      m_notices = std::make_unique<ApplicationNotices>(*session, *this, m_window, m_tray);
      m_window.SetClickHandler([this] { m_notices->PopupClicked(); });
      // Messages that came before are shown as if they had just come.
      MessageStore const& messages = session->Messages();
      if (!messages.GetRunningMessageIDSet().empty() || !messages.GetNotificationIDSet().empty())
        m_notices->Messages().UpdateMessages();
    }
    what(*m_notices);
  }

  GtkMessageWindow m_window;
  StatusIconTray m_tray{*this};
  std::unique_ptr<ApplicationNotices> m_notices;
};

// Starts the application object; false when its start-up failed.
bool PortableMain(std::vector<std::string> const& arguments) { return ClientUIPortableApp::msApp.InitInstance(arguments); }

int main(int argc, char** argv) {
  Main::RecordLocationOfAppExecutable();
  std::vector<std::string> const arguments(argv, argv + argc);
  if (!ClientUICommandLineAccepted(arguments)) return 1;
  InstallClientUISignalHandlers();
  if (!DetachStandardDescriptors()) return 1;
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "ZLNClientUI: the session has no display the UI can open\n");
    return 1;
  }
  ClientUIPortableApp::msApp.SetTerminate([] { gtk_main_quit(); });
  // Lives to the end of the process, as the application object does.
  static ProgramNotices notices;
  ClientUIPortableApp::msApp.SetWindows(&notices);
  if (char const* const ticks = std::getenv("ZLN_UI_EXIT_CHECK_TICKS")) {
    // For the tests of the exit checks: fewer ticks between them, never none.
    long const count = std::strtol(ticks, nullptr, 10);
    if (count > 0) ClientUIPortableApp::msApp.SetExitCheckTicks(std::uint64_t(count));
  }
  if (!PortableMain(arguments)) return kStartupFailed;
  gtk_main();
  return 0;
}
