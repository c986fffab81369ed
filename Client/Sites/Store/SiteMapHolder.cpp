#include "Client/Sites/Store/SiteMapHolder.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Ascii/Ascii.h"
#include "Files/FileLoop.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersionBinder.h"

namespace {

SiteMap* gList = nullptr;
SiteMap* gCurrent = nullptr;
std::uint32_t gInstance = 0;
bool gChecked = false;
FileRetryLog const gSilentRetryLog;
FileRetryLog const* gRetryLog = &gSilentRetryLog;

constexpr std::string_view kTag = "SiteDataDb";
constexpr std::string_view kCurrentRowVersion = ">Version 1.1.8";
constexpr std::string_view kImportedRowVersion = ">Version 1.1.7";
constexpr std::string_view kLegacyFileTag = ">ZaravozureDazuza Site Data File";
// A legacy text record is shorter than this.
constexpr std::uint32_t kLegacyTextLimit = 1024;
// The legacy fields read here come well before this many bytes.
constexpr std::size_t kLegacyReadLimit = 16 * 1024;
constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

void Report(SiteMapHolder::MessageCallback const& message, std::string_view text, std::uint32_t level) {
  if (message) message(kTag, text, level);
}

bool MapFileExists(FileLocation const& location) {
  struct stat info {};
  return ::lstat(location.LocalPath().Get(), &info) == 0;
}

std::string NameText(FileLocation const& location) {
  return std::string(AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(location).Name()));
}

FileLocation SiteFolder(std::string const& name) { return StoragePath::SiteAdviceLocation(FileName(UTF8Ref(name))); }

Instant FromSeconds(std::int64_t seconds) { return Instant(seconds * kMicrosecondsPerSecond); }

SQLite::AutoDatabase OpenExisting(FileLocation const& location) {
  return OpenSQLiteDatabase(location, TimeInterval(INT64_MIN), ReadWriteConnection);
}

void MapBindText(sqlite3_stmt* statement, int index, std::string const& text) {
  SQLite::bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLite::TransientDestructor());
}

std::string MapColumnText(sqlite3_stmt* statement, int index) {
  unsigned char const* text = SQLite::column_text(statement, index);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<char const*>(text));
}

bool ReadRow(sqlite3* database, std::string const& name, bool& hasRow, URL& url, SiteType& type,
             std::uint32_t& position, Instant& startDate, Instant& lastDate, ScheduleOption& scheduleOption,
             std::uint32_t& version, ManyVersion& manyVersion, std::uint32_t& publisherRepeat,
             std::uint32_t& userRepeat) {
  hasRow = false;
  {
    SQLite::AutoStmt count = SQLite::prepare(database, "SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteName = ?");
    MapBindText(count, 1, name);
    SQLite::Stepper stepper(count);
    if (stepper.step() != SQLite::kRow || SQLite::column_int64(count, 0) != 1) return false;
  }
  hasRow = true;
  {
    SQLite::AutoStmt select = SQLite::prepare(database, "SELECT SiteVersion FROM SITEDATA_INFO WHERE SiteName = ?");
    MapBindText(select, 1, name);
    SQLite::Stepper stepper(select);
    if (stepper.step() != SQLite::kRow) return false;
    std::string const rowVersion = MapColumnText(select, 0);
    if (rowVersion != kCurrentRowVersion && rowVersion != kImportedRowVersion) return false;
  }
  SQLite::AutoStmt select = SQLite::prepare(
      database,
      "SELECT SiteType, SiteURL, Position, Stats_StartDate, Stats_LastDate, ScheduleOption, ScheduleUserRepeat, "
      "SchedulePublisherRepeat, CurrentVersion, CurrentManyVersion FROM SITEDATA_INFO WHERE SiteName = ?");
  MapBindText(select, 1, name);
  SQLite::Stepper stepper(select);
  if (stepper.step() != SQLite::kRow) return false;
  type = SiteType(MapColumnText(select, 0));
  url = URL(UTF8Ref(MapColumnText(select, 1)));
  position = SQLite::IntBinder<std::uint32_t>::Column(select, 2);
  // Whole seconds of 32 bits, as every writer stores them; anything else is no date of a site.
  startDate = FromSeconds(SQLite::IntBinder<std::uint32_t>::Column(select, 3));
  lastDate = FromSeconds(SQLite::IntBinder<std::uint32_t>::Column(select, 4));
  scheduleOption = static_cast<ScheduleOption>(SQLite::column_int(select, 5));
  userRepeat = SQLite::IntBinder<std::uint32_t>::Column(select, 6);
  publisherRepeat = SQLite::IntBinder<std::uint32_t>::Column(select, 7);
  version = SQLite::IntBinder<std::uint32_t>::Column(select, 8);
  SQLite::Binder<ManyVersion>::Column(select, 9, manyVersion);
  return true;
}

