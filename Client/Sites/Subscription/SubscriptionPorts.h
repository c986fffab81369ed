#pragma once
// What keeping the operator sites in step with the action site's operator list needs of the
// subsystems above the site store: the agent's settings (the "Administrators" array), start-up's
// subscription of an operator site from the action-site masthead, the report manager (telling
// the server a site goes) and the advice pool (deleting a site with its advice). The agent
// passes its own; tests pass doubles.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Files/FileLocation.h"

class Site;

class OperatorSiteSettings {
 public:
  OperatorSiteSettings() = default;
  OperatorSiteSettings(OperatorSiteSettings const&) = delete;
  OperatorSiteSettings& operator=(OperatorSiteSettings const&) = delete;
  virtual ~OperatorSiteSettings() = default;

  // The values of the named setting array, in order.
  virtual std::vector<std::string> SettingArray(std::string_view name) const = 0;
};

class OperatorSiteSubscriber {
 public:
  OperatorSiteSubscriber() = default;
  OperatorSiteSubscriber(OperatorSiteSubscriber const&) = delete;
  OperatorSiteSubscriber& operator=(OperatorSiteSubscriber const&) = delete;
  virtual ~OperatorSiteSubscriber() = default;

  // Subscribes the operator's site from the action-site masthead; reports its own failures.
  virtual void AddOperatorSiteFromMasthead(FileLocation const& masthead, std::string const& name,
                                           std::uint32_t sequenceNumber) = 0;
};

class OperatorSiteRemoval {
 public:
  OperatorSiteRemoval() = default;
  OperatorSiteRemoval(OperatorSiteRemoval const&) = delete;
  OperatorSiteRemoval& operator=(OperatorSiteRemoval const&) = delete;
  virtual ~OperatorSiteRemoval() = default;

  // The next report says that the site goes.
  virtual void NotifyDeletionSite(Site const& site) = 0;
  // Deletes the site with its advice; the record is gone afterwards.
  virtual void DeleteSite(Site& site) = 0;
};

// All borrowed.
struct OperatorSiteServices {
  OperatorSiteSettings const& settings;
  OperatorSiteSubscriber& subscriber;
  OperatorSiteRemoval& removal;
};
