// The download step of an action about to start: its distribution delay, the status of its
// download job and the relay's answer whether its downloads are available, each turned into a
// log line and a constraint code with its cache record.

#include <filesystem>
#include <limits>
#include <system_error>

#include "Client/Actions/Execution/Parsing/ActionSignature.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Manager/Manager/ReadinessSupport.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Downloads/ClientMirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/Downloads/MirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Crypto/Base/SecureRandom.h"
#include "Files/FileUtilities.h"
#include "Files/FileVersion.h"
#include "Network/URL/URL.h"

using namespace readiness_detail;
using MacintoshPlatform::GetOptionValueBoolean;
using MacintoshPlatform::GetOptionValueNumeric;
namespace codes = constraint_codes;
namespace fs = std::filesystem;

namespace {

using Options = MacintoshPlatform::OptionsManager;

constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint32_t kNoSizeLimit = 0xFFFFFFFFu;
constexpr std::uint16_t kOfferAcceptedFlag = 0x100;
constexpr TimeInterval kOneHour{3'600'000'000};
constexpr TimeInterval kOneMinute{60'000'000};

// The download manager's job statuses.
enum : std::uint32_t {
  kBusy = 0,
  kConfigurationError = 1,
  kJobReady = 2,
  kJobFailed = 3,
  kJobInProgress = 4,
  kNoJob = 5,
  kJobWaitingForRetry = 6,
  kJobDiskLimited = 7,
  kJobDiskFreeLimited = 8,
  kJobHashMismatch = 9,
  kJobSizeLimited = 10,
  kActiveDownloadsNoSpace = 11,
};

ActionDownloadPort& Downloads(ActionManager& manager) {
  ActionDownloadPort* const downloads = manager.Services().downloads;
  if (downloads == nullptr) throw DownloadConfigurationError();
  return *downloads;
}

std::string SiteName(ActionData const& action) { return action.site != nullptr ? action.site->Name() : std::string(); }

bool RetryHashMismatch() { return GetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch); }

void SetReportPending(ActionManager& manager) {
  if (manager.Services().reports != nullptr) manager.Services().reports->SetReportPending();
}

fs::path PathOf(FileLocation const& location) { return fs::path(std::string(AsStringView(location.Path()))); }

// The bytes of the regular files of the tree; links are not followed.
std::uint64_t TreeSize(fs::path const& root) {
  std::uint64_t total = 0;
  std::error_code error;
  if (!fs::is_directory(fs::symlink_status(root, error))) return 0;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code ignored;
    fs::file_status const status = it->symlink_status(ignored);
    if (fs::is_regular_file(status)) total += it->file_size(ignored);
  }
  return total;
}

// Records code 209 with its cache record: the site text and, for a status the job keeps the
// action waiting in, that status to compare.
void RecordPending(RelevantActionItem* item, ActionData& action, std::uint64_t actionId, std::uint32_t status,
                   bool trackStatus) {
  action.SetConstraintState(codes::kDownloadsPending);
  if (item == nullptr) return;
  TestConstraint& record = item->constraint;
  record.Reset();
  record.actionId = actionId;
  record.code = codes::kDownloadsPending;
  record.siteText = action.siteContext;
  if (trackStatus) {
    record.trackStatus = true;
    record.downloadStatus = status;
  }
}

void RecordDistribution(RelevantActionItem* item, ActionData& action, std::uint64_t actionId, Instant notBefore) {
  action.SetConstraintState(codes::kDistribution);
  if (item == nullptr) return;
  TestConstraint& record = item->constraint;
  record.Reset();
  record.actionId = actionId;
  record.code = codes::kDistribution;
  record.notBefore = notBefore;
  record.waitForDownloads = item->hasDownloadLines;
}

void RecordTimed(ActionManager& manager, RelevantActionItem* item, ActionData& action, std::uint64_t actionId,
                 std::uint8_t code) {
  action.SetConstraintState(code);
  SetupTimedConstraint(manager, item != nullptr ? &item->constraint : nullptr, actionId, action);
}