// The head of a legacy site file, read within a bound.
class LegacyReader {
 public:
  explicit LegacyReader(std::string bytes) : m_bytes(std::move(bytes)) {}

  bool Text(std::string& text) {
    std::uint32_t length = 0;
    if (!Byte('[') || !Number(length) || length >= kLegacyTextLimit || !Byte(']')) return false;
    if (m_bytes.size() - m_at < length) return false;
    text.assign(m_bytes, m_at, length);
    m_at += length;
    if (!text.empty() && text.back() == '\0') text.pop_back();
    return true;
  }
  bool Number(std::uint32_t& value) {
    if (m_bytes.size() - m_at < 4) return false;
    value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(m_bytes[m_at + i]);
    m_at += 4;
    return true;
  }

 private:
  bool Byte(char expected) {
    if (m_at >= m_bytes.size() || m_bytes[m_at] != expected) return false;
    ++m_at;
    return true;
  }

  std::string m_bytes;
  std::size_t m_at = 0;
};

bool ReadLegacyFile(std::string const& name, URL& url, SiteType& type, std::uint32_t& position, Instant& startDate,
                    Instant& lastDate, ScheduleOption& scheduleOption, std::uint32_t& version,
                    ManyVersion& manyVersion, std::uint32_t& publisherRepeat, std::uint32_t& userRepeat) {
  FileLocation const file = StoragePath::GetSiteDataFileLocation(FileName(UTF8Ref(name)));
  std::ifstream in(file.LocalPath().Get(), std::ios::binary);
  if (!in) return false;
  std::string bytes(kLegacyReadLimit, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  LegacyReader reader(std::move(bytes));

  std::string tag, fileVersion, typeText, urlText, replyTo, manyText;
  if (!reader.Text(tag) || tag != kLegacyFileTag || !reader.Text(fileVersion)) return false;
  static constexpr std::string_view kVersionsWithMany[] = {">Version 1.1.6", ">Version 1.1.5", ">Version 1.1.4",
                                                           ">Version 1.1.3", ">Version 1.1.2", ">Version 1.1.1",
                                                           ">Version 1.1.0"};
  static constexpr std::string_view kVersionsWithout[] = {">Version 1.0.9", ">Version 1.0.8", ">Version 1.0.7",
                                                          ">Version 1.0.6", ">Version 1.0.5"};
  bool const hasMany = std::find(std::begin(kVersionsWithMany), std::end(kVersionsWithMany), fileVersion) !=
                       std::end(kVersionsWithMany);
  if (!hasMany && std::find(std::begin(kVersionsWithout), std::end(kVersionsWithout), fileVersion) ==
                      std::end(kVersionsWithout))
    return false;
  std::uint32_t start = 0, last = 0, scheduled = 0, option = 0, user = 0, publisher = 0, current = 0;
  if (!reader.Text(typeText) || !reader.Text(urlText) || !reader.Number(position) || !reader.Text(replyTo) ||
      !reader.Number(start) || !reader.Number(last) || !reader.Number(scheduled) || !reader.Number(option) ||
      !reader.Number(user) || !reader.Number(publisher) || !reader.Number(current))
    return false;
  if (hasMany && !reader.Text(manyText)) return false;
  type = SiteType(typeText);
  url = URL(UTF8Ref(urlText));
  startDate = FromSeconds(start);
  lastDate = FromSeconds(last);
  scheduleOption = static_cast<ScheduleOption>(static_cast<std::int32_t>(option));
  userRepeat = user;
  publisherRepeat = publisher;
  version = current;
  manyVersion = hasMany ? TextToManyVersion(ConstData(std::string_view(manyText))) : ManyVersion();
  return true;
}

void HardResetSiteDataDb() {
  FileLocation const db = StoragePath::GetSiteDataDbLocation();
  FileLocation const backup = db.Sibling(UTF8Ref(NameText(db) + ".bak"));
  ForceMoveFileWithRetry(db, backup, SiteMapHolder::RetryLog());
}

void DeleteSiteFolder(std::string const& name) {
  try {
    StoragePath::DeleteIfEqualToOrBelowDataLocation(SiteFolder(name));
  } catch (...) {
    // Left for the next start-up, which finds the folder unreadable again.
  }
}

class HolderSearch : public SiteMapSearch {
 public:
  std::optional<std::string> SearchForSiteLocator(std::string_view url) const override {
    SiteMap const* entry = SiteMapHolder::SearchForSiteLocator(URL(UTF8Ref(url)));
    if (entry == nullptr) return std::nullopt;
    return entry->name;
  }
  bool SearchForSiteName(std::string_view name) const override {
    return SiteMapHolder::SearchForSiteName(name) != nullptr;
  }
};

}  // namespace

