#include "Client/UIChannel/Answers/UIAnswers.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/UIChannel/IOManager/IOManDocuments.h"
#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/UIAnswerItems.h"
#include "Client/UIChannel/WriteXMLToChannel.h"
#include "Formats/XML/XMLTreeParser.h"

namespace {

using iomandocuments::Text;

std::string Plain(UIText const& text) { return std::string(AsStringView(text.Ref())); }

// What every handler of one document shares.
struct Answering {
  IOMan& manager;
  std::uint32_t channelID;
  Instant now;
  ClientDownloadManager const& downloads;

  IOChannel* Channel() const { return manager.FindIOChannel(channelID); }
  // Wakes the control manager from deep power save.
  void Wake() const { manager.AlertClient(); }
  void ChildCheck(UIOriginator const& request) const {
    if (request.IsFromChildUI()) manager.SetChildUIActive();
  }
  void ToUIMain(std::unique_ptr<UIData> item) const { manager.ToUIMain(std::move(item)); }
};

template <typename Message>
Message Read(XMLElement const& element, Message defaults = {}) {
  XMLLoad(element, defaults);
  return defaults;
}

void OnReadyForData(Answering const& a, XMLElement const& element) {
  ReadyForData defaults;
  defaults.protocolVersionMin = defaults.protocolVersionMax = 1;
  defaults.newProtocolVersionMin = defaults.newProtocolVersionMax = 1;
  ReadyForData const ready = Read(element, defaults);
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  // The next pass initialises the channel (again, after a second announcement).
  channel->SetReady();
  channel->SetUIProcessID(static_cast<std::uint64_t>(ready.clientUIPid));
}

void AnswerActionRequest(Answering const& a, ActionTaken const& taken) {
  UIActionData* const action = a.manager.FindAction(taken.id);
  if (action == nullptr) return;
  IOChannel* const channel = a.Channel();
  if (channel == nullptr || !a.manager.IsGroupMember(*channel, action->userGroup)) return;
  if (!taken.isCancel) {
    action->userAccepted = true;
    if (action->postActionCommand == 28) a.manager.Queues().ioManToCtrlMan.SetRestartCommand(true);
  } else {
    action->cancelled = true;
  }
  SendRemoveRequest(a.manager, taken.id, a.channelID);
  action->respondingUser = channel->UserName();
  a.ChildCheck(taken);
  a.ToUIMain(a.manager.RemoveAction(taken.id, false));
  a.Wake();
}

// Thrown when an answer ends the handling of its whole document.
struct EndOfDocument {};

void AnswerOffer(Answering const& a, ActionTaken const& taken) {
  UIOfferData* const offer = a.manager.FindOffer(taken.id);
  if (offer == nullptr) return;
  IOChannel* const channel = a.Channel();
  if (channel == nullptr || !a.manager.IsGroupMember(*channel, offer->userGroup)) return;
  // An offer is answered once per kind: a second decline, or a second acceptance, ends the
  // handling of the document it came in; the elements before it keep their effects.
  if (taken.isCancel) {
    if (offer->declined) throw EndOfDocument();
    offer->declined = true;
  } else {
    if (offer->acceptedByUser) throw EndOfDocument();
    UIAnswers::SendActionProgressState(a.manager, taken.id, *channel);
    SendRemoveRequest(a.manager, taken.id, a.channelID);
    offer->acceptedByUser = true;
    offer->beenAccepted = true;
  }
  offer->acceptingUser = channel->UserName();
  if (taken.IsFromChildUI()) {
    offer->childUIAccepted = true;
    a.manager.SetChildUIActive();
  }
  if (!a.manager.OZKV3Enabled())
    a.ToUIMain(a.manager.RemoveOffer(taken.id, false));
  else
    a.ToUIMain(std::make_unique<UIOfferData>(*offer));
  a.Wake();
}

void OnActionTaken(Answering const& a, XMLElement const& element) {
  ActionTaken const taken = Read<ActionTaken>(element);
  if (taken.isOffer)
    AnswerOffer(a, taken);
  else
    AnswerActionRequest(a, taken);
}

void OnRemindInterval(Answering const& a, XMLElement const& element) {
  RemindInterval const remind = Read<RemindInterval>(element);
  a.manager.SetRemindInterval(remind.timeInterval);
  a.ToUIMain(std::make_unique<UIRemindIntervalData>(remind.timeInterval));
}

void OnRemindTime(Answering const& a, XMLElement const& element) {
  RemindTime const remind = Read<RemindTime>(element);
  a.manager.SetRemindTime(remind.timeObject);
  a.ToUIMain(std::make_unique<UIRemindTimeData>(remind.timeObject));
}

void OnClientUIVisibility(Answering const& a, XMLElement const& element) {
  ClientUIVisibility const visibility = Read<ClientUIVisibility>(element);
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  a.ChildCheck(visibility);
  channel->SetMainDialogVisible(visibility.visible);
  bool anyVisible = visibility.visible;
  for (IOChannelRef const& other : a.manager.Channels())
    anyVisible = anyVisible || other->MainDialogVisible();
  a.manager.SetMainDialogVisible(anyVisible);
}

// The offer of that ID with the requesting channel, when both exist and the channel's user may
// see the offer.
IOChannel* OfferChannel(Answering const& a, std::uint64_t offerID) {
  UIOfferData* const offer = a.manager.FindOffer(offerID);
  if (offer == nullptr) return nullptr;
  IOChannel* const channel = a.Channel();
  if (channel == nullptr || !a.manager.IsGroupMember(*channel, offer->userGroup)) return nullptr;
  return channel;
}

void OnDescriptionRequest(Answering const& a, XMLElement const& element) {
  DescriptionRequest const request = Read<DescriptionRequest>(element);
  IOChannel* const channel = OfferChannel(a, request.id);
  if (channel == nullptr) return;
  a.ChildCheck(request);
  WriteXMLToChannel(*channel, OfferDescription(request.id, a.manager.CreateOfferHtmlLoc(request.id)));
  a.Wake();
}

void OnHideOfferMessage(Answering const& a, XMLElement const& element) {
  HideOfferMessage const hide = Read<HideOfferMessage>(element);
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  if (ActionHistoryIO* const history = a.manager.GetActionHistory())
    history->UpdateOffer(hide.id, UTF8Ref(channel->UserName()), true);
  a.Wake();
}

void OnLoadRequest(Answering const& a, XMLElement const& element) {
  LoadRequest const request = Read<LoadRequest>(element);
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  a.ChildCheck(request);
  a.ToUIMain(std::make_unique<UILoadRequestData>(Plain(request.href), Plain(request.tabID),
                                                 channel->RoutingNumber()));
  a.Wake();
}

void OnRequestActionHistory(Answering const& a, XMLElement const& element) {
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  RequestActionHistory const request = Read<RequestActionHistory>(element);
  if (request.IsFromChildUI()) {
    a.manager.SetChildUIActive();
    a.Wake();
  }
  ActionHistoryIO* const history = a.manager.GetActionHistory();
  if (history == nullptr) return;
  try {
    ActionHistoryDetails details;
    if (!history->ReadActionHistoryDetails(request.progressID.id, request.progressID.tryCount, details))
      return;
    ActionHistoryInfo info;
    info.progressID = request.progressID;
    info.actionScript = details.Script;
    info.actionType = details.ScriptType;
    info.lineNumber = details.Line;
    if (!details.UserName.Ref().empty())
      info.localAcceptor =
          NullOr<LocalAcceptor>(LocalAcceptor{details.UserName, details.Response == kActionCancelled});
    info.retryCount = details.ActiveCount;
    WriteXMLToChannel(*channel, info);
    a.Wake();
  } catch (...) {
    // The history could not be read: no answer, and the document goes on.
  }
}

ProgressNotification HistoryNotification(ActionHistoryItem const& item, NullOr<UIText> const& destination) {
  ProgressNotification notification;
  notification.progressID.id = item.ActionID;
  notification.progressID.tryCount = item.TotalActiveCount;
  notification.isOffer = item.IsOffer;
  if (!item.State.Ref().empty()) notification.status.SetActionState(ActionStateAfterColon(Plain(item.State)));
  notification.issuer = NullOr<UIText>(item.IssuerName);
  TimeZone const local = TimeZone::Local();
  notification.issuedTime = NullOr<TimeObject>(TimeObject(item.IssuedTime, local));
  notification.lastChange = NullOr<TimeObject>(TimeObject(item.ChangeTime, local));
  notification.name = NullOr<UIText>(item.ActionName);
  notification.isTrivial = NullOr<bool>(item.Trivial);
  notification.noUI = NullOr<bool>(!item.HadUserInterface);
  notification.destination = destination;
  notification.isGroup = NullOr<bool>(item.IsGroup);
  notification.subactionIDs = NullOr<UIText>(item.SubIDs);
  notification.metadata = NullOr<UIText>(item.MetaData);
  return notification;
}

void OnRequestHistoryRange(Answering const& a, XMLElement const& element) {
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  RequestHistoryRange defaults;
  TimeZone const local = TimeZone::Local();
  defaults.rangeStart = TimeObject(Instant(0), local);
  defaults.rangeEnd = TimeObject(a.now, local);
  RequestHistoryRange const request = Read(element, defaults);
  if (request.IsFromChildUI()) {
    a.manager.SetChildUIActive();
    a.Wake();
  }
  std::vector<ActionHistoryItem> items;
  if (ActionHistoryIO* const history = a.manager.GetActionHistory()) {
    try {
      history->ReadActionHistoryItems(Instant(request.rangeStart), Instant(request.rangeEnd), items);
    } catch (...) {
      // The items read before the failure are still answered.
    }
  }
  std::vector<ProgressNotification> batch;
  batch.reserve(UIAnswers::kNotificationsPerDocument);
  auto const send = [&] {
    channel->Send(
        UIMessage{a.channelID, std::string(AsStringView(ConvertListToXML(batch, "ClientToUI").Ref()))});
    batch.clear();
  };
  for (ActionHistoryItem const& item : items) {
    batch.push_back(HistoryNotification(item, request.originator));
    if (batch.size() == UIAnswers::kNotificationsPerDocument) send();
  }
  if (!batch.empty()) {
    send();
    a.Wake();
  }
}

void OnActionProgressRequest(Answering const& a, XMLElement const& element) {
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  ActionProgressRequest const request = Read<ActionProgressRequest>(element);
  if (request.IsFromChildUI()) {
    a.manager.SetChildUIActive();
    a.Wake();
  }
  UIAnswers::SendActionProgressState(a.manager, request.id, *channel);
}

void OnDownloadProgressRequest(Answering const& a, XMLElement const& element) {
  IOChannel* const channel = a.Channel();
  if (channel == nullptr) return;
  DownloadProgressRequest const request = Read<DownloadProgressRequest>(element);
  // The child program's download questions wake the agent but do not count as its activity.
  if (request.IsFromChildUI()) a.Wake();
  ClientDownloadManager::TransferProgress const estimate =
      a.downloads.GetTransferProgressEstimate(request.id);
  DownloadProgress progress;
  progress.id = request.id;
  progress.totalIsValid = estimate.totalIsValid;
  progress.totalBytes = estimate.totalBytes;
  progress.collectedBytes = estimate.doneBytes + estimate.currentBytes;
  WriteXMLToChannel(*channel, progress);
}

void OnActionRetry(Answering const& a, XMLElement const& element) {
  if (!a.manager.OZKV3Enabled()) return;
  ActionRetry const retry = Read<ActionRetry>(element);
  IOChannel* const channel = OfferChannel(a, retry.id);
  if (channel == nullptr) return;
  UIAnswers::SendActionProgressState(a.manager, retry.id, *channel);
  a.ChildCheck(retry);
  a.ToUIMain(std::make_unique<UIActionRetryData>(retry.id, channel->UserName()));
  a.Wake();
}

void OnUILogMessage(Answering const& a, XMLElement const& element) {
  UILogMessage const log = Read<UILogMessage>(element);
  // Escaped and bounded there.
  a.manager.ITListenerLog(Plain(log.message), log.isDebug);
}

void OnClientUIErrorMessage(Answering const& a, XMLElement const& element) {
  ClientUIErrorMessage const error = Read<ClientUIErrorMessage>(element);
  a.ToUIMain(std::make_unique<UIErrorMessageData>(
      error.errorCode, EscapedLogText(Plain(error.debugString), IOMan::kMaxLogText)));
}

void OnActivityTracking(Answering const& a, XMLElement const& element) {
  ActivityTracking defaults;
  defaults.eventType = ActivityTracking::kActive;
  ActivityTracking const activity = Read(element, defaults);
  if (a.Channel() == nullptr) return;
  a.ToUIMain(std::make_unique<UIActivityTracking>(Instant(activity.eventTime.Microseconds()),
                                                  activity.eventType, a.channelID));
}

using Handler = void (*)(Answering const&, XMLElement const&);

struct NamedHandler {
  std::string_view name;
  Handler handler;
};

constexpr NamedHandler kHandlers[] = {
    {ReadyForData::kElement, &OnReadyForData},
    {ActionTaken::kElement, &OnActionTaken},
    {RemindInterval::kElement, &OnRemindInterval},
    {RemindTime::kElement, &OnRemindTime},
    {ClientUIVisibility::kElement, &OnClientUIVisibility},
    {DescriptionRequest::kElement, &OnDescriptionRequest},
    {HideOfferMessage::kElement, &OnHideOfferMessage},
    {LoadRequest::kElement, &OnLoadRequest},
    {RequestActionHistory::kElement, &OnRequestActionHistory},
    {RequestHistoryRange::kElement, &OnRequestHistoryRange},
    {ActionProgressRequest::kElement, &OnActionProgressRequest},
    {DownloadProgressRequest::kElement, &OnDownloadProgressRequest},
    {ActionRetry::kElement, &OnActionRetry},
    {UILogMessage::kElement, &OnUILogMessage},
    {ClientUIErrorMessage::kElement, &OnClientUIErrorMessage},
    {ActivityTracking::kElement, &OnActivityTracking},
};

}  // namespace

void UIAnswers::Process_Input_Message(IOMan& manager, UIMessage const& message, Instant now) {
  std::string const text = message.text;
  if (text.empty()) throw InvalidUIMessage();
  Answering const answering{manager, message.channelID, now, m_downloads};
  try {
    std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(text));
    if (!root) return;
    for (XMLElement const& element : root->Children()) {
      std::string_view const name = AsStringView(element.Name());
      for (NamedHandler const& entry : kHandlers) {
        if (entry.name != name) continue;
        entry.handler(answering, element);
        break;
      }
    }
  } catch (EndOfDocument const&) {
    // A repeated answer to an offer: the rest of the document is not handled.
  } catch (...) {
    // A fault in the document ends its handling; what was handled stays.
  }
}

void UIAnswers::SendActionProgressState(IOMan& manager, std::uint64_t actionID, IOChannel& channel) {
  ClientBusyTracker* const tracker = manager.Arguments().busyTracker;
  std::uint32_t const state = tracker == nullptr ? ActionProgress::kReady : tracker->ProgressState(actionID);
  WriteXMLToChannel(channel, ActionProgress(actionID, state));
}
