// The main window's tests need a display: without one they are skipped (status 77), saying why.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::puts("skipped: no display to open (the tests run under xvfb-run, Debian package xvfb)");
    return 77;
  }
  return RUN_ALL_TESTS();
}