void SiteMapHolder::SetRetryLog(FileRetryLog const* log) { gRetryLog = log == nullptr ? &gSilentRetryLog : log; }
FileRetryLog const& SiteMapHolder::RetryLog() { return *gRetryLog; }
void SiteMapHolder::ResetCheckedForTest() { gChecked = false; }

void SiteMapHolder::CheckSiteDataDb(MessageCallback const& message) {
  FileLocation const db = StoragePath::GetSiteDataDbLocation();
  if (gChecked || !MapFileExists(db)) return;
  try {
    std::string result;
    try {
      SQLite::AutoDatabase database = OpenExisting(db);
      SQLite::AutoStmt check = SQLite::prepare(database, "PRAGMA quick_check");
      SQLite::Stepper stepper(check);
      if (stepper.step() == SQLite::kRow) result = MapColumnText(check, 0);
    } catch (SQLite::Error const&) {
      Report(message,
             "Error while accessing the SQLite DB: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())) +
                 ". Reset it.",
             2);
      HardResetSiteDataDb();
      return;
    }
    std::string upper = result;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "OK") {
      Report(message, "File check OK.", 1000);
      gChecked = true;
      return;
    }
    Report(message, "File corrupted: reset it.", 2);
    Report(message, "quick_check result: " + result + ".", 1000);
    HardResetSiteDataDb();
  } catch (...) {
    Report(message, "Got unexpected error: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())) + ".", 1000);
  }
}

void SiteMapHolder::OpenSiteDataDb(SQLite::AutoDatabase& database, std::string* why) {
  database = SQLite::AutoDatabase();
  try {
    FileLocation const db = StoragePath::GetSiteDataDbLocation();
    if (!MapFileExists(db)) return;
    SQLite::AutoDatabase opened = OpenExisting(db);
    if (sqlite3_db_readonly(opened, "main") != 0) {
      if (why != nullptr) *why = "it opens read-only";
      return;
    }
    database = opened;
  } catch (...) {
    if (why != nullptr) *why = std::string(AsStringView(MakeDiagnosticMessage().Ref()));
  }
}

bool SiteMapHolder::GetSiteLocatorFromSiteDataFile(SQLite::AutoDatabase const& database, std::string const& name,
                                                   URL& url, SiteType& type, std::uint32_t& position,
                                                   Instant& startDate, Instant& lastDate,
                                                   ScheduleOption& scheduleOption, std::uint32_t& version,
                                                   ManyVersion& manyVersion, std::uint32_t& publisherRepeat,
                                                   std::uint32_t& userRepeat) {
  try {
    if (database.Get() != nullptr) {
      bool hasRow = false;
      bool const read = ReadRow(database, name, hasRow, url, type, position, startDate, lastDate, scheduleOption,
                                version, manyVersion, publisherRepeat, userRepeat);
      // A row of another format is not read from the legacy file instead: the row is newer.
      if (hasRow) return read;
    }
    return ReadLegacyFile(name, url, type, position, startDate, lastDate, scheduleOption, version, manyVersion,
                          publisherRepeat, userRepeat);
  } catch (...) {
    return false;
  }
}

