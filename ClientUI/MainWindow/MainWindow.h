#pragma once
// The main window as the application holds it: the widgets (MainDialogController), the window's
// logic with its pages (CClientUIDlg) and the action history dialog over it. Made once per run
// and kept to the end; closing the window only hides it. Main thread only.

#include <memory>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "ClientUI/MainWindow/ActionHistoryDialog.h"
#include "ClientUI/MainWindow/ClientUIDlg.h"
#include "ClientUI/MainWindow/MainDialogController.h"

class ClientUISession;
class FileLocation;
class LinkOpener;
class MainWindowHost;

class MainWindow {
 public:
  // The session, the host and the opener outlive the window. The window is built from the
  // layout of the resources folder (MainDialogController; the program's own by default),
  // titled, sized and given its pages, but not shown.
  MainWindow(ClientUISession& session, MainWindowHost& host, LinkOpener& opener);
  MainWindow(ClientUISession& session, MainWindowHost& host, LinkOpener& opener, FileLocation const& resources);
  ~MainWindow();
  MainWindow(MainWindow const&) = delete;
  MainWindow& operator=(MainWindow const&) = delete;

  void Show();
  // Hides the window as closing it does (CClientUIDlg::OnClose).
  void Close();
  bool Showing() const;
  // The details of one run, over the window.
  void ShowActionHistory(ProgressID const& run);

  CClientUIDlg& Dialog() { return *m_dialog; }
  MainDialogController& Controller() { return m_controller; }
  ActionHistoryController& History() { return m_controller.History(); }

 private:
  ClientUISession& m_session;
  MainDialogController m_controller;
  std::unique_ptr<CClientUIDlg> m_dialog;
};
