/*
 * Holds the sites of the agent in one process-wide linked list, together with their folders,
 * gather state and message files. Constructing a site links it, creates its folders and enters it
 * in the site map; destroying it deletes its message files, unlinks it and removes its work
 * folders. Setters mark the site as changed, and several pass the new value on to the site map so
 * that both agree. The advice list, file factory, saver and budget are shared by all sites and
 * must be set before the work that needs them.
 */
#include "Client/Sites/Store/Site.h"

#include <sys/stat.h>

#include <utility>

#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/FileList/OmittedFileList.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Core/Ascii/Ascii.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileIO.h"
#include "Files/FileLoop.h"
#include "Files/FileName.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Network/URL/FileURL/FileURL.h"
#include "Strings/PercentCoding/PercentCoding.h"

// Head of the list that Link keeps in order: mailbox sites first, then the others by name.
Site* Site::m_list = nullptr;
// Sum of the unprocessed counts of the sites whose evaluate mark is set; SetEvaluate and
// StepUnprocessedFileCount keep it in step.
std::uint32_t Site::m_sumOfEvaluateUnprocessMessageFileCount = 0;

namespace {

// Local users must not drop content into folders the agent evaluates as root; the mailbox
// holds what was sent to this computer alone.
constexpr std::uint16_t kSiteFolderMode = 0755;
constexpr std::uint16_t kMailboxFolderMode = 0700;

constexpr std::string_view kMailboxPrefix = "mailboxsite";

// Stamped into each site as it is constructed, so a later SetAgentVersion does not change existing
// sites.
WinVersion gAgentVersion;
// This pointer and the three after it are borrowed and not deleted here. Without an advice list or
// budget the work concerned is skipped; without a factory or saver it throws.
SiteAdviceList* gAdviceList = nullptr;
SiteMessageFileFactory* gFileFactory = nullptr;
SiteSaver* gSaver = nullptr;
CpuBudget* gBudget = nullptr;

// The action state bits that stay when the kind of a site's actions is decided anew: waiting,
// restart and login pending, failed, and the restart requests with the valid exit code.
constexpr std::uint16_t kKeptActionStateFlags = 0x7807;

bool IsMailboxName(std::string_view name) {
  // The length is tested first so that a shorter name cannot match; "MailboxSite7" counts as a
  // mailbox, "mailbox" does not.
  return name.size() >= kMailboxPrefix.size() &&
         Ascii::EqualIgnoringCase(ConstData(name.substr(0, kMailboxPrefix.size())), ConstData(kMailboxPrefix));
}

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone.
bool Exists(FileLocation const& location) {
  struct stat info {};
  return ::lstat(location.LocalPath().Get(), &info) == 0;
}

// True for a version whose components are all 0, which the comparisons below take as a sign to use
// the plain version number instead.
bool AllZero(ManyVersion const& version) {
  for (std::uint32_t component : version)
    if (component != 0) return false;
  return true;
}

}  // namespace

void Site::SetAgentVersion(WinVersion const& version) { gAgentVersion = version; }
void Site::SetAdviceList(SiteAdviceList* adviceList) { gAdviceList = adviceList; }
void Site::SetMessageFileFactory(SiteMessageFileFactory* factory) { gFileFactory = factory; }
void Site::SetSaver(SiteSaver* saver) { gSaver = saver; }
void Site::SetCpuBudget(CpuBudget* budget) { gBudget = budget; }
CpuBudget* Site::GetCpuBudget() { return gBudget; }

