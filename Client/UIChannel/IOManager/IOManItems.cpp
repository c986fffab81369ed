// The main loop's items turned into documents for the sessions, and the records the IO manager
// keeps of them for the UIs that start later.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

#include "Client/Settings/Storage/StoragePath.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/IOManager/IOManDocuments.h"
#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Files/FileOperations.h"

namespace {

constexpr std::uint8_t kShownToSession = 217;
constexpr std::uint8_t kNoSession = 4;
constexpr std::int64_t kItemSecond = 1'000'000;

// Moves the item into a holder of its own class; the source keeps it when the class differs.
template <typename T>
std::unique_ptr<T> Take(std::unique_ptr<UIData>& item) {
  std::unique_ptr<T> target;
  DynamicCast(target, item);
  return target;
}

template <typename T>
T const& As(std::unique_ptr<UIData> const& item) {
  return dynamic_cast<T const&>(*item);
}

}  // namespace

namespace iomandocuments {

UIText Text(std::string const& text) { return UIText(UTF8Ref(text)); }

std::string Document(AutoUString<UTF8> const& xml) { return std::string(AsStringView(xml.Ref())); }

char const* PostActionBehavior(std::int32_t command) {
  if (command == 28) return "Restart";
  if (command == 29) return "Shutdown";
  return "None";
}

OfferNotification BuildOfferNotification(UIOfferData const& offer, bool isNew, bool hidden) {
  OfferNotification notification;
  notification.id = offer.offerID;
  notification.title = Text(offer.title);
  notification.category = Text(offer.category);
  notification.announce = isNew && offer.announce;
  notification.hidden = hidden;
  notification.isGroup = offer.isGroup;
  notification.relevant = offer.relevant;
  notification.beenAccepted = offer.beenAccepted;
  notification.subactionCount = offer.subactionCount;
  notification.subactionIDs = Text(offer.subactionIDs);
  notification.postActionBehavior = Text(PostActionBehavior(offer.postActionCommand));
  notification.metadata = Text(offer.metadata);
  notification.correlationTag = Text(offer.correlationTag);
  notification.actionStateString = Text(offer.actionState);
  notification.actionIssueDate = offer.issueDate;
  notification.contentID = offer.contentID;
  notification.siteURL = Text(offer.siteURL);
  for (std::string const& tag : offer.actionTags) notification.tags.tags.push_back(Text(tag));
  notification.endsOn = offer.endsOn;
  return notification;
}

ActionRequest BuildActionRequest(UIActionData const& action, TimeObject const& deadline) {
  ActionRequest request;
  request.id = action.actionID;
  request.deadline = NullOr<TimeObject>(deadline);
  request.title = Text(action.title);
  request.description = Text(action.shortDescription);
  request.cancellable = action.cancellable;
  std::int32_t const command = action.includedCommand != 0 ? action.includedCommand : action.postActionCommand;
  request.shutdown = command == 29;
  request.restart = command == 28;
  request.includedCommand = action.includedCommand != 0;
  if (action.hasPreview) request.preview = NullOr<UIText>(Text(action.previewText));
  request.forceRun = action.postActionCommand != 0 ? action.forceRun : action.forceRunDelay != 0;
  request.requestSave = action.requestSave;
  if (!action.preActionMessage.empty()) request.preActionMessage = NullOr<UIText>(Text(action.preActionMessage));
  request.useCannedStrings = action.useCannedStrings;
  if (!action.sourceActionTitle.empty()) request.sourceActionTitle = NullOr<UIText>(Text(action.sourceActionTitle));
  request.metadata = NullOr<UIText>(Text(action.metadata));
  request.contentID = action.contentID;
  request.siteURL = Text(action.siteURL);
  for (std::string const& tag : action.actionTags) request.tags.tags.push_back(Text(tag));
  request.endsOn = action.endsOn;
  return request;
}

UIActionStatus BuildStatus(UIActionProgressData const& progress) {
  UIActionStatus status;
  if (!progress.actionState.empty()) status.SetActionState(ActionStateAfterColon(progress.actionState));
  if (progress.bytesToDownload != 0) status.SetDownloadStatus(progress.bytesDownloaded, progress.bytesToDownload);
  return status;
}

ProgressNotification BuildProgress(UIActionProgressData const& progress) {
  ProgressNotification notification;
  notification.progressID.id = progress.actionID;
  notification.progressID.tryCount = progress.tryCount;
  notification.isOffer = progress.isOffer;
  notification.status = BuildStatus(progress);
  return notification;
}

QuietModeStart BuildQuietModeStart(UIStartQuietModeData const& quiet) {
  QuietModeStart message;
  message.startTime = TimeObject(quiet.start, TimeZone(0));
  message.endTime = TimeObject(quiet.end, TimeZone(0));
  return message;
}

ActionScript BuildActionScript(UIActionScriptData const& script) {
  ActionScript message;
  message.id = script.id;
  message.type = Text(script.scriptType);
  message.body = Text(script.body);
  return message;
}

}  // namespace iomandocuments