// A peer fetches the action's downloads while this agent cannot take them: it stops fetching
// them for its peers.
void ApplyPeerPassiveRule(ActionManager& manager, ActionLogID const& logId, std::string_view text) {
  KintraCachePort* const kintra = manager.Services().kintra;
  if (kintra == nullptr || !kintra->PeerProcessing(logId.actionId) || kintra->IsPassive()) return;
  LogActionMessage(logId, text);
  kintra->BlockPeerDownload(logId.actionId);
}

// The peer download failed: the action goes back to the relay.
bool FallBackOnRelay(ActionManager& manager, ActionLogID const& logId, ActionData& action, RelevantActionItem* item,
                     bool& noDownloadsNeeded, bool& downloadsAvailable, bool resetPeerStatus) {
  std::uint64_t const id = logId.actionId;
  KintraCachePort& kintra = *manager.Services().kintra;
  noDownloadsNeeded = false;
  downloadsAvailable = false;
  manager.RemoveFromDownloadPendingList(id);
  RecordPending(item, action, id, kJobFailed, false);
  Downloads(manager).ClearFailure(id, SiteName(action));
  if (resetPeerStatus) kintra.SetPeerJobStatus(id, kPeerRelayFallback);
  kintra.LogRelayFallback(id);
  kintra.RemovePeerFiles(id);
  return false;
}

void HandJobSettings(ActionDownloadPort& downloads) {
  DownloadJobSettings settings;
  settings.thinPipeThreshold = Options::GetDownloadChannelThreshold();
  settings.retryLimit = Options::GetDownloadRetryLimit();
  settings.retryMinutes = Options::GetDownloadRetryMinutes();
  settings.bytesPerSecond = Options::GetDownloadLimitBytesPerSecond();
  settings.throttleGroup = Options::GetThrottleGroup();
  settings.dynamicThrottle = Options::GetDynamicThrottleEnabled();
  settings.dynamicThrottleMaximum = Options::GetDynamicThrottleMaxBytesPerSecond();
  settings.dynamicThrottleMinimum = Options::GetDynamicThrottleMinBytesPerSecond();
  settings.dynamicThrottlePercentage = Options::GetDynamicThrottlePercentage();
  settings.inactivityTimeout = Options::GetDownloadInactivityTimeout();
  settings.directRecovery = Options::GetDownloadDirectRecovery();
  downloads.SetJobSettings(settings);
}

FileLocation DownloadRoot() { return StoragePath::GetGlobalLocation().Child(FileName(UTF8Ref("__Download"))); }

FileLocation ActionDownloadFolder(std::string const& siteName, std::uint64_t actionId) {
  FileLocation const root = DownloadRoot();
  FileName const id(UTF8Ref(std::to_string(actionId)));
  return siteName.empty() ? root.Child(id) : root.Child(FileName(UTF8Ref(siteName))).Child(id);
}

enum class Requested { Ready, Waiting };

