#pragma once
// A toolkit warning or critical is a fault of the code that caused it: the UI tests that open
// windows fail the running test on any, from any of the toolkit's libraries (GTK, GDK, GLib,
// GObject, WebKit), naming its domain and text. Installed by each such test program's main before
// the toolkit is opened; the messages are still printed as usual.

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

namespace toolkit_warnings {

inline GLogWriterOutput FailOnWarnings(GLogLevelFlags level, GLogField const* fields, gsize count, gpointer) {
  if ((level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) != 0) {
    std::string domain = "(no domain)";
    std::string message;
    for (gsize i = 0; i < count; ++i) {
      std::string const key = fields[i].key;
      std::string const value =
          fields[i].length < 0 ? std::string(static_cast<char const*>(fields[i].value))
                               : std::string(static_cast<char const*>(fields[i].value), std::size_t(fields[i].length));
      if (key == "GLIB_DOMAIN") domain = value;
      if (key == "MESSAGE") message = value;
    }
    ADD_FAILURE() << ((level & G_LOG_LEVEL_CRITICAL) != 0 ? "critical" : "warning") << " from " << domain << ": "
                  << message;
  }
  return g_log_writer_default(level, fields, count, nullptr);
}

inline void Install() { g_log_set_writer_func(&FailOnWarnings, nullptr, nullptr); }

}  // namespace toolkit_warnings