using namespace iomandocuments;

std::string ActionStateAfterColon(std::string const& text) {
  std::size_t const colon = text.find(':');
  if (colon == std::string::npos) return std::string();
  std::size_t start = colon + 1;
  if (start < text.size() && text[start] == ' ') ++start;
  return text.substr(start);
}

bool IsExtendedTab(std::string const& tab) {
  return tab != "Offers" && tab != "Progress" && tab != "Dashboard" && tab != "Technician";
}

std::string IOMan::UICacheFolder() const {
  if (!m_arguments.uiCacheFolder.empty()) return m_arguments.uiCacheFolder;
  return std::string(AsStringView(StoragePath::GetUICacheLocation().Path()));
}

FileLocation IOMan::CreateOfferHtmlLoc(std::uint64_t offerID) const {
  std::string const name = "_offer" + std::to_string(offerID) + ".html";
  return FileLocation(UTF8Ref(UICacheFolder() + "/" + name));
}

void IOMan::Broadcast(std::string const& document) {
  bool disabledSeen = false;
  SendToIOChannels(document, std::string(), true, disabledSeen, nullptr);
}

void IOMan::Process_UIMain_To_IOMan(ITListener& listener, Instant now) {
  UIDataList items;
  m_queues.uiMainToIOMan.ReadMessages(items);
  for (std::unique_ptr<UIData>& item : items) {
    // Each item on its own: a failure ends that item's handling only.
    try {
      HandleUIMainItem(item, listener, now);
    } catch (...) {
    }
    item.reset();
  }
}

