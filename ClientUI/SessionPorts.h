#pragma once
// What the UI session asks of the parts of the UI that stand beside it: the documents of the
// user's choices sent to the agent, the progress and dashboard stores, the hosted child UI
// session, and the application's exit. Each is an interface so that the session can be built
// and tested before and apart from them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/OfferMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Core/Calendar.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

// The whole "UIToClient" documents of the three choices the session itself reports, each with
// one element and no "Originator" unless one is given.
class UIToClientDocuments {
 public:
  virtual ~UIToClientDocuments() = default;
  // "RemindTime" with its "TimeObject".
  virtual std::string RemindTimeDocument(TimeObject const& when) const = 0;
  // "RemindInterval" with its "TimeInterval" as an XML duration.
  virtual std::string RemindIntervalDocument(TimeInterval interval) const = 0;
  // "ClientUIVisibility" with "visible" and the "Originator".
  virtual std::string VisibilityDocument(bool visible, UIText const& originator) const = 0;
};

// The progress store as the session uses it.
class SessionProgressStore {
 public:
  virtual ~SessionProgressStore() = default;
  virtual void SetHistoryModes(std::uint32_t historyMode, NullOr<TimeInterval> const& maxHistoryAge,
                               std::uint32_t techHistoryMode, NullOr<TimeInterval> const& maxTechHistoryAge) = 0;
  virtual bool ActionIsRunning() const = 0;
  // Hands one line of action history to those who listen for it.
  virtual void HistoryInfoReceived(ActionHistoryInfo const& info) = 0;
};

// The dashboard store as the session uses it.
class SessionDashboardStore {
 public:
  virtual ~SessionDashboardStore() = default;
  virtual void Initialize(FileLocation const& baseFolder, InitializationInfo const& info) = 0;
  virtual void PageAvailable(FileTransfer const& page) = 0;
};

// The hosted child UI session: it keeps its program running and is handed every list of agent
// messages that the child is to see, before the session applies the list itself.
class ChildUISessionPort {
 public:
  virtual ~ChildUISessionPort() = default;
  virtual void RefreshApplication() = 0;
  virtual void ProcessUIMessages() = 0;

  virtual void RelayOffers(std::vector<OfferNotification> const& offers,
                           std::vector<OfferDescription> const& descriptions) = 0;
  virtual void Relay(std::vector<ActionRequest> const& list) = 0;
  virtual void Relay(std::vector<RemoveRequest> const& list) = 0;
  virtual void Relay(std::vector<PageAvailable> const& list) = 0;
  virtual void Relay(std::vector<MainDialogEnable> const& list) = 0;
  virtual void Relay(std::vector<TrayModeMessage> const& list) = 0;
  virtual void Relay(std::vector<BalloonModeMessage> const& list) = 0;
  virtual void Relay(std::vector<ActionRunningTray> const& list) = 0;
  virtual void Relay(std::vector<ActionHistoryInfo> const& list) = 0;
  virtual void Relay(std::vector<QuietModeStart> const& list) = 0;
  virtual void Relay(std::vector<QuietModeEnd> const& list) = 0;
  virtual void Relay(std::vector<ActionProgress> const& list) = 0;
  virtual void Relay(std::vector<DownloadProgress> const& list) = 0;
  virtual void Relay(std::vector<StartingDownload> const& list) = 0;
  virtual void Relay(std::vector<ActionScript> const& list) = 0;
  virtual void Relay(std::vector<OfferRelevanceChange> const& list) = 0;
  virtual void Relay(std::vector<SiteCorvaneTagsNotification> const& list) = 0;
};

// The application's side of the exit check, installed once the application exists.
class SessionExitHook {
 public:
  virtual ~SessionExitHook() = default;
  // True about once a minute.
  virtual bool ExitCheckTimeout() = 0;
  virtual bool ParentAlive() = 0;
  virtual bool PipesAlive() = 0;
  virtual bool ExitRequested() const = 0;
  virtual void RequestExit() = 0;
  // Closes the pipes and ends the process with status 0.
  virtual void CleanupAndExit() = 0;
};
