#include "ClientUI/Windows/ClientUIWindows.h"

#include "ClientUI/ClientUISession.h"
#include "ClientUI/Notices/ApplicationNotices.h"
#include "ClientUI/Notices/MessageController.h"
#include "ClientUI/RequestDialog/CActionRequestDialog.h"
#include "ClientUI/Windows/ClientUIBridge.h"
#include "ClientUI/Windows/ProgramMainWindow.h"
#include "ClientUI/Windows/ZLNClientUIDelegate.h"

ClientUIWindows::ClientUIWindows(std::function<ClientUISession*()> session, Parts parts)
    : m_session(std::move(session)), m_parts(std::move(parts)) {
  if (!m_parts.makeDialog) {
    m_parts.makeDialog = [this](ClientUISession& made, bool userAsked) {
      ActionRequestDialogHost host;
      host.listBinding = &ClientUIBridge::AttachToActionRequestCtrl;
      host.mainDialogShowing = [this] { return ShowingMainDialog(); };
      host.showMainDialog = [this] { ShowMainDialog(true); };
      return ::MakeActionRequestDialog(made, userAsked, std::move(host));
    };
  }
  if (!m_parts.makeMainWindow) m_parts.makeMainWindow = &MakeProgramMainWindow;
}

ClientUIWindows::~ClientUIWindows() {
  m_progressConnection.disconnect();
  m_offersConnection.disconnect();
  if (m_actionRequestDialog) m_actionRequestDialog->OnDestroy();
  m_actionRequestDialog.reset();
  if (m_mainWindow != nullptr) {
    ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
    if (delegate != nullptr && delegate->ClientUIDialogController() == m_mainWindow->MainController()) {
      delegate->SetClientUIDialogController(nullptr);
      delegate->SetActionHistoryController(nullptr);
    }
  }
  m_mainWindow.reset();
  m_notices.reset();
}

void ClientUIWindows::SetNoticeWindows(MessageWindowBridge& messageWindow, TrayIconBridge& trayIcon) {
  m_messageWindow = &messageWindow;
  m_trayIcon = &trayIcon;
}

ApplicationNotices* ClientUIWindows::Notices() {
  if (m_notices == nullptr) {
    ClientUISession* const session = m_session();
    if (session == nullptr || m_messageWindow == nullptr || m_trayIcon == nullptr) return nullptr;
    m_notices = std::make_unique<ApplicationNotices>(*session, *this, *m_messageWindow, *m_trayIcon, m_parts.fullScreen);
    // Messages that came before (with the start-up data) are shown as if they had just come.
    MessageStore const& messages = session->Messages();
    if (!messages.GetRunningMessageIDSet().empty() || !messages.GetNotificationIDSet().empty())
      m_notices->Messages().UpdateMessages();
  }
  return m_notices.get();
}

bool ClientUIWindows::ChildInCharge() const {
  ClientUISession const* const session = m_session();
  return session != nullptr && !session->SelfServiceApp().IsNull() && session->SelfServiceMode() == 1;
}

void ClientUIWindows::ShowActionRequestDialog(bool /*first*/, bool powerOffImminent, bool userAsked) {
  ClientUISession* const session = m_session();
  if (session == nullptr || ChildInCharge() || session->QuietMode()) return;
  ApplicationNotices* const notices = Notices();
  if (notices != nullptr && notices->Suppressed().SuppressedARD(powerOffImminent || userAsked)) return;
  if (ShowingActionRequestDialog()) return;
  // The new dialog (with its new models) is made first; the old one goes after the replacement.
  std::unique_ptr<ActionRequestDialogPort> made = m_parts.makeDialog(*session, userAsked);
  m_actionRequestDialog.swap(made);
  made.reset();
  ClientUIBridge::ShowActionRequestDialog();
}

bool ClientUIWindows::ShowingActionRequestDialog() {
  return m_actionRequestDialog != nullptr && m_actionRequestDialog->Visible();
}

void ClientUIWindows::ShowMainDialog(bool force) {
  ClientUISession* const session = m_session();
  if (session == nullptr) return;
  // Any self-service mode keeps the main window away, unlike the other operations.
  if (!session->SelfServiceApp().IsNull() && session->SelfServiceMode() != 0) return;
  ApplicationNotices* const notices = Notices();
  if (notices != nullptr && notices->Suppressed().SuppressedMD(force)) return;
  ClientUIBridge::ShowMainDialog();
  session->SetMainDialogVisible(true);
}

bool ClientUIWindows::ShowingMainDialog() { return m_mainWindow != nullptr && ClientUIBridge::MainDialogVisible(); }

