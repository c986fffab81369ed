#pragma once
// The agent's in-memory record of one subscribed site. Every record of the process is chained
// in Site::m_list, through which gathering, evaluation and reporting find sites; each record
// keeps its site map entry in step through the site map holder. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Client/Sites/Store/MessageFileSite.h"
#include "Client/Sites/Store/SiteContentPorts.h"
#include "Inspectors/Portable/Contexts/Sites/SiteMap.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Core/Exceptions/Exceptions.h"
#include "Files/FileLocation.h"
#include "Files/FileVersion.h"

class ChecksumReceiver;
class CpuBudget;
class OmittedFileList;
class SiteNotationStatements;
struct SiteDataRow;
struct sqlite3;
struct sqlite3_stmt;
namespace SQLite {
class AutoDatabase;
}

// A site URL without "/" has no tag.
class BadSiteURL : public DebuggableException {};
// A message file was asked for before the message store installed its maker of files.
class NoMessageFileFactory : public DebuggableException {};
// A site was to be saved before the site store's writer was installed.
class NoSiteSaver : public DebuggableException {};
// A site's stored check value does not match its rows.
class InvalidCRC : public DebuggableException {};
// The store holds notation rows of a site without any of its message-file rows.
class SiteDataDBMismatch : public DebuggableException {};
// The site's masthead is not relevant on this computer; its rows and files stay.
class MastheadNotRelevant : public DebuggableException {};

struct SiteStatistics {
  Instant startDate = Instant::Now();
  Instant lastDate;
  Instant lastScheduled;
  std::int64_t totalEvaluationTime = 0;
  std::uint32_t numberOfEvaluations = 0;
  bool lastStatus = true;
  std::uint32_t failuresCount = 0;
  std::uint32_t skipGatheringCount = 0;
};

// What gathering does after the next gather of a site; bits.
using GatherAfterActionFlags = std::uint32_t;

class Site : public MessageFileSite {
 public:
  // Lays out the site's folders (0755, the mailbox site's 0700, whatever the umask), links the
  // record into the list and registers its entry. A failure after linking unlinks it again,
  // removes the notation and download folders and passes the failure on.
  Site(std::string name, URL url, SiteType type, bool keep, std::string replyTo);
  Site(Site const&) = delete;
  Site& operator=(Site const&) = delete;
  // Tells the advice list that each message file is going and destroys it, unlinks the record
  // and removes its notation and download folders and its reserved HTML files; the files on
  // disk and the stored rows stay.
  virtual ~Site();

  static Site* m_list;
  // The unprocessed message files of the sites that take part in background evaluation.
  static std::uint32_t m_sumOfEvaluateUnprocessMessageFileCount;

  // Null when the name is not available.
  static Site* CreateSite(SiteType const& type, URL const& url, std::string const& name, std::string const& replyTo);
  // False for the empty name and for the name of a site, ASCII letter case ignored.
  static bool SiteNameAvailable(std::string_view name);
  static Site* FindSite(URL const& url);
  static Site* FindSiteWithName(std::string_view name);
  // By the SHA-1 of the URL text in lower-case hexadecimal.
  static Site* FindSiteByLocatorHash(std::string_view hex);
  static Site* FindMailboxSite();
  static std::uint32_t Count();
  // ReleaseAll leaves the records made with the keep flag; DestroyAll destroys every one.
  static void ReleaseAll();
  static void DestroyAll();

  // Start-up installs the subsystems above the site store; null uninstalls. Until the advice
  // list is installed there are no advice entries to tell or to walk; without a CPU budget
  // nothing gives way.
  static void SetAdviceList(SiteAdviceList* adviceList);
  static void SetMessageFileFactory(SiteMessageFileFactory* factory);
  static void SetSaver(SiteSaver* saver);
  static void SetCpuBudget(CpuBudget* budget);
  static CpuBudget* GetCpuBudget();
  static void SetContentStore(SiteContentStore* store);
  static void SetMastheadLoader(SiteMastheadLoader* loader);

