#pragma once
// What the user is asked or told about actions: an action request, a message about an action,
// an offer's script for the self-service application, and the history of one action run.

#include <cstdint>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Core/Calendar.h"
#include "Core/Time.h"

struct ActionRequest {
  static constexpr char kElement[] = "ActionRequest";

  std::uint64_t id = 0;
  NullOr<TimeObject> deadline;
  NullOr<UIText> preview;
  NullOr<UIText> preActionMessage;
  NullOr<UIText> sourceActionTitle;
  NullOr<UIText> metadata;
  UIText title;
  UIText description;
  bool cancellable = false;
  bool shutdown = false;
  bool restart = false;
  bool includedCommand = false;
  bool forceRun = false;
  bool requestSave = false;
  bool useCannedStrings = false;
  std::uint64_t contentID = 0;
  UIText siteURL;
  ActionTags tags;
  Instant endsOn{0};

  void SetTitle(UStringRef<UTF8> const& text) { title = text; }
  void SetDescription(UStringRef<UTF8> const& text) { description = text; }
  void SetSiteURL(UStringRef<UTF8> const& text) { siteURL = text; }
  // The deadline's instant, or null without one.
  NullOr<Instant> Deadline() const;
};
void XMLSave(XMLWriter& writer, ActionRequest const& value);
void XMLLoad(XMLElement const& element, ActionRequest& value);

struct MessageRequest {
  static constexpr char kElement[] = "MessageRequest";

  UIText title;
  UIText message;
  UIText actionState;
  bool isCompletionMessage = false;
  // Null: the message stays until it is removed.
  NullOr<TimeInterval> timeout;
  std::uint64_t id = 0;
};
void XMLSave(XMLWriter& writer, MessageRequest const& value);
void XMLLoad(XMLElement const& element, MessageRequest& value);

// The IO manager's record of one sent message, to resend it and to let it lapse.
struct MessageRequestElement {
  // Expires the timeout after now, when the request has one.
  MessageRequestElement(MessageRequest const& request, UIText group, bool includeRemote, Instant now = Instant::Now());

  MessageRequest request;
  NullOr<Instant> expiry;
  // Empty: every session.
  UIText group;
  bool includeRemote;
};

struct ActionScript {
  static constexpr char kElement[] = "ActionScript";

  std::uint64_t id = 0;
  UIText type;
  UIText body;
};
void XMLSave(XMLWriter& writer, ActionScript const& value);
void XMLLoad(XMLElement const& element, ActionScript& value);

// Who accepted an action on this computer, or cancelled it instead.
struct LocalAcceptor {
  UIText userName;
  bool cancelled = false;
};
void XMLSave(XMLWriter& writer, LocalAcceptor const& value);
void XMLLoad(XMLElement const& element, LocalAcceptor& value);

struct ActionHistoryInfo {
  static constexpr char kElement[] = "ActionHistoryInfo";

  ProgressID progressID;
  UIText actionScript;
  UIText actionType;
  std::uint32_t lineNumber = 0;
  std::uint16_t retryCount = 0;
  NullOr<LocalAcceptor> localAcceptor;
};
void XMLSave(XMLWriter& writer, ActionHistoryInfo const& value);
void XMLLoad(XMLElement const& element, ActionHistoryInfo& value);
