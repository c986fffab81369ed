#pragma once
// The one meeting point of the main loop and the IO manager thread: four process-wide queues of
// owned items, the single IO manager, and the free functions through which the main loop, the
// control manager and the fast-query manager create the IO manager, hand it items, take its
// replies and commands and ask about the users' sessions.
//
//   UIMain_To_IOMan    main loop -> IO manager (read only by the IO manager thread)
//   IOMan_To_UIMain    IO manager -> main loop (read only on the main thread)
//   IOMan_To_CtrlMan   commands and log lines -> control manager (read only on the main thread)
//   IOMan_To_FastQMan  commands -> fast-query manager (read only by its worker)
//
// The queues live from static initialisation to exit and are never replaced.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Core/Time.h"

class ClientBusyTracker;

// What the main-loop functions ask of the IO manager; the IO manager implements it.
class IOManagerPort {
 public:
  IOManagerPort() = default;
  IOManagerPort(IOManagerPort const&) = delete;
  IOManagerPort& operator=(IOManagerPort const&) = delete;
  // Destroying the IO manager stops its thread as far as it can be stopped.
  virtual ~IOManagerPort() = default;

  virtual std::uint32_t LocalLoginCount() = 0;
  virtual std::uint32_t RemoteLoginCount() = 0;
  // Whether any UI reported its main dialog visible.
  virtual bool AnyMainDialogVisible() = 0;
  virtual void SetUseLocale(bool useLocale) = 0;
  virtual bool GetUseLocale() = 0;
  // Whether the IO manager thread has ended.
  virtual bool ThreadFinished() = 0;
  // Whether a power-save mode (light or deep) is on instead of the normal mode.
  virtual bool IsPowerSaveMode() { return false; }
};

// The four queues, in the order the IO manager takes them.
struct IOManQueues {
  UIDataQueue& uiMainToIOMan;
  UIDataQueue& ioManToUIMain;
  UIDataQueue& ioManToCtrlMan;
  UIDataQueue& ioManToFastQMan;
};

// What UIMainInitialize hands the IO manager unchanged, beside the queues. The busy tracker of the
// action manager joins it with the action manager.
struct UIMainArguments {
  std::string uiApplication;
  std::string uiCacheFolder;
  std::string uiFolder;
  std::string actionHistoryLocation;
  std::string userSettingsLocation;
  std::string uiArgument;
  bool startFlag = false;
  bool openActionHistory = false;
  // The UI's start-up settings, read once by the UI start-up and carried to every channel.
  InitialUISettings initialSettings;
  std::string uiEnableMode;
  std::string uiMissingHoldMode;
  bool bypassOfferHTMLTranscoding = false;
  // The action manager's, handed on by the UI start-up; not owned.
  ClientBusyTracker* busyTracker = nullptr;
};

// Makes the IO manager (whose constructor starts its thread). Installed by the IO manager's own
// module before start-up calls UIMainInitialize; without one, UIMainInitialize creates nothing.
using IOManagerFactory = std::unique_ptr<IOManagerPort> (*)(IOManQueues const& queues, UIMainArguments const& arguments);
void SetIOManagerFactory(IOManagerFactory factory);

// Creates the IO manager once; later calls do nothing.
void UIMainInitialize(UIMainArguments const& arguments);
// Hands the item to the IO manager; a refused item is destroyed.
void WriteToIOMan(std::unique_ptr<UIData> item);
// Every item the IO manager handed back, into the caller's empty list.
void ReadFromIOMan(UIDataList& items);
// Writes the waiting log lines and fills the command with the first waiting command; false when
// none waits (the command is then untouched).
bool ReadCommand(ControlCommand& command);
bool PeekPendingUIMainCommand();
bool PeekPendingCtrlCommand();
bool PeekPendingFastQMessage();
UIDataQueue& GetIOManToCtrlManQueue();
UIDataQueue& GetIOManToFastQManQueue();
// Null before UIMainInitialize and after TerminateUI.
IOManagerPort* GetIOManPtr();
bool ExistsUILocalLogin();
bool ExistsUIRemoteLogin();
bool ExistsMDVisible();
void SetUIUseLocale(bool useLocale);
bool GetUIUseLocale();
bool HasWakeFromDeepSleepCommand();
void ClearWakeFromDeepSleepCommand();
MacintoshPlatform::Event& GetDeepSleepEvent();
bool HasRestartCommand();
void ClearRestartCommand();
// True for 60 seconds after the IO manager last saw a child UI active.
bool HasChildUIActive();
// At shut-down, after the stop request: waits up to 6 seconds for the IO manager thread to end,
// then destroys the IO manager whether it ended or not.
void TerminateUI();

// The clock HasChildUIActive reads; tests install one of their own (null: the system clock).
void SetUIMainClock(Instant (*now)());

// The control manager's view of all this.
class UIMainQueuePort : public IOManQueuePort {
 public:
  bool PeekPendingCtrlCommand() override { return ::PeekPendingCtrlCommand(); }
  bool ReadCommand(ControlCommand& command) override { return ::ReadCommand(command); }
  bool PeekPendingUIMainCommand() override { return ::PeekPendingUIMainCommand(); }
  bool PeekPendingFastQMessage() override { return ::PeekPendingFastQMessage(); }
  bool HasChildUIActive() override { return ::HasChildUIActive(); }
  bool HasWakeFromDeepSleepCommand() override { return ::HasWakeFromDeepSleepCommand(); }
  void ClearWakeFromDeepSleepCommand() override { ::ClearWakeFromDeepSleepCommand(); }
  void WriteToIOMan(std::unique_ptr<UIData> item) override { ::WriteToIOMan(std::move(item)); }
  void ReadFromIOMan(UIDataList& items) override { ::ReadFromIOMan(items); }
};

// The login state the action constraints ask for.
class UIMainLoginState : public UILoginStatePort {
 public:
  bool ExistsUILocalLogin() const override { return ::ExistsUILocalLogin(); }
  bool ExistsUIRemoteLogin() const override { return ::ExistsUIRemoteLogin(); }
};
