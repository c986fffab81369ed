#pragma once
// What the UI session asks of the parts of the UI that stand beside it: the hosted child UI
// session and the application's exit. Each is an interface so that the session can be built and
// tested before and apart from them.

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
  // Passes on copies without "Destination"; the list stays as it came.
  virtual void Relay(std::vector<ProgressNotification> const& list) = 0;
  virtual void Relay(std::vector<MessageRequest> const& list) = 0;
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