void IOMan::HandleUIMainItem(std::unique_ptr<UIData>& item, ITListener& listener, Instant now) {
  switch (static_cast<UIDataKind>(item->Type())) {
    case UIDataKind::OfferData:
      return HandleOffer(item);
    case UIDataKind::ActionData: {
      std::unique_ptr<UIActionData> action = Take<UIActionData>(item);
      return LocalUIDataeAction(action);
    }
    case UIDataKind::RemoveAllData: {
      std::uint64_t const id = As<UIRemoveAllData>(item).id;
      Broadcast(Document(ConvertToXML(RemoveRequest{id, RemoveRequest::kAll, true})));
      RemoveOffer(id, true);
      RemoveAction(id, true);
      RemoveProgress(id, true);
      return;
    }
    case UIDataKind::MessageData:
      return HandleMessage(item);
    case UIDataKind::RemoveMessageData: {
      std::uint64_t const id = As<UIRemoveMessageData>(item).id;
      Broadcast(Document(ConvertToXML(RemoveRequest{id, RemoveRequest::kMessage, false})));
      m_messages.erase(id);
      return;
    }
    case UIDataKind::ActionProgressData:
      return HandleProgress(item);
    case UIDataKind::ActionStartActionProgressData: {
      auto const& start = As<UIActionStartActionProgressData>(item);
      UpdateActionStateInOfferList(start.actionID, start.actionState);
      ProgressNotification notification = BuildProgress(start);
      notification.issuer = NullOr<UIText>(Text(start.issuer));
      notification.issuedTime = NullOr<TimeObject>(TimeObject(start.issued, TimeZone::Local()));
      notification.lastChange = NullOr<TimeObject>(TimeObject(start.lastChange, TimeZone::Local()));
      notification.name = NullOr<UIText>(Text(start.name));
      notification.isTrivial = NullOr<bool>(start.trivial);
      notification.noUI = NullOr<bool>(!start.showUI);
      notification.isGroup = NullOr<bool>(start.isGroup);
      notification.subactionIDs = NullOr<UIText>(Text(start.subactionIDs));
      notification.metadata = NullOr<UIText>(UIText());
      Broadcast(Document(ConvertToXML(notification)));
      return;
    }
    case UIDataKind::RemoveOfferData: {
      auto const& remove = As<UIRemoveOfferData>(item);
      Broadcast(Document(ConvertToXML(RemoveRequest{remove.id, RemoveRequest::kOffer, remove.deleted})));
      if (remove.deleted) RemoveOffer(remove.id, true);
      return;
    }
    case UIDataKind::RemoveActionData: {
      std::uint64_t const id = As<UIRemoveActionData>(item).id;
      Broadcast(Document(ConvertToXML(RemoveRequest{id, RemoveRequest::kAction, false})));
      RemoveAction(id, true);
      return;
    }
    case UIDataKind::PageAvailableData: {
      auto const& page = As<UIPageAvailableData>(item);
      PageAvailable message(page.page, Text(page.tabName == "Technician" ? "_currentTechnician.html"
                                                                           : "_currentDashboard.html"),
                            IsExtendedTab(page.tabName) ? Text(page.tabName) : UIText());
      SendToIOChannel(page.channel, Document(ConvertToXML(message)));
      return;
    }
    case UIDataKind::StartQuietModeData: {
      std::unique_ptr<UIStartQuietModeData> quiet = Take<UIStartQuietModeData>(item);
      Broadcast(Document(ConvertToXML(BuildQuietModeStart(*quiet))));
      m_quietMode = std::move(quiet);
      return;
    }
    case UIDataKind::EndQuietModeData:
      Broadcast(Document(ConvertToXML(QuietModeEnd{})));
      m_quietMode.reset();
      return;
    case UIDataKind::ListenConfigData:
      listener.Apply(As<UIListenConfigData>(item), now);
      return;
    case UIDataKind::UpdatePowerHistoryIdleThreshold: {
      std::int64_t const threshold = As<UIUpdatePowerHistoryIdleThreshold>(item).threshold;
      Broadcast(Document(ConvertToXML(UpdatePowerHistoryIdleThreshold{TimeInterval(threshold)})));
      m_idleThreshold = threshold;
      return;
    }
    case UIDataKind::PowerHistoryEnable:
      Broadcast(Document(ConvertToXML(PowerHistoryEnable{As<UIPowerHistoryEnable>(item).flag})));
      return;
    case UIDataKind::MainDialogEnable: {
      bool const enabled = As<UIMainDialogEnable>(item).flag;
      Broadcast(Document(ConvertToXML(MainDialogEnable{enabled})));
      if (enabled && m_trayMode != 2) Broadcast(Document(ConvertToXML(TrayModeMessage{std::uint32_t(m_trayMode)})));
      m_mainDialogEnabled = enabled;
      return;
    }
    case UIDataKind::TrayModeMessage: {
      std::int32_t const mode = As<UITrayModeMessage>(item).mode;
      Broadcast(Document(ConvertToXML(TrayModeMessage{std::uint32_t(mode)})));
      m_trayMode = mode;
      return;
    }
    case UIDataKind::BalloonModeMessage: {
      std::int32_t const mode = As<UIBalloonModeMessage>(item).mode;
      Broadcast(Document(ConvertToXML(BalloonModeMessage{std::uint32_t(mode)})));
      m_balloonMode = mode;
      return;
    }
    case UIDataKind::StartDeepPowerSaveModeData:
      Broadcast(Document(ConvertToXML(PowerSaveModeStart{})));
      m_powerSaveMode.store(2);
      return;
    case UIDataKind::StartLightPowerSaveModeData:
      Broadcast(Document(ConvertToXML(PowerSaveModeStart{})));
      m_powerSaveMode.store(1);
      return;
    case UIDataKind::StartNormalPowerSaveModeData:
      Broadcast(Document(ConvertToXML(PowerSaveModeEnd{})));
      m_powerSaveMode.store(0);
      return;
    case UIDataKind::ActionRunningTray:
      Broadcast(Document(ConvertToXML(ActionRunningTray{As<UIActionRunningTray>(item).flag})));
      return;
    case UIDataKind::ActionRunningTopmost:
      Broadcast(Document(ConvertToXML(ActionRunningTopmost{As<UIActionRunningTopmost>(item).flag})));
      return;
    case UIDataKind::StartingDownload:
      Broadcast(Document(ConvertToXML(StartingDownload{As<UIStartingDownload>(item).id})));
      return;
    case UIDataKind::ActionScriptData: {
      std::unique_ptr<UIActionScriptData> script = Take<UIActionScriptData>(item);
      bool disabledSeen = false;
      SendToIOChannels(Document(ConvertToXML(BuildActionScript(*script))), script->userGroup,
                       script->includeRemoteSessions, disabledSeen, nullptr);
      m_actionScripts.push_back(std::move(script));
      return;
    }
    case UIDataKind::OfferRelevanceChangeData: {
      auto const& change = As<UIOfferRelevanceChangeData>(item);
      bool disabledSeen = false;
      SendToIOChannels(Document(ConvertToXML(OfferRelevanceChange{change.offerID, change.relevant})), change.userGroup,
                       change.includeRemoteSessions, disabledSeen, nullptr);
      if (UIOfferData* const offer = FindOffer(change.offerID)) {
        offer->relevant = change.relevant;
        if (change.relevant) offer->acceptedByUser = false;
      }
      return;
    }
    case UIDataKind::SiteCorvaneTagsData: {
      SiteCorvaneTagsNotification message;
      message.siteCorvaneTags = Text(As<UISiteCorvaneTagsData>(item).tags);
      Broadcast(Document(ConvertToXML(message)));
      return;
    }
    default:
      // Nothing the main loop sends this way: destroyed unseen.
      return;
  }
}

