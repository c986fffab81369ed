/*
 * Opens a display connection of its own, sends the window a WM_PROTOCOLS client message and closes
 * the connection again. The window's program receives a request it can handle or ignore, and is
 * not killed.
 */
#include "tests/ClientUI/AgentLife/CloseWindow.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace ui_process_test_support {

bool CloseWindowAsAPersonDoes(std::string const& display, std::string const& window) {
  Display* const x = XOpenDisplay(display.c_str());
  if (x == nullptr) return false;
  ::Window const id = ::Window(std::strtoul(window.c_str(), nullptr, 10));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  // Format 32 selects data.l, whose elements are longs even where a long has 64 bits.
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  bool const sent = XSendEvent(x, id, False, NoEventMask, &event) != 0;
  XSync(x, False);
  XCloseDisplay(x);
  return sent;
}

}  // namespace ui_process_test_support
