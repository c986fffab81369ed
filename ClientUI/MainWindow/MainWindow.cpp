#include "ClientUI/MainWindow/MainWindow.h"

#include <gtk/gtk.h>

#include "ClientUI/App/ClientUIMain.h"
#include "ClientUI/ClientUISession.h"

MainWindow::MainWindow(ClientUISession& session, MainWindowHost& host, LinkOpener& opener)
    : MainWindow(session, host, opener, Main::ProgramResources()) {}

MainWindow::MainWindow(ClientUISession& session, MainWindowHost& host, LinkOpener& opener,
                       FileLocation const& resources)
    : m_session(session), m_controller(opener, resources) {
  m_dialog = std::make_unique<CClientUIDlg>(session, host, m_controller);
  m_dialog->OnInitDialog();
}

MainWindow::~MainWindow() {
  m_controller.Unlink();
  m_dialog.reset();
}

void MainWindow::Show() { gtk_window_present(GTK_WINDOW(m_controller.Window())); }

void MainWindow::Close() {
  if (!Showing()) return;
  gtk_widget_hide(m_controller.Window());
  m_dialog->OnClose();
}

bool MainWindow::Showing() const { return gtk_widget_get_visible(m_controller.Window()); }

void MainWindow::ShowActionHistory(ProgressID const& run) {
  m_controller.RunActionHistoryDialog(m_session.Progress(), run, m_session.Writer());
}
