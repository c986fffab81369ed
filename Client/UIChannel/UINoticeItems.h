#pragma once
// The items in which the main loop tells the IO manager thread what the sessions must show
// (offers, messages, progress, removals, pages, quiet periods, modes, scripts) and the deadline
// the IO manager fixed for a waiting action, handed back. The IO manager owns each item from the
// moment it is queued; what it keeps it replays to every UI that starts later.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Core/Calendar.h"
#include "Core/Time.h"

// Kind 0: one offer as the main loop announces it.
class UIOfferData : public UIData {
 public:
  UIOfferData(std::uint64_t offerID, std::string title, std::string category, std::string pageHTML,
              std::string userGroup, std::string metadata, std::string correlationTag, std::string actionState,
              bool includeRemoteSessions, bool announce, bool isGroup, bool relevant, bool beenAccepted,
              std::uint32_t subactionCount, std::string subactionIDs, std::int32_t postActionCommand,
              Instant issueDate, std::uint64_t contentID, std::string siteURL, std::vector<std::string> actionTags,
              Instant endsOn)
      : UIData(KindNumber(UIDataKind::OfferData)),
        offerID(offerID),
        title(std::move(title)),
        category(std::move(category)),
        pageHTML(std::move(pageHTML)),
        userGroup(std::move(userGroup)),
        metadata(std::move(metadata)),
        subactionIDs(std::move(subactionIDs)),
        correlationTag(std::move(correlationTag)),
        actionState(std::move(actionState)),
        postActionCommand(postActionCommand),
        issueDate(issueDate),
        isGroup(isGroup),
        subactionCount(subactionCount),
        includeRemoteSessions(includeRemoteSessions),
        announce(announce),
        relevant(relevant),
        beenAccepted(beenAccepted),
        contentID(contentID),
        siteURL(std::move(siteURL)),
        actionTags(std::move(actionTags)),
        endsOn(endsOn) {}
  // A copy of the offer with its answer fields, handed on while the offer itself stays listed.
  UIOfferData(UIOfferData const& other);
  UIOfferData& operator=(UIOfferData const&) = delete;

  std::uint64_t offerID;
  std::string title;
  std::string category;
  // Emptied once the page is written to its file.
  std::string pageHTML;
  // Empty: no group restriction.
  std::string userGroup;
  std::string metadata;
  // The user of the session that answered the offer.
  std::string acceptingUser;
  std::string subactionIDs;
  std::string correlationTag;
  std::string actionState;
  // 28 restart, 29 shut down, anything else none.
  std::int32_t postActionCommand;
  Instant issueDate;
  bool isGroup;
  std::uint32_t subactionCount;
  bool declined = false;
  bool acceptedByUser = false;
  bool includeRemoteSessions;
  bool childUIAccepted = false;
  // 1: the offer could not be delivered.
  std::uint32_t errorNumber = 0;
  bool announce;
  bool relevant;
  bool beenAccepted;
  std::uint64_t contentID;
  std::string siteURL;
  std::vector<std::string> actionTags;
  Instant endsOn;
};

// Kind 4: a message about an action for the users of a group.
class UIMessageData : public UIData {
 public:
  UIMessageData(std::uint64_t messageID, std::string title, std::string text, std::uint32_t timeoutSeconds,
                bool completionMessage, std::string userGroup, bool includeRemoteSessions, std::string actionState)
      : UIData(KindNumber(UIDataKind::MessageData)),
        messageID(messageID),
        title(std::move(title)),
        text(std::move(text)),
        timeoutSeconds(timeoutSeconds),
        completionMessage(completionMessage),
        userGroup(std::move(userGroup)),
        includeRemoteSessions(includeRemoteSessions),
        actionState(std::move(actionState)) {}

  std::uint64_t messageID;
  std::string title;
  std::string text;
  // 0: the message stays until it is removed.
  std::uint32_t timeoutSeconds;
  bool completionMessage;
  std::string userGroup;
  bool includeRemoteSessions;
  std::string actionState;
};

