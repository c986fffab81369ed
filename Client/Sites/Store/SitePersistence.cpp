// Loading a site's record from the site store, saving it back and deleting a site with its
// data. The check value ties a site's row to its message-file rows and their notations, so a
// store changed behind the agent's back, or a message file that vanished, drops the site and
// the next gather fetches it anew.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/FileList/OmittedFileList.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteDataMigration.h"
#include "Client/Sites/Store/SiteDataRow.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Formats/SQLite/SQLite.h"
#include "Strings/CaseMapping.h"

namespace {

SiteContentStore* gContentStore = nullptr;
SiteMastheadLoader* gMastheadLoader = nullptr;

constexpr std::int64_t kPersistenceMicrosecondsPerSecond = 1'000'000;
// The budget gets its turn after this many rows read and files written.
constexpr std::uint32_t kReadRowsPerBalance = 8;
constexpr std::uint32_t kWrittenFilesPerBalance = 16;

std::uint32_t Seconds(Instant instant) {
  return static_cast<std::uint32_t>(instant.Microseconds() / kPersistenceMicrosecondsPerSecond);
}

Instant SitePersistenceFromSeconds(std::uint32_t seconds) { return Instant(std::int64_t{seconds} * kPersistenceMicrosecondsPerSecond); }

void Balance() {
  if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
}

SiteContentStore& ContentStore() {
  if (gContentStore == nullptr) throw NoSiteContentStore();
  return *gContentStore;
}

bool Exists(FileLocation const& location) {
  struct stat info {};
  return ::lstat(location.LocalPath().Get(), &info) == 0;
}

void BindName(sqlite3_stmt* statement, std::string const& name) {
  SQLite::bind_text(statement, 1, name.data(), static_cast<int>(name.size()), SQLite::TransientDestructor());
}

void BindNameAndNumber(sqlite3_stmt* statement, std::string const& name, std::uint32_t number) {
  BindName(statement, name);
  SQLite::bind_int64(statement, 2, number);
}

std::uint32_t CountRows(sqlite3_stmt* statement, std::string const& name) {
  SQLite::Stepper stepper(statement);
  BindName(statement, name);
  return stepper.step() == SQLite::kRow ? static_cast<std::uint32_t>(SQLite::column_int64(statement, 0)) : 0;
}

std::string PersistenceColumnText(sqlite3_stmt* statement, int index) {
  unsigned char const* const text = SQLite::column_text(statement, index);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<char const*>(text));
}

void FeedU32(ChecksumReceiver& checksum, std::uint32_t value) {
  unsigned char const bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  checksum.Receive(ConstData(bytes, 4));
}

bool IsMasterAction(SiteType const& type) { return type.IsAction() && !type.IsOperator() && !type.IsMailbox(); }

std::vector<SiteFingerprint> ReadSideLinedStateFromDb(sqlite3_stmt* statement, std::string const& name,
                                                      std::uint32_t fileNumber) {
  std::vector<SiteFingerprint> fingerprints;
  SQLite::Stepper stepper(statement);
  BindNameAndNumber(statement, name, fileNumber);
  while (stepper.step() == SQLite::kRow) {
    SiteFingerprint fingerprint{};
    SQLite::ColumnFixedRecord(statement, 0, fingerprint.data(), fingerprint.size());
    fingerprints.push_back(fingerprint);
  }
  return fingerprints;
}

std::string UrlText(URL const& url) { return std::string(AsStringView(url.UText())); }

}  // namespace

void SiteStoreSaver::Save(Site& site, std::uint64_t computerId) { site.Save(computerId); }

void Site::SetContentStore(SiteContentStore* store) { gContentStore = store; }
void Site::SetMastheadLoader(SiteMastheadLoader* loader) { gMastheadLoader = loader; }

bool Site::IsBadDate(std::uint64_t seconds) { return IsBadSiteDate(seconds); }

