#include "tests/Launcher/EndToEnd/CloseBox.h"

#include <X11/Xlib.h>

namespace launcher_test {

bool AskToClose(std::string const& display, unsigned long window) {
  Display* const connection = XOpenDisplay(display.c_str());
  if (connection == nullptr) return false;
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = window;
  request.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  request.xclient.format = 32;
  request.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  request.xclient.data.l[1] = CurrentTime;
  Status const sent = XSendEvent(connection, window, False, NoEventMask, &request);
  XSync(connection, False);
  XCloseDisplay(connection);
  return sent != 0;
}

}  // namespace launcher_test
