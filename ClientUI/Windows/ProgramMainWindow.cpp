#include "ClientUI/Windows/ProgramMainWindow.h"

#include <gtk/gtk.h>

#include "ClientUI/MainWindow/LinkOpener.h"
#include "ClientUI/MainWindow/MainWindow.h"

namespace {

// A window the delegate reaches; the window's own close handler tells its dialog.
class ProgramWindowController : public WindowControllerPort {
 public:
  explicit ProgramWindowController(GtkWidget* window) : m_window(GTK_WINDOW(window)) {}
  GtkWindow* Window() override { return m_window; }
  void OnClose() override {}

 private:
  GtkWindow* m_window;
};

class ProgramMainWindow : public MainWindowPort {
 public:
  ProgramMainWindow(ClientUISession& session, MainWindowHost& host)
      : m_window(session, host, m_opener),
        m_main(m_window.Controller().Window()),
        m_history(m_window.History().Window()) {}
  void DisplayProgress() override { m_window.Dialog().DisplayProgress(); }
  void About() override { m_window.Dialog().OnHelpAbout(); }
  void Destroy() override { m_window.Close(); }
  WindowControllerPort* MainController() override { return &m_main; }
  WindowControllerPort* HistoryController() override { return &m_history; }

 private:
  SystemLinkOpener m_opener;
  MainWindow m_window;
  ProgramWindowController m_main;
  ProgramWindowController m_history;
};

}  // namespace

std::unique_ptr<MainWindowPort> MakeProgramMainWindow(ClientUISession& session, MainWindowHost& host) {
  return std::make_unique<ProgramMainWindow>(session, host);
}