  // The site store. Every connection gets the pacing handlers, the schema and the store's
  // pragmas; the shared one lives until CloseSiteDataDb (process exit) and holds the statements
  // that the site and the notation files reuse.
  static SQLite::AutoDatabase OpenSiteDataDb(FileLocation const& location);
  static sqlite3* GetSiteDataDb();
  // Finalizes the statements and closes the shared connection; the next use opens it again.
  static void CloseSiteDataDb();
  static void BuildPreparedStmts();
  static void ForceCheckpoint();
  static sqlite3_stmt* GetSiteNotationCountStmt();
  static sqlite3_stmt* GetSiteMessageCountStmt();
  static sqlite3_stmt* GetSelectNotationsCountStmt();
  static sqlite3_stmt* GetSelectNotationsOrderedStmt();
  static sqlite3_stmt* GetSelectNotationsBySequenceStmt();
  static sqlite3_stmt* GetSelectNotationBufferAndSequenceStmt();
  static sqlite3_stmt* GetSelectSideLinedStmt();
  static sqlite3_stmt* GetSelectMessageFileInfoStmt();
  static sqlite3_stmt* GetInsertNotationsStmt();
  static sqlite3_stmt* GetInsertMessageFileInfoStmt();
  static sqlite3_stmt* GetInsertSideLinedStmt();
  static sqlite3_stmt* GetDeleteNotationsStmt();
  static sqlite3_stmt* GetDeleteSideLinedStmt();
  static sqlite3_stmt* GetDeleteMessageFileInfoStmt();
  static sqlite3_stmt* GetMaxFileIdStmt();
  // The statements as the notation files reach them.
  static SiteNotationStatements& NotationStatements();

  // Builds the site's record from its rows, converting older site data first. Null when the
  // masthead names another URL (the site is deleted then). Any other failure deletes the site
  // (MastheadNotRelevant only forgets the record and its entry) and passes on.
  static Site* Load(std::string const& name, Site const* parent, std::uint64_t computerId);
  // Saves with the position of the site's entry, nothing without one; a failure is logged
  // ("ERROR saving the site ") and leaves the record changed.
  void Save(std::uint64_t computerId);
  // Writes the row, the message-file rows and their notations in one transaction; failures
  // pass on.
  void Save(std::uint32_t position, std::uint64_t computerId);
  // The rows of the site, in one transaction on a connection of its own.
  static void DeleteAllDataInDb(std::string const& name);
  // The site's folder, when it lies in the data folder. Never throws.
  static void DeleteAllFilesInSiteDirectory(std::string const& name) noexcept;
  // Destroys the record and removes its rows, folder and entry. Never throws.
  static void DeleteSite(Site* site) noexcept;
  static bool IsBadDate(std::uint64_t seconds);

  // Each marks the record changed and updates the site map entry.
  void SetSiteLocator(URL const& url);
  void SetPublisherRepeat(std::uint32_t seconds);
  void SetReplyTo(std::string replyTo);
  // The site becomes the master action site: operator number and name and custom tag go.
  void SetMasterActionType();
  void SetUserRepeat(std::uint32_t seconds);
  void SetScheduleOption(ScheduleOption option);
  void SetVersionInfo(std::uint32_t version, ConstManyVersionRef manyVersion);
  // A non-zero value adds its bits; 0 clears them. The record does not count as changed.
  void SetActionAfterGather(GatherAfterActionFlags flags);
  Instant MarkForAutomaticGather();
  // Asks for a gather at the next chance and saves the record at once.
  void FixInvalidGatherDates(std::uint64_t computerId);
  // A failure counts unless `notCounted`.
  void FinishedSync(bool success, bool notCounted);
  // The evaluation time becomes the mean of one evaluation.
  void ResetStatistics();
  void MessageFileChanged() override { m_changed = true; }
  void MarkNeedsSaving() override { m_changed = true; }
  // A file number whose stored rows the next save drops; newest first. Not a change of its own.
  void AddDeletedMessageFile(std::uint32_t fileNumber);
  std::vector<std::uint32_t> const& DeletedFileNumbers() const { return m_deletedFileNumbers; }
  virtual void SetStatusText();

