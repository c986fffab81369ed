#include "ClientUI/RequestDialog/CActionRequestDialog.h"

#include <utility>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/Models/ActionRequestDialogModel.h"
#include "ClientUI/Models/ActionRequestListCtrlModel.h"
#include "ClientUI/PlatformString.h"
#include "ClientUI/Stores/ActionRequestStore.h"

namespace {

using DialogPlatformText = AutoNullTerminated<UTF8>;

char const* DialogChars(DialogPlatformText const& text) { return reinterpret_cast<char const*>(text.Get()); }

DialogPlatformText DialogText(UIText const& text) { return MacintoshPlatform::MakePlatformString(text.Ref()); }

}  // namespace

CActionRequestDialog::CActionRequestDialog(ActionRequestDialogModel& model, ActionRequestListCtrlModel& listModel,
                                           ActionRequestStore& store, ActionRequestDialogHost host, bool userAsked)
    : m_model(model),
      m_listModel(listModel),
      m_store(store),
      m_host(std::move(host)),
      m_list(std::make_unique<CActionRequestListCtrl>(listModel, m_host.listBinding)) {
  m_model.SetKeepOpenWhenEmpty(userAsked);
}

CActionRequestDialog::~CActionRequestDialog() {
  for (boost::signals2::connection& connection : m_connections) connection.disconnect();
  // The window outlives the dialog: it must not call back into it.
  if (ActionRequestController* const controller = ActionRequestDialogBridge::Controller())
    if (controller->LinkedDialog() == this) controller->LinkToDialog(nullptr);
}

bool CActionRequestDialog::OnInitDialog() {
  m_window.AddUIElements(this, m_iconLocation.IsNull() ? FileLocation() : *m_iconLocation);
  m_model.InitDialog();
  ConnectModel();
  return true;
}

void CActionRequestDialog::ConnectModel() {
  ActionRequestDialogModel& model = m_model;
  auto text = [](UIText const& value) { return DialogText(value); };
  auto connect = [this](ActionRequestDialogModel::Signal& signal, std::function<void()> slot) {
    m_connections.push_back(signal.connect(std::move(slot)));
  };
  connect(model.SnoozeButtonTextChanged,
          [this, text] { m_window.UpdateSnoozeButtonText(DialogChars(text(m_model.SnoozeButtonText()))); });
  connect(model.SnoozeCaptionTextChanged,
          [this, text] { m_window.UpdateSnoozeCaptionText(DialogChars(text(m_model.SnoozeCaptionText()))); });
  connect(model.SnoozeButtonEnabledChanged, [this] { m_window.UpdateSnoozeButtonEnabled(m_model.SnoozeButtonEnabled()); });
  connect(model.SnoozeComboEnabledChanged, [this] { m_window.UpdateSnoozeComboEnabled(m_model.SnoozeComboEnabled()); });
  connect(model.CancelActionTextChanged,
          [this, text] { m_window.UpdateCancelActionText(DialogChars(text(m_model.CancelActionText()))); });
  connect(model.CancelActionEnabledChanged, [this] { m_window.UpdateCancelActionEnabled(m_model.CancelActionEnabled()); });
  connect(model.DetailsEnabledChanged, [this] { m_window.UpdateDetailsButtonEnabled(m_model.DetailsEnabled()); });
  connect(model.DetailsVisibleChanged, [this] { m_window.UpdateDetailsButtonVisible(m_model.DetailsVisible()); });
  connect(model.TakeAllActionsEnabledChanged,
          [this] { m_window.UpdateTakeAllActionsEnabled(m_model.TakeAllActionsEnabled()); });
  connect(model.TakeActionTextChanged,
          [this, text] { m_window.UpdateTakeActionText(DialogChars(text(m_model.TakeActionText()))); });
  connect(model.TakeActionEnabledChanged, [this] { m_window.UpdateTakeActionEnabled(m_model.TakeActionEnabled()); });
  connect(model.TitleChanged, [this, text] { m_window.UpdateTitle(DialogChars(text(m_model.Title()))); });
  connect(model.DescriptionChanged, [this, text] { m_window.UpdateDescription(DialogChars(text(m_model.Description()))); });
  // The window asks TopMost() when it needs the flag.
  connect(model.SnoozeListChanged, [this] { UpdateSnoozeCombo(); });
  connect(model.CloseRequested, [this] { Close(); });

  for (ActionRequestDialogModel::Signal* signal :
       {&model.SnoozeButtonTextChanged, &model.SnoozeCaptionTextChanged, &model.SnoozeButtonEnabledChanged,
        &model.SnoozeComboEnabledChanged, &model.CancelActionTextChanged, &model.CancelActionEnabledChanged,
        &model.DetailsEnabledChanged, &model.DetailsVisibleChanged, &model.TakeAllActionsEnabledChanged,
        &model.TakeActionTextChanged, &model.TakeActionEnabledChanged, &model.TitleChanged, &model.DescriptionChanged,
        &model.TopMostChanged, &model.SnoozeListChanged})
    (*signal)();
}

