// The notices' tests run on a display of their own (under-display.sh) with the toolkit opened once.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
// The toolkit and the font library keep what they load until the process ends, by design.
extern "C" char const* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\nleak:libdbus-1.so\nleak:libatk-bridge-2.0.so\nleak:libatk-1.0.so\nleak:libX11.so\n"
         "leak:libgdk_pixbuf-2.0.so\nleak:libpango-1.0.so\nleak:libcairo.so\n";
}
extern "C" char const* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!gtk_init_check(&argc, &argv)) {
    std::printf("skipped: no display to open (run under tests/ClientUI/Program/under-display.sh)\n");
    return 77;
  }
  return RUN_ALL_TESTS();
}
