#pragma once
// The items the IO manager thread keeps for the main loop or hands it about the users' sessions:
// an action that waits for a user (UIActionData, written by the action manager and handed back
// with its answer fields set), the start and end reports of UI processes, the users' log-on and
// log-off events, the logout of the last user and the change of an action's session constraint.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Client/UIChannel/IOChannelStatus.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Core/Calendar.h"

// Kind 1: one action that needs the user's consent, or asks only whether a session could take it.
class UIActionData : public UIData {
 public:
  UIActionData() : UIData(KindNumber(UIDataKind::ActionData)) {}

  std::uint64_t actionID = 0;
  // What the request shows.
  std::string title;
  std::string shortDescription;
  std::string preActionMessage;
  std::string previewText;
  std::string sourceActionTitle;
  std::string metadata;
  std::string siteURL;
  std::vector<std::string> actionTags;
  std::uint64_t contentID = 0;
  Instant endsOn{0};
  bool cancellable = false;
  bool hasPreview = false;
  bool requestSave = false;
  bool useCannedStrings = false;
  // The action may run without an answer: at once, or after the delay in seconds.
  bool forceRun = false;
  std::uint32_t forceRunDelay = 0;
  // Without a deadline, the request's deadline is this many seconds after it is first shown.
  std::uint32_t deadlineDelay = 0;
  // A comma-separated group filter; empty: every user.
  std::string userGroup;
  bool includeRemoteSessions = false;
  // Answered at once when no session of interest exists.
  bool needsLoggedInUser = false;
  // Asks only whether some session could take it; no request is shown.
  bool availabilityCheckOnly = false;
  // The action's session constraint is watched: the IO manager reports 217 or 4 for it.
  bool watchesSessionConstraint = false;
  // The action runs on its own once its deadline passes without an answer.
  bool hasDeadlineBehaviour = false;
  // The script's command types: 0 none, 28 restart, 29 shut down.
  std::int32_t postActionCommand = 0;
  std::int32_t includedCommand = 0;
  // A default-constructed TimeObject: no deadline.
  TimeObject deadline;

  // Answers.
  // The user of the session whose answer the item carries.
  std::string respondingUser;
  bool userAccepted = false;
  bool noUser = false;
  bool cancelled = false;
  std::uint32_t errorNumber = 0;
  // None until the IO manager first sets one: 217 a session has it, 4 none has.
  std::optional<std::uint8_t> constraintCode;

  bool HasDeadline() const { return !(deadline == TimeObject()); }
  bool CarriesCommandType() const { return postActionCommand != 0 || includedCommand != 0; }
  // An accepted end-user request (an availability check): a session of the action's group can
  // take it.
  bool GroupFilterSatisfied() const { return availabilityCheckOnly && userAccepted; }
  // A restart or shutdown notice with a delay is carried out even while users are logged in.
  bool ForcesRestart() const { return forceRun; }
};

// Kind 16: how the start of a user's UI ended.
class UIUserLoginData : public UIData {
 public:
  UIUserLoginData(IOChannelStatus status, std::string userName)
      : UIUserLoginData(UIDataKind::UserLoginData, status, std::move(userName)) {}

  IOChannelStatus status;
  std::string userName;

 protected:
  UIUserLoginData(UIDataKind kind, IOChannelStatus status, std::string userName)
      : UIData(KindNumber(kind)), status(status), userName(std::move(userName)) {}
};

// Kind 23: a user's UI was killed, or (an all-zero status) the user's session ended.
class UISessionErrorData : public UIUserLoginData {
 public:
  UISessionErrorData(IOChannelStatus status, std::string userName)
      : UIUserLoginData(UIDataKind::SessionErrorData, status, std::move(userName)) {}
};

// Kinds 25 and 26: a session's channel left the list, or joined it.
template <UIDataKind K>
class UIChannelTrackingData : public UIData {
 public:
  explicit UIChannelTrackingData(std::uint32_t channelID) : UIData(KindNumber(K)), channelID(channelID) {}
  std::uint32_t channelID;
};
using UIActivityTrackingLogOff = UIChannelTrackingData<UIDataKind::ActivityTrackingLogOff>;
using UIActivityTrackingLogOn = UIChannelTrackingData<UIDataKind::ActivityTrackingLogOn>;

// Kind 15: the local or the remote login count fell to 0.
using UIUserLogoutData = UISignalData<UIDataKind::UserLogoutData>;

// Kind 35: the session constraint of an action changed.
class UIChangeActionConstraintData : public UIData {
 public:
  UIChangeActionConstraintData(std::uint64_t actionID, std::uint8_t code, std::int32_t command)
      : UIData(KindNumber(UIDataKind::ChangeActionConstraintData)), actionID(actionID), code(code), command(command) {}
  std::uint64_t actionID;
  std::uint8_t code;
  std::int32_t command;
};