// Asks the download manager for a job; the status it answered is left in `status`.
Requested RequestJob(ActionManager& manager, ActionLogID const& logId, ActionData& action, RelevantActionItem* item,
                     int hashMode, bool preCache, std::uint32_t& status) {
  std::uint64_t const id = logId.actionId;
  ActionDownloadPort& downloads = Downloads(manager);
  KintraCachePort* const kintra = manager.Services().kintra;
  DownloadConfiguration& configuration = action.downloadConfiguration;
  configuration.proxyUser = Options::GetProxyUser();
  configuration.proxyPassword = Options::GetProxyPass();
  configuration.proxyDomain = Options::GetProxyDomain();
  configuration.proxyServer = Options::GetProxyServer();
  configuration.proxyPort = Options::GetProxyPort();
  configuration.ipFamilyPreference = static_cast<std::int32_t>(Options::GetIPFamilyPreferred());
  configuration.requireTls13 = Options::GetRequireTLS13();
  configuration.encryptedProxyCredentials = Options::GetEncryptedProxyCredInUse();
  configuration.clientCredentials =
      DownloadClientCredentials(ClientAuthentication::GetClientAuthenticationCredentials());
  configuration.downloadFromUntrustedSites = Options::GetClientDownloadUntrustedSites();
  configuration.caCertificateFolder = Options::GetClientDownloadCaCertDirectory();
  configuration.caCertificatePath = Options::GetClientDownloadCaCertPath();
  configuration.ignoreDefaultCaCertificates = Options::GetClientDownloadIgnoreDefaultCaCerts();
  std::uint64_t const limit = (std::uint64_t(Options::GetDownloadPreCacheStageDiskLimitMB()) +
                               (preCache ? 0 : std::uint64_t(Options::GetDownloadNormalStageDiskLimitMB()))) *
                              kMiB;
  std::uint64_t const rootSize = TreeSize(PathOf(DownloadRoot()));
  std::uint64_t const ownSize = TreeSize(PathOf(ActionDownloadFolder(SiteName(action), id)));
  std::uint64_t const used = rootSize > ownSize ? rootSize - ownSize : 0;
  std::uint64_t const budget = used > limit ? 0 : limit - used;
  URL base;
  Options::GetBaseRelayUrl(base);
  PeerJobSwitches const peer = kintra != nullptr ? kintra->JobSwitches() : PeerJobSwitches{};
  configuration.kintraSource = kintra != nullptr && kintra->HandlesAction(id) ? kintra->PeerSource() : nullptr;
  configuration.SetKintraConfiguration(std::string(AsStringView(base.UText())), peer.enabled, peer.multicastDisabled,
                                       peer.passive, peer.statisticsEnabled && peer.enabled);
  bool const keepRetryState = !manager.NonTimerTrigger();
  manager.ClearNonTimerTrigger();
  DownloadList toFetch;
  std::vector<std::uint64_t> const noMembers;
  try {
    status = downloads.ProcessJobRequest(id, SiteName(action), action.downloads, toFetch, configuration,
                                         keepRetryState, true, budget,
                                         std::uint64_t(Options::GetDownloadMinimumDiskFreeMB()) * kMiB, hashMode,
                                         item != nullptr ? item->memberActionIds : noMembers, preCache);
  } catch (...) {
    throw DownloadJobFailed();
  }
  switch (status) {
    case kBusy:
      LogActionMessage(logId, "Busy after ProcessJobRequest -  add to pending list for 1 hour");
      manager.AddToDownloadPendingList(id, kOneHour, item != nullptr ? item->downloads : std::vector<RelevantDownloadItem>{},
                                       kBusy);
      break;
    case kJobReady:
      LogActionMessage(logId, "JobReady - ok to start");
      return Requested::Ready;
    case kJobInProgress:
      if (manager.Services().ioman != nullptr)
        manager.Services().ioman->WriteToIOMan(std::make_unique<UIStartingDownload>(id));
      LogActionMessage(logId, "Submitting download request");
      for (std::uint32_t i = 0; i < toFetch.GetCount(); ++i) {
        DownloadFileInfo const& file = toFetch.GetDownloadFileInfo(i);
        std::string const line = "Download url: '" + file.Url() + "'";
        if (file.Required())
          LogActionMessage(logId, line);
        else
          EMsg::ActionDebugMessage(id, line + " (skip non relevant)");
      }
      break;
    default:
      LogActionMessage(logId, "Error after ProcessJobRequest -  add to pending list for 1 minute");
      manager.AddToDownloadPendingList(id, kOneMinute,
                                       item != nullptr ? item->downloads : std::vector<RelevantDownloadItem>{}, status);
      break;
  }
  return Requested::Waiting;
}