void IOMan::HandleOffer(std::unique_ptr<UIData>& item) {
  std::unique_ptr<UIOfferData> offer = Take<UIOfferData>(item);
  try {
    // The page goes to a new name beside its place and is renamed over it, so that a UI reading
    // the page never sees half of it.
    std::string const folder = UICacheFolder();
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) throw FileTransferWriteError(errno);
    std::string const path(AsStringView(CreateOfferHtmlLoc(offer->offerID).Path()));
    int const error = ReplaceFileContents(path, offer->pageHTML, 0644);
    if (error != 0) throw FileTransferWriteError(error);
    offer->pageHTML.clear();
    for (IOChannelRef const& channel : m_channels) {
      if (channel.Get() == nullptr || (channel->Remote() && !offer->includeRemoteSessions)) continue;
      if (!offer->userGroup.empty() && !IsGroupMember(*channel, offer->userGroup)) continue;
      bool isNew = false;
      bool hidden = false;
      GetOfferInfo(offer->offerID, channel->UserName(), isNew, hidden);
      SendToSingleIOChannel(Document(ConvertToXML(BuildOfferNotification(*offer, isNew, hidden))), channel.Get());
    }
  } catch (...) {
    // The main loop records that the offer could not be shown.
    offer->errorNumber = 1;
    ToUIMain(std::move(offer));
    return;
  }
  m_offers.push_back(std::move(offer));
}

void IOMan::HandleProgress(std::unique_ptr<UIData>& item) {
  std::unique_ptr<UIActionProgressData> progress = Take<UIActionProgressData>(item);
  UpdateActionStateInOfferList(progress->actionID, progress->actionState);
  UIActionProgressData* stored = FindProgress(progress->actionID);
  if (stored != nullptr) {
    stored->Set(progress->actionState, progress->bytesDownloaded, progress->bytesToDownload, progress->isOffer);
    progress.reset();
  } else {
    stored = progress.get();
    m_progress.push_back(std::move(progress));
  }
  Broadcast(Document(ConvertToXML(BuildProgress(*stored))));
}

