// The main window's tests need a display. Started without one (directly, not through CTest's
// under-display.sh), the program runs itself again under xvfb-run; when that is not there either
// the tests are skipped (status 77), saying why.
//
// WebKit's sandbox and compositing are switched off here, for the tests only: the containers they
// run in may lack user namespaces and a GPU.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "tests/ClientUI/ToolkitWarnings.h"
#include <cstdlib>
#include <string>
#include <vector>

// What the toolkit's own libraries keep for the process's life (font caches, the bus connection,
// the script engine's heap, GLib's type data); the stacks end in the libraries, which are built
// without frame pointers.
extern "C" char const* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libjavascriptcoregtk-4.1.so\nleak:libglib-2.0.so\n";
}

int main(int argc, char** argv) {
  ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
  ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
  // The arguments as given, for running again: GoogleTest takes its own out.
  std::vector<char*> again{const_cast<char*>("xvfb-run"), const_cast<char*>("-a")};
  for (int i = 0; i < argc; ++i) again.push_back(argv[i]);
  again.push_back(nullptr);
  ::testing::InitGoogleTest(&argc, argv);
  toolkit_warnings::Install();
  if (!gtk_init_check(&argc, &argv)) {
    if (std::getenv("ZLN_MAIN_WINDOW_TESTS_UNDER_XVFB") == nullptr) {
      ::setenv("ZLN_MAIN_WINDOW_TESTS_UNDER_XVFB", "1", 1);
      ::execvp("xvfb-run", again.data());
    }
    std::puts("skipped: no display to open (the tests run under xvfb-run, Debian package xvfb)");
    return 77;
  }
  return RUN_ALL_TESTS();
}