// The folder paths are derived from one another, starting from the name, so their order here
// matters.
Site::Site(std::string name, URL url, SiteType type, bool keep, std::string replyTo)
    : m_name(std::move(name)),
      m_url(std::move(url)),
      m_type(std::move(type)),
      m_keep(keep),
      m_replyTo(std::move(replyTo)),
      m_originatingClientVersion(gAgentVersion) {
  FileName const folderName{UTF8Ref(m_name)};
  m_siteFolder = StoragePath::SiteAdviceLocation(folderName);
  m_dataFolder = StoragePath::SiteDataLocation(m_siteFolder);
  m_notationFolder = StoragePath::SiteNotationLocation(m_dataFolder);
  m_gatherFolder = StoragePath::SiteGatherLocation(m_dataFolder);
  m_downloadFolder = StoragePath::SiteDownloadLocation(m_siteFolder);
  m_omittedFiles = std::make_unique<OmittedFileList>(m_dataFolder);
  // Linking comes before the steps that may fail. The destructor does not run for an object whose
  // constructor throws, so the catch block has to undo the link and remove the work folders
  // itself.
  Link();
  try {
    CreateSiteDirectories(m_type.IsMailbox() ? kMailboxFolderMode : kSiteFolderMode);
    m_entry = SiteMapHolder::SiteAdded(m_siteFolder, m_name, m_url, m_type, 0, m_statistics.startDate,
                                       m_statistics.lastDate, m_scheduleOption, m_version, m_manyVersion,
                                       m_publisherRepeat, m_userRepeat);
    auto& options = MacintoshPlatform::OptionCache::The();
    m_loadCacheSize = options.GetValueNumeric(NumericOptionId::ZLNClient_SiteDB_MaxCacheSize);
    m_idleCacheSize = options.GetValueNumeric(NumericOptionId::ZLNClient_SiteDB_MinCacheSize);
  } catch (...) {
    Unlink();
    RemoveWorkFolders();
    throw;
  }
}

Site::~Site() {
  // The loop relies on each deletion taking the file off this site's list, and so starts from the
  // head every time.
  while (SiteMessageFile* const file = FirstMessageFile()) {
    try {
      // The advice list hears of the file while it still exists. A failure is swallowed, because
      // an exception must not leave a destructor and the file has to be deleted anyway.
      if (gAdviceList != nullptr) gAdviceList->Problematic(*file, false);
    } catch (...) {
    }
    delete file;
  }
  Unlink();
  RemoveWorkFolders();
  try {
    for (FileLoop loop(m_siteFolder, UTF8Ref("*.html")); loop.Unfinished(); ++loop) {
      FileLocation const file = loop->Location();
      // Only pages at reserved locations are removed; other HTML files in the site folder stay.
      if (!StoragePath::IsReservedFileLocation(file)) continue;
      try {
        DeleteFileWithRetry(file, SiteMapHolder::RetryLog());
      } catch (...) {
      }
    }
  } catch (...) {
  }
}

// Shared by the destructor and the failing constructor. Each step has its own try block, so a file
// that cannot be deleted does not keep the rest from being tried.
void Site::RemoveWorkFolders() noexcept {
  try {
    for (FileLoop loop(m_notationFolder, UTF8Ref("")); loop.Unfinished(); ++loop) {
      // Subfolders are left alone here; only the files directly in the notation folder are deleted
      // before the folder itself.
      if (!loop->IsFile()) continue;
      try {
        DeleteFileWithRetry(loop->Location(), SiteMapHolder::RetryLog());
      } catch (...) {
      }
    }
  } catch (...) {
  }
  try {
    if (Exists(m_notationFolder)) DeleteDirectoryWithRetry(m_notationFolder, SiteMapHolder::RetryLog());
  } catch (...) {
  }
  try {
    StoragePath::DeleteIfEqualToOrBelowDataLocation(m_downloadFolder);
  } catch (...) {
  }
}

void Site::CreateSiteDirectories(std::uint16_t mode) {
  // Must be recorded before the loop, which creates the folder.
  m_folderExisted = Exists(m_siteFolder);
  DirectoryCreatingInfo const info(mode);
  // The site folder comes first, then the folders whose paths were derived from it.
  for (FileLocation const* folder : {&m_siteFolder, &m_dataFolder, &m_notationFolder, &m_gatherFolder, &m_downloadFolder}) {
    // Noted before the creation so that a folder that was already there keeps the mode it has.
    bool const existed = Exists(*folder);
    ForceDirectoryExistenceWithInfoWithRetry(*folder, info, SiteMapHolder::RetryLog());
    // The creation mode passes through the umask; the mode is what the folder must have.
    if (!existed) MacintoshPlatform::Chmod(*folder, mode);
  }
}

void Site::Link() {
  bool const mailbox = IsMailboxName(m_name);
  // Points at the link to change rather than at a site, so inserting at the head needs no special
  // case. With mailboxsite, Alpha and Gamma in the list, Beta passes the first two and lands
  // before Gamma; a mailbox goes straight to the head. Names are ordered by byte, so "alpha" comes
  // after "Zeta".
  Site** at = &m_list;
  while (*at != nullptr && !mailbox && (IsMailboxName((*at)->m_name) || (*at)->m_name <= m_name)) at = &(*at)->m_next;
  m_next = *at;
  *at = this;
}