void IOMan::HandleMessage(std::unique_ptr<UIData>& item) {
  auto const& data = As<UIMessageData>(item);
  UpdateActionStateInOfferList(data.messageID, data.actionState);
  MessageRequest request;
  request.id = data.messageID;
  request.title = Text(data.title);
  request.message = Text(data.text);
  if (data.timeoutSeconds != 0)
    request.timeout = NullOr<TimeInterval>(TimeInterval(std::int64_t(data.timeoutSeconds) * kItemSecond));
  request.isCompletionMessage = data.completionMessage;
  request.actionState = Text(data.actionState);
  bool disabledSeen = false;
  SendToIOChannels(Document(ConvertToXML(request)), data.userGroup, data.includeRemoteSessions, disabledSeen, nullptr);
  m_messages.insert_or_assign(data.messageID,
                              MessageRequestElement(request, Text(data.userGroup), data.includeRemoteSessions, Now()));
}

TimeObject IOMan::FixDeadline(UIActionData& action) {
  if (!action.HasDeadline()) {
    action.deadline =
        TimeObject(Now() + TimeInterval(std::int64_t(action.deadlineDelay) * kItemSecond), TimeZone::Local());
    ToUIMain(std::make_unique<UISetRunAtTimeData>(action.actionID, action.deadline));
  }
  m_earliestDeadline = std::min(m_earliestDeadline, Instant(action.deadline));
  return action.deadline;
}

void IOMan::LocalUIDataeAction(std::unique_ptr<UIActionData>& action) {
  if (action->availabilityCheckOnly) {
    for (IOChannelRef const& channel : m_channels) {
      if (channel->Killed() || channel->Disabled() || channel->GetState() != 2) continue;
      if (!IsApplicableChannel(channel.Get(), action->includeRemoteSessions, action->userGroup)) continue;
      action->userAccepted = true;
      ToUIMain(std::move(action));
      return;
    }
    action->constraintCode = kNoSession;
    ToUIMain(std::make_unique<UIChangeActionConstraintData>(action->actionID, kNoSession, action->postActionCommand));
    m_pendingActions.push_back(std::move(action));
    return;
  }
  if (action->needsLoggedInUser && GetLoginCountOfInterest(false) == 0 &&
      (!action->includeRemoteSessions || GetLoginCountOfInterest(true) == 0)) {
    if (action->postActionCommand != 0)
      action->userAccepted = true;
    else
      action->noUser = true;
    ToUIMain(std::move(action));
    return;
  }
  bool const carriedDeadline = action->HasDeadline();
  TimeObject const deadline =
      carriedDeadline ? action->deadline
                      : TimeObject(Now() + TimeInterval(std::int64_t(action->deadlineDelay) * kItemSecond), TimeZone::Local());
  m_earliestDeadline = std::min(m_earliestDeadline, Instant(deadline));
  try {
    bool disabledSeen = false;
    bool const sent = SendToIOChannels(Document(ConvertToXML(BuildActionRequest(*action, deadline))),
                                       action->userGroup, action->includeRemoteSessions, disabledSeen, nullptr);
    // Nobody to ask only when no UI is on its way either: a UI whose process has connected but
    // has not been brought up to date takes nothing yet, and is shown the request once it is (a
    // restarted agent meets every session's UI in that state). Answering "no user" then would run
    // the action without the user's answer.
    if (!sent && action->needsLoggedInUser && !HasApplicableStartingChannel(*action) &&
        GetKilledOrDisabledChannelCount(false) == 0 &&
        (!action->includeRemoteSessions || GetKilledOrDisabledChannelCount(true) == 0)) {
      action->noUser = true;
      ToUIMain(std::move(action));
      return;
    }
    if (!carriedDeadline && (sent || disabledSeen)) {
      action->deadline = deadline;
      ToUIMain(std::make_unique<UISetRunAtTimeData>(action->actionID, deadline));
    }
    std::uint8_t const code = sent ? kShownToSession : kNoSession;
    action->constraintCode = code;
    ToUIMain(std::make_unique<UIChangeActionConstraintData>(action->actionID, code, action->postActionCommand));
    m_pendingActions.push_back(std::move(action));
  } catch (...) {
    if (action) {
      action->errorNumber = 2;
      ToUIMain(std::move(action));
    }
  }
}

