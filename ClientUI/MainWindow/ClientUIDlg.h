#pragma once
// The main window's own logic: its pages (ClientUITabs) and the application's requests to it
// (show progress, the about box, close, technician mode). The widgets are the controller's.
// Main thread only.

#include <boost/signals2/trackable.hpp>

#include "ClientUI/MainWindow/ClientUITabs.h"

class ClientUISession;
class MainDialogController;
class MainWindowHost;

class CClientUIDlg : public boost::signals2::trackable {
 public:
  CClientUIDlg(ClientUISession& session, MainWindowHost& host, MainDialogController& controller);

  // Links the controller, titles and sizes the window, builds the pages.
  bool OnInitDialog();
  // Selects the Progress page, unless the session hides it.
  void DisplayProgress();
  void OnHelpAbout();
  // The window is closing: technician mode ends, the history choice returns to the first, and
  // the session hears that the window is no longer visible.
  void OnClose();
  void OnTechnician();
  void OnViewpostponed();

  ClientUITabs& Tabs() { return m_tabs; }

 private:
  ClientUISession& m_session;
  MainWindowHost& m_host;
  MainDialogController& m_controller;
  ClientUITabs m_tabs;
};
