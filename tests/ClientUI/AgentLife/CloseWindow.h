#pragma once
// Closing a window as a person does with the window manager's close button, for the runs that
// use the display as a person would (Xlib's names are kept out of the tests' own sources).

#include <string>

namespace ui_process_test_support {

// Sends the window (its number as xdotool prints it) the WM_DELETE_WINDOW protocol message on
// the display. False when the display cannot be opened or the message was not sent.
bool CloseWindowAsAPersonDoes(std::string const& display, std::string const& window);

}  // namespace ui_process_test_support