namespace {

// The first item of the list whose field equals the ID, or null.
template <typename T, typename F>
T* FirstWith(std::list<std::unique_ptr<T>> const& list, F T::*field, std::uint64_t id) {
  for (auto const& entry : list)
    if (entry.get()->*field == id) return entry.get();
  return nullptr;
}

// Unlinks the first such item: destroyed when remove is set, else handed to the caller.
template <typename T, typename F>
std::unique_ptr<T> UnlinkFirstWith(std::list<std::unique_ptr<T>>& list, F T::*field, std::uint64_t id, bool remove) {
  auto const found =
      std::find_if(list.begin(), list.end(), [&](std::unique_ptr<T> const& entry) { return entry.get()->*field == id; });
  if (found == list.end()) return nullptr;
  std::unique_ptr<T> unlinked = std::move(*found);
  list.erase(found);
  if (remove) unlinked.reset();
  return unlinked;
}

}  // namespace

UIOfferData* IOMan::FindOffer(std::uint64_t offerID) { return FirstWith(m_offers, &UIOfferData::offerID, offerID); }

std::unique_ptr<UIOfferData> IOMan::RemoveOffer(std::uint64_t offerID, bool remove) {
  if (FindOffer(offerID) != nullptr) {
    // A page that cannot be deleted does not keep the offer.
    unlink(std::string(AsStringView(CreateOfferHtmlLoc(offerID).Path())).c_str());
    return UnlinkFirstWith(m_offers, &UIOfferData::offerID, offerID, remove);
  }
  if (remove && FirstWith(m_actionScripts, &UIActionScriptData::id, offerID) != nullptr) {
    UnlinkFirstWith(m_actionScripts, &UIActionScriptData::id, offerID, true);
    return nullptr;
  }
  if (m_actionHistory) m_actionHistory->DeleteOffer(offerID);
  return nullptr;
}

UIActionData* IOMan::FindAction(std::uint64_t actionID) {
  return FirstWith(m_pendingActions, &UIActionData::actionID, actionID);
}

std::unique_ptr<UIActionData> IOMan::RemoveAction(std::uint64_t actionID, bool remove) {
  return UnlinkFirstWith(m_pendingActions, &UIActionData::actionID, actionID, remove);
}

UIActionProgressData* IOMan::FindProgress(std::uint64_t actionID) {
  return FirstWith(m_progress, &UIActionProgressData::actionID, actionID);
}

std::unique_ptr<UIActionProgressData> IOMan::RemoveProgress(std::uint64_t actionID, bool remove) {
  return UnlinkFirstWith(m_progress, &UIActionProgressData::actionID, actionID, remove);
}

void IOMan::GetOfferInfo(std::uint64_t offerID, std::string const& userName, bool& isNew, bool& hidden) {
  hidden = false;
  // Without the action history nothing can be remembered: the offer is never announced as new,
  // or every start of the agent would announce it again.
  isNew = false;
  if (!m_actionHistory) return;
  NullOr<bool> const known = m_actionHistory->OfferIsHidden(offerID, UTF8Ref(userName));
  if (!known.IsNull()) {
    hidden = *known;
    return;
  }
  isNew = true;
  m_actionHistory->UpdateOffer(offerID, UTF8Ref(userName), false);
}

void IOMan::UpdateActionStateInOfferList(std::uint64_t actionID, std::string const& state) {
  if (state.empty()) return;
  if (UIOfferData* const offer = FindOffer(actionID)) offer->actionState = ActionStateAfterColon(state);
}
