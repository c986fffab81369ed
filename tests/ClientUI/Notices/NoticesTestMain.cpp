// The notices' tests run on a display of their own (under-display.sh) with the toolkit opened once.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#include "tests/ClientUI/ToolkitWarnings.h"

#include "ClientUI/Toolkit/ToolkitLeakSuppressions.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  toolkit_warnings::Install();
  if (!gtk_init_check(&argc, &argv)) {
    std::printf("skipped: no display to open (run under tests/ClientUI/Program/under-display.sh)\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
