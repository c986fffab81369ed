#pragma once
// The one application delegate: it owns the windows laid out in the interface resources
// ("ClientUI.ui" in the program's "Resources" folder) and reaches them by the builder's names;
// the bridge (ClientUIBridge.h) drives them through it. It also carries the window delegate's
// messages of the action request window and the main window: a window about to close, a window
// that got the keyboard focus (which attaches the quiet-mode notice as a sheet during quiet
// mode), a sheet that ended, a window that moved. Main thread only.

#include <memory>

#include "ClientUI/RequestDialog/ActionRequestControllerPort.h"
#include "ClientUI/Windows/WindowsPorts.h"
#include "Files/FileLocation.h"

class ClientUIWindows;
typedef struct _GtkBuilder GtkBuilder;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkLabel GtkLabel;
typedef struct _GtkTextView GtkTextView;
typedef struct _GtkButton GtkButton;
typedef struct _GtkMenuItem GtkMenuItem;

class ZLNClientUIDelegate {
 public:
  static constexpr char kInterfaceFile[] = "ClientUI.ui";

  // Loads the interface file from the folder; throws ExceptionPL naming the file when it cannot.
  explicit ZLNClientUIDelegate(FileLocation const& resources);
  ~ZLNClientUIDelegate();
  ZLNClientUIDelegate(ZLNClientUIDelegate const&) = delete;
  ZLNClientUIDelegate& operator=(ZLNClientUIDelegate const&) = delete;

  // The process's delegate, stored when it wakes from the interface resources; null before.
  static ZLNClientUIDelegate* The();
  // Stores this delegate process-wide (until it is destroyed).
  void AwakeFromNib();
  // The application's windows whose Reveal and About the actions call.
  void SetApplication(ClientUIWindows* application) { m_application = application; }
  ClientUIWindows* Application() const { return m_application; }

  // The resources folder the windows read their files from.
  FileLocation const& Resources() const { return m_resources; }

  // The elements.
  GtkWindow* MessageDialog() const { return m_messageDialog; }
  GtkWindow* QuietMode() const { return m_quietMode; }
  GtkWindow* AboutBox() const { return m_aboutBox; }
  GtkLabel* AboutBoxVersion() const { return m_aboutBoxVersion; }
  GtkLabel* AboutBoxCopyright() const { return m_aboutBoxCopyright; }
  GtkButton* QuietModeOKButton() const { return m_quietModeOKButton; }
  GtkLabel* QuietModeText() const { return m_quietModeText; }
  GtkTextView* MessageDialogBody() const { return m_messageDialogBody; }
  GtkButton* MessageDialogDismiss() const { return m_messageDialogDismiss; }
  GtkMenuItem* AboutZelnorItem() const { return m_aboutZelnorItem; }
  GtkMenuItem* CloseWindowItem() const { return m_closeWindowItem; }
  GtkMenuItem* QuitItem() const { return m_quitItem; }
  GtkWidget* ApplicationMenu() const { return m_applicationMenu; }

  // The controllers of the windows built in other folders; null: the window does not exist.
  ActionRequestControllerPort* ActionRequestController() const { return m_actionRequestController; }
  WindowControllerPort* ActionHistoryController() const { return m_actionHistoryController; }
  WindowControllerPort* ClientUIDialogController() const { return m_clientUIDialogController; }
  // Installs a controller; the action request window and the main window get this delegate as
  // their window delegate (focus and close).
  void SetActionRequestController(ActionRequestControllerPort* controller);
  void SetActionHistoryController(WindowControllerPort* controller) { m_actionHistoryController = controller; }
  void SetClientUIDialogController(WindowControllerPort* controller);

  // Actions.
  void Reveal();
  void HideAllWindows();
  void ShowAbout();
  void QuietModeOKHandler();

  // Window delegate messages.
  void WindowWillClose(GtkWindow* window);
  void WindowDidBecomeKey(GtkWindow* window);
  void WindowDidBecomeKeyInternal(GtkWindow* window);
  void DidEndSheet(GtkWindow* sheet, int returnCode);
  void WindowDidMove(GtkWindow* window);

  // The quiet-mode sheet: the window it is attached to (null: none), and its ending.
  GtkWindow* QuietModeSheetOwner() const { return m_sheetOwner; }
  void CloseQuietModeSheet(int returnCode);
  // Attaches the quiet-mode window as a sheet on the window.
  void BeginQuietModeSheet(GtkWindow* owner);
  // Set when the user pressed OK on the quiet-mode notice; never cleared.
  bool ExitingFromQuietMode() const { return m_exitingFromQuietMode; }
  // The return code the quiet-mode sheet last ended with; -1: it never ended.
  int LastSheetReturnCode() const { return m_lastSheetReturnCode; }

 private:
  void Watch(GtkWindow* window);

  FileLocation m_resources;
  GtkBuilder* m_builder = nullptr;
  ClientUIWindows* m_application = nullptr;
  GtkWindow* m_messageDialog = nullptr;
  GtkWindow* m_quietMode = nullptr;
  GtkWindow* m_aboutBox = nullptr;
  GtkLabel* m_aboutBoxVersion = nullptr;
  GtkLabel* m_aboutBoxCopyright = nullptr;
  GtkButton* m_quietModeOKButton = nullptr;
  GtkLabel* m_quietModeText = nullptr;
  GtkTextView* m_messageDialogBody = nullptr;
  GtkButton* m_messageDialogDismiss = nullptr;
  GtkMenuItem* m_aboutZelnorItem = nullptr;
  GtkMenuItem* m_closeWindowItem = nullptr;
  GtkMenuItem* m_quitItem = nullptr;
  GtkWidget* m_applicationMenu = nullptr;
  ActionRequestControllerPort* m_actionRequestController = nullptr;
  WindowControllerPort* m_actionHistoryController = nullptr;
  WindowControllerPort* m_clientUIDialogController = nullptr;
  GtkWindow* m_sheetOwner = nullptr;
  bool m_exitingFromQuietMode = false;
  int m_lastSheetReturnCode = -1;
};