// Kind 6: the state of a running action.
class UIActionProgressData : public UIData {
 public:
  UIActionProgressData(std::uint64_t actionID, std::uint16_t tryCount, std::uint16_t activeCount,
                       std::string actionState, std::uint32_t bytesDownloaded, std::uint32_t bytesToDownload,
                       bool isOffer)
      : UIActionProgressData(UIDataKind::ActionProgressData, actionID, tryCount, activeCount, std::move(actionState),
                             bytesDownloaded, bytesToDownload, isOffer) {}

  // Replaces the state text, the two counts and the offer flag.
  void Set(std::string state, std::uint32_t downloaded, std::uint32_t toDownload, bool offer) {
    actionState = std::move(state);
    bytesDownloaded = downloaded;
    bytesToDownload = toDownload;
    isOffer = offer;
  }

  std::uint64_t actionID;
  std::uint16_t tryCount;
  std::uint16_t activeCount;
  // "name: state" or "name:state"; the part after the first colon is shown.
  std::string actionState;
  std::uint32_t bytesDownloaded;
  std::uint32_t bytesToDownload;
  bool isOffer;

 protected:
  UIActionProgressData(UIDataKind kind, std::uint64_t actionID, std::uint16_t tryCount, std::uint16_t activeCount,
                       std::string actionState, std::uint32_t bytesDownloaded, std::uint32_t bytesToDownload,
                       bool isOffer)
      : UIData(KindNumber(kind)),
        actionID(actionID),
        tryCount(tryCount),
        activeCount(activeCount),
        actionState(std::move(actionState)),
        bytesDownloaded(bytesDownloaded),
        bytesToDownload(bytesToDownload),
        isOffer(isOffer) {}
};

// Kind 7: an action starts; with an empty state text and no counts.
class UIActionStartActionProgressData : public UIActionProgressData {
 public:
  UIActionStartActionProgressData(std::uint64_t actionID, std::uint16_t tryCount, bool isOffer, std::string issuer,
                                  Instant issued, Instant lastChange, std::string name, std::string subactionIDs,
                                  bool trivial, bool showUI, bool isGroup)
      : UIActionProgressData(UIDataKind::ActionStartActionProgressData, actionID, tryCount, 0, std::string(), 0, 0,
                             isOffer),
        issuer(std::move(issuer)),
        issued(issued),
        lastChange(lastChange),
        name(std::move(name)),
        subactionIDs(std::move(subactionIDs)),
        trivial(trivial),
        showUI(showUI),
        isGroup(isGroup) {}

  std::string issuer;
  Instant issued;
  Instant lastChange;
  std::string name;
  std::string subactionIDs;
  bool trivial;
  bool showUI;
  bool isGroup;
};

// Kinds 3, 5, 12 and 38: one ID.
template <UIDataKind K>
class UIIdentifiedData : public UIData {
 public:
  explicit UIIdentifiedData(std::uint64_t id) : UIData(KindNumber(K)), id(id) {}
  std::uint64_t id;
};
using UIRemoveAllData = UIIdentifiedData<UIDataKind::RemoveAllData>;
using UIRemoveMessageData = UIIdentifiedData<UIDataKind::RemoveMessageData>;
using UIRemoveActionData = UIIdentifiedData<UIDataKind::RemoveActionData>;
using UIStartingDownload = UIIdentifiedData<UIDataKind::StartingDownload>;

// Kind 11: an offer to drop from the UIs; deleted also forgets it here.
class UIRemoveOfferData : public UIData {
 public:
  UIRemoveOfferData(std::uint64_t id, bool deleted)
      : UIData(KindNumber(UIDataKind::RemoveOfferData)), id(id), deleted(deleted) {}
  std::uint64_t id;
  bool deleted;
};