SiteDataRow Site::StoredRow(std::uint32_t position) const {
  SiteDataRow row;
  row.name = m_name;
  row.version = kSiteVersion;
  row.type = m_type.AsString();
  row.url = UrlText(m_url);
  row.position = position;
  row.replyTo = m_replyTo;
  row.startDate = Seconds(m_statistics.startDate);
  row.lastDate = Seconds(m_statistics.lastDate);
  row.lastScheduled = Seconds(m_statistics.lastScheduled);
  row.scheduleOption = m_scheduleOption;
  row.userRepeat = m_userRepeat;
  row.publisherRepeat = m_publisherRepeat;
  row.currentVersion = m_version;
  row.manyVersion = m_manyVersion;
  row.totalEvaluationTime = m_statistics.totalEvaluationTime;
  row.numberOfEvaluations = m_statistics.numberOfEvaluations;
  row.lastStatus = m_statistics.lastStatus ? 1 : 0;
  row.protect = m_protect ? 1 : 0;
  row.failuresCount = m_statistics.failuresCount;
  row.skipGatheringCount = m_statistics.skipGatheringCount;
  row.originatingClientVersion = m_originatingClientVersion.AsString();
  row.xform115Faults = m_xform115Faults;
  row.lastCountedTag = Seconds(m_lastCountedTime);
  row.siteFlagsTag = m_siteFlagsTag;
  return row;
}

void Site::Save(std::uint64_t computerId) {
  SiteMap const* const entry = SiteMapHolder::SearchForSiteName(m_name);
  if (entry == nullptr) return;
  try {
    Save(entry->position, computerId);
  } catch (...) {
    EMsg::DebugMessage("ERROR saving the site " + m_name);
  }
}

void Site::Save(std::uint32_t position, std::uint64_t computerId) {
  if (gContentStore != nullptr) gContentStore->FlushDirty(*this);
  Balance();
  SiteDataRow row = StoredRow(position);
  ChecksumReceiver checksum;
  CalculateSiteCrc(checksum, row);
  sqlite3* const database = GetSiteDataDb();
  SQLite::exec(database, GenerateCacheSizePragma(m_loadCacheSize).c_str());
  {
    // The deleted files' rows go only with the transaction: a failed save keeps their numbers
    // for the next one, or the rows would stay behind for good.
    std::vector<std::uint32_t> const deleted = m_deletedFileNumbers;
    try {
      SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
      WriteSiteMessageFileInfo(checksum);
      row.checkValue = checksum.Checksum();
      UpdateSiteDataInfo(database, row);
      transaction.CommitWithRetry();
    } catch (...) {
      m_deletedFileNumbers = deleted;
      throw;
    }
  }
  SQLite::exec(database, GenerateCacheSizePragma(m_idleCacheSize).c_str());
  std::uint32_t count = 0;
  for (SiteMessageFile* file = FirstMessageFile(); file != nullptr; file = file->NextFile()) {
    ContentStore().SiteDataContainsNotations(*file);
    if (++count % kWrittenFilesPerBalance == 0) Balance();
  }
  m_omittedFiles->Save(computerId);
  m_changed = false;
}