void CActionRequestDialog::UpdateSnoozeCombo() {
  m_window.ResetSnoozeList();
  for (ActionRequestDialogModel::SnoozeItem const& item : m_model.GetSnoozeItems())
    m_window.SnoozeListAddItem(DialogChars(DialogText(item.text)), item.minutes);
  m_window.SnoozeListSetSelectionIndex(m_model.SnoozeSelection());
}

void CActionRequestDialog::Close() {
  if (m_window.OnClose()) OnDestroy();
}

void CActionRequestDialog::OnDestroy() {
  for (boost::signals2::connection& connection : m_connections) connection.disconnect();
  m_connections.clear();
  m_model.DisconnectDialog();
}

bool CActionRequestDialog::Visible() { return m_window.IsVisible(); }

bool CActionRequestDialog::TopMost() { return m_model.TopMost(); }

void CActionRequestDialog::OnBnClickedTakeactions() {
  std::set<std::uint64_t> const selected(m_listModel.SelectedItems().begin(), m_listModel.SelectedItems().end());
  ConfirmActions(selected);
}

void CActionRequestDialog::OnBnClickedTakeallactions() { ConfirmActions(m_model.GetAllActions()); }

void CActionRequestDialog::ConfirmActions(std::set<std::uint64_t> const& ids) {
  for (std::uint64_t const id : ids) {
    if (m_model.GetPreActionMessage(id))
      m_unconfirmedActions.insert(id);
    else
      m_confirmedActions.insert(id);
  }
  ConfirmRemainingActions();
}

void CActionRequestDialog::ConfirmRemainingActions() {
  // The agent may remove a request while its confirmation waits: what the store no longer holds
  // is dropped (it cannot be taken, and looking it up would fail inside the toolkit's callback).
  std::erase_if(m_unconfirmedActions, [this](std::uint64_t id) { return !m_store.HasAction(id); });
  std::erase_if(m_confirmedActions, [this](std::uint64_t id) { return !m_store.HasAction(id); });
  if (m_window.ConfirmActions(m_unconfirmedActions, m_confirmedActions, this, m_model)) TakeActions();
}

void CActionRequestDialog::ConfirmActionOK() {
  if (m_unconfirmedActions.empty()) return;
  std::uint64_t const id = *m_unconfirmedActions.begin();
  m_unconfirmedActions.erase(m_unconfirmedActions.begin());
  m_confirmedActions.insert(id);
  ConfirmRemainingActions();
}

void CActionRequestDialog::ConfirmActionCancel() {
  if (m_unconfirmedActions.empty()) return;
  m_unconfirmedActions.erase(m_unconfirmedActions.begin());
  ConfirmRemainingActions();
}

void CActionRequestDialog::TakeActions() {
  // Also when every confirmation was declined: the agent then gets a document without
  // messages, and the progress signal is still emitted.
  std::set<std::uint64_t> const confirmed = std::move(m_confirmedActions);
  m_confirmedActions.clear();
  m_model.TakeActions(confirmed);
  if (m_host.mainDialogShowing && m_host.mainDialogShowing() && m_host.showMainDialog) m_host.showMainDialog();
  if (m_listModel.RowCount() != 0) m_listModel.SetSelected(0u, true);
}

void CActionRequestDialog::OnBnClickedCancelaction() {
  std::set<std::uint64_t> const selected(m_listModel.SelectedItems().begin(), m_listModel.SelectedItems().end());
  m_model.CancelActions(selected);
}

void CActionRequestDialog::OnBnClickedActiondetails() {
  m_window.PreviewActionDetails(this, DialogChars(DialogText(m_model.GetSelectedPreview())));
}

void CActionRequestDialog::OnBnClickedSnooze() {
  m_model.Snooze(m_window.GetSnoozeSelection());
  if (m_window.OnClose()) OnDestroy();
}

namespace {

// The dialog with its models, in the order they go: the dialog, the dialog model, the list model.
class OwnedActionRequestDialog : public ActionRequestDialogPort {
 public:
  OwnedActionRequestDialog(ClientUISession& session, bool userAsked, ActionRequestDialogHost host)
      : m_listModel(session.ActionRequests(), [&session] { return session.Now(); }),
        m_model(session, m_listModel),
        m_dialog(m_model, m_listModel, session.ActionRequests(), std::move(host), userAsked) {
    m_dialog.SetIconLocation(session.BrandIcon());
    m_dialog.OnInitDialog();
  }
  bool Visible() override { return m_dialog.Visible(); }
  void Close() override { m_dialog.Close(); }
  void OnDestroy() override { m_dialog.OnDestroy(); }

 private:
  ActionRequestListCtrlModel m_listModel;
  ActionRequestDialogModel m_model;
  CActionRequestDialog m_dialog;
};

}  // namespace

std::unique_ptr<ActionRequestDialogPort> MakeActionRequestDialog(ClientUISession& session, bool userAsked,
                                                                 ActionRequestDialogHost host) {
  return std::make_unique<OwnedActionRequestDialog>(session, userAsked, std::move(host));
}
