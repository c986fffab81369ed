/*
 * Sets up the scanner folder, holds the configuration and credentials the archive build works
 * with, paces that build and forwards notifications to the connected streams. Configure replaces
 * the stored values under a lock and readers take copies, so a build never holds the lock while it
 * works. Notifications that arrive before the first Configure are logged and dropped. Log lines
 * and file retry reports leave through a UI queue.
 */
#include "Client/Uploads/Scanner/ScannerManager.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <utility>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Reports/Archives/ArchiveBuild.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/Uploads/Scanner/ScannerNotificationSignal.h"
#include "Core/Interruption.h"
#include "Files/FileUtilities.h"

using MacintoshPlatform::OptionsManager;

namespace {

constexpr char kBufferDirectorySetting[] = "_ZLNClient_UploadManager_BufferDirectory";

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }
std::string PathText(FileLocation const& location) { return Text(location.Path()); }

}  // namespace

char const* ScannerNotificationEventName(ScannerNotificationSource source) {
  switch (source) {
    case ScannerNotificationSource::RelayCommand:
      return "RestApiNotification";
    case ScannerNotificationSource::ActionScript:
      return "ActionScriptNotification";
    case ScannerNotificationSource::Server:
      return "ServerNotification";
    case ScannerNotificationSource::Relay:
      return "RelayNotification";
    case ScannerNotificationSource::Client:
      return "ClientNotification";
  }
  // Reached only by a value that is not one of the enumerators, such as one cast from a number.
  return "ClientNotification";
}

// ---- log

void ScannerManagerLog::Write(std::string message, bool debug) const {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(std::move(message), debug);
  m_queue->WriteMessage(item);
}

void ScannerManagerLog::LogMessage(UStringRef<UTF8> const& message) const { Write(Text(message), false); }

void ScannerManagerLog::LogDebugMessage(UStringRef<UTF8> const& message) const { Write(Text(message), true); }

void ScannerManagerLog::LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first,
                                        FileLocation const* second, unsigned int attempts) const {
  // A retry that succeeded in the end is a debug entry; one that failed, below, is an ordinary log
  // line.
  Write(FileRetryEntry("ScannerManager: Retry warning", "succeeded", operation, first, second, attempts), true);
}

void ScannerManagerLog::LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first,
                                        FileLocation const* second, unsigned int attempts) const {
  Write(FileRetryEntry("ScannerManager: Retry error", "failed", operation, first, second, attempts), false);
}

// ---- pacing

ScannerHelper& ScannerHelper::The() {
  static ScannerHelper helper;
  return helper;
}

void ScannerHelper::DoSleep(unsigned milliseconds) {
  if (milliseconds > 0) MilliSecondSleep(milliseconds);
}

bool ScannerHelper::GetStopRequest() const { return ControlManager::The().GetStopRequest(); }

// Gives waiting code a way out by exception: a stop request becomes a ControlAction that unwinds
// to whoever handles it.
void ScannerHelper::ThrowIfMessage() {
  if (GetStopRequest()) ThrowControlAction();
}

void ScannerHelper::ThrowControlAction() { throw ControlAction(ControlAction::kMessageWaiting); }

ScannerCpuBudget& ScannerCpuBudget::The() {
  // The budget is built on this context, so the context comes first; statics are destroyed in
  // reverse order, and the budget goes before it.
  static ScannerContext context(ScannerHelper::The());
  static ScannerCpuBudget budget(context);
  return budget;
}

// Sleeps only when the timing port finds that a pause is due, so the build can call it for every
// member.
void ScannerCpuBudget::Balance() { m_port.SleepIfNeeded(); }

void ScannerCpuBudget::Sleep(unsigned milliseconds) { m_port.Sleep(milliseconds); }

// ---- manager

ScannerManager& ScannerManager::The() {
  // If the constructor throws, for instance because the folder cannot be created, the static stays
  // uninitialised and the next call tries again.
  static ScannerManager manager(GetIOManToCtrlManQueue(), StoragePath::GetGlobalLocation(), ScannerCpuBudget::The());
  return manager;
}

ScannerManager::ScannerManager(UIDataQueue& queue, FileLocation const& globalFolder, ScannerCpuBudget& budget)
    : ScannerManagerLog(queue),
      m_maxMembers(kMaxChosenFiles),
      m_signal(std::make_unique<ScannerNotificationSignal>()),
      m_budget(&budget) {
  CreateArchiveFileLocations(globalFolder);
}

ScannerManager::~ScannerManager() = default;

// The buffer setting may still be empty at this point. That is not an error here, since
// UploadFolder asks again when an archive is ready to be placed.
void ScannerManager::CreateArchiveFileLocations(FileLocation const& globalFolder) {
  scannerArchiveDirectory = FileLocation(globalFolder, UTF8Ref(scannerArchiveDirectoryName));
  archiveDatFileLocation = FileLocation(scannerArchiveDirectory, UTF8Ref("Archive.dat"));
  archiveIndexFileLocation = FileLocation(scannerArchiveDirectory, UTF8Ref("Index.txt"));
  archiveTmpIndexFileLocation = FileLocation(scannerArchiveDirectory, UTF8Ref("Index.tmp"));
  std::string const folder = PathText(scannerArchiveDirectory);
  // A folder left by an earlier run is accepted; its contents are cleared just below.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    throw ScannerManagerException(1, "the scanner folder " + folder + " cannot be created");
  }
  EmptyFolder();
  GetSettingValueFileLocation(kBufferDirectorySetting, uploadManagerDirectory, FileLocation());
  if (!uploadManagerDirectory.Path().empty()) {
    scannerInUploadManagerDirectory =
        FileLocation(FileLocation(uploadManagerDirectory, UTF8Ref("sha256")), UTF8Ref(scannerArchiveDirectoryName));
  }
}

