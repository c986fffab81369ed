/*
 * Decides whether the dialogs, message box and tray item may appear, then shows them through
 * ClientUIBridge or through objects made by the factories. Operations that depend on the session
 * fetch it anew and return when there is none; quiet mode, self-service mode and m_heldBack can
 * then divert or stop them. CreateTray and CreateMainDialog also connect to the session's signals,
 * which bring later changes back to the tray item and the progress display.
 */
#include "ClientUI/Windows/ClientUIWindows.h"

#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/Windows/ClientUIBridge.h"

// The session function must not be empty, since it is called without a test, but it may return
// null. The factories and the dialog maker are tested before use and may be empty.
ClientUIWindows::ClientUIWindows(std::function<ClientUISession*()> session, WindowFactories factories,
                                 MakeActionRequestDialog makeDialog)
    : m_session(std::move(session)), m_factories(std::move(factories)), m_makeDialog(std::move(makeDialog)) {}

ClientUIWindows::~ClientUIWindows() {
  // The connected callbacks capture this, so they are cut off before the objects they reach are
  // destroyed.
  m_progressConnection.disconnect();
  m_offersConnection.disconnect();
  m_trayConnection.disconnect();
  // OnDestroy runs while the main window, message box and tray item still exist.
  if (m_actionRequestDialog) m_actionRequestDialog->OnDestroy();
  m_actionRequestDialog.reset();
  m_mainWindow.reset();
  m_messageBox.reset();
  m_tray.reset();
}

// True only in self-service mode 1 with an application set. Any other nonzero mode holds back the
// main window alone, by the separate test in ShowMainDialog.
bool ClientUIWindows::ChildInCharge() const {
  ClientUISession const* const session = m_session();
  return session != nullptr && !session->SelfServiceApp().IsNull() && session->SelfServiceMode() == 1;
}

void ClientUIWindows::ShowActionRequestDialog(bool /*first*/, bool powerOffImminent, bool userAsked) {
  ClientUISession* const session = m_session();
  if (session == nullptr || ChildInCharge() || session->QuietMode()) return;
  // A true result means the dialog is held back, and nothing is made. Imminent power-off and a
  // user's request count alike here.
  if (m_heldBack != nullptr && m_heldBack->SuppressedARD(powerOffImminent || userAsked)) return;
  // A visible dialog is kept as it is; one that exists but is hidden is replaced by a new one.
  if (ShowingActionRequestDialog()) return;
  if (!m_makeDialog) return;
  // The new dialog (with its new models) is made first; the old one goes after the replacement.
  std::unique_ptr<ActionRequestDialogPort> made = m_makeDialog(*session, userAsked);
  // After the swap, made owns the previous dialog, so the reset destroys that one while the member
  // already holds its successor.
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
  if (m_heldBack != nullptr && m_heldBack->SuppressedMD(force)) return;
  ClientUIBridge::ShowMainDialog();
  // Reached only when no check above stopped the call, so the session is not told of a main window
  // that was held back.
  session->SetMainDialogVisible(true);
}

bool ClientUIWindows::ShowingMainDialog() { return m_mainWindow != nullptr && ClientUIBridge::MainDialogVisible(); }

// Picks one window by the session's state, with quiet mode before the main window and the action
// request dialog last. The application is brought to the front afterwards even if the chosen
// window was held back.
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

// Chooses as Reveal does, but by ClickOpensMainDialog, and passes the click on as force or
// userAsked. The quiet-mode notice is not forced to the front here.
void ClientUIWindows::PopupClicked() {
  ClientUISession* const session = m_session();
  if (session == nullptr) return;
  if (session->QuietMode()) {
    ClientUIBridge::EnterQuietMode(false);
  } else if (session->ClickOpensMainDialog()) {
    session->Offers().ClearOffersToAnnounce();
    ShowMainDialog(true);
  } else {
    ShowActionRequestDialog(false, false, true);
  }
}

// Leads to the action request dialog even when ClickOpensMainDialog would send an ordinary popup
// click to the main window.
void ClientUIWindows::PopupActionDialogClicked() {
  ClientUISession* const session = m_session();
  if (session == nullptr) return;
  if (session->QuietMode())
    ClientUIBridge::EnterQuietMode(false);
  else
    ShowActionRequestDialog(false, false, true);
}

void ClientUIWindows::DisplayMessageBox(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text, bool persistent,
                                        bool topmost) {
  if (m_session() == nullptr || ChildInCharge()) return;
  // Tested before the box is touched, so a message held back leaves the text of a showing box
  // unchanged.
  if (m_heldBack != nullptr && m_heldBack->SuppressedMessage(title, text)) return;
  if (m_messageBox != nullptr && m_messageBox->Showing()) {
    m_messageBox->UpdateMessage(title, text);
  } else {
    if (!m_factories.makeMessageBox) return;
    std::unique_ptr<MessageBoxPort> made = m_factories.makeMessageBox(title, text);
    m_messageBox.swap(made);
    made.reset();
    m_messageBox->Show();
  }
  // Set on both paths, because a reused box still has the settings of its previous message.
  m_messageBox->SetPersistent(persistent);
  m_messageBox->SetTopmost(topmost);
}

