// The UI program the agent starts in a user's session, as that user:
//   ZLNClientUI <agent's pid> <socket to read> <socket to write> [-harness]
// It runs under the toolkit's main loop until the agent, its sockets or a signal end it. Its
// windows are laid out in "Resources" beside the executable's folder.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ClientUI/App/ClientUIMain.h"
#include "ClientUI/App/ClientUIPortableApp.h"
#include "ClientUI/Notices/GtkMessageWindow.h"
#include "ClientUI/Notices/StatusIcon.h"
#include "ClientUI/Windows/ClientUIBridge.h"
#include "ClientUI/Windows/ClientUIWindows.h"
#include "ClientUI/Toolkit/ToolkitLeakSuppressions.h"
#include "ClientUI/Windows/ZLNClientUIDelegate.h"
#include "Core/ExceptionPL.h"

ClientUIPortableApp ClientUIPortableApp::msApp;

namespace {

// The exit status of a start-up that failed after the entry's checks passed.
constexpr int kStartupFailed = 2;

}  // namespace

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
  if (char const* const ticks = std::getenv("ZLN_UI_EXIT_CHECK_TICKS")) {
    // For the tests of the exit checks: fewer ticks between them, never none.
    long const count = std::strtol(ticks, nullptr, 10);
    if (count > 0) ClientUIPortableApp::msApp.SetExitCheckTicks(std::uint64_t(count));
  }
  std::unique_ptr<ZLNClientUIDelegate> delegate;
  try {
    delegate = std::make_unique<ZLNClientUIDelegate>(Main::ProgramResources());
    delegate->CreateActionRequestController();
  } catch (std::exception const& error) {
    std::fprintf(stderr, "ZLNClientUI: %s\n", error.what());
    return kStartupFailed;
  }
  delegate->AwakeFromNib();
  // The message window outlives the windows' notices, which show on it; the tray icon reveals
  // through the windows and goes first.
  GtkMessageWindow messageWindow;
  ClientUIWindows windows([] { return ClientUIPortableApp::msApp.Session(); }, ClientUIWindows::Parts());
  messageWindow.SetClickHandler([&windows] { windows.PopupClicked(); });
  StatusIconTray trayIcon(windows);
  windows.SetNoticeWindows(messageWindow, trayIcon);
  delegate->SetApplication(&windows);
  ClientUIPortableApp::msApp.SetWindows(&windows);
  bool const started = PortableMain(arguments);
  if (started) {
    ClientUIBridge::LocalizePlatformSpecific();
    gtk_main();
  }
  ClientUIPortableApp::msApp.SetWindows(nullptr);
  return started ? 0 : kStartupFailed;
}
