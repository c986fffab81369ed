#pragma once
// The notifications through which the site store, the gatherer and the message store tell the
// user-facing side about sites. The agent's user interface runs in other processes and has its
// own channel, so most hooks do nothing here; the ones that act count changes of the site
// data, forward to the action manager or answer from the site list. Main thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Sites/Store/SitePorts.h"

class Site;
struct SiteStatistics;

class UIConnect {
 public:
  UIConnect() = delete;

  // Start-up installs these; until then the forwarding hooks forward nothing and no stop is
  // requested. Null uninstalls.
  static void SetActionHooks(SiteActionHooks* hooks);
  static void SetStopRequest(SiteStopRequest const* stop);

  static void NewSite(Site const& site);
  static void UpdateSite(Site const& site);
  static void SiteDataChanged();
  static void MessageSiteStatus(Site const& site, SiteStatistics const& statistics);
  static void MessageFileClosing(SiteMessageFile const& file);
  static void RemoveAdviceIndices(std::uint32_t first, std::uint32_t last);
  static void LocationRelevant(SiteMessageLocation& location, bool relevant);
  static void LocationChanged(SiteMessageLocation const& location);
  static void ResetImportantCount();
  static std::uint32_t GetSiteCount();
  // Null past the end of the list.
  static Site* GetSite(std::uint32_t index);
  static void ProgressSyncSite();
  static void ProgressClearRange();
  static void ProgressSetRangeOnce(std::uint64_t bytes);
  static void ProgressSetSiteMessage(Site const& site, std::uint32_t done, std::uint32_t total);
  static void ProgressDownloadMessage(std::string_view text);
  static bool ProgressGetStopped();
  static bool ProgressActive();
  static std::string GetTechSupportSite();
  static std::string GetTechSupportReplyTo();
};
