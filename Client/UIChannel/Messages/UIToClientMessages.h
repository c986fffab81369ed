#pragma once
// What the UI program tells the agent, in documents whose root is "UIToClient": that it is ready,
// the user's answers to action requests and offers, new reminder times, requests for offer pages,
// action history, progress and download state, its main window's visibility, user activity,
// errors and log lines. The UI program writes these classes (ConvertToUIToClientXML); the agent
// reads them with XMLLoad, after setting the defaults it wants: an absent child keeps the value
// the reader was given, of repeated plain children the last counts, of repeated "Originator"
// children the first.
//
// Most requests carry an optional "Originator": "ChildUI" on what the UI relays from its child UI
// program, nothing on its own requests.

#include <cstdint>
#include <span>
#include <vector>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Core/Calendar.h"
#include "Core/Time.h"

// The originator of the requests the UI relays from its child UI program.
inline constexpr char kChildUIOriginator[] = "ChildUI";

// The optional originator that most requests carry.
struct UIOriginator {
  NullOr<UIText> originator;

  void SetOriginator(UStringRef<UTF8> const& text) { originator = NullOr<UIText>(UIText(text)); }
  // Whether the originator is exactly "ChildUI".
  bool IsFromChildUI() const;
};

struct ReadyForData {
  static constexpr char kElement[] = "ReadyForData";

  std::uint32_t protocolVersionMin = 0;
  std::uint32_t protocolVersionMax = 0;
  std::uint32_t newProtocolVersionMin = 0;
  std::uint32_t newProtocolVersionMax = 0;
  std::int64_t clientUIPid = 0;
};
void XMLSave(XMLWriter& writer, ReadyForData const& value);
void XMLLoad(XMLElement const& element, ReadyForData& value);

struct ActionTaken : UIOriginator {
  static constexpr char kElement[] = "ActionTaken";

  bool isCancel = false;
  bool isOffer = false;
  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, ActionTaken const& value);
void XMLLoad(XMLElement const& element, ActionTaken& value);

struct RemindTime : UIOriginator {
  static constexpr char kElement[] = "RemindTime";

  TimeObject timeObject;
};
void XMLSave(XMLWriter& writer, RemindTime const& value);
void XMLLoad(XMLElement const& element, RemindTime& value);

struct RemindInterval : UIOriginator {
  static constexpr char kElement[] = "RemindInterval";

  TimeInterval timeInterval;
};
void XMLSave(XMLWriter& writer, RemindInterval const& value);
void XMLLoad(XMLElement const& element, RemindInterval& value);

struct ClientUIVisibility : UIOriginator {
  static constexpr char kElement[] = "ClientUIVisibility";

  bool visible = false;
};
void XMLSave(XMLWriter& writer, ClientUIVisibility const& value);
void XMLLoad(XMLElement const& element, ClientUIVisibility& value);

// Asks for an offer's page.
struct DescriptionRequest : UIOriginator {
  static constexpr char kElement[] = "DescriptionRequest";

  DescriptionRequest() = default;
  DescriptionRequest(std::uint64_t offerID, NullOr<UIText> from)
      : UIOriginator{std::move(from)}, id(offerID) {}

  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, DescriptionRequest const& value);
void XMLLoad(XMLElement const& element, DescriptionRequest& value);

// The user hid an offer; carries no originator.
struct HideOfferMessage {
  static constexpr char kElement[] = "HideOfferMessage";

  HideOfferMessage() = default;
  explicit HideOfferMessage(std::uint64_t offerID) : id(offerID) {}

  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, HideOfferMessage const& value);
void XMLLoad(XMLElement const& element, HideOfferMessage& value);

// Asks for a page of the UI cache, preprocessed, for one tab.
struct LoadRequest : UIOriginator {
  static constexpr char kElement[] = "LoadRequest";

  LoadRequest() = default;
  LoadRequest(UIText reference, UIText tab) : href(std::move(reference)), tabID(std::move(tab)) {}

  UIText href;
  UIText tabID;
};
void XMLSave(XMLWriter& writer, LoadRequest const& value);
void XMLLoad(XMLElement const& element, LoadRequest& value);

