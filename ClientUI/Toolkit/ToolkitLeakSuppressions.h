#pragma once
// Included once per executable that runs the toolkit, in the file with its main function: the
// toolkit and the font library keep what they load until the process ends, by design, which the
// leak checker of a sanitized build would report.

#if defined(__SANITIZE_ADDRESS__)
extern "C" char const* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\nleak:libdbus-1.so\nleak:libatk-bridge-2.0.so\nleak:libatk-1.0.so\nleak:libX11.so\n";
}
extern "C" char const* __lsan_default_options() { return "print_suppressions=0"; }
#endif