  // The site's message files. AddMessageFile marks the record changed and returns null when a
  // file of that location is known already (NoMessageFileFactory before the message store is
  // installed); FindMessageFile compares the path texts ignoring ASCII letter case;
  // DeleteMessageFile keeps the file's number for the next save and destroys the file.
  SiteMessageFile* AddMessageFile(FileLocation const& location);
  SiteMessageFile* FindMessageFile(FileLocation const& location) const;
  void DeleteMessageFile(SiteMessageFile* file) override;
  std::uint32_t MessageFileCount() const;
  // Files that are missing and not side-lined.
  std::uint32_t FileMissingCount() const;
  // The URL becomes the file URL of the first message file; the site must have one.
  void InternalizeLocation();
  // Keeps only the state bits of the actions of the site's complete leaf and group-leader
  // messages that survive a change of action type, and marks those that are or were relevant
  // for notification. A failure for one message does not stop the others.
  void ClearActionStateType();

  // Background evaluation covers the site; a change moves the site's unprocessed files into or
  // out of the process-wide sum and marks the record changed.
  bool Evaluate() const { return m_evaluate; }
  void SetEvaluate(bool evaluate);
  std::uint32_t UnprocessedFileCount() const override { return m_unprocessedFileCount; }
  void StepUnprocessedFileCount(bool raise) override;

  // With an all-zero many-component version the single-number versions are compared.
  bool DominatesOtherVersion(std::uint32_t version, ConstManyVersionRef manyVersion) const;
  bool StrictlyDominatesOtherVersion(std::uint32_t version, ConstManyVersionRef manyVersion) const;
  bool EqualOtherVersion(std::uint32_t version, ConstManyVersionRef manyVersion) const;

  std::string const& SiteLocatorDecoded() const;
  // The URL text after its last "/"; BadSiteURL without one.
  std::string SiteTag() const;

  std::string const& Name() const { return m_name; }
  std::string const& SiteStoreName() const override { return m_name; }
  URL const& GetURL() const { return m_url; }
  SiteType const& Type() const { return m_type; }
  std::string const& ReplyTo() const { return m_replyTo; }
  // The masthead's organization, as subscription sets it, and the kind of the site's masthead.
  std::string const& Organization() const { return m_organization; }
  void SetOrganization(std::string organization) { m_organization = std::move(organization); }
  std::uint32_t GetMastheadType() const { return m_mastheadType; }
  void SetMastheadType(std::uint32_t type) { m_mastheadType = type; }
  SiteMap* Entry() const { return m_entry; }
  bool Keep() const { return m_keep; }
  bool Protect() const { return m_protect; }
  bool FolderExisted() const { return m_folderExisted; }
  bool Changed() const { return m_changed; }
  void SetChanged(bool changed) { m_changed = changed; }
  std::uint32_t Version() const { return m_version; }
  ManyVersion const& GetManyVersion() const { return m_manyVersion; }
  SiteStatistics& Statistics() { return m_statistics; }
  SiteStatistics const& Statistics() const { return m_statistics; }
  ScheduleOption GetScheduleOption() const { return m_scheduleOption; }
  std::uint32_t UserRepeat() const { return m_userRepeat; }
  std::uint32_t PublisherRepeat() const { return m_publisherRepeat; }
  GatherAfterActionFlags ActionAfterGather() const { return m_actionAfterGather; }
  Instant GatherMarkedTime() const { return m_gatherMarkedTime; }
  // The gather manager's bookkeeping, kept in memory only: the earliest time of the next gather
  // attempt (MarkForAutomaticGather sets it to now), the flag that retries at the next pass
  // whatever that time, and the version a gather command asked for (a many-version checksum
  // when the flag says so; 0 none).
  Instant NextRetryTime() const { return m_gatherMarkedTime; }
  void SetNextRetryTime(Instant time) { m_gatherMarkedTime = time; }
  bool NonTimerRetry() const { return m_retryNow; }
  void SetNonTimerRetry(bool retry) { m_retryNow = retry; }
  std::uint32_t PendingGatherVersion() const { return m_requestedVersion; }
  bool PendingGatherVersionIsDigest() const { return m_requestedVersionIsDigest; }
  void SetPendingGatherVersion(std::uint32_t version, bool isDigest) {
    m_requestedVersion = version;
    m_requestedVersionIsDigest = isDigest;
  }
  std::uint32_t LoadCacheSize() const { return m_loadCacheSize; }
  std::uint32_t IdleCacheSize() const { return m_idleCacheSize; }
  WinVersion const& OriginatingClientVersion() const { return m_originatingClientVersion; }
  std::uint8_t XForm115Faults() const { return m_xform115Faults; }
  Instant LastCountedTime() const { return m_lastCountedTime; }
  std::uint32_t SiteFlagsTag() const { return m_siteFlagsTag; }
  // The flag word is saved with the record, so a change marks it changed.
  void SetSiteFlagsTag(std::uint32_t flags) {
    if (flags != m_siteFlagsTag) m_changed = true;
    m_siteFlagsTag = flags;
  }
  // The relay's date of the directory last gathered; unset (0) when the relay sent none.
  Instant ServerDirectoryDate() const { return m_serverDirectoryDate; }
  bool HasServerDirectoryDate() const { return m_hasServerDirectoryDate; }
  void SetServerDirectoryDate(Instant date, bool known) {
    m_serverDirectoryDate = known ? date : Instant();
    m_hasServerDirectoryDate = known;
  }
  OmittedFileList& OmittedFiles() const { return *m_omittedFiles; }
  Site* Next() const { return m_next; }