void SiteMapHolder::CleanupSiteDb() {
  try {
    FileLocation const db = StoragePath::GetSiteDataDbLocation();
    if (!MapFileExists(db)) return;
    SQLite::AutoDatabase database = OpenExisting(db);
    std::vector<std::string> vanished;
    {
      SQLite::AutoStmt select = SQLite::prepare(database, "SELECT SiteName FROM SITEDATA_INFO");
      SQLite::Stepper stepper(select);
      while (stepper.step() == SQLite::kRow) {
        std::string name = MapColumnText(select, 0);
        if (SearchForSiteName(name) == nullptr) vanished.push_back(std::move(name));
      }
    }
    if (!vanished.empty()) {
      static constexpr char const* kDeletes[] = {
          "DELETE FROM SITEDATA_INFO WHERE SiteName = ?", "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?",
          "DELETE FROM NOTATION_FILE WHERE Site_Name = ?", "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?"};
      SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
      for (std::string const& name : vanished) {
        for (char const* sql : kDeletes) {
          SQLite::AutoStmt statement = SQLite::prepare(database, sql);
          MapBindText(statement, 1, name);
          SQLite::Stepper(statement).step();
        }
      }
      transaction.CommitWithRetry();
    }
    SQLite::exec(database, "VACUUM");
  } catch (...) {
    // The rows stay until a later clean-up.
  }
}

bool SiteMapHolder::FindAll(bool cleanup, LocatorCallback const& locator, MessageCallback const& message) {
  if (cleanup) CheckSiteDataDb(message);
  ReleaseAll();
  SQLite::AutoDatabase database;
  std::string why;
  OpenSiteDataDb(database, &why);
  // An existing store that cannot be opened holds the rows of sites that would look unreadable
  // now; deleting their folders would lose every site on a fault that may pass by itself.
  bool deleting = cleanup;
  if (database.Get() == nullptr && !why.empty()) {
    deleting = false;
    if (cleanup)
      Report(message,
             "Cannot open SiteData.db for reading and writing (" + why +
                 "): no site folder is deleted at this start-up; trying again at the next.",
             2);
  }

  bool result = true;
  for (FileLoop loop(StoragePath::GetDataLocation(), UTF8Ref("")); loop.Unfinished(); ++loop) {
    FileItem const& item = *loop;
    if (!item.IsDirectory() || StoragePath::IsReservedFileLocation(item.Location())) continue;
    std::string const name = NameText(item.Location());
    URL url;
    SiteType type;
    std::uint32_t position = 0, version = 0, publisherRepeat = 0, userRepeat = 0;
    Instant startDate, lastDate;
    ScheduleOption scheduleOption = kSchedulePublisher;
    ManyVersion manyVersion;
    if (!GetSiteLocatorFromSiteDataFile(database, name, url, type, position, startDate, lastDate, scheduleOption,
                                        version, manyVersion, publisherRepeat, userRepeat)) {
      if (cleanup && message) message("MessageLoadSiteFailed", name, 2);
      if (deleting) DeleteSiteFolder(name);
      result = false;
      continue;
    }
    if (locator) locator(url, name);
    if (SiteMap* const same = SearchForSiteLocator(url)) {
      if (same->lastGatherTime >= lastDate) {
        if (deleting) DeleteSiteFolder(name);
        continue;
      }
      std::string const older = same->name;
      if (deleting) DeleteSiteFolder(older);
      Remove(same);
    }
    SiteAdded(item.Location(), name, url, type, position, startDate, lastDate, scheduleOption, version, manyVersion,
              publisherRepeat, userRepeat);
  }
  database = SQLite::AutoDatabase();
  if (deleting) CleanupSiteDb();
  return result;
}

SiteMap* SiteMapHolder::SiteAdded(FileLocation const& folder, std::string const& name, URL const& url,
                                  SiteType const& type, std::uint32_t position, Instant startDate, Instant lastDate,
                                  ScheduleOption scheduleOption, std::uint32_t version,
                                  ConstManyVersionRef manyVersion, std::uint32_t publisherRepeat,
                                  std::uint32_t userRepeat) {
  SiteMap* const known = SearchForSiteName(name);
  if (known != nullptr && SameSiteURL(known->url, url) && known->type == type) return known;
  // Made before the old entry goes: the values given may be that entry's own.
  auto* entry = new SiteMap(folder, name, url, type, position, startDate, lastDate, scheduleOption, version,
                            manyVersion, publisherRepeat, userRepeat);
  if (known != nullptr) Remove(known);
  Insert(entry);
  return entry;
}