// Asks for the history of one action run.
struct RequestActionHistory : UIOriginator {
  static constexpr char kElement[] = "RequestActionHistory";

  RequestActionHistory() = default;
  RequestActionHistory(ProgressID run, NullOr<UIText> from)
      : UIOriginator{std::move(from)}, progressID(run) {}

  ProgressID progressID;
};
void XMLSave(XMLWriter& writer, RequestActionHistory const& value);
void XMLLoad(XMLElement const& element, RequestActionHistory& value);

// Asks for the history items changed within a range.
struct RequestHistoryRange : UIOriginator {
  static constexpr char kElement[] = "RequestHistoryRange";

  TimeObject rangeStart;
  TimeObject rangeEnd;
};
void XMLSave(XMLWriter& writer, RequestHistoryRange const& value);
void XMLLoad(XMLElement const& element, RequestHistoryRange& value);

// Asks whether the agent is free, busy, or running this action.
struct ActionProgressRequest : UIOriginator {
  static constexpr char kElement[] = "ActionProgressRequest";

  ActionProgressRequest() = default;
  ActionProgressRequest(std::uint64_t actionID, NullOr<UIText> from)
      : UIOriginator{std::move(from)}, id(actionID) {}

  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, ActionProgressRequest const& value);
void XMLLoad(XMLElement const& element, ActionProgressRequest& value);

// Asks how far an action's downloads have come.
struct DownloadProgressRequest : UIOriginator {
  static constexpr char kElement[] = "DownloadProgressRequest";

  DownloadProgressRequest() = default;
  DownloadProgressRequest(std::uint64_t actionID, NullOr<UIText> from)
      : UIOriginator{std::move(from)}, id(actionID) {}

  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, DownloadProgressRequest const& value);
void XMLLoad(XMLElement const& element, DownloadProgressRequest& value);

// Asks to run an accepted offer again.
struct ActionRetry : UIOriginator {
  static constexpr char kElement[] = "ActionRetry";

  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, ActionRetry const& value);
void XMLLoad(XMLElement const& element, ActionRetry& value);

// A line for the agent's log.
struct UILogMessage : UIOriginator {
  static constexpr char kElement[] = "UILogMessage";

  UIText message;
  bool isDebug = false;
};
void XMLSave(XMLWriter& writer, UILogMessage const& value);
void XMLLoad(XMLElement const& element, UILogMessage& value);

// Whether the UI's last attempt to start its child UI program failed.
struct ChildUIAppState {
  static constexpr char kElement[] = "ChildUIAppState";

  bool failed = false;
};
void XMLSave(XMLWriter& writer, ChildUIAppState const& value);
void XMLLoad(XMLElement const& element, ChildUIAppState& value);

struct ClientUIErrorMessage {
  static constexpr char kElement[] = "ClientUIErrorMessage";
  enum ErrorCode : std::uint32_t { kFontError = 1, kTranscodeError = 2 };

  ClientUIErrorMessage() = default;
  ClientUIErrorMessage(std::uint32_t code, UIText text) : errorCode(code), debugString(std::move(text)) {}

  std::uint32_t errorCode = 0;
  UIText debugString;
};
void XMLSave(XMLWriter& writer, ClientUIErrorMessage const& value);
void XMLLoad(XMLElement const& element, ClientUIErrorMessage& value);

struct ActivityTracking {
  static constexpr char kElement[] = "ActivityTracking";
  enum EventType : std::uint32_t { kActive = 101, kIdle = 102 };

  // The event's time, a count of microseconds carried as a duration.
  TimeInterval eventTime;
  std::uint32_t eventType = 0;
};
void XMLSave(XMLWriter& writer, ActivityTracking const& value);
void XMLLoad(XMLElement const& element, ActivityTracking& value);

// Writes the document of several messages of one kind, in order, under "UIToClient".
template <typename Message>
AutoUString<UTF8> ConvertToUIToClientXML(std::vector<Message> const& messages) {
  return ConvertListToXML(messages, "UIToClient");
}

// Writes the document of one message under "UIToClient".
template <typename Message>
AutoUString<UTF8> ConvertToUIToClientXML(Message const& message) {
  return ConvertListToXML(std::span<Message const>(&message, 1), "UIToClient");
}