bool IsDecimalName(std::string const& name) {
  if (name.empty() || name.size() > 20) return false;
  for (char const c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool HandleHashMismatch(DownloadHashMismatchErrorInfo const& mismatch, ActionLogID const& logId) {
  LogActionMessage(logId, "Download attempt failed due to hash mismatch. Calculated Hash for file " +
                              mismatch.DownloadNumbers() + ":" + mismatch.CalculatedHashes());
  return RetryHashMismatch();
}

bool ActionDownloadStatus(ActionManager& manager, ActionLogID const& logId, ActionData& action,
                          RelevantActionItem* item, bool& noDownloadsNeeded, bool& downloadsAvailable,
                          std::uint32_t& status, std::uint32_t& retryMinutes, int hashMode, bool preCache) {
  std::uint64_t const id = logId.actionId;
  noDownloadsNeeded = false;
  downloadsAvailable = false;
  status = kNoJob;
  if (item == nullptr || action.site == nullptr || !IsActionShellType(action.contentType) ||
      (!item->reparseDownloads && !item->hasDownloadLines)) {
    noDownloadsNeeded = true;
    return true;
  }
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool ready = false;
  if (PendingList::InList(id, since, interval, triggered, ready) && !item->reparseDownloads) return true;
  if (item->reparseDownloads) {
    item->reparseDownloads = false;
    MirrorDownloadActionParser parser;
    DownloadList scratch;
    WinVersion version;
    bool sawDownloadLine = false;
    item->downloadListNotEmpty =
        parser.BuildMirrorDownloadList(UTF8Ref(action.script), scratch, version, sawDownloadLine, id, true,
                                       UnknownCommandBehavior::ThrowOnUnknownCommands(), 0, false,
                                       std::string(View(action.siteContext)));
    item->hasDownloadLines = sawDownloadLine;
  }
  if (!item->hasDownloadLines && !item->downloadListNotEmpty) {
    noDownloadsNeeded = true;
    return true;
  }
  AdviceList& list = manager.Advice();
  if (!item->signatureVerified) {
    MessageLocation& location = list.Entry(item->adviceIndex);
    MessageFile* const file = location.File();
    CopiedUString<UTF8> signer;
    if (file == nullptr || !VerifyActionFileSignature(file->Location(), AdviceList::SiteOf(*file), signer)) {
      SetReportPending(manager);
      list.MarkForAnalysis(item->adviceIndex);
      LogActionMessage(logId, readiness_texts::kSignatureFailedForDownloads);
      NotationReference notation(location);
      Notation& written = notation.Mutable();
      written.SetFailed(true);
      written.Action().StateFlags |= ActionState::kWaiting;
      written.Action().Status = codes::kSignatureForDownloads;
      written.Action().ActiveCount = 0;
      return false;
    }
    LogActionMessage(logId, readiness_texts::kSignatureVerifiedForDownloads);
    item->signatureVerified = true;
  }

  std::string const siteName = SiteName(action);
  FileLocation const folder = ActionDownloadFolder(siteName, id);
  bool missing = false;
  if (action.parameters != nullptr && !siteName.empty()) {
    std::error_code ignored;
    fs::create_directories(PathOf(folder), ignored);
    ActionScanContextPort* const scanContext = manager.Services().scanContext;
    if (scanContext == nullptr) throw DownloadConfigurationError();
    EvaluationContext& context = scanContext->PointAt(*action.parameters, manager.GetActionSite());
    ClientMirrorDownloadActionParser parser(*action.parameters, folder, &context);
    parser.SetDownloadCache(manager.Services().downloadCache);
    WinVersion version;
    bool sawDownloadLine = false;
    try {
      missing = parser.BuildMirrorDownloadList(UTF8Ref(action.script), action.downloads, version, sawDownloadLine, id,
                                               false, UnknownCommandBehavior::ThrowOnUnknownCommands(), hashMode,
                                               false, siteName);
    } catch (DownloadHashMismatchErrorInfo const& mismatch) {
      status = kJobHashMismatch;
      return HandleHashMismatch(mismatch, logId);
    }
  }
  if (!item->hasDownloadLines) {
    noDownloadsNeeded = true;
    return true;
  }
  if (Options::MirrorDownloadUrl().empty()) {
    item->awaitRegistration = true;
    action.SetConstraintState(codes::kDownloadsPending);
    return true;
  }
  ActionDownloadPort& downloads = Downloads(manager);
  std::uint32_t const sizeLimit = GetOptionValueNumeric(NumericOptionId::ZLNClient_Download_SizeLimitMB);
  if (missing && sizeLimit != kNoSizeLimit && !ControlManager::The().IsPreferredRelay()) {
    std::uint64_t const size = downloads.GetActualDownloadSize(action.downloads, action.downloadSize);
    if (size > std::uint64_t(sizeLimit) * kMiB) {
      action.downloadSize = size;
      status = kJobSizeLimited;
      return true;
    }
  }
  DownloadHashMismatchErrorInfo mismatch;
  std::uint32_t retryCount = 0;
  // Without direct recovery the job's retry wait is not read here: the walk's re-test of the
  // recorded status holds the action until the wait has passed.
  status = downloads.ClientDownloadStatus(id, siteName, action.downloads, retryMinutes, mismatch,
                                          !Options::GetDownloadDirectRecovery(), hashMode, preCache, retryCount);
  action.downloadConfiguration.downloadDirect = Options::GetDownloadDirect();
  action.downloadConfiguration.directDomainList = Options::GetDownloadDirectDomainlist();
  action.downloadConfiguration.directRetries = retryCount;
  switch (status) {
    case kJobFailed:
      return false;
    case kJobInProgress:
    case kJobWaitingForRetry:
      return true;
    case kJobHashMismatch:
      return HandleHashMismatch(mismatch, logId);
    default:
      break;
  }
  if (!missing) {
    noDownloadsNeeded = true;
    return true;
  }
  FileLocation const named = folder.Child(FileName(UTF8Ref("named")));
  std::error_code ignored;
  fs::create_directories(PathOf(named), ignored);
  item->downloads.clear();
  downloads.BuildNeedToDownloadFiles(action.downloads, folder, named, item->downloads, hashMode);
  std::uint64_t const size = downloads.GetActualDownloadSize(action.downloads, action.downloadSize);
  if (item->downloads.empty()) {
    // A scan cut short (a prefetch plug-in still running) may name more files on a later pass.
    noDownloadsNeeded = action.downloads.complete;
    return true;
  }
  RegistrationPort const* const registration = manager.Services().registration;
  if (action.downloads.HasDynamicDownload() && registration != nullptr &&
      !registration->IsDynamicDownloadsCompatible()) {
    item->awaitRegistration = true;
    action.SetConstraintState(codes::kDownloadsPending);
    return true;
  }
  if (manager.DownloadsAvailable(id, action.downloadConfiguration, item->downloads)) {
    action.downloadSize = size;
    downloadsAvailable = true;
  } else if (manager.DownloadStatus(id) == kActiveDownloadsNoSpace) {
    status = kActiveDownloadsNoSpace;
  }
  return true;
}

bool ProcessDistributionPeriodAndDownloads(ActionManager& manager, std::uint32_t periodMinutes, ActionData& action,
                                           NotationReference& notation, ActionLogID const& logId,
                                           RelevantActionItem* item, bool preCache, bool continueWhenDiskLimited) {
  std::uint64_t const id = logId.actionId;
  if (item != nullptr && item->constraint.downloadStatus == kActiveDownloadsNoSpace &&
      item->constraint.code != codes::kNoSpaceForDownloads && !item->constraint.activateWhen) {
    item->reparseDownloads = true;
    SetReportPending(manager);
  }
  bool const offerNotAccepted =
      notation->Flag(kMessageOffer) && (notation->Action().StateFlags & kOfferAcceptedFlag) == 0;
  int hashMode = 0;
  if (item != nullptr && item->childUIRequest) {
    hashMode = notation->Flag(kMessageOffer) && !offerNotAccepted ? 1 : 0;
  } else if (!preCache && !continueWhenDiskLimited && Options::GetDownloadFastHashVerify()) {
    hashMode = 2;
    Log::MakeEntry(UTF8Ref("The CPU usage will be increased because _ZLNClient_Download_FastHashVerify is enabled"));
  }
  bool noneNeeded = false;
  bool available = false;
  std::uint32_t status = kNoJob;
  std::uint32_t retryMinutes = 0;
  auto const askStatus = [&] {
    return ActionDownloadStatus(manager, logId, action, item, noneNeeded, available, status, retryMinutes, hashMode,
                                preCache);
  };

  if (periodMinutes == 0) {
    bool const answered = askStatus();
    if (answered && item != nullptr && item->hasDownloadLines &&
        (status == kBusy || status == kJobFailed || status == kNoJob ||
         (status == kJobHashMismatch && !RetryHashMismatch()))) {
      if (available || noneNeeded) {
        LogActionMessage(logId, readiness_texts::kNonDistributedAvailable);
      } else {
        RecordPending(item, action, id, status, false);
        return false;
      }
    }
  } else {
    RegistrationPort const* const registration = manager.Services().registration;
    Instant const serverTime = registration != nullptr ? registration->GetApparentServerDate() : Instant(0);
    Instant const deadline = notation->Action().DistributionTime;
    bool answered = false;
    if (deadline == Instant(0)) {
      answered = askStatus();
      if (answered && (!(item != nullptr && item->hasDownloadLines) || available || noneNeeded)) {
        std::uint64_t const delay = DistributionDelaySeconds(periodMinutes, SecureRandom32());
        notation.Mutable().Action().DistributionTime =
            serverTime + TimeInterval(static_cast<std::int64_t>(delay) * 1'000'000);
        LogActionMessage(logId, readiness_texts::kDelayFor + std::to_string(delay) + " seconds.");
        return false;
      }
    } else if (serverTime < deadline) {
      RecordDistribution(item, action, id, deadline);
      return false;
    } else {
      answered = askStatus();
    }
    if (answered) {
      if (item != nullptr && item->hasDownloadLines && !available && !noneNeeded) {
        if (deadline != Instant(0)) notation.Mutable().Action().DistributionTime = Instant(0);
        RecordDistribution(item, action, id, Instant(0));
        return false;
      }
      OfferModePort const* const offers = manager.Services().offers;
      if (available)
        LogActionMessage(logId, readiness_texts::kDistributedAvailable);
      else if (!(offerNotAccepted && offers != nullptr && offers->Version3Mode()))
        LogActionMessage(logId, readiness_texts::kDistributedArrived);
    }
  }

  if (action.downloadSize > notation->ActualDownloadSize()) notation.Mutable().SetActualDownloadSize(action.downloadSize);
  KintraCachePort* const kintra = manager.Services().kintra;
  std::string const siteName = SiteName(action);
  switch (status) {
    case kJobFailed:
      if (kintra != nullptr && kintra->KintraDownloadFailed(id))
        return FallBackOnRelay(manager, logId, action, item, noneNeeded, available, false);
      LogActionMessage(logId, "JobFailed - cancel and fail action");
      Downloads(manager).Cancel(id, siteName);
      throw DownloadJobFailed();
    case kJobDiskLimited:
    case kJobDiskFreeLimited: {
      if (status == kJobDiskLimited && continueWhenDiskLimited) {
        LogActionMessage(logId, readiness_texts::kBypassDiskLimited);
        Downloads(manager).ClearFailure(id, siteName);
        return true;
      }
      bool const disk = status == kJobDiskLimited;
      LogActionMessage(logId, disk ? "JobDiskLimited - try again in 10 minutes"
                                   : "JobDiskFreeLimited - try again in 10 minutes");
      RecordTimed(manager, item, action, id, disk ? codes::kDiskLimited : codes::kDiskFreeLimited);
      ApplyPeerPassiveRule(manager, logId,
                           disk ? "JobDiskLimited in peer action - set this client as passive"
                                : "JobDiskFreeLimited in peer action - set this client as passive");
      return false;
    }
    case kJobHashMismatch: {
      bool retry = RetryHashMismatch();
      if (kintra != nullptr && kintra->PeerProcessing(id)) {
        if (!(retry && kintra->PeerDownloadNeedsRetry(id))) {
          LogActionMessage(logId, "JobHashMismatch in peer action - fallback on relay");
          return FallBackOnRelay(manager, logId, action, item, noneNeeded, available, true);
        }
        retry = true;
      }
      if (!retry) {
        LogActionMessage(logId, readiness_texts::kHashMismatchFail);
        Downloads(manager).Cancel(id, siteName);
        throw DownloadJobHashMismatch();
      }
      LogActionMessage(logId, readiness_texts::kHashMismatchRetry);
      RecordTimed(manager, item, action, id, codes::kHashMismatchRetry);
      return false;
    }
    case kJobSizeLimited: {
      LogActionMessage(logId, "JobSizeLimited - try again when Download Limit changes");
      action.SetConstraintState(codes::kSizeLimited);
      if (item != nullptr) {
        item->constraint.Reset();
        item->constraint.actionId = id;
        item->constraint.code = codes::kSizeLimited;
        item->constraint.siteText = CopiedUString<UTF8>(UTF8Ref(ManagerConstraintRecheck(manager).DownloadSizeLimitText()));
      }
      ApplyPeerPassiveRule(manager, logId, "JobSizeLimited in peer action - set this client as passive");
      return false;
    }
    case kActiveDownloadsNoSpace:
      LogActionMessage(logId, "ActiveDownloadsNoSpace - try again in 10 minutes");
      action.SetConstraintState(codes::kNoSpaceForDownloads);
      if (item != nullptr) {
        item->constraint.Reset();
        item->constraint.actionId = id;
        item->constraint.code = codes::kNoSpaceForDownloads;
        item->constraint.siteText = action.siteContext;
      }
      return false;
    default:
      break;
  }
  if (!available) return noneNeeded;
  ActionDownloadPort& downloads = Downloads(manager);
  HandJobSettings(downloads);
  std::vector<RelevantDownloadItem> const& items =
      item != nullptr ? item->downloads : std::vector<RelevantDownloadItem>{};
  switch (status) {
    case kBusy:
      LogActionMessage(logId, "Busy - retry in an hour");
      manager.AddToDownloadPendingList(id, kOneHour, items, kBusy);
      break;
    case kConfigurationError:
      LogActionMessage(logId, "ConfigurationError - failing action");
      throw DownloadConfigurationError();
    case kJobReady:
      LogActionMessage(logId, "JobReady - ok to start");
      return true;
    case kJobInProgress:
      EMsg::ActionDebugMessage(id, "JobInProgress - add to pending list");
      manager.AddToDownloadPendingList(id, kOneHour, items, kJobInProgress);
      break;
    case kJobWaitingForRetry:
      EMsg::ActionDebugMessage(id, "JobWaitingForRetry - add to pending list eta + 10");
      manager.AddToDownloadPendingList(
          id, TimeInterval(static_cast<std::int64_t>(retryMinutes) * 60'000'000 + 10'000'000), items,
          kJobWaitingForRetry);
      break;
    case kNoJob:
      if (RequestJob(manager, logId, action, item, hashMode, preCache, status) == Requested::Ready) return true;
      break;
    default:
      break;
  }
  RecordPending(item, action, id, status, status == kBusy || status == kJobInProgress || status == kJobWaitingForRetry);
  return false;
}

bool ProcessDownloadPrefetch(ActionManager& manager, std::uint32_t memberIndex, MessageLocation& location,
                             ActionData& action, RelevantActionItem* item, ActionByteRange scriptRange,
                             std::uint32_t periodMinutes, bool preCache, bool continueWhenDiskLimited) {
  if (!IsActionShellType(action.contentType)) return true;
  std::uint64_t const id = location.Id();
  if (action.site == nullptr) {
    manager.RemoveFromDownloadPendingList(id);
    action.SetConstraintState(codes::kNoSite);
    return false;
  }
  if (!ReadOriginOrRecord(manager, id, action)) return false;
  std::uint64_t const origin = action.originCorvaneId;
  PrepareParameters(action, item, location);
  if (!ReadScript(location, scriptRange.first + action.bodyRange.first, scriptRange.first + action.bodyRange.second,
                  action, memberIndex, item, "ProcessDownloadPrefetch"))
    return false;
  bool ready = false;
  {
    EvaluationScope const scope(manager.Advice(), action.site, memberIndex, origin);
    NotationReference notation(location);
    ready = ProcessDistributionPeriodAndDownloads(manager, periodMinutes, action, notation,
                                                  manager.ComputeActionIdentifier(memberIndex), item, preCache,
                                                  continueWhenDiskLimited);
  }
  if (action.parameters != nullptr) action.parameters->RemovePreDownloadEntries();
  return ready;
}

// ---- The manager's side

bool ActionManager::DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                       std::vector<RelevantDownloadItem>& items) {
  Instant const now = Instant::Now();
  TimeInterval const checkInterval =
      TimeInterval(static_cast<std::int64_t>(MacintoshPlatform::OptionsManager::GetDownloadCheckAvailabilitySeconds()) *
                   1'000'000);
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool ready = false;
  std::uint32_t status = kNoJob;
  if (!PendingList::InList(actionId, since, interval, triggered, ready)) {
    if (items.empty()) return true;
    if (AllDownloadsAvailable(actionId, configuration, items, status)) return true;
    PendingList::Add(actionId, now, checkInterval, items, status);
    return false;
  }
  if (items.empty()) {
    PendingList::RemoveFromList(actionId);
    return true;
  }
  bool const inside = now >= since - interval && now <= since + interval;
  bool const jobMayStart = ready && m_services.downloads != nullptr && m_services.downloads->JobOpen();
  bool const peer = m_services.kintra != nullptr && m_services.kintra->NeedsPeerProcessing(actionId);
  if (!triggered && inside && !jobMayStart && !peer) return false;
  if (m_services.kintra != nullptr && m_services.kintra->OnRemovalList(actionId)) PendingList::RemoveFromList(actionId);
  if (AllDownloadsAvailable(actionId, configuration, items, status)) return true;
  if (triggered)
    PendingList::Add(actionId, since, interval, items, status);
  else if (inside && !jobMayStart)
    return false;
  else
    PendingList::Add(actionId, now, checkInterval, items, status);
  return false;
}

bool ActionManager::AllDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                          std::vector<RelevantDownloadItem>& items, std::uint32_t& status) {
  KintraCachePort* const kintra = m_services.kintra;
  if (kintra != nullptr && (kintra->NeedsPeerProcessing(actionId) || kintra->PeerProcessingDownloads(actionId))) {
    if (!kintra->IsListenerActive()) return false;
    if (!kintra->PeerDownloadsAvailable(actionId, configuration, items)) return false;
    if (kintra->PeerJobStatus(actionId) != kPeerRelayDownload) return true;
    PendingList::RemoveFromList(actionId);
  }
  if (m_services.downloads == nullptr) return false;
  if (items.empty() || items.front().byAction)
    return m_services.downloads->DownloadsAvailable(actionId, configuration, items, status);
  return m_services.downloads->ItemizedDownloadsAvailable(actionId, configuration, items, status);
}

