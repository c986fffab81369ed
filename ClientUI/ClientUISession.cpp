#include "ClientUI/ClientUISession.h"

#include <algorithm>
#include <string_view>

#include "ClientUI/ActionResults.h"
#include "ClientUI/LocalizedText.h"
#include "ClientUI/SessionFolder.h"
#include "ClientUI/Stores/RequestHistory.h"

namespace {

std::string_view LanguageBytes(NullOr<UIText> const& text) {
  return text.IsNull() ? std::string_view() : AsStringView(text->Ref());
}

// The UI's own translations unless the session is given others.
UITranslator SessionTranslator(UITranslator given) {
  if (given) return given;
  // The translation as it stands: the callers expand its placeholders with their arguments.
  return [](std::string_view english) { return UIText(TranslatedText(english)); };
}

// Where a support file of a role lies, when the agent sent one.
NullOr<FileLocation> RoleFile(FileLocation const& base, FileTransfer const* file) {
  if (file == nullptr) return NullOr<FileLocation>();
  return NullOr<FileLocation>(FileLocation(base, file->fileName.Ref()));
}

}  // namespace

ClientUISession::ClientUISession(NullOr<UIText> firstLanguage, NullOr<UIText> secondLanguage, PipeWriter& writer,
                                 ClientUISessionServices services)
    : m_clock(services.clock),
      m_translate(SessionTranslator(std::move(services.translate))),
      m_writer(writer),
      m_progress(writer, services.clock),
      m_actionRequests(services.clock, m_translate),
      m_messages(services.clock),
      m_dashboards(services.clock, firstLanguage, secondLanguage),
      m_firstLanguage(std::move(firstLanguage)),
      m_secondLanguage(std::move(secondLanguage)),
      m_makeChildSession(std::move(services.makeChildSession)) {}

ClientUISession::~ClientUISession() = default;

void ClientUISession::Initialize(InitializationInfo const& info) {
  m_baseFolder = SessionFolderLocation(info.baseDirectory);
  PrepareSessionFolder(m_baseFolder);
  m_offers.SetPageFolder(m_baseFolder);
  std::string const base(AsStringView(m_baseFolder.Path()));
  for (FileTransfer const& file : info.supportFiles) file.WriteToFile(base);

  std::string_view const first = LanguageBytes(m_firstLanguage);
  std::string_view const second = LanguageBytes(m_secondLanguage);
  m_brandIcon = RoleFile(m_baseFolder, info.BrandIcon());
  m_brandTranslation = RoleFile(m_baseFolder, info.BrandTranslation());
  m_localizedBrandTranslation = RoleFile(m_baseFolder, info.LocalizedBrandTranslation(first, second));
  m_generalLocalization = RoleFile(m_baseFolder, info.GeneralLocalization(first, second));
  if (FileTransfer const* page = info.NoSelectionPage()) {
    m_noSelectionPage = FileLocation(m_baseFolder, page->fileName.Ref());
  } else {
    m_noSelectionPage = FileLocation(m_baseFolder, UTF8Ref(kNoSelectionPage));
    FileTransfer(kNoSelectionPageText, UIText(UTF8Ref(kNoSelectionPage)), UIText()).WriteToFile(base);
  }
  m_dashboards.Initialize(m_baseFolder, info);

  InitialUISettings const& settings = info.settings;
  m_progress.SetHistoryModes(settings.historyMode, settings.maxHistoryAge, settings.techHistoryMode,
                              settings.maxTechHistoryAge);
  m_balloonMode = settings.balloonMode;
  m_mainDialogEnabled = settings.hasMainDialog && (settings.selfServiceApp.IsNull() || settings.ozkV2Mode == 0);
  m_trayMode = LogicalTrayMode(settings.trayMode, m_mainDialogEnabled);
  m_allowSnooze = settings.allowSnooze;
  m_alwaysTopmost = settings.alwaysTopmost;
  m_displaySingleActionSummary = settings.displaySingleActionSummary;
  m_actionRunningTray = settings.actionRunningTray;
  m_hideProgressTab = settings.hideProgressTab;
  m_persistRunningMessage = settings.persistRunningMessage;
  m_topmostRunningMessage = settings.topmostRunningMessage;
  if (!settings.remindTime.IsNull()) m_remindTime = static_cast<Instant>(*settings.remindTime);
  m_remindInterval = settings.remindInterval;
  m_initialTab = settings.initialTabID;
  m_mainDialogMinWidth = settings.mainDialogMinWidth;
  m_mainDialogMinHeight = settings.mainDialogMinHeight;
  m_selfServiceApp = settings.selfServiceApp;
  m_selfServiceMode = settings.ozkV2Mode;
  m_selfServiceVersion3 = settings.ozkV3Enable;

  if (m_selfServiceMode != 0) {
    // Resent to the child UI program whenever it starts.
    m_persistentData.CopyPersistentData(info);
    SessionFolderFiles files = ListSessionFolder(m_baseFolder);
    m_topLevelSupportFiles = std::move(files.topLevel);
    m_subfolderSupportFiles = std::move(files.inSubfolders);
  }
  m_initialized = true;
}