void Site::WriteSiteMessageFileInfo(ChecksumReceiver& checksum) {
  Balance();
  // A new file is numbered above every number in use: those of the site's files, of the files
  // deleted since the last save (whose rows go only after this pass) and of every stored row,
  // read before this pass removes the site's file rows.
  std::int64_t maxFileId = 0;
  {
    sqlite3_stmt* const select = GetMaxFileIdStmt();
    SQLite::Stepper stepper(select);
    BindName(select, m_name);
    if (stepper.step() == SQLite::kRow) maxFileId = SQLite::column_int64(select, 0);
  }
  for (SiteMessageFile* file = FirstMessageFile(); file != nullptr; file = file->NextFile())
    maxFileId = std::max<std::int64_t>(maxFileId, file->FileNumber());
  for (std::uint32_t const number : m_deletedFileNumbers) maxFileId = std::max<std::int64_t>(maxFileId, number);
  {
    sqlite3_stmt* const remove = GetDeleteMessageFileInfoStmt();
    SQLite::Stepper stepper(remove);
    BindName(remove, m_name);
    stepper.step();
  }
  std::uint64_t sum = 0;
  std::uint32_t count = 0;
  for (SiteMessageFile* file = FirstMessageFile(); file != nullptr; file = file->NextFile()) {
    SiteContentStore& content = ContentStore();
    SiteMessageFileState const state = content.State(*file);
    if (state.length > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
    auto const size = static_cast<std::uint32_t>(state.length);
    std::uint32_t const date = Seconds(state.modificationTime);
    std::uint32_t const bits = (state.refreshPending ? kFileBitRefreshPending : 0) |
                               (state.sideLined ? kFileBitSideLined : 0) |
                               (state.unprocessed ? kFileBitUnprocessed : 0);
    std::uint32_t number = file->FileNumber();
    if (number == 0) {
      if (maxFileId >= std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
      number = static_cast<std::uint32_t>(++maxFileId);
      content.SetFileNumber(*file, number);
    }
    std::string const name(AsStringView(static_cast<MacintoshPlatform::FileLocation const&>(file->Location()).Name()));
    UpdateMessageFileInfo(name, number, size, date, bits);
    ChecksumReceiver fileChecksum;
    CalculateMsgFileCrc(fileChecksum, name, number, size, date, bits);
    if (state.sideLined)
      WriteSideLinedStateToDb(number, content.SideLinedFingerprints(*file));
    else
      FeedU32(fileChecksum, content.WriteNotations(*file, number));
    sum += fileChecksum.Checksum();
    if (++count % kWrittenFilesPerBalance == 0) Balance();
  }
  FeedMessageFileSum(checksum, sum);
  DropMessageFileTables();
}

void Site::UpdateMessageFileInfo(std::string const& fileName, std::uint32_t fileNumber, std::uint32_t size,
                                 std::uint32_t date, std::uint32_t bits) {
  sqlite3_stmt* const insert = GetInsertMessageFileInfoStmt();
  SQLite::Stepper stepper(insert);
  BindName(insert, m_name);
  SQLite::bind_text(insert, 2, fileName.data(), static_cast<int>(fileName.size()), SQLite::TransientDestructor());
  SQLite::bind_int64(insert, 3, fileNumber);
  SQLite::bind_int64(insert, 4, size);
  SQLite::bind_int64(insert, 5, date);
  SQLite::bind_int64(insert, 6, bits);
  stepper.step();
}

void Site::WriteSideLinedStateToDb(std::uint32_t fileNumber, std::vector<SiteFingerprint> const& fingerprints) {
  {
    sqlite3_stmt* const remove = GetDeleteSideLinedStmt();
    SQLite::Stepper stepper(remove);
    BindNameAndNumber(remove, m_name, fileNumber);
    stepper.step();
  }
  sqlite3_stmt* const insert = GetInsertSideLinedStmt();
  for (std::size_t index = 0; index < fingerprints.size(); ++index) {
    SQLite::Stepper stepper(insert);
    BindNameAndNumber(insert, m_name, fileNumber);
    SQLite::bind_int64(insert, 3, static_cast<std::int64_t>(index));
    SQLite::bind_blob(insert, 4, ConstData(fingerprints[index].data(), fingerprints[index].size()),
                      SQLite::TransientDestructor());
    stepper.step();
  }
}

void Site::DropMessageFileTables() {
  for (std::uint32_t number : m_deletedFileNumbers) {
    for (sqlite3_stmt* const statement : {GetDeleteNotationsStmt(), GetDeleteSideLinedStmt()}) {
      SQLite::Stepper stepper(statement);
      BindNameAndNumber(statement, m_name, number);
      stepper.step();
    }
  }
  m_deletedFileNumbers.clear();
}

void Site::ReadSiteMessageFileInfo(sqlite3* database, ChecksumReceiver& checksum) {
  SQLite::exec(database, GenerateCacheSizePragma(m_loadCacheSize).c_str());
  std::uint64_t sum = 0;
  {
    SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
    sqlite3_stmt* const select = GetSelectMessageFileInfoStmt();
    SQLite::Stepper stepper(select);
    BindName(select, m_name);
    std::uint32_t count = 0;
    while (stepper.step() == SQLite::kRow) {
      std::string const fileName = PersistenceColumnText(select, 0);
      std::uint32_t const number = SQLite::IntBinder<std::uint32_t>::Column(select, 1);
      std::uint32_t const size = SQLite::IntBinder<std::uint32_t>::Column(select, 2);
      std::uint32_t const date = SQLite::IntBinder<std::uint32_t>::Column(select, 3);
      std::uint32_t const bits = SQLite::IntBinder<std::uint32_t>::Column(select, 4);
      ChecksumReceiver fileChecksum;
      CalculateMsgFileCrc(fileChecksum, fileName, number, size, date, bits);
      // A name that is more than one component would reach outside the site's folder: such a
      // file is taken as not on disk.
      FileLocation location;
      if (IsPlainFileName(fileName))
        location = StoragePath::LocalSiteFile(m_siteFolder, FileName(CanonicalNFC(UTF8Ref(fileName))));
      if (!location.empty() && Exists(location)) {
        SiteContentStore& content = ContentStore();
        SiteMessageFile& file = content.Restore(*this, location, size, SitePersistenceFromSeconds(date), number,
                                                (bits & kFileBitUnprocessed) != 0, (bits & kFileBitRefreshPending) != 0);
        if ((bits & kFileBitSideLined) != 0) {
          std::vector<SiteFingerprint> const fingerprints =
              ReadSideLinedStateFromDb(GetSelectSideLinedStmt(), m_name, number);
          EMsg::DebugMessage("Loading file to side line.", location);
          content.SideLine(file, fingerprints);
        } else {
          FeedU32(fileChecksum, content.RestoreNotations(file, number));
        }
      }
      sum += fileChecksum.Checksum();
      if (++count % kReadRowsPerBalance == 0) Balance();
    }
    transaction.CommitWithRetry();
  }
  FeedMessageFileSum(checksum, sum);
  SQLite::exec(database, GenerateCacheSizePragma(m_idleCacheSize).c_str());
}

Site* Site::Load(std::string const& name, Site const* parent, std::uint64_t computerId) {
  Site* made = nullptr;
  try {
    return LoadRows(name, parent, computerId, made);
  } catch (MastheadNotRelevant const&) {
    delete made;
    SiteMapHolder::SiteDeleted(name);
    throw;
  } catch (...) {
    if (made != nullptr) {
      DeleteSite(made);
    } else {
      try {
        DeleteAllDataInDb(name);
      } catch (...) {
      }
      DeleteAllFilesInSiteDirectory(name);
      try {
        SiteMapHolder::SiteDeleted(name);
      } catch (...) {
      }
    }
    throw;
  }
}

Site* Site::LoadRows(std::string const& name, Site const* parent, std::uint64_t computerId, Site*& made) {
  ConvertLegacySiteDataFile(name, gContentStore);
  SiteDataRow row;
  SiteType type;
  URL url;
  {
    SQLite::AutoDatabase database = OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
    if (ReadSiteVersion(database, name) != kSiteVersion) TransformSiteData(database, name, gContentStore);
    row = ReadSiteDataRow(database, name);
    type = SiteType(std::string_view(row.type));
    url = URL(UTF8Ref(row.url));
    if (!IsMasterAction(type) && !type.IsMailbox()) {
      std::uint32_t const messageCount = CountRows(GetSiteMessageCountStmt(), name);
      std::uint32_t const notationCount = CountRows(GetSiteNotationCountStmt(), name);
      if (messageCount == 0 && notationCount != 0) {
        EMsg::DebugMessage("ERROR - SiteData.db mismatch loading site " + name);
        EMsg::DebugMessage("messageCount = 0");
        EMsg::DebugMessage("notationCount = " + std::to_string(notationCount));
        throw SiteDataDBMismatch();
      }
    }
  }
  WinVersion const originating = WinVersionFromString(UTF8Ref(row.originatingClientVersion));
  SiteDataRow covered = row;
  covered.type = type.AsString();
  covered.url = UrlText(url);
  ChecksumReceiver checksum;
  CalculateSiteCrc(checksum, covered);

  Site* const site = CreateSite(type, url, name, row.replyTo);
  if (site == nullptr) throw FormatError();
  made = site;
  site->m_changed = false;
  SiteStatistics& statistics = site->m_statistics;
  if (row.startDate == 0) {
    statistics.startDate = Instant::Now();
    SiteMapHolder::SetStartDate(name, statistics.startDate);
    UIConnect::SiteDataChanged();
    site->m_changed = true;
  } else {
    statistics.startDate = SitePersistenceFromSeconds(row.startDate);
  }
  statistics.lastDate = SitePersistenceFromSeconds(row.lastDate);
  statistics.lastScheduled = SitePersistenceFromSeconds(row.lastScheduled);
  statistics.totalEvaluationTime = row.totalEvaluationTime;
  statistics.numberOfEvaluations = row.numberOfEvaluations;
  statistics.lastStatus = row.lastStatus != 0;
  site->m_protect = row.protect != 0;
  statistics.failuresCount = row.failuresCount;
  statistics.skipGatheringCount = row.skipGatheringCount;
  site->m_scheduleOption = static_cast<ScheduleOption>(row.scheduleOption);
  site->m_userRepeat = row.userRepeat;
  site->m_publisherRepeat = row.publisherRepeat;

  site->ReadSiteMessageFileInfo(GetSiteDataDb(), checksum);
  if (row.checkValue != checksum.Checksum()) throw InvalidCRC();

  site->m_originatingClientVersion = originating;
  site->m_xform115Faults = row.xform115Faults;
  site->m_lastCountedTime = SitePersistenceFromSeconds(row.lastCountedTag);
  site->m_siteFlagsTag = row.siteFlagsTag;
  site->m_changed = true;
  site->SetVersionInfo(row.currentVersion, row.manyVersion);

  if (type.IsOperator() || type.IsCustom() || type.IsMailbox()) {
    if (parent == nullptr) throw FormatError();
    site->m_mastheadType = parent->m_mastheadType;
  } else {
    if (gMastheadLoader == nullptr) throw NoSiteMastheadLoader();
    FileLocation const masthead = StoragePath::SiteMastheadLocation(site->m_dataFolder);
    SiteMastheadFacts const facts = gMastheadLoader->Load(masthead, masthead);
    if (!facts.relevant) throw MastheadNotRelevant();
    if (facts.url.UText().empty()) throw FormatError();
    if (!SameSiteURL(facts.url, site->m_url)) {
      made = nullptr;
      DeleteSite(site);
      return nullptr;
    }
    site->m_mastheadType = facts.mastheadType;
  }
  site->m_omittedFiles->Load(computerId);
  return site;
}

void Site::DeleteAllDataInDb(std::string const& name) {
  SQLite::AutoDatabase database = OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  SQLite::AutoStmt statements[] = {
      SQLite::prepare(database, "DELETE FROM SITEDATA_INFO WHERE SiteName = ?"),
      SQLite::prepare(database, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?"),
      SQLite::prepare(database, "DELETE FROM NOTATION_FILE WHERE Site_Name = ?"),
      SQLite::prepare(database, "DELETE FROM SIDELINED_STATE WHERE Site_Name = ?"),
  };
  SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
  for (SQLite::AutoStmt& statement : statements) {
    SQLite::Stepper stepper(statement);
    BindName(statement, name);
    stepper.step();
  }
  transaction.CommitWithRetry();
}

void Site::DeleteAllFilesInSiteDirectory(std::string const& name) noexcept {
  try {
    StoragePath::DeleteIfEqualToOrBelowDataLocation(StoragePath::SiteAdviceLocation(FileName(UTF8Ref(name))));
  } catch (...) {
  }
}

void Site::DeleteSite(Site* site) noexcept {
  std::string const name = site->m_name;
  try {
    delete site;
  } catch (...) {
  }
  try {
    DeleteAllDataInDb(name);
  } catch (...) {
  }
  DeleteAllFilesInSiteDirectory(name);
  try {
    SiteMapHolder::SiteDeleted(name);
  } catch (...) {
  }
}
