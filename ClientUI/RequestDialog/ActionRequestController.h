#pragma once
// The controller of the action request window ("ActionRequest.ui" in the program's "Resources"
// folder): the outlets, the button actions, the two sheets (the preview and the confirmation,
// each a modal dialog transient for the window), the snooze list, the links of the description,
// and the rule that keeps the window on screen. The application delegate makes it once; every
// showing of the dialog links it to the new dialog (LinkToDialog) and reuses the window. Texts
// are zero-terminated UTF-8. Main thread only.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ClientUI/RequestDialog/ActionRequestControllerPort.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"

typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkLabel GtkLabel;
typedef struct _GtkTextView GtkTextView;
typedef struct _GtkButton GtkButton;
typedef struct _GtkImage GtkImage;
typedef struct _GtkComboBoxText GtkComboBoxText;
typedef struct _GtkTreeView GtkTreeView;
typedef struct _GtkFrame GtkFrame;

// What the window calls back in the dialog it is linked to.
class ActionRequestDialogLink {
 public:
  virtual ~ActionRequestDialogLink() = default;
  virtual void OnBnClickedTakeactions() = 0;
  virtual void OnBnClickedTakeallactions() = 0;
  virtual void OnBnClickedCancelaction() = 0;
  virtual void OnBnClickedActiondetails() = 0;
  virtual void OnBnClickedSnooze() = 0;
  virtual void ConfirmActionOK() = 0;
  virtual void ConfirmActionCancel() = 0;
  virtual bool TopMost() = 0;
};

class ActionRequestController : public ActionRequestControllerPort {
 public:
  static constexpr char kInterfaceFile[] = "ActionRequest.ui";
  // The window's icon when the session names none that exists.
  static constexpr char kIconFile[] = "ZelnorIcons.png";
  // The description links its first addresses only: the toolkit's text buffer takes time in
  // proportion to a line's links for each link it marks, so a description of very many links on
  // one line (it comes from outside) would hold the window for minutes.
  static constexpr std::size_t kMaxDescriptionLinks = 500;

  // Where a link of the description goes: the system opener by default. Only "http" and
  // "https" addresses reach it.
  using LinkOpener = std::function<void(std::string const& address)>;
  static void SetLinkOpener(LinkOpener opener);

  // Loads the interface file from the folder; throws ExceptionPL naming the file when it cannot.
  explicit ActionRequestController(FileLocation const& resources);
  ~ActionRequestController() override;
  ActionRequestController(ActionRequestController const&) = delete;
  ActionRequestController& operator=(ActionRequestController const&) = delete;

  // ActionRequestControllerPort.
  GtkWindow* Window() override { return m_window; }
  void OnClose() override { CleanupOnClose(); }
  GtkWindow* ConfirmationPanel() override { return m_confirmationPanel; }
  GtkWindow* PreviewPanel() override { return m_previewPanel; }
  bool TopMost() override { return m_link != nullptr && m_link->TopMost(); }
  void EnforceOnScreen() override;

  // The window object's operations.
  void LinkToDialog(ActionRequestDialogLink* dialog) { m_link = dialog; }
  void InitDialog(char const* title, FileLocation const& iconLocation, char const* takeAllActions,
                  char const* previewAction);
  void SnoozeListReset();
  void SnoozeListAddItem(char const* text, int minutes);
  void SnoozeListSetSelectionIndex(int index);
  int GetSnoozeListSelectedItemData();
  void SetSnoozeButtonTitle(char const* text);
  void SetSnoozeCaptionText(char const* text);
  void SetSnoozeButtonEnabled(bool enabled);
  void SetSnoozeListEnabled(bool enabled);
  void SetCancelActionText(char const* text);
  void SetCancelActionEnabled(bool enabled);
  void SetDetailsEnabled(bool enabled);
  void SetDetailsVisible(bool visible);
  void SetTakeAllEnabled(bool enabled);
  void SetTakeActionText(char const* text);
  void SetTakeActionEnabled(bool enabled);
  void SetTitleText(char const* text);
  void SetDescriptionText(char const* text);
  void ShowPreviewPanelWithText(char const* text);
  void ShowConfirmation(char const* title, char const* message, char const* button);
  // Enables the close box and closes the window as its close box does.
  void Close();
  // Visible or minimised.
  bool Visible();

  // The button actions.
  void TakeActionNowPressed();
  void TakeAllActionsPressed();
  void PreviewActionPressed();
  void CancelActionPressed();
  void SnoozePressed();
  void OkConfirmationPressed();
  void CancelConfirmationPressed();
  void OkPreviewPanelPressed();

