// The UI program the agent starts in a user's session, as that user:
//   ZLNClientUI <agent's pid> <socket to read> <socket to write> [-harness]
// It runs under the toolkit's main loop until the agent, its sockets or a signal end it. Windows
// come with the application's windows (ApplicationWindows); until then the UI keeps the session
// and answers the agent without showing anything.

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ClientUI/App/ClientUIMain.h"
#include "ClientUI/App/ClientUIPortableApp.h"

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
  if (!PortableMain(arguments)) return kStartupFailed;
  gtk_main();
  return 0;
}
