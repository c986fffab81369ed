#pragma once
// What the action manager asks of the managers beside it: the download manager and the peer
// cache, and the report manager's pending mark. Start-up installs the implementations with
// ActionManager::SetServices, together with the IO manager's queue, the control manager and the
// registration manager; a missing one is a part that does not run in this process, and the
// manager then tells it nothing and reads its defaults (no stop request, no server date).

#include <cstdint>
#include <string>

class ActionControlPort;
class ActionOffersPort;
class IOManQueuePort;
class RegistrationPort;

// The download manager and the peer download cache.
class ActionDownloadPort {
 public:
  ActionDownloadPort() = default;
  ActionDownloadPort(ActionDownloadPort const&) = delete;
  ActionDownloadPort& operator=(ActionDownloadPort const&) = delete;
  virtual ~ActionDownloadPort() = default;

  // Stops and forgets the action's downloads for the site.
  virtual void Cancel(std::uint64_t actionId, std::string const& siteName) = 0;
  // The relay is told the action expired while it waited for its downloads.
  virtual void NotifyActionExpiration(std::uint64_t actionId) = 0;
  // The peer cache forgets the action's files.
  virtual void DeleteActionFromCache(std::uint64_t actionId) = 0;
};

// The report manager.
class ActionReportPendingPort {
 public:
  ActionReportPendingPort() = default;
  ActionReportPendingPort(ActionReportPendingPort const&) = delete;
  ActionReportPendingPort& operator=(ActionReportPendingPort const&) = delete;
  virtual ~ActionReportPendingPort() = default;

  // A report is to be sent at the next opportunity.
  virtual void SetReportPending() = 0;
};

struct ActionManagerServices {
  IOManQueuePort* ioman = nullptr;
  ActionDownloadPort* downloads = nullptr;
  ActionControlPort* control = nullptr;
  RegistrationPort* registration = nullptr;
  ActionReportPendingPort* reports = nullptr;
  // The self-service offer manager.
  ActionOffersPort* offers = nullptr;
};