// Kind 14: a dashboard page for one channel, by its routing number.
class UIPageAvailableData : public UIData {
 public:
  UIPageAvailableData(std::string page, std::string tabName, std::uint32_t channel)
      : UIData(KindNumber(UIDataKind::PageAvailableData)),
        page(std::move(page)),
        tabName(std::move(tabName)),
        channel(channel) {}
  std::string page;
  std::string tabName;
  std::uint32_t channel;
};

// Kind 17: a quiet period.
class UIStartQuietModeData : public UIData {
 public:
  UIStartQuietModeData(Instant start, Instant end)
      : UIData(KindNumber(UIDataKind::StartQuietModeData)), start(start), end(end) {}
  Instant start;
  Instant end;
};

// Kind 27.
class UIUpdatePowerHistoryIdleThreshold : public UIData {
 public:
  explicit UIUpdatePowerHistoryIdleThreshold(std::int64_t threshold)
      : UIData(KindNumber(UIDataKind::UpdatePowerHistoryIdleThreshold)), threshold(threshold) {}
  // Microseconds.
  std::int64_t threshold;
};

// Kinds 28, 29, 36 and 37: one flag.
template <UIDataKind K>
class UIFlagData : public UIData {
 public:
  explicit UIFlagData(bool flag) : UIData(KindNumber(K)), flag(flag) {}
  bool flag;
};
using UIPowerHistoryEnable = UIFlagData<UIDataKind::PowerHistoryEnable>;
using UIMainDialogEnable = UIFlagData<UIDataKind::MainDialogEnable>;
using UIActionRunningTray = UIFlagData<UIDataKind::ActionRunningTray>;
using UIActionRunningTopmost = UIFlagData<UIDataKind::ActionRunningTopmost>;

// Kinds 30 and 31: one mode number.
template <UIDataKind K>
class UIModeData : public UIData {
 public:
  explicit UIModeData(std::int32_t mode) : UIData(KindNumber(K)), mode(mode) {}
  std::int32_t mode;
};
using UITrayModeMessage = UIModeData<UIDataKind::TrayModeMessage>;
using UIBalloonModeMessage = UIModeData<UIDataKind::BalloonModeMessage>;

// Kind 39: an offer's script for the self-service application.
class UIActionScriptData : public UIData {
 public:
  UIActionScriptData(std::uint64_t id, std::string scriptType, std::string body, std::string userGroup,
                     bool includeRemoteSessions)
      : UIData(KindNumber(UIDataKind::ActionScriptData)),
        id(id),
        scriptType(std::move(scriptType)),
        body(std::move(body)),
        userGroup(std::move(userGroup)),
        includeRemoteSessions(includeRemoteSessions) {}
  std::uint64_t id;
  std::string scriptType;
  std::string body;
  std::string userGroup;
  bool includeRemoteSessions;
};

// Kind 40.
class UIOfferRelevanceChangeData : public UIData {
 public:
  UIOfferRelevanceChangeData(std::uint64_t offerID, bool relevant, std::string userGroup, bool includeRemoteSessions)
      : UIData(KindNumber(UIDataKind::OfferRelevanceChangeData)),
        offerID(offerID),
        relevant(relevant),
        userGroup(std::move(userGroup)),
        includeRemoteSessions(includeRemoteSessions) {}
  std::uint64_t offerID;
  bool relevant;
  std::string userGroup;
  bool includeRemoteSessions;
};

// Kind 42.
class UISiteCorvaneTagsData : public UIData {
 public:
  explicit UISiteCorvaneTagsData(std::string tags) : UIData(KindNumber(UIDataKind::SiteCorvaneTagsData)), tags(std::move(tags)) {}
  std::string tags;
};

// Kind 10, to the main loop: the deadline the IO manager fixed for a waiting action.
class UISetRunAtTimeData : public UIData {
 public:
  UISetRunAtTimeData(std::uint64_t actionID, TimeObject deadline)
      : UIData(KindNumber(UIDataKind::SetRunAtTimeData)), actionID(actionID), deadline(deadline) {}
  std::uint64_t actionID;
  TimeObject deadline;
};
