#pragma once
// The kinds of the items that pass between the main loop and the IO manager thread, by the number
// each carries in its kind field, and the two items the queues themselves look inside: commands
// for the control manager or the fast-query manager, and log lines for the main thread.
//
// The number of every kind is fixed here, so that a consumer dispatches on it before it casts;
// an item with a payload of its own is declared beside the code that produces or consumes it.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Daemon/ControlManager/Commands/UIData.h"
#include "Core/Calendar.h"

enum class UIDataKind : std::uint32_t {
  OfferData = 0,
  ActionData = 1,
  // 2 is reserved and has no class.
  RemoveAllData = 3,
  MessageData = 4,
  RemoveMessageData = 5,
  ActionProgressData = 6,
  ActionStartActionProgressData = 7,
  RemindTimeData = 8,
  RemindIntervalData = 9,
  SetRunAtTimeData = 10,
  RemoveOfferData = 11,
  RemoveActionData = 12,
  LoadRequestData = 13,
  PageAvailableData = 14,
  UserLogoutData = 15,
  UserLoginData = 16,
  StartQuietModeData = 17,
  EndQuietModeData = 18,
  ErrorMessageData = 19,
  ListenConfigData = 20,
  CommandData = 21,
  LogData = 22,
  SessionErrorData = 23,
  ActivityTracking = 24,
  ActivityTrackingLogOff = 25,
  ActivityTrackingLogOn = 26,
  UpdatePowerHistoryIdleThreshold = 27,
  PowerHistoryEnable = 28,
  MainDialogEnable = 29,
  TrayModeMessage = 30,
  BalloonModeMessage = 31,
  StartDeepPowerSaveModeData = 32,
  StartLightPowerSaveModeData = 33,
  StartNormalPowerSaveModeData = 34,
  ChangeActionConstraintData = 35,
  ActionRunningTray = 36,
  ActionRunningTopmost = 37,
  StartingDownload = 38,
  ActionScriptData = 39,
  OfferRelevanceChangeData = 40,
  ActionRetryData = 41,
  SiteCorvaneTagsData = 42,
};

inline std::uint32_t KindNumber(UIDataKind kind) { return static_cast<std::uint32_t>(kind); }

// A command from the IO manager thread: decoded from a relay notification, the persistent
// connection or a UI, for the control manager (main thread) or the fast-query manager.
class UICommandData : public UIData {
 public:
  UICommandData(std::uint32_t commandID, std::uint32_t argument1, std::uint32_t argument2, std::uint32_t argument3,
                std::string argumentBytes)
      : UIData(KindNumber(UIDataKind::CommandData)),
        commandID(commandID),
        argument1(argument1),
        argument2(argument2),
        argument3(argument3),
        argumentBytes(std::move(argumentBytes)) {}

  std::uint32_t commandID;
  std::uint32_t argument1;
  // For the payload commands (30 and 31): the payload's length.
  std::uint32_t argument2;
  std::uint32_t argument3;
  // Text, or for the payload commands the payload's raw bytes.
  std::string argumentBytes;
};

// A log line queued by any thread, written by the main thread when it next reads commands.
class UILogData : public UIData {
 public:
  // Takes the local time of day now.
  UILogData(std::string message, bool debug);
  UILogData(TimeOfDay queuedAt, std::string message, bool debug)
      : UIData(KindNumber(UIDataKind::LogData)), queuedAt(queuedAt), message(std::move(message)), debug(debug) {}

  TimeOfDay queuedAt;
  std::string message;
  // The debug message log instead of the client log.
  bool debug;
};

// The items that carry no payload of their own: their kind is the whole message.
template <UIDataKind K>
class UISignalData : public UIData {
 public:
  UISignalData() : UIData(KindNumber(K)) {}
};

using UIEndQuietModeData = UISignalData<UIDataKind::EndQuietModeData>;
using UIStartDeepPowerSaveModeData = UISignalData<UIDataKind::StartDeepPowerSaveModeData>;
using UIStartLightPowerSaveModeData = UISignalData<UIDataKind::StartLightPowerSaveModeData>;
using UIStartNormalPowerSaveModeData = UISignalData<UIDataKind::StartNormalPowerSaveModeData>;

// The item was not of the class asked for; nothing moved.
class DynamicCastFailed : public DebuggableException {};

// Moves the item into the target when it is of class T (or derived from it); otherwise throws
// DynamicCastFailed and leaves both holders as they were.
template <typename T>
void DynamicCast(std::unique_ptr<T>& target, std::unique_ptr<UIData>& source) {
  T* const cast = dynamic_cast<T*>(source.get());
  if (cast == nullptr) throw DynamicCastFailed();
  if (target.get() != cast) {
    source.release();
    target.reset(cast);
  } else {
    source.release();
  }
}