void ClientUISession::InitializeChildUISession() {
  // The new session is made before the old one goes.
  std::unique_ptr<ChildUISessionPort> replacement = m_makeChildSession ? m_makeChildSession(*this) : nullptr;
  m_childSession = std::move(replacement);
}

void ClientUISession::RefreshChildUISession() {
  if (!m_childSession) return;
  m_childSession->RefreshApplication();
  m_childSession->ProcessUIMessages();
}

void ClientUISession::PostponeTo(Instant when) {
  m_remindTime = when;
  ::RemindTime message;
  // A time the document's clock reading cannot name (a snooze until no deadline at all goes to
  // the largest instant) would make the whole document unreadable to the agent.
  message.timeObject = TimeObject(std::min(when, kLatestSentRemindTime), TimeZone(0));
  SendToClient(m_writer, message);
}

void ClientUISession::SetRemindInterval(TimeInterval interval) {
  m_remindInterval = interval;
  ::RemindInterval message;
  message.timeInterval = interval;
  SendToClient(m_writer, message);
}

void ClientUISession::SendUIVisibility(bool visible) {
  ClientUIVisibility message;
  message.visible = visible;
  message.SetOriginator(UTF8Ref(kClientUIOriginator));
  SendToClient(m_writer, message);
}

void ClientUISession::SetMainDialogVisible(bool visible) {
  m_mainDialogVisible = visible;
  if (visible) m_visibleSince = m_clock();
  SendUIVisibility(visible);
}

void ClientUISession::CheckMainDialogVisibility() {
  if (m_mainDialogVisible && m_visibleSince + kVisibleFor < m_clock()) {
    m_mainDialogVisible = false;
    SendUIVisibility(false);
  }
}

void ClientUISession::UpdateRemindTime(Instant when) {
  m_persistentData.settings.remindTime = NullOr<TimeObject>(TimeObject(when, TimeZone::Local()));
}

void ClientUISession::UpdateRemindInterval(TimeInterval interval) { m_persistentData.settings.remindInterval = interval; }

void ClientUISession::StartQuietMode(Instant start, Instant end) {
  m_quietMode = true;
  m_quietStart = start;
  m_quietEnd = end;
  QuietModeSignal();
}

void ClientUISession::EndQuietMode() {
  m_quietMode = false;
  QuietModeSignal();
}

void ClientUISession::StartPowerSaveMode() {
  m_powerSave = true;
  PowerSaveSignal();
}

void ClientUISession::EndPowerSaveMode() {
  m_powerSave = false;
  PowerSaveSignal();
}

std::uint32_t ClientUISession::LogicalTrayMode(std::uint32_t mode, bool mainDialogEnabled) {
  if (!mainDialogEnabled && (mode == OffersTray || mode == AlwaysTray)) return ActionsTray;
  return mode;
}

void ClientUISession::SetMainDialogEnable(bool enabled) {
  m_mainDialogEnabled = enabled;
  if (!enabled) EnforceLogicalTrayMode();
}

void ClientUISession::SetTrayMode(std::uint32_t mode) { m_trayMode = LogicalTrayMode(mode, m_mainDialogEnabled); }

void ClientUISession::EnforceLogicalTrayMode() { m_trayMode = LogicalTrayMode(m_trayMode, m_mainDialogEnabled); }

