#pragma once
// The items in which the IO manager thread hands the main loop what the users answered beside
// their answers to action requests and offers (those come back as the stored UIActionData and
// UIOfferData items themselves): a new reminder time or interval, a page asked for, an error the
// UI met, a user's activity, and a request to run an offer again.

#include <cstdint>
#include <string>
#include <utility>

#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Core/Calendar.h"
#include "Core/Time.h"

// Kind 8: when a postponed action is to remind the users again.
class UIRemindTimeData : public UIData {
 public:
  explicit UIRemindTimeData(TimeObject remindTime)
      : UIData(KindNumber(UIDataKind::RemindTimeData)), remindTime(remindTime) {}
  TimeObject remindTime;
};

// Kind 9: how long a postponed action waits before it reminds the users again.
class UIRemindIntervalData : public UIData {
 public:
  explicit UIRemindIntervalData(TimeInterval remindInterval)
      : UIData(KindNumber(UIDataKind::RemindIntervalData)), remindInterval(remindInterval) {}
  TimeInterval remindInterval;
};

// Kind 13: a page of the UI cache a session asked for, to be preprocessed and sent to the channel
// with that routing number.
class UILoadRequestData : public UIData {
 public:
  UILoadRequestData(std::string reference, std::string tab, std::uint32_t routingNumber)
      : UIData(KindNumber(UIDataKind::LoadRequestData)),
        reference(std::move(reference)),
        tab(std::move(tab)),
        routingNumber(routingNumber) {}
  std::string reference;
  std::string tab;
  std::uint32_t routingNumber;
};

// Kind 19: an error the UI met. The debug text comes from a user's process and is escaped and
// bounded before it is queued.
class UIErrorMessageData : public UIData {
 public:
  UIErrorMessageData(std::uint32_t errorCode, std::string debugText)
      : UIData(KindNumber(UIDataKind::ErrorMessageData)), errorCode(errorCode), debugText(std::move(debugText)) {}
  // 1 a font error, 2 a transcoding error.
  std::uint32_t errorCode;
  std::string debugText;
};

// Kind 24: a user became active (101) or idle (102) in the session of the channel.
class UIActivityTracking : public UIData {
 public:
  UIActivityTracking(Instant eventTime, std::uint32_t eventType, std::uint32_t channelID)
      : UIData(KindNumber(UIDataKind::ActivityTracking)),
        eventTime(eventTime),
        eventType(eventType),
        channelID(channelID) {}
  Instant eventTime;
  std::uint32_t eventType;
  std::uint32_t channelID;
};

// Kind 41: a user asked to run an accepted offer again.
class UIActionRetryData : public UIData {
 public:
  UIActionRetryData(std::uint64_t offerID, std::string userName)
      : UIData(KindNumber(UIDataKind::ActionRetryData)), offerID(offerID), userName(std::move(userName)) {}
  std::uint64_t offerID;
  std::string userName;
};
