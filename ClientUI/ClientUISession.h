#pragma once
// The hub of the UI: everything the agent told it (the stores of pending action requests,
// offers, progress, messages, dashboards and action scripts), the display settings of the
// start-up data, the modes the agent switches at run time, the snooze time and interval the user
// chose, and the optional child UI session. The dispatcher applies every agent message through
// the handlers below; the windows read the accessors; the user's snooze and visibility go to the
// agent from here. Main thread only.
//
// Invariant: while the main dialog is disabled the tray mode is never OffersTray or
// AlwaysTray; whatever sets the tray mode or disables the main dialog makes those ActionsTray.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>
#include <boost/signals2/trackable.hpp>

#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/DashboardStore.h"
#include "ClientUI/SessionPorts.h"
#include "ClientUI/Stores/ActionRequestStore.h"
#include "ClientUI/Stores/ActionScriptStore.h"
#include "ClientUI/Stores/MessageStore.h"
#include "ClientUI/Stores/OfferStore.h"
#include "ClientUI/Stores/ProgressStore.h"
#include "ClientUI/Stores/UIClock.h"

enum TrayMode : std::uint32_t { NoTray = 0, ActionsTray = 1, OffersTray = 2, AlwaysTray = 3 };
enum BalloonMode : std::uint32_t { NoBalloon = 0, HalfBalloon = 1, AlwaysBalloon = 2 };

class ClientUISession;

// What the session is built with besides its languages and writer.
struct ClientUISessionServices {
  UIClock clock = SystemUIClock();
  // The translation of the fixed English texts; empty: the process-wide translations.
  UITranslator translate;
  // Makes the child UI session of a session.
  std::function<std::unique_ptr<ChildUISessionPort>(ClientUISession&)> makeChildSession;
};

