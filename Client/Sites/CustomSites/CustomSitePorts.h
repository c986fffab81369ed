#pragma once
// What keeping the custom sites in step with their subscriptions needs of the subsystems above
// the site store: the client settings (the names of a section's settings), the action manager
// (the master action site), start-up's subscription of a custom site from the action-site
// masthead, the evaluation subsystem (deleting a site's advice, marking the evaluation cycle
// disturbed) and the report manager (telling the server a site goes). The agent passes its
// own; tests pass doubles.

#include <string>
#include <string_view>
#include <vector>

#include "Files/FileLocation.h"

class Site;

class CustomSiteSettings {
 public:
  CustomSiteSettings() = default;
  CustomSiteSettings(CustomSiteSettings const&) = delete;
  CustomSiteSettings& operator=(CustomSiteSettings const&) = delete;
  virtual ~CustomSiteSettings() = default;

  // The names of the section's settings that are not deleted, in the store's order.
  virtual std::vector<std::string> SettingArray(std::string_view section) const = 0;
};

class CustomSiteActionManager {
 public:
  CustomSiteActionManager() = default;
  CustomSiteActionManager(CustomSiteActionManager const&) = delete;
  CustomSiteActionManager& operator=(CustomSiteActionManager const&) = delete;
  virtual ~CustomSiteActionManager() = default;

  // The master action site's record; null when there is none.
  virtual Site* GetActionSite() const = 0;
};

class CustomSiteSubscriber {
 public:
  CustomSiteSubscriber() = default;
  CustomSiteSubscriber(CustomSiteSubscriber const&) = delete;
  CustomSiteSubscriber& operator=(CustomSiteSubscriber const&) = delete;
  virtual ~CustomSiteSubscriber() = default;

  // Reads the master action site's masthead and subscribes the custom site of the tag; reports
  // its own failures and returns.
  virtual void AddCustomSiteFromMasthead(FileLocation const& actionMasthead, std::string const& tag) = 0;
};

class CustomSiteEvaluation {
 public:
  CustomSiteEvaluation() = default;
  CustomSiteEvaluation(CustomSiteEvaluation const&) = delete;
  CustomSiteEvaluation& operator=(CustomSiteEvaluation const&) = delete;
  virtual ~CustomSiteEvaluation() = default;

  // Deletes the site with its advice; the record is gone afterwards. Ignores its failures.
  virtual void DeleteSite(Site& site) = 0;
  // The evaluation cycle under way counts as disturbed.
  virtual void SetCycleDisturbed() = 0;
};

class CustomSiteReports {
 public:
  CustomSiteReports() = default;
  CustomSiteReports(CustomSiteReports const&) = delete;
  CustomSiteReports& operator=(CustomSiteReports const&) = delete;
  virtual ~CustomSiteReports() = default;

  // The next report says that the site goes.
  virtual void NotifyDeletionSite(Site const& site) = 0;
};

// All borrowed for one call.
struct CustomSiteServices {
  CustomSiteSettings const& settings;
  CustomSiteActionManager const& actions;
  CustomSiteSubscriber& subscriber;
  CustomSiteEvaluation& evaluation;
  CustomSiteReports& reports;
  // The action-site masthead file (MacintoshPlatform::ActionMasthead).
  FileLocation actionMasthead;
};
