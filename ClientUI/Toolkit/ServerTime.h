#pragma once
// The display server's time, which the window manager takes as the time of a request to come to
// the front (a request older than the user's last input would be refused).

#include <cstdint>

typedef struct _GtkWindow GtkWindow;

// The X server's time for the window's display (the window is realized for it); the toolkit's
// "current time" on other displays.
std::uint32_t ServerTimeOf(GtkWindow* window);