PendingDownloadStatus ActionManager::DownloadStatus(std::uint64_t actionId) const {
  for (PendingList::Entry const* entry = PendingList::Head(); entry != nullptr; entry = entry->next.get())
    if (entry->actionId == actionId) return entry->status;
  return kNoJob;
}

void ActionManager::LogRemovedFiles(std::uint32_t groupIndex, std::string const& folderName) {
  AdviceList& list = Advice();
  FileLocation const root =
      folderName.empty() ? DownloadRoot() : DownloadRoot().Child(FileName(UTF8Ref(folderName)));
  for (std::uint32_t n = 0;; ++n) {
    std::uint32_t const sub = FindSubActionAdviceListIndex(list, groupIndex, n);
    if (sub >= list.EntryCount()) return;
    FileLocation const record =
        root.Child(FileName(UTF8Ref(std::to_string(list.Entry(sub).Id())))).Child(FileName(UTF8Ref("removed")));
    std::error_code error;
    if (!fs::exists(fs::symlink_status(PathOf(record), error))) continue;
    LogActionMessage(ComputeActionIdentifier(sub), "Removed pre-cached files due to setting.");
    try {
      ForceNonexistenceWithRetry(record, ClientFileRetryLog::The());
    } catch (...) {
      // The record goes with the folder when the action's files are moved or purged.
    }
  }
}

