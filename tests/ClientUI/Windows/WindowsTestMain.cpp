// The window tests need a display (they run under xvfb-run); without one they are skipped.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "tests/ClientUI/ToolkitWarnings.h"

#include "ClientUI/App/ClientUIPortableApp.h"
#include "ClientUI/Toolkit/ToolkitLeakSuppressions.h"

// The process's application object, which the dialog's entry point asks.
ClientUIPortableApp ClientUIPortableApp::msApp;

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  toolkit_warnings::Install();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "skipped: no display to open windows on\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
