#pragma once
// What the main window asks of the application around it: whether the window shows, the popup
// notice, the action request window and the about box. The application object implements it;
// the window's tests serve it with a recording double.

#include <string>

class MainWindowHost {
 public:
  virtual ~MainWindowHost() = default;

  // Whether the main window is on screen.
  virtual bool ShowingMainDialog() = 0;
  // The popup notice with a title and its lines of text.
  virtual void DisplayPopup(std::string const& title, std::string const& text) = 0;
  // (first flag, power-off imminent, user asked), as the application's own.
  virtual void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) = 0;
  // The about box with its title, version line and notice line, in front; does not wait.
  virtual void DisplayAboutBox(std::string const& title, std::string const& version, std::string const& notice) = 0;
};