void ActionManager::PurgeNonRelevantPreCacheDownloads() {
  bool const keepRelevant = GetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageEnabled);
  fs::path const root = PathOf(DownloadRoot());
  std::error_code error;
  // Only real folders are walked: a link in place of the download folder or of a site folder
  // leads out of it.
  if (!fs::is_directory(fs::symlink_status(root, error))) return;
  for (fs::directory_iterator site(root, error), end; !error && site != end; site.increment(error)) {
    std::error_code ignored;
    if (!fs::is_directory(site->symlink_status(ignored))) continue;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator entry(site->path(), ignored), last; !ignored && entry != last;
         entry.increment(ignored))
      entries.push_back(*entry);
    for (fs::directory_entry const* entry = entries.data(); entry != entries.data() + entries.size(); ++entry) {
      std::string const name = entry->path().filename().string();
      if (keepRelevant && IsDecimalName(name)) {
        std::uint64_t actionId = 0;
        if (ConstDataToUint64(ConstData(std::string_view(name)), actionId) && IsRelevantAction(actionId)) continue;
      }
      // A link is removed itself; what it points to is never touched.
      std::error_code failed;
      if (fs::is_symlink(entry->symlink_status(failed)))
        fs::remove(entry->path(), failed);
      else
        fs::remove_all(entry->path(), failed);
    }
  }
}