class ClientUISession : public boost::signals2::trackable {
 public:
  // The earliest instant: a remind time that has always passed.
  static constexpr Instant kMinimumInstant = Instant::Never();
  // The latest remind time the agent is told (9999-12-31 23:59:59 UTC); a later one is kept here
  // as it is.
  static constexpr Instant kLatestSentRemindTime = Instant(253'402'300'799'000'000);
  // How long the agent is told the main window is visible after it was last shown.
  static constexpr TimeInterval kVisibleFor = TimeInterval::FromSeconds(60);
  static constexpr char kNoSelectionPage[] = "_noselection.html";
  // The page shown where nothing is selected: the button face of the platform. The web view takes
  // the old colour attribute for a colour name it does not know (a solid magenta page) but renders
  // the style's system colour as the platform's, so the page carries both.
  static constexpr char kNoSelectionPageText[] =
      "<HTML><BODY BGCOLOR='buttonface' STYLE='background-color: ButtonFace'></BODY></HTML>";

  ClientUISession(NullOr<UIText> firstLanguage, NullOr<UIText> secondLanguage, PipeWriter& writer,
                  ClientUISessionServices services);
  ~ClientUISession();
  ClientUISession(ClientUISession const&) = delete;
  ClientUISession& operator=(ClientUISession const&) = delete;

  boost::signals2::signal<void()> ProgressSignal;
  boost::signals2::signal<void()> QuietModeSignal;
  boost::signals2::signal<void()> PowerSaveSignal;
  // Asks the application to close the popup it shows, when the user accepts an offer.
  boost::signals2::signal<void()> ClearPopupSignal;

  // Applies the start-up data: the base folder made or emptied, the support files written, the
  // settings copied. A folder or file failure leaves by exception and ends start-up.
  void Initialize(InitializationInfo const& info);
  void InitializeChildUISession();
  void RefreshChildUISession();

  // The user's choices, sent to the agent.
  void PostponeTo(Instant when);
  void SetRemindInterval(TimeInterval interval);
  void SendUIVisibility(bool visible);
  void SetMainDialogVisible(bool visible);
  // Every tick: the agent hears "not visible" a minute after the window was last shown.
  void CheckMainDialogVisibility();
  // A snooze choice of the child UI program, kept for its next start.
  void UpdateRemindTime(Instant when);
  void UpdateRemindInterval(TimeInterval interval);

  void StartQuietMode(Instant start, Instant end);
  void EndQuietMode();
  void StartPowerSaveMode();
  void EndPowerSaveMode();
  void SetMainDialogEnable(bool enabled);
  void SetTrayMode(std::uint32_t mode);
  void EnforceLogicalTrayMode();
  void SetBalloonMode(std::uint32_t mode) { m_balloonMode = mode; }
  void SetActionRunningTray(bool enabled) { m_actionRunningTray = enabled; }
  void SetTopmostRunningMessage(bool enabled) { m_topmostRunningMessage = enabled; }

  bool ShouldShowTray() const;
  bool ClickOpensMainDialog() const;
  bool IsActionRunningTrayActive() const;
  // First step of every tick: ends the process through the installed hook when the agent or the
  // pipes are gone. True when the process is to end.
  bool CheckForExit();
  void SetExitHook(SessionExitHook* hook) { m_exitHook = hook; }
  void SetPipeClosed() { m_pipeClosed = true; }

  // Agent messages, each the list of one kind from one document in document order.
  void UpdateOffers(std::vector<OfferNotification> const& offers, std::vector<OfferDescription> const& descriptions);
  void HandleActionRequests(std::vector<ActionRequest> const& list);
  void HandleRemoveRequests(std::vector<RemoveRequest> const& list);
  // A notification addressed to "ChildUI" is the child UI program's only, with or without one.
  void HandleProgressNotifications(std::vector<ProgressNotification> const& list);
  void HandleMessageRequests(std::vector<MessageRequest> const& list);
  void HandlePageAvailable(std::vector<PageAvailable> const& list);
  void HandleMainDialogEnable(std::vector<MainDialogEnable> const& list, bool& changed);
  void HandleTraymodeMessage(std::vector<TrayModeMessage> const& list, bool& changed);
  void HandleBalloonModeMessage(std::vector<BalloonModeMessage> const& list, bool& changed);
  void HandleActionRunningTray(std::vector<ActionRunningTray> const& list);
  void HandleActionHistoryInfos(std::vector<ActionHistoryInfo> const& list);
  void HandleQuietModeStart(std::vector<QuietModeStart> const& list);
  void HandleQuietModeEnd(std::vector<QuietModeEnd> const& list);
  void HandleActionProgress(std::vector<ActionProgress> const& list);
  void HandleDownloadProgress(std::vector<DownloadProgress> const& list);
  void HandleStartingDownload(std::vector<StartingDownload> const& list);
  void HandleActionScripts(std::vector<ActionScript> const& list);
  void HandleOfferRelevanceChanges(std::vector<OfferRelevanceChange> const& list);
  void HandleSiteCorvaneTagsNotifications(std::vector<SiteCorvaneTagsNotification> const& list);

  // The stores.
  ActionRequestStore& ActionRequests() { return m_actionRequests; }
  OfferStore& Offers() { return m_offers; }
  MessageStore& Messages() { return m_messages; }
  ActionScriptStore& ActionScripts() { return m_actionScripts; }
  ProgressStore& Progress() { return m_progress; }
  DashboardStore& Dashboards() { return m_dashboards; }
  // The fixed English text through the session's translations.
  UIText Translate(std::string_view english) const { return m_translate(english); }
  ChildUISessionPort* ChildUISession() { return m_childSession.get(); }

  // The settings and modes.
  PipeWriter& Writer() { return m_writer; }
  Instant Now() const { return m_clock(); }
  bool Initialized() const { return m_initialized; }
  bool PipeClosed() const { return m_pipeClosed; }
  std::uint32_t GetTrayMode() const { return m_trayMode; }
  bool TrayCreated() const { return m_trayCreated; }
  void SetTrayCreated(bool created) { m_trayCreated = created; }
  std::uint32_t GetBalloonMode() const { return m_balloonMode; }
  bool MainDialogEnabled() const { return m_mainDialogEnabled; }
  bool AllowSnooze() const { return m_allowSnooze; }
  bool AlwaysTopmost() const { return m_alwaysTopmost; }
  bool DisplaySingleActionSummary() const { return m_displaySingleActionSummary; }
  bool ActionRunningTrayEnabled() const { return m_actionRunningTray; }
  bool HideProgressTab() const { return m_hideProgressTab; }
  bool PersistRunningMessage() const { return m_persistRunningMessage; }
  bool TopmostRunningMessage() const { return m_topmostRunningMessage; }
  std::uint32_t SelfServiceMode() const { return m_selfServiceMode; }
  bool SelfServiceVersion3() const { return m_selfServiceVersion3; }
  bool PowerSave() const { return m_powerSave; }
  bool QuietMode() const { return m_quietMode; }
  Instant QuietStart() const { return m_quietStart; }
  Instant QuietEnd() const { return m_quietEnd; }
  Instant RemindTime() const { return m_remindTime; }
  TimeInterval RemindInterval() const { return m_remindInterval; }
  NullOr<UIText> const& FirstLanguage() const { return m_firstLanguage; }
  NullOr<UIText> const& SecondLanguage() const { return m_secondLanguage; }
  NullOr<UIText> const& SelfServiceApp() const { return m_selfServiceApp; }
  FileLocation const& BaseFolder() const { return m_baseFolder; }
  FileLocation const& NoSelectionPage() const { return m_noSelectionPage; }
  NullOr<FileLocation> const& BrandIcon() const { return m_brandIcon; }
  NullOr<FileLocation> const& BrandTranslation() const { return m_brandTranslation; }
  NullOr<FileLocation> const& LocalizedBrandTranslation() const { return m_localizedBrandTranslation; }
  NullOr<FileLocation> const& GeneralLocalization() const { return m_generalLocalization; }
  std::uint32_t MainDialogMinWidth() const { return m_mainDialogMinWidth; }
  std::uint32_t MainDialogMinHeight() const { return m_mainDialogMinHeight; }
  bool MainDialogVisible() const { return m_mainDialogVisible; }
  Instant VisibleSince() const { return m_visibleSince; }
  NullOr<UIText> const& InitialTab() const { return m_initialTab; }
  InitializationInfo const& PersistentStartupData() const { return m_persistentData; }
  std::set<FileLocation> const& TopLevelSupportFiles() const { return m_topLevelSupportFiles; }
  std::set<std::pair<FileLocation, std::string>> const& SubfolderSupportFiles() const {
    return m_subfolderSupportFiles;
  }

 private:
  // The child session gets a list when one exists and, for the lists the child needs only in
  // self-service mode, when that mode is on.
  bool RelayToChild(bool selfServiceOnly) const;
  static std::uint32_t LogicalTrayMode(std::uint32_t mode, bool mainDialogEnabled);

  UIClock m_clock;
  UITranslator m_translate;
  PipeWriter& m_writer;
  SessionExitHook* m_exitHook = nullptr;
  bool m_initialized = false;
  bool m_pipeClosed = false;
  std::uint32_t m_trayMode = NoTray;
  bool m_trayCreated = false;
  std::uint32_t m_balloonMode = NoBalloon;
  bool m_mainDialogEnabled = false;
  bool m_allowSnooze = true;
  bool m_alwaysTopmost = false;
  bool m_displaySingleActionSummary = true;
  bool m_actionRunningTray = false;
  bool m_hideProgressTab = false;
  bool m_persistRunningMessage = false;
  bool m_topmostRunningMessage = false;
  std::uint32_t m_selfServiceMode = 0;
  bool m_selfServiceVersion3 = false;
  bool m_powerSave = false;
  bool m_quietMode = false;
  Instant m_quietStart = kMinimumInstant;
  Instant m_quietEnd = kMinimumInstant;
  ProgressStore m_progress;
  OfferStore m_offers;
  ActionRequestStore m_actionRequests;
  MessageStore m_messages;
  DashboardStore m_dashboards;
  ActionScriptStore m_actionScripts;
  Instant m_remindTime = kMinimumInstant;
  TimeInterval m_remindInterval{0};
  NullOr<UIText> m_firstLanguage;
  NullOr<UIText> m_secondLanguage;
  NullOr<UIText> m_selfServiceApp;
  FileLocation m_baseFolder;
  FileLocation m_noSelectionPage;
  NullOr<FileLocation> m_brandIcon;
  NullOr<FileLocation> m_brandTranslation;
  NullOr<FileLocation> m_localizedBrandTranslation;
  NullOr<FileLocation> m_generalLocalization;
  std::uint32_t m_mainDialogMinWidth = 0;
  std::uint32_t m_mainDialogMinHeight = 0;
  bool m_mainDialogVisible = false;
  Instant m_visibleSince{0};
  NullOr<UIText> m_initialTab;
  std::function<std::unique_ptr<ChildUISessionPort>(ClientUISession&)> m_makeChildSession;
  std::unique_ptr<ChildUISessionPort> m_childSession;
  InitializationInfo m_persistentData;
  std::set<FileLocation> m_topLevelSupportFiles;
  std::set<std::pair<FileLocation, std::string>> m_subfolderSupportFiles;
};