// Does nothing when the site is not in the list.
void Site::Unlink() {
  for (Site** at = &m_list; *at != nullptr; at = &(*at)->m_next) {
    if (*at == this) {
      *at = m_next;
      m_next = nullptr;
      return;
    }
  }
}

// Returns null when the name is empty or taken. The new site belongs to the list and is created
// without the keep mark, so ReleaseAll destroys it.
Site* Site::CreateSite(SiteType const& type, URL const& url, std::string const& name, std::string const& replyTo) {
  if (!SiteNameAvailable(name)) return nullptr;
  return new Site(name, url, type, false, replyTo);
}

// Names that differ only in ASCII case count as the same, as in FindSiteWithName.
bool Site::SiteNameAvailable(std::string_view name) { return !name.empty() && FindSiteWithName(name) == nullptr; }

Site* Site::FindSite(URL const& url) {
  for (Site* site = m_list; site != nullptr; site = site->m_next)
    if (SameSiteURL(site->m_url, url)) return site;
  return nullptr;
}

Site* Site::FindSiteWithName(std::string_view name) {
  for (Site* site = m_list; site != nullptr; site = site->m_next)
    if (Ascii::EqualIgnoringCase(ConstData(site->m_name), ConstData(name))) return site;
  return nullptr;
}

Site* Site::FindSiteByLocatorHash(std::string_view hex) {
  // The SHA-1 digest of the URL's bytes is computed anew for each site visited. The text
  // comparison is exact, so the caller's hex digits must have the same letter case as AsHexString
  // produces.
  for (Site* site = m_list; site != nullptr; site = site->m_next)
    if (HashData(site->m_url.Bytes(), Sha1()).AsHexString() == hex) return site;
  return nullptr;
}

Site* Site::FindMailboxSite() {
  for (Site* site = m_list; site != nullptr; site = site->m_next)
    if (site->m_type.IsMailbox()) return site;
  return nullptr;
}

std::uint32_t Site::Count() {
  std::uint32_t count = 0;
  for (Site* site = m_list; site != nullptr; site = site->m_next) ++count;
  return count;
}

// Destroys the sites without the keep mark and leaves the others linked.
void Site::ReleaseAll() {
  Site* site = m_list;
  while (site != nullptr) {
    // Read before the deletion, which frees the site that holds the link.
    Site* const next = site->m_next;
    if (!site->m_keep) delete site;
    site = next;
  }
}

// Ignores the keep mark. The destructor unlinks the head, which is what moves this loop forward.
void Site::DestroyAll() {
  while (m_list != nullptr) delete m_list;
}

void Site::SetSiteLocator(URL const& url) {
  m_changed = true;
  // The site map is told first, while m_url still holds the old URL that the call passes along.
  SiteMapHolder::SetSiteLocator(m_url, url);
  m_url = url;
  // Emptied so that SiteLocatorDecoded decodes the new URL the next time it is asked.
  m_decodedLocator.clear();
}

void Site::SetPublisherRepeat(std::uint32_t seconds) {
  m_changed = true;
  m_publisherRepeat = seconds;
  SiteMapHolder::SetPublisherRepeat(m_name, seconds);
}

void Site::SetReplyTo(std::string replyTo) {
  m_changed = true;
  m_replyTo = std::move(replyTo);
}

void Site::SetMasterActionType() {
  m_changed = true;
  m_type.SetMasterActionType();
  // The site map entry holds its own copy of the type, which has to follow.
  if (m_entry != nullptr) m_entry->type = m_type;
}

void Site::SetUserRepeat(std::uint32_t seconds) {
  m_changed = true;
  m_userRepeat = seconds;
  SiteMapHolder::SetUserRepeat(m_name, seconds);
}

void Site::SetScheduleOption(ScheduleOption option) {
  m_changed = true;
  m_scheduleOption = option;
  SiteMapHolder::SetScheduleOption(m_name, option);
}

void Site::SetVersionInfo(std::uint32_t version, ConstManyVersionRef manyVersion) {
  m_changed = true;
  m_version = version;
  CopyManyVersion(manyVersion, m_manyVersion);
  SiteMapHolder::SetGatherState(m_name, m_statistics.lastDate, m_version, m_manyVersion);
}

// Flags add up over several calls, and 0 clears them all: 1 and then 4 leaves 5, then 0 leaves 0.
void Site::SetActionAfterGather(GatherAfterActionFlags flags) {
  if (flags == 0)
    m_actionAfterGather = 0;
  else
    m_actionAfterGather |= flags;
}