bool ClientUISession::IsActionRunningTrayActive() const { return m_actionRunningTray && ActionIsRunning(m_progress); }

bool ClientUISession::ShouldShowTray() const {
  if (m_trayMode == AlwaysTray) return true;
  if (IsActionRunningTrayActive()) return true;
  if (m_trayMode == OffersTray) return m_actionRequests.Count() != 0 || m_offers.HasVisibleOffers();
  if (m_trayMode == ActionsTray) return m_actionRequests.Count() != 0;
  return false;
}

bool ClientUISession::ClickOpensMainDialog() const {
  if (m_trayMode == AlwaysTray) return true;
  if (m_trayMode == OffersTray && !m_offers.Offers().empty()) return true;
  return IsActionRunningTrayActive();
}

bool ClientUISession::CheckForExit() {
  if (m_exitHook != nullptr && m_exitHook->ExitCheckTimeout()) {
    if (!m_exitHook->ParentAlive()) m_exitHook->RequestExit();
    if (!m_exitHook->PipesAlive()) m_exitHook->RequestExit();
  }
  bool const exit = m_pipeClosed || (m_exitHook != nullptr && m_exitHook->ExitRequested());
  if (exit && m_exitHook != nullptr) m_exitHook->CleanupAndExit();
  return exit;
}

bool ClientUISession::RelayToChild(bool selfServiceOnly) const {
  return m_childSession && (!selfServiceOnly || m_selfServiceMode != 0);
}

void ClientUISession::UpdateOffers(std::vector<OfferNotification> const& offers,
                                   std::vector<OfferDescription> const& descriptions) {
  if (RelayToChild(false)) m_childSession->RelayOffers(offers, descriptions);
  m_offers.UpdateOffers(offers, descriptions);
}

void ClientUISession::HandleActionRequests(std::vector<ActionRequest> const& list) {
  if (RelayToChild(true)) m_childSession->Relay(list);
  m_actionRequests.UpdateActions(list);
}

void ClientUISession::HandleRemoveRequests(std::vector<RemoveRequest> const& list) {
  if (RelayToChild(false)) m_childSession->Relay(list);
  for (RemoveRequest const& request : list) {
    std::uint32_t const type = request.type;
    if (type == RemoveRequest::kOffer || type == RemoveRequest::kAll) {
      // With the self-service program of version 3 only a deleted offer leaves the list.
      if (m_offers.HasOffer(request.id) && (!m_selfServiceVersion3 || request.deleted))
        m_offers.RemoveOffer(request.id);
      if (request.deleted && m_actionScripts.HasActionScript(request.id))
        m_actionScripts.RemoveActionScript(request.id);
    }
    if ((type == RemoveRequest::kAction || type == RemoveRequest::kAll) && m_actionRequests.HasAction(request.id))
      m_actionRequests.RemoveAction(request.id);
    if ((type == RemoveRequest::kMessage || type == RemoveRequest::kAll) && m_messages.HasMessage(request.id))
      m_messages.RemoveMessage(request.id);
  }
}

void ClientUISession::HandleProgressNotifications(std::vector<ProgressNotification> const& list) {
  if (RelayToChild(false)) m_childSession->Relay(list);
  ProgressStore::Creations creations;
  ProgressStore::Updates updates;
  updates.reserve(list.size());
  for (ProgressNotification const& notification : list) {
    if (!notification.destination.IsNull() && AsStringView(notification.destination->Ref()) == kChildUIOriginator)
      continue;
    ProgressID const key{notification.progressID.id, notification.progressID.tryCount};
    std::uint64_t const id = key.id;
    if (!m_progress.InProgress(key) && !m_progress.InProgress(PendingProgressID(id))) {
      if (notification.isOffer && m_offers.HasOffer(id)) {
        Offer const& offer = m_offers.GetOffer(id);
        creations.emplace_back(key, ProgressInfo(offer.Title, offer.Category, false));
      } else if (!notification.isOffer && m_actionRequests.HasAction(id)) {
        creations.emplace_back(key, ProgressInfo(m_actionRequests.GetAction(id).title,
                                                 m_translate("Administrative Action"), false));
      } else if (notification.name.IsNull()) {
        continue;
      } else {
        creations.emplace_back(key, ProgressInfo(*notification.name, m_translate("History"), true));
      }
    }
    updates.emplace_back(key, &notification);
  }
  m_progress.ProcessBulkUpdate(std::move(creations), updates);
  m_offers.UpdateOfferActionState(list);
}