  // Return or Enter in the window while the list, the description or nothing has the focus:
  // Take Action, the window's default button, is pressed when it is enabled and no sheet is up;
  // true when it was. A focused button or snooze list keeps the key to itself.
  bool DefaultKeyPressed();

  // The window is about to close: snoozes with the chosen entry unless the snooze button did.
  void CleanupOnClose();
  void WindowDidMove();
  void DidEndSheet(GtkWindow* sheet, int returnCode);
  // Also the list view's: the list does not change while a sheet is up.
  void SetSuppressUpdates(bool suppress);

  // The links of the description: (first character, end character, address).
  struct DescriptionLink {
    int begin;
    int end;
    std::string address;
  };
  std::vector<DescriptionLink> const& Links() const { return m_links; }
  // The link at a character offset of the description, or null.
  DescriptionLink const* LinkAt(int offset) const;
  // A click at a character offset of the description: its link goes to the opener.
  void ActivateLinkAt(int offset);

  // Outlets and flags.
  GtkLabel* ActionTitle() const { return m_actionTitle; }
  GtkTextView* ActionMessage() const { return m_actionMessage; }
  GtkImage* ActionIcon() const { return m_actionIcon; }
  GtkTreeView* ActionRequestList() const { return m_actionRequestList; }
  GtkButton* TakeAllActions() const { return m_takeAllActions; }
  GtkButton* PreviewAction() const { return m_previewAction; }
  GtkButton* CancelAction() const { return m_cancelAction; }
  GtkButton* TakeActionNow() const { return m_takeActionNow; }
  GtkLabel* SnoozeCaption() const { return m_snoozeCaption; }
  GtkButton* Snooze() const { return m_snooze; }
  GtkComboBoxText* SnoozeList() const { return m_snoozeList; }
  GtkTextView* PreviewText() const { return m_previewText; }
  GtkButton* PreviewOK() const { return m_previewOK; }
  GtkLabel* ConfirmationTitle() const { return m_confirmationTitle; }
  GtkFrame* ConfirmationBox() const { return m_confirmationBox; }
  GtkTextView* ConfirmationText() const { return m_confirmationText; }
  GtkButton* ConfirmationOK() const { return m_confirmationOK; }
  GtkButton* ConfirmationCancel() const { return m_confirmationCancel; }
  ActionRequestDialogLink* LinkedDialog() const { return m_link; }
  bool SnoozeWasPressed() const { return m_snoozeWasPressed; }
  bool CleanedUp() const { return m_cleanedUp; }
  bool SuppressUpdates() const { return m_suppressUpdates; }
  // Whether the window may be minimised (it follows the snooze button and list).
  bool Minimizable() const { return m_minimizable; }
  FileLocation const& Resources() const { return m_resources; }
  // Gives the window's minimise function the state of Minimizable (once the window exists).
  void ApplyMinimizable();

 private:
  void BeginSheet(GtkWindow* sheet);

  FileLocation m_resources;
  GtkBuilder* m_builder = nullptr;
  GtkWindow* m_window = nullptr;
  GtkLabel* m_actionTitle = nullptr;
  GtkTextView* m_actionMessage = nullptr;
  GtkImage* m_actionIcon = nullptr;
  GtkTreeView* m_actionRequestList = nullptr;
  GtkButton* m_takeAllActions = nullptr;
  GtkButton* m_previewAction = nullptr;
  GtkButton* m_cancelAction = nullptr;
  GtkButton* m_takeActionNow = nullptr;
  GtkLabel* m_snoozeCaption = nullptr;
  GtkButton* m_snooze = nullptr;
  GtkComboBoxText* m_snoozeList = nullptr;
  GtkWindow* m_previewPanel = nullptr;
  GtkTextView* m_previewText = nullptr;
  GtkButton* m_previewOK = nullptr;
  GtkWindow* m_confirmationPanel = nullptr;
  GtkLabel* m_confirmationTitle = nullptr;
  GtkFrame* m_confirmationBox = nullptr;
  GtkTextView* m_confirmationText = nullptr;
  GtkButton* m_confirmationOK = nullptr;
  GtkButton* m_confirmationCancel = nullptr;
  ActionRequestDialogLink* m_link = nullptr;
  bool m_snoozeWasPressed = false;
  bool m_cleanedUp = false;
  bool m_suppressUpdates = false;
  bool m_minimizable = true;
  // The minutes of each snooze entry, by its index.
  std::map<int, int> m_snoozeListData;
  std::vector<DescriptionLink> m_links;
};