void ClientUIWindows::DisplayPopup(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text, bool persistent,
                                   bool topmost) {
  DisplayMessageBox(title, text, persistent, topmost);
}

void ClientUIWindows::ClearMessageBox() {
  if (ShowingMessageBox()) m_messageBox->ClearMessageBox();
}

bool ClientUIWindows::ShowingMessageBox() { return m_messageBox != nullptr && m_messageBox->Showing(); }

void ClientUIWindows::CreateTray() {
  ClientUISession* const session = m_session();
  if (session == nullptr || ChildInCharge()) return;
  // Recorded before ShouldShowTray is asked below, and also when there is no factory to make an
  // item.
  session->SetTrayCreated(true);
  if (m_factories.makeTray) {
    std::unique_ptr<TrayItemPort> made = m_factories.makeTray();
    m_tray.swap(made);
    made.reset();
    m_tray->Create();
    if (session->ShouldShowTray()) m_tray->ShowTray();
  }
  m_trayConnection = session->ActionRequests().Changed.connect([this] { UpdateTrayVisibility(); });
  UpdateTrayVisibility();
}

void ClientUIWindows::UpdateTrayVisibility() {
  ClientUISession* const session = m_session();
  if (session == nullptr || ChildInCharge() || session->GetTrayMode() == NoTray) return;
  if (m_tray == nullptr) return;
  // A showing balloon keeps the item visible even when the session no longer wants it shown.
  if (session->ShouldShowTray() || m_tray->ShowingBalloon())
    m_tray->ShowTray();
  else
    m_tray->HideTray();
  // The tip is set on a hidden item too, so it is current when the item next appears.
  if (session->QuietMode())
    m_tray->SetTipMessage(LocalizedStrings::QuietModeExplanation(session->QuietStart(), session->QuietEnd()).Ref());
  else
    m_tray->SetTipMessage(LocalizedStrings::TrayTip(session->ActionRequests().Count()).Ref());
}

void ClientUIWindows::CreateMainDialog() {
  ClientUISession* const session = m_session();
  if (session == nullptr || !m_factories.makeMainWindow) return;
  std::unique_ptr<MainWindowPort> made = m_factories.makeMainWindow(*session);
  m_mainWindow.swap(made);
  made.reset();
  // Connected once the window is in place. Progress goes to the main window, while a change of the
  // offers refreshes only the tray item.
  m_progressConnection = session->ProgressSignal.connect([this] { OnProgressSignal(); });
  m_offersConnection = session->Offers().Changed.connect([this] { UpdateTrayVisibility(); });
}

// A signal that arrives in quiet mode is dropped here, not kept for later.
void ClientUIWindows::OnProgressSignal() {
  ClientUISession* const session = m_session();
  if (session == nullptr || session->QuietMode()) return;
  if (m_mainWindow) m_mainWindow->DisplayProgress();
}

// Entering passes false, so the notice goes to whichever of the application's two main windows has
// the focus instead of coming to the front.
void ClientUIWindows::OnQuietModeChange() {
  ClientUISession* const session = m_session();
  if (session == nullptr) return;
  UpdateTrayVisibility();
  if (session->QuietMode())
    ClientUIBridge::EnterQuietMode(false);
  else
    ClientUIBridge::ExitQuietMode();
}

bool ClientUIWindows::IsScreenSaverRunning() { return m_heldBack != nullptr && m_heldBack->IsScreenSaverRunning(); }

void ClientUIWindows::ClearSuppressedActionRequestDialog() {
  // Called for its effect on what is held back; the result is ignored and no dialog is made here.
  if (m_heldBack != nullptr) m_heldBack->SuppressedARD(true);
}

void ClientUIWindows::TryPassiveReplaySuppressed() {
  if (m_heldBack != nullptr) m_heldBack->TryPassiveReplaySuppressed();
}

// Tells the windows to tear down, but the objects stay owned by their members. A hidden action
// request dialog is not told.
void ClientUIWindows::CloseWindows() {
  if (ShowingActionRequestDialog()) m_actionRequestDialog->OnDestroy();
  if (m_mainWindow) m_mainWindow->Destroy();
  ClearMessageBox();
}

void ClientUIWindows::CloseAll() {
  if (ShowingActionRequestDialog()) m_actionRequestDialog->Close();
  // Goes through PerformClose, so the window's delete handlers decide what happens to it; the
  // message box is left alone, unlike in CloseWindows.
  if (m_mainWindow != nullptr && ShowingMainDialog()) ClientUIBridge::HideMainDialog();
}