  FileLocation const& SiteFolder() const { return m_siteFolder; }
  FileLocation const& DataFolder() const { return m_dataFolder; }
  FileLocation const& NotationFolder() const override { return m_notationFolder; }
  FileLocation const& GatherFolder() const { return m_gatherFolder; }
  FileLocation const& DownloadFolder() const { return m_downloadFolder; }

  // The agent's own version, which new records carry as their originating version; start-up
  // sets it.
  static void SetAgentVersion(WinVersion const& version);

 private:
  void CreateSiteDirectories(std::uint16_t mode);
  void Link();
  void Unlink();
  void RemoveWorkFolders() noexcept;
  SiteDataRow StoredRow(std::uint32_t position) const;
  void ReadSiteMessageFileInfo(sqlite3* database, ChecksumReceiver& checksum);
  void WriteSiteMessageFileInfo(ChecksumReceiver& checksum);
  void UpdateMessageFileInfo(std::string const& fileName, std::uint32_t fileNumber, std::uint32_t size,
                             std::uint32_t date, std::uint32_t bits);
  void WriteSideLinedStateToDb(std::uint32_t fileNumber, std::vector<SiteFingerprint> const& fingerprints);
  void DropMessageFileTables();
  static Site* LoadRows(std::string const& name, Site const* parent, std::uint64_t computerId, Site*& made);

  std::uint32_t m_siteFlagsTag = 0;
  Instant m_serverDirectoryDate;
  bool m_hasServerDirectoryDate = false;
  SiteMap* m_entry = nullptr;
  bool m_folderExisted = false;
  FileLocation m_siteFolder;
  FileLocation m_dataFolder;
  FileLocation m_notationFolder;
  FileLocation m_gatherFolder;
  FileLocation m_downloadFolder;
  Site* m_next = nullptr;
  std::vector<std::uint32_t> m_deletedFileNumbers;
  std::string m_name;
  URL m_url;
  SiteType m_type;
  bool m_keep = false;
  bool m_protect = false;
  std::uint32_t m_version = 0;
  ManyVersion m_manyVersion;
  std::uint32_t m_requestedVersion = 0;
  bool m_requestedVersionIsDigest = false;
  std::string m_replyTo;
  mutable std::string m_decodedLocator;
  std::uint32_t m_loadCacheSize = 0;
  std::uint32_t m_idleCacheSize = 0;
  SiteStatistics m_statistics;
  ScheduleOption m_scheduleOption = kSchedulePublisher;
  std::uint32_t m_userRepeat = 86'400;
  std::uint32_t m_publisherRepeat = 86'400;
  Instant m_gatherMarkedTime;
  GatherAfterActionFlags m_actionAfterGather = 0;
  bool m_retryNow = false;
  Instant m_lastCountedTime;
  bool m_changed = true;
  std::uint32_t m_unprocessedFileCount = 0;
  bool m_evaluate = true;
  WinVersion m_originatingClientVersion;
  std::uint8_t m_xform115Faults = 0;
  std::string m_organization;
  std::uint32_t m_mastheadType = 0;
  std::unique_ptr<OmittedFileList> m_omittedFiles;
};

// The writer of a site's rows that start-up installs with Site::SetSaver: the record's own save,
// which logs a failure and leaves the record changed.
class SiteStoreSaver : public SiteSaver {
 public:
  void Save(Site& site, std::uint64_t computerId) override;
};