// Forgets the last scheduled time, the failures and the skips, and returns the moment of marking,
// which the site also keeps.
Instant Site::MarkForAutomaticGather() {
  m_changed = true;
  m_statistics.lastScheduled = Instant();
  m_statistics.failuresCount = 0;
  m_statistics.skipGatheringCount = 0;
  SiteMapHolder::SetGatherState(m_name, m_statistics.lastDate, m_version, m_manyVersion);
  m_gatherMarkedTime = Instant::Now();
  return m_gatherMarkedTime;
}

// Unlike MarkForAutomaticGather, this keeps the failure count and saves the site at once. Without
// a saver it throws, by which time the dates are already reset.
void Site::FixInvalidGatherDates(std::uint64_t computerId) {
  if (gBudget != nullptr) gBudget->Balance();
  m_changed = true;
  m_statistics.lastScheduled = Instant();
  m_statistics.skipGatheringCount = 0;
  SiteMapHolder::SetGatherState(m_name, m_statistics.lastDate, m_version, m_manyVersion);
  if (gSaver == nullptr) throw NoSiteSaver();
  gSaver->Save(*this, computerId);
}

// A success resets the failure and skip counts and drops the requested version. A failure leaves
// the last date alone and raises the failure count unless `notCounted` is set, which has no effect
// on a success.
void Site::FinishedSync(bool success, bool notCounted) {
  m_changed = true;
  m_statistics.lastStatus = success;
  if (success) {
    m_statistics.lastDate = Instant::Now();
    m_statistics.failuresCount = 0;
    m_statistics.skipGatheringCount = 0;
    SiteMapHolder::SetGatherState(m_name, m_statistics.lastDate, m_version, m_manyVersion);
    m_requestedVersion = 0;
    m_requestedVersionIsDigest = false;
  } else if (!notCounted) {
    ++m_statistics.failuresCount;
  }
}

void Site::ResetStatistics() {
  m_changed = true;
  // Folds the history into one evaluation of average length: a total of 50 over 10 evaluations
  // becomes 5 over 1. The test avoids dividing by zero when there was none.
  if (m_statistics.numberOfEvaluations != 0)
    m_statistics.totalEvaluationTime /= static_cast<std::int64_t>(m_statistics.numberOfEvaluations);
  m_statistics.numberOfEvaluations = 1;
}

void Site::AddDeletedMessageFile(std::uint32_t fileNumber) {
  // Newest first, the same order that DeleteMessageFile keeps.
  m_deletedFileNumbers.insert(m_deletedFileNumbers.begin(), fileNumber);
}

SiteMessageFile* Site::AddMessageFile(FileLocation const& location) {
  m_changed = true;
  if (gFileFactory == nullptr) throw NoMessageFileFactory();
  return gFileFactory->AddMessageFile(*this, location);
}

// Paths are compared without regard to ASCII case, and the first match in list order is returned.
SiteMessageFile* Site::FindMessageFile(FileLocation const& location) const {
  std::string_view const path = AsStringView(location.Path());
  for (SiteMessageFile* file = FirstMessageFile(); file != nullptr; file = file->NextFile())
    if (Ascii::EqualIgnoringCase(ConstData(AsStringView(file->Location().Path())), ConstData(path))) return file;
  return nullptr;
}

void Site::DeleteMessageFile(SiteMessageFile* file) {
  m_changed = true;
  // The number is read before the file is deleted.
  m_deletedFileNumbers.insert(m_deletedFileNumbers.begin(), file->FileNumber());
  delete file;
}

std::uint32_t Site::MessageFileCount() const {
  std::uint32_t count = 0;
  for (SiteMessageFile* file = FirstMessageFile(); file != nullptr; file = file->NextFile()) ++count;
  return count;
}

// Counts files that are missing but not sidelined.
std::uint32_t Site::FileMissingCount() const {
  std::uint32_t count = 0;
  for (SiteMessageFile* file = FirstMessageFile(); file != nullptr; file = file->NextFile())
    if (file->Missing() && !file->SideLined()) ++count;
  return count;
}

void Site::InternalizeLocation() {
  m_url = MacintoshPlatform::MakeFileURL(FirstMessageFile()->Location());
  m_decodedLocator.clear();
}

