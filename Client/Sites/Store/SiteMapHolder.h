#pragma once
// The process-wide list of subscribed sites as the inspectors and the site logic see them, and
// the start-up pass that builds it from the site folders and "SiteData.db": the store's
// integrity check, the reading of each site's locator, the dropping of unreadable and
// duplicate sites and the removal of the rows of sites that no longer exist. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Client/Settings/Storage/SiteMapSearch.h"
#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"

namespace SQLite {
class AutoDatabase;
}

class SiteMapHolder {
 public:
  SiteMapHolder() = delete;

  // (site URL, site name) for every readable site folder.
  using LocatorCallback = std::function<void(URL const& url, std::string const& name)>;
  // (tag, text, level) for every report; the agent hands EMsg::GenericMessage.
  using MessageCallback = std::function<void(std::string_view tag, std::string_view text, std::uint32_t level)>;

  // Rebuilds the list from the data folder and the store. False when a site folder could not
  // be read. With cleanup, the store is checked first, the folders of unreadable and
  // duplicate sites are deleted and the rows of vanished sites removed, except in a pass in
  // which an existing store could not be opened for reading and writing: then nothing is
  // deleted, since the sites that store describes would look unreadable.
  static bool FindAll(bool cleanup, LocatorCallback const& locator, MessageCallback const& message);
  // The integrity check; a damaged store is moved aside to "SiteData.db.bak".
  static void CheckSiteDataDb(MessageCallback const& message);
  // The existing store opened for reading and writing; empty when it is missing, cannot be
  // opened or opens read-only, with the reason in `why` when given. Never throws.
  static void OpenSiteDataDb(SQLite::AutoDatabase& database, std::string* why = nullptr);
  // One site's locator from its row, or from its legacy "SiteData" file when it has no row.
  // False when neither can be read. Never throws.
  static bool GetSiteLocatorFromSiteDataFile(SQLite::AutoDatabase const& database, std::string const& name,
                                             URL& url, SiteType& type, std::uint32_t& position,
                                             Instant& startDate, Instant& lastDate, ScheduleOption& scheduleOption,
                                             std::uint32_t& version, ManyVersion& manyVersion,
                                             std::uint32_t& publisherRepeat, std::uint32_t& userRepeat);
  // Removes the rows of sites not in the list, then compacts the file. Never throws.
  static void CleanupSiteDb();

  // An entry of that name with an equal URL and type is kept as it is; otherwise any entry of
  // that name is replaced by a new one, placed by position and then name.
  static SiteMap* SiteAdded(FileLocation const& folder, std::string const& name, URL const& url,
                            SiteType const& type, std::uint32_t position, Instant startDate, Instant lastDate,
                            ScheduleOption scheduleOption, std::uint32_t version, ConstManyVersionRef manyVersion,
                            std::uint32_t publisherRepeat, std::uint32_t userRepeat);
  static void SiteDeleted(std::string const& name);
  static void SetGatherState(std::string const& name, Instant lastDate, std::uint32_t version,
                             ConstManyVersionRef manyVersion);
  static void SetStartDate(std::string const& name, Instant startDate);
  static void SetPublisherRepeat(std::string const& name, std::uint32_t seconds);
  static void SetUserRepeat(std::string const& name, std::uint32_t seconds);
  static void SetScheduleOption(std::string const& name, ScheduleOption option);
  static void SetSiteLocator(URL const& oldUrl, URL const& newUrl);

  // ASCII letter case ignored.
  static SiteMap* SearchForSiteName(std::string_view name);
  static SiteMap* SearchForSiteLocator(URL const& url);
  // The list as the storage layout asks it when it names a new site's folder.
  static SiteMapSearch const& Search();

  static void ReleaseAll();
  // Replaces the URLs of "ALLOWED_SITES" in "SiteData.db" by the new set, in one transaction,
  // and answers the set stored before. Throws when the store cannot be changed.
  static std::set<std::string> RefreshAllowedSites(std::set<std::string> const& sites);
  static SiteMap* List();
  static SiteMap* GetCurrentSite();
  static void SetCurrentSite(SiteMap* entry);
  static std::uint32_t GetInstance();
  // The site notifications count changes of the site data here too.
  static void IncrementInstance();
  // The reporter of the retrying file operations; start-up installs the client log's. Null
  // restores the one that reports nothing.
  static void SetRetryLog(FileRetryLog const* log);
  static FileRetryLog const& RetryLog();
  // Forgets that the store passed its check, as a new process would.
  static void ResetCheckedForTest();

 private:
  static void Insert(SiteMap* entry);
  static void Remove(SiteMap* entry);
};
