#pragma once
// Closing a window the way its close box does: the window manager's request to delete it
// ("WM_DELETE_WINDOW"), sent to the window on the display. The program that owns the window
// decides what closing means (the UI hides its windows).

#include <string>

namespace launcher_test {

// False when the display cannot be opened or the request cannot be sent.
bool AskToClose(std::string const& display, unsigned long window);

}  // namespace launcher_test