void SiteMapHolder::Insert(SiteMap* entry) {
  SiteMap** at = &gList;
  while (*at != nullptr && ((*at)->position < entry->position ||
                            ((*at)->position == entry->position && (*at)->name <= entry->name)))
    at = &(*at)->next;
  entry->next = *at;
  *at = entry;
  ++gInstance;
}

void SiteMapHolder::Remove(SiteMap* entry) {
  for (SiteMap** at = &gList; *at != nullptr; at = &(*at)->next) {
    if (*at != entry) continue;
    *at = entry->next;
    if (gCurrent == entry) gCurrent = nullptr;
    delete entry;
    ++gInstance;
    return;
  }
}

void SiteMapHolder::SiteDeleted(std::string const& name) {
  if (SiteMap* const entry = SearchForSiteName(name)) Remove(entry);
}

void SiteMapHolder::SetGatherState(std::string const& name, Instant lastDate, std::uint32_t version,
                                   ConstManyVersionRef manyVersion) {
  if (SiteMap* const entry = SearchForSiteName(name)) {
    entry->lastGatherTime = lastDate;
    entry->version = version;
    entry->SetManyVersion(manyVersion);
  }
}

void SiteMapHolder::SetStartDate(std::string const& name, Instant startDate) {
  if (SiteMap* const entry = SearchForSiteName(name)) entry->subscribeTime = startDate;
}
void SiteMapHolder::SetPublisherRepeat(std::string const& name, std::uint32_t seconds) {
  if (SiteMap* const entry = SearchForSiteName(name)) entry->publisherRepeat = seconds;
}
void SiteMapHolder::SetUserRepeat(std::string const& name, std::uint32_t seconds) {
  if (SiteMap* const entry = SearchForSiteName(name)) entry->userRepeat = seconds;
}
void SiteMapHolder::SetScheduleOption(std::string const& name, ScheduleOption option) {
  if (SiteMap* const entry = SearchForSiteName(name)) entry->scheduleOption = option;
}
void SiteMapHolder::SetSiteLocator(URL const& oldUrl, URL const& newUrl) {
  if (SiteMap* const entry = SearchForSiteLocator(oldUrl)) entry->SetSiteLocator(newUrl);
}

SiteMap* SiteMapHolder::SearchForSiteName(std::string_view name) {
  for (SiteMap* entry = gList; entry != nullptr; entry = entry->next)
    if (Ascii::EqualIgnoringCase(ConstData(entry->name), ConstData(name))) return entry;
  return nullptr;
}

SiteMap* SiteMapHolder::SearchForSiteLocator(URL const& url) {
  for (SiteMap* entry = gList; entry != nullptr; entry = entry->next)
    if (SameSiteURL(entry->url, url)) return entry;
  return nullptr;
}

SiteMapSearch const& SiteMapHolder::Search() {
  static HolderSearch const search;
  return search;
}

void SiteMapHolder::ReleaseAll() {
  while (gList != nullptr) Remove(gList);
}

SiteMap* SiteMapHolder::List() { return gList; }
SiteMap* SiteMapHolder::GetCurrentSite() { return gCurrent; }
void SiteMapHolder::SetCurrentSite(SiteMap* entry) { gCurrent = entry; }
std::uint32_t SiteMapHolder::GetInstance() { return gInstance; }
void SiteMapHolder::IncrementInstance() { ++gInstance; }

std::set<std::string> SiteMapHolder::RefreshAllowedSites(std::set<std::string> const& sites) {
  sqlite3* const database = Site::GetSiteDataDb();
  std::set<std::string> previous;
  SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
  {
    SQLite::AutoStmt select = SQLite::prepare(database, "SELECT SiteURL FROM ALLOWED_SITES");
    SQLite::Stepper stepper(select);
    while (stepper.step() == SQLite::kRow) previous.insert(MapColumnText(select, 0));
  }
  SQLite::exec(database, "DELETE FROM ALLOWED_SITES");
  for (std::string const& url : sites) {
    SQLite::AutoStmt insert = SQLite::prepare(database, "INSERT OR IGNORE INTO ALLOWED_SITES (SiteURL) VALUES (?)");
    MapBindText(insert, 1, url);
    SQLite::Stepper(insert).step();
  }
  transaction.CommitWithRetry();
  return previous;
}
