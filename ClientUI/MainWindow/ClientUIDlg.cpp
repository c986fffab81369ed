#include "ClientUI/MainWindow/ClientUIDlg.h"

#include <string>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/MainWindow/MainDialogController.h"
#include "ClientUI/MainWindow/MainWindowHost.h"

namespace {

std::string DialogText(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

}  // namespace

CClientUIDlg::CClientUIDlg(ClientUISession& session, MainWindowHost& host, MainDialogController& controller)
    : m_session(session), m_host(host), m_controller(controller), m_tabs(session, host, controller) {}

bool CClientUIDlg::OnInitDialog() {
  m_controller.LinkToDialog(this);
  m_controller.InitClientUIDialog(DialogText(LocalizedStrings::MainDialogTitle().Ref()),
                                  m_session.MainDialogMinWidth(), m_session.MainDialogMinHeight());
  m_tabs.Initialize();
  return true;
}

void CClientUIDlg::DisplayProgress() {
  if (!m_session.HideProgressTab()) m_tabs.SetActiveTab(kProgressTabID);
}

void CClientUIDlg::OnHelpAbout() {
  m_host.DisplayAboutBox(DialogText(LocalizedStrings::AboutTitle().Ref()),
                         DialogText(LocalizedStrings::AboutVersion().Ref()),
                         DialogText(LocalizedStrings::AboutCopyright().Ref()));
}

void CClientUIDlg::OnClose() {
  m_tabs.CloseToTray();
  m_session.SetMainDialogVisible(false);
}

void CClientUIDlg::OnTechnician() { m_tabs.ToggleTechnicianMode(); }

// The user asked for the window: it stays open without a postponed action, showing that none
// is pending with its Close button, instead of closing as soon as it opened.
void CClientUIDlg::OnViewpostponed() { m_host.ShowActionRequestDialog(true, true, true); }