// Deletes the files directly in the scanner folder and leaves subfolders alone. It does nothing
// when the path is not a real directory, so a link put in its place does not lead to deletions
// elsewhere. Failures are not reported to the caller.
void ScannerManager::EmptyFolder() const {
  std::string const folder = PathText(scannerArchiveDirectory);
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  DIR* const listing = ::opendir(folder.c_str());
  if (listing == nullptr) return;
  std::vector<std::string> names;
  while (dirent const* entry = ::readdir(listing)) {
    std::string const name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat item {};
    // Looks the name up relative to the folder that was opened and does not follow links, so a
    // link is removed itself and its target is left alone.
    if (::fstatat(::dirfd(listing), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(item.st_mode)) {
      // Names are collected first and deleted after the listing is closed, because removing
      // entries during readdir can disturb what it returns.
      names.push_back(name);
    }
  }
  ::closedir(listing);
  for (std::string const& name : names) {
    try {
      // Each file has its own try block, so one that cannot be deleted does not keep the rest.
      DeleteFileWithRetry(FileLocation(scannerArchiveDirectory, UTF8Ref(name)), ClientFileRetryLog::The());
    } catch (...) {
      // A file that stays is deleted around the next build.
    }
  }
}

// Gathers the values from the settings and the registration, then passes them to the other
// overload, which does the storing.
void ScannerManager::Configure(OptionsManager& /*options*/, RegistrationManager& registration,
                               bool haveCertificate, ClientAuthenticationCredentials const& credentials) {
  ScannerConfiguration configuration;
  configuration.uniqueId = OptionsManager::ComputerId();
  configuration.reportEncryption = OptionsManager::GetReportEncryption();
  configuration.archiveAllowUTF8 = OptionsManager::ArchiveAllowUTF8();
  configuration.actionMasthead = MacintoshPlatform::ActionMasthead();
  configuration.isAuthenticationCompatible = registration.IsAuthenticationCompatible();
  configuration.isEncryptionCompatible = registration.IsEncryptionCompatible();
  configuration.isArchive64Compatible = registration.IsArchive64Compatible();
  configuration.haveAuthenticationCertificate = haveCertificate;
  Configure(configuration, credentials);
}

void ScannerManager::Configure(ScannerConfiguration const& configuration,
                               ClientAuthenticationCredentials const& credentials) {
  ClientAuthenticationCredentials copy(credentials);
  {
    std::lock_guard const lock(m_snapshotLock);
    m_configuration = configuration;
    m_credentials = copy;
  }
  // Set after the values are stored, so a thread that finds the manager configured does not meet
  // an empty configuration.
  m_configured.store(true, std::memory_order_release);
}

ScannerConfiguration ScannerManager::Configuration() const {
  std::lock_guard const lock(m_snapshotLock);
  return m_configuration;
}

ClientAuthenticationCredentials ScannerManager::Credentials() const {
  std::lock_guard const lock(m_snapshotLock);
  return m_credentials;
}

void ScannerManager::SetCPUBadgetParams(OptionsManager& /*options*/) {
  ScannerPacing pacing;
  pacing.sleepTime = OptionsManager::GetScannerSleepTime();
  pacing.workTime = OptionsManager::GetScannerWorkTime();
  pacing.interruptSeconds = OptionsManager::GetScannerInterruptSeconds();
  pacing.entitlement = OptionsManager::GetScannerEntitlement();
  pacing.useCpuTime = OptionsManager::GetScannerUseCpuTime();
  pacing.coolDown = OptionsManager::GetScannerCoolDown();
  SetCPUBadgetParams(pacing);
}

void ScannerManager::SetCPUBadgetParams(ScannerPacing const& pacing) {
  // The interrupt time is turned from seconds into milliseconds: 2 becomes 2000.
  m_budget->GetTimingPort().SetInterruptSleepTimes(pacing.sleepTime, pacing.workTime, pacing.interruptSeconds * 1000,
                                                   pacing.entitlement, pacing.useCpuTime);
  // Stored in microseconds, the unit the build compares with its watch: a setting of 5000 ms
  // becomes 5000000.
  m_coolDown.store(std::int64_t(pacing.coolDown) * 1000, std::memory_order_release);
}

// The slots run one after another on the calling thread, so this returns only when they are done.
// Exceptions end here and become log lines, which protects the thread that forwards the
// notification.
void ScannerManager::ForwardScannerNotification(UStringRef<UTF8> const& text, ScannerNotificationSource source) {
  if (!Configured()) {
    LogMessage(UTF8Ref("ScannerManager: Not configured, discard notification: " + Text(text)));
    return;
  }
  try {
    // A slot that throws ends this emission, and the slots after it do not get the notification.
    m_signal->signal(text, source);
  } catch (DebuggableException const& failure) {
    LogMessage(UTF8Ref("ScannerManager: Error in signal emission: " + Text(failure.uwhat())));
  } catch (std::exception const& failure) {
    LogMessage(UTF8Ref(std::string("ScannerManager: Error in signal emission: ") + failure.what()));
  } catch (...) {
    LogMessage(UTF8Ref("ScannerManager: Unknown error in signal emission"));
  }
}

std::shared_ptr<void> ScannerManager::Connect(Slot slot) {
  // The slot stays connected as long as a copy of the returned pointer exists. A caller that drops
  // the result disconnects it at once.
  return std::make_shared<boost::signals2::scoped_connection>(m_signal->signal.connect(std::move(slot)));
}

// Handles returned by Connect may outlive this; releasing one later has no further effect.
void ScannerManager::DisconnectAll() { m_signal->signal.disconnect_all_slots(); }