void Site::ClearActionStateType() {
  if (gAdviceList == nullptr) return;
  for (std::uint32_t index = 0; index < gAdviceList->EntryCount(); ++index) {
    // The try block is inside the loop, so an entry that throws is passed over and the rest are
    // still handled.
    try {
      SiteMessageLocation& entry = gAdviceList->Entry(index);
      std::uint32_t const flags = entry.GetFlags();
      if ((flags & SiteMessageLocation::kComplete) == 0) continue;
      SiteMessageFile const* const file = entry.GetFile();
      // The list covers all sites, so entries without a file or with a file of another site are
      // skipped.
      if (file == nullptr || &file->OwningSite() != this) continue;
      if (!gAdviceList->IsLeafOrGroupLeader(index)) continue;
      // An entry counts as having been relevant when it is now, or when its notation records a
      // date on which it became false.
      bool const wasRelevant = (flags & SiteMessageLocation::kRelevant) != 0 || entry.NotationDateFalse() != Instant();
      if (wasRelevant && (flags & SiteMessageLocation::kUserNotify) == 0) entry.SetUserNotify(true);
      entry.KeepNotationStateFlags(kKeptActionStateFlags);
    } catch (...) {
    }
  }
}

void Site::SetEvaluate(bool evaluate) {
  // Without this return a repeated call would add or subtract the same files twice.
  if (evaluate == m_evaluate) return;
  m_changed = true;
  m_evaluate = evaluate;
  // The site's whole count joins or leaves the sum: with 5 unprocessed files a sum of 20 becomes
  // 25, and 20 again when evaluation is turned off.
  if (evaluate)
    m_sumOfEvaluateUnprocessMessageFileCount += m_unprocessedFileCount;
  else
    m_sumOfEvaluateUnprocessMessageFileCount -= m_unprocessedFileCount;
}

// Each lowering must answer an earlier raise, because the sum is unsigned and would wrap below 0.
// The sum moves only while the site takes part in evaluation; SetEvaluate settles the difference
// later.
void Site::StepUnprocessedFileCount(bool raise) {
  if (raise) {
    ++m_unprocessedFileCount;
    if (m_evaluate) ++m_sumOfEvaluateUnprocessMessageFileCount;
  } else {
    --m_unprocessedFileCount;
    if (m_evaluate) --m_sumOfEvaluateUnprocessMessageFileCount;
  }
  if (m_entry != nullptr) m_entry->unprocessedFileCount = m_unprocessedFileCount;
}

void Site::SetStatusText() { UIConnect::MessageSiteStatus(*this, m_statistics); }

// The site's own version decides the method: when all its components are 0 the plain numbers are
// compared and `manyVersion` is ignored. They are compared as signed, so 0xFFFFFFFF counts as -1
// and a site at version 0 dominates it.
bool Site::DominatesOtherVersion(std::uint32_t version, ConstManyVersionRef manyVersion) const {
  if (AllZero(m_manyVersion))
    return static_cast<std::int32_t>(m_version) >= static_cast<std::int32_t>(version);
  return Dominates(m_manyVersion, manyVersion);
}

// Chooses as DominatesOtherVersion does, but equal plain versions do not pass.
bool Site::StrictlyDominatesOtherVersion(std::uint32_t version, ConstManyVersionRef manyVersion) const {
  if (AllZero(m_manyVersion))
    return static_cast<std::int32_t>(m_version) > static_cast<std::int32_t>(version);
  return StrictlyDominates(m_manyVersion, manyVersion);
}

bool Site::EqualOtherVersion(std::uint32_t version, ConstManyVersionRef manyVersion) const {
  if (AllZero(m_manyVersion)) return m_version == version;
  return ConstManyVersionRef(m_manyVersion) == manyVersion;
}

std::string const& Site::SiteLocatorDecoded() const {
  // Decoded on first use and then kept; an empty string means not decoded yet, so whatever changes
  // m_url has to clear it. The returned reference shows the new text after such a change.
  if (m_decodedLocator.empty()) m_decodedLocator = PercentDecode(m_url.Bytes());
  return m_decodedLocator;
}

// The tag is what follows the last slash: "a/b/tag" gives "tag", and text ending in a slash gives
// an empty tag. Text without a slash throws BadSiteURL.
std::string Site::SiteTag() const {
  std::string_view const text = AsStringView(m_url.UText());
  std::size_t const slash = text.rfind('/');
  if (slash == std::string_view::npos) throw BadSiteURL();
  return std::string(text.substr(slash + 1));
}