void ClientUISession::HandleMessageRequests(std::vector<MessageRequest> const& list) {
  if (RelayToChild(false)) m_childSession->Relay(list);
  for (MessageRequest const& request : list) {
    if (!request.isCompletionMessage) {
      m_messages.AddMessage(request);
      continue;
    }
    ProgressID const run = AnyTryProgressID(request.id);
    if (!m_progress.InProgress(run)) continue;
    MessageRequest titled = request;
    titled.title = m_progress.GetProgress(run).Title;
    m_messages.AddMessage(titled);
  }
}

void ClientUISession::HandlePageAvailable(std::vector<PageAvailable> const& list) {
  if (RelayToChild(true)) m_childSession->Relay(list);
  for (PageAvailable const& page : list) m_dashboards.PageAvailable(page.htmlDocument);
}

void ClientUISession::HandleMainDialogEnable(std::vector<MainDialogEnable> const& list, bool& changed) {
  if (RelayToChild(true)) m_childSession->Relay(list);
  if (list.empty()) return;
  SetMainDialogEnable(list.back().value);
  changed = true;
}

void ClientUISession::HandleTraymodeMessage(std::vector<TrayModeMessage> const& list, bool& changed) {
  if (RelayToChild(true)) m_childSession->Relay(list);
  if (list.empty()) return;
  SetTrayMode(list.back().value);
  changed = true;
}

void ClientUISession::HandleBalloonModeMessage(std::vector<BalloonModeMessage> const& list, bool& changed) {
  if (RelayToChild(true)) m_childSession->Relay(list);
  if (list.empty()) return;
  SetBalloonMode(list.back().value);
  changed = true;
}

void ClientUISession::HandleActionRunningTray(std::vector<ActionRunningTray> const& list) {
  if (RelayToChild(true)) m_childSession->Relay(list);
  if (!list.empty()) SetActionRunningTray(list.back().value);
}

void ClientUISession::HandleActionHistoryInfos(std::vector<ActionHistoryInfo> const& list) {
  if (RelayToChild(false)) m_childSession->Relay(list);
  for (ActionHistoryInfo const& info : list) m_progress.HistoryInfoReceived(info);
}

void ClientUISession::HandleQuietModeStart(std::vector<QuietModeStart> const& list) {
  if (list.empty()) return;
  if (RelayToChild(false)) m_childSession->Relay(list);
  // Of several starts in one document the first counts.
  StartQuietMode(static_cast<Instant>(list.front().startTime), static_cast<Instant>(list.front().endTime));
}

void ClientUISession::HandleQuietModeEnd(std::vector<QuietModeEnd> const& list) {
  if (list.empty()) return;
  if (RelayToChild(false)) m_childSession->Relay(list);
  EndQuietMode();
}

void ClientUISession::HandleActionProgress(std::vector<ActionProgress> const& list) {
  if (!list.empty() && RelayToChild(false)) m_childSession->Relay(list);
}

void ClientUISession::HandleDownloadProgress(std::vector<DownloadProgress> const& list) {
  if (!list.empty() && RelayToChild(false)) m_childSession->Relay(list);
}

void ClientUISession::HandleStartingDownload(std::vector<StartingDownload> const& list) {
  if (!list.empty() && RelayToChild(false)) m_childSession->Relay(list);
}

void ClientUISession::HandleSiteCorvaneTagsNotifications(std::vector<SiteCorvaneTagsNotification> const& list) {
  if (!list.empty() && RelayToChild(false)) m_childSession->Relay(list);
}

void ClientUISession::HandleActionScripts(std::vector<ActionScript> const& list) {
  if (!list.empty() && RelayToChild(false)) m_childSession->Relay(list);
  m_actionScripts.UpdateActionScripts(list);
}

void ClientUISession::HandleOfferRelevanceChanges(std::vector<OfferRelevanceChange> const& list) {
  if (!list.empty() && RelayToChild(false)) m_childSession->Relay(list);
  m_offers.UpdateOfferRelevance(list);
}
