#pragma once
// What the site notifications need of the subsystems above the site store: a message's place
// in a message file (its user-notify state), the action manager's hooks, and the control
// manager's stop request. Start-up installs the agent's implementations (UIConnect).

#include <cstdint>

class SiteMessageLocation {
 public:
  SiteMessageLocation() = default;
  SiteMessageLocation(SiteMessageLocation const&) = delete;
  SiteMessageLocation& operator=(SiteMessageLocation const&) = delete;
  virtual ~SiteMessageLocation() = default;

  virtual bool GetUserNotify() const = 0;
  virtual void SetUserNotify(bool notify) = 0;
};

class SiteActionHooks {
 public:
  SiteActionHooks() = default;
  SiteActionHooks(SiteActionHooks const&) = delete;
  SiteActionHooks& operator=(SiteActionHooks const&) = delete;
  virtual ~SiteActionHooks() = default;

  // The advice entries from `first` to `last` are going away.
  virtual void RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) = 0;
  virtual void LocationRelevant(SiteMessageLocation& location, bool relevant) = 0;
};

class SiteStopRequest {
 public:
  SiteStopRequest() = default;
  SiteStopRequest(SiteStopRequest const&) = delete;
  SiteStopRequest& operator=(SiteStopRequest const&) = delete;
  virtual ~SiteStopRequest() = default;

  virtual bool StopRequested() const = 0;
};
