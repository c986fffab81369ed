#pragma once
// The action request dialog: it connects the dialog model's signals to its window (one slot per
// signal, every current value replayed once after connecting) and turns the window's button
// presses into model operations. Taking goes through a confirmation sequence: every chosen action
// with a pre-action message is confirmed by the user one at a time, lowest id first, and the
// confirmed ones are then taken in one request. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "ClientUI/Controls/ModeledListCtrl.h"
#include "ClientUI/RequestDialog/ActionRequestController.h"
#include "ClientUI/RequestDialog/ActionRequestDialogPort.h"
#include "ClientUI/RequestDialog/ActionRequestDialogUI.h"
#include "Core/NullOr.h"
#include "Files/FileLocation.h"

class ActionRequestDialogModel;
class ActionRequestListCtrlModel;
class ActionRequestStore;
class ClientUISession;

// What the dialog asks of the application around it.
struct ActionRequestDialogHost {
  // Attaches the dialog's list control to the window's list view (ClientUIBridge's
  // AttachToActionRequestCtrl).
  CModeledListCtrl::ViewMaker listBinding;
  // Whether the main window is showing, and showing it again (forced) after a take.
  std::function<bool()> mainDialogShowing;
  std::function<void()> showMainDialog;
};

class CActionRequestDialog : public ActionRequestDialogLink {
 public:
  // `userAsked`: the user asked for the dialog, which then stays open, showing "Close", once no
  // action is pending. The models outlive the dialog; its list control is built over the list
  // model with the host's binding.
  CActionRequestDialog(ActionRequestDialogModel& model, ActionRequestListCtrlModel& listModel, ActionRequestStore& store,
                       ActionRequestDialogHost host, bool userAsked);
  ~CActionRequestDialog() override;
  CActionRequestDialog(CActionRequestDialog const&) = delete;
  CActionRequestDialog& operator=(CActionRequestDialog const&) = delete;

  void SetIconLocation(NullOr<FileLocation> const& location) { m_iconLocation = location; }
  // The window's elements, the model's first state and timer, the connections; true.
  bool OnInitDialog();
  void ConnectModel();
  // Closes the window, then ends the connections.
  void Close();
  // Ends the connections and stops the model's timer.
  void OnDestroy();
  bool Visible();

  // ActionRequestDialogLink: the buttons and the confirmation's answers.
  void OnBnClickedTakeactions() override;
  void OnBnClickedTakeallactions() override;
  void OnBnClickedCancelaction() override;
  void OnBnClickedActiondetails() override;
  void OnBnClickedSnooze() override;
  void ConfirmActionOK() override;
  void ConfirmActionCancel() override;
  bool TopMost() override;

  CActionRequestListCtrl& List() { return *m_list; }
  std::set<std::uint64_t> const& ConfirmedActions() const { return m_confirmedActions; }
  std::set<std::uint64_t> const& UnconfirmedActions() const { return m_unconfirmedActions; }

 private:
  void ConfirmActions(std::set<std::uint64_t> const& ids);
  void ConfirmRemainingActions();
  void TakeActions();
  void UpdateSnoozeCombo();

  ActionRequestDialogModel& m_model;
  ActionRequestListCtrlModel& m_listModel;
  ActionRequestStore& m_store;
  ActionRequestDialogHost m_host;
  std::unique_ptr<CActionRequestListCtrl> m_list;
  MacintoshPlatform::ActionRequestDialogUI m_window;
  std::set<std::uint64_t> m_confirmedActions;
  std::set<std::uint64_t> m_unconfirmedActions;
  NullOr<FileLocation> m_iconLocation;
  std::vector<boost::signals2::connection> m_connections;
};

// The dialog as the application holds it, with the list and dialog models made for it over the
// session (destroyed after the dialog, dialog model first).
std::unique_ptr<ActionRequestDialogPort> MakeActionRequestDialog(ClientUISession& session, bool userAsked,
                                                                 ActionRequestDialogHost host);