void ClientUIWindows::Reveal() {
  ClientUISession* const session = m_session();
  if (session == nullptr) return;
  if (session->QuietMode()) {
    ClientUIBridge::EnterQuietMode(true);
  } else if (session->MainDialogEnabled()) {
    session->Offers().ClearOffersToAnnounce();
    ShowMainDialog(false);
  } else {
    ShowActionRequestDialog(false, false, false);
  }
  ClientUIBridge::BringAppToFront();
}

void ClientUIWindows::About() {
  if (m_mainWindow) m_mainWindow->About();
}

void ClientUIWindows::PopupClicked() {
  if (ApplicationNotices* const notices = Notices()) notices->PopupClicked();
}

void ClientUIWindows::PopupActionDialogClicked() {
  if (ApplicationNotices* const notices = Notices()) notices->PopupActionDialogClicked();
}

void ClientUIWindows::DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) {
  if (ApplicationNotices* const notices = Notices()) notices->DisplayMessageBox(title, text, persistent, topmost);
}

void ClientUIWindows::DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) {
  if (ApplicationNotices* const notices = Notices()) notices->DisplayPopup(title, text, persistent, topmost);
}

void ClientUIWindows::DisplayPopup(std::string const& title, std::string const& text) {
  DisplayPopup(UIText(UTF8Ref(title)), UIText(UTF8Ref(text)), false, false);
}

void ClientUIWindows::ClearPopup() {
  if (ApplicationNotices* const notices = Notices()) notices->ClearPopup();
}

void ClientUIWindows::ClearMessageBox() {
  if (ApplicationNotices* const notices = Notices()) notices->ClearMessageBox();
}

bool ClientUIWindows::ShowingMessageBox() {
  ApplicationNotices* const notices = Notices();
  return notices != nullptr && notices->ShowingMessageBox();
}

void ClientUIWindows::EnterQuietMode(bool bringToFront) { ClientUIBridge::EnterQuietMode(bringToFront); }

void ClientUIWindows::DisplayAboutBox(std::string const& title, std::string const& version, std::string const& notice) {
  ClientUIBridge::DisplayAboutBox(title.c_str(), version.c_str(), notice.c_str());
}

void ClientUIWindows::CreateTray() {
  if (ApplicationNotices* const notices = Notices()) notices->CreateTray();
}

void ClientUIWindows::UpdateTrayVisibility() {
  if (ApplicationNotices* const notices = Notices()) notices->UpdateTrayVisibility();
}

void ClientUIWindows::CreateMainDialog() {
  ClientUISession* const session = m_session();
  if (session == nullptr) return;
  std::unique_ptr<MainWindowPort> made = m_parts.makeMainWindow(*session, *this);
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate != nullptr) {
    delegate->SetClientUIDialogController(made->MainController());
    delegate->SetActionHistoryController(made->HistoryController());
  }
  m_mainWindow.swap(made);
  made.reset();
  m_progressConnection = session->ProgressSignal.connect([this] { OnProgressSignal(); });
  m_offersConnection = session->Offers().Changed.connect([this] { UpdateTrayVisibility(); });
}

void ClientUIWindows::OnProgressSignal() {
  ClientUISession* const session = m_session();
  if (session == nullptr || session->QuietMode()) return;
  if (m_mainWindow) m_mainWindow->DisplayProgress();
}

void ClientUIWindows::OnQuietModeChange() {
  ClientUISession* const session = m_session();
  if (session == nullptr) return;
  UpdateTrayVisibility();
  if (session->QuietMode())
    ClientUIBridge::EnterQuietMode(false);
  else
    ClientUIBridge::ExitQuietMode();
}

bool ClientUIWindows::IsScreenSaverRunning() { return ApplicationNotices::IsScreenSaverRunning(); }

void ClientUIWindows::ClearSuppressedActionRequestDialog() {
  if (ApplicationNotices* const notices = Notices()) notices->ClearSuppressedActionRequestDialog();
}

void ClientUIWindows::TryPassiveReplaySuppressed() {
  if (ApplicationNotices* const notices = Notices()) notices->TryPassiveReplaySuppressed();
}

void ClientUIWindows::CloseWindows() {
  if (ShowingActionRequestDialog()) m_actionRequestDialog->OnDestroy();
  if (m_mainWindow) m_mainWindow->Destroy();
  ClearMessageBox();
}

void ClientUIWindows::CloseAll() {
  if (ShowingActionRequestDialog()) m_actionRequestDialog->Close();
  if (m_mainWindow != nullptr && ShowingMainDialog()) ClientUIBridge::HideMainDialog();
}
