// The synchronisation of one site as a whole: the directory exchange, the choice between a
// difference archive, a full-site archive and single files, and the bookkeeping once the site
// reached the new version.

#include "Client/Sites/Gather/Gather.h"

#include <limits>
#include <optional>
#include <utility>

#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogMessage.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Archives/ArchiveExtractor.h"
#include "Client/Sites/Archives/ArchiveNameTranscoder.h"
#include "Client/Sites/Archives/DispatchErrors.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Client/Sites/Gather/UpdateRevocationStore.h"
#include "Client/Sites/Policies/CustomSiteSignaturePolicy.h"
#include "Client/Sites/Policies/FileListSignaturePolicy.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Core/Overflow.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"
#include "Inspectors/Portable/Client/DeferredAction.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLPath.h"

namespace {

using SyncCode = TransportStatus::TransportStatusCode;

constexpr char kTempUpdateFilename[] = "__TempUpdateFilename";

LoggedSite SyncLogged(Site const& site) { return LoggedSite{site.Name(), site.SiteLocatorDecoded()}; }

std::string SyncUrlText(URL const& url) { return std::string(AsStringView(url.UText())); }

std::string LastComponentOf(std::string const& url) {
  std::size_t const slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The directory's own archive URL, moved onto the relay's file base when there is one.
std::string OnFileBase(std::string const& url, std::string const& fileBase) {
  if (url.empty() || fileBase.empty()) return url;
  return fileBase + LastComponentOf(url);
}

bool AllZero(ConstManyVersionRef version) { return WithoutTrailingZeroes(version).empty(); }

void SetTransformed(TransportStatus& status, std::string const& url) {
  status.SetTransformedUrl(URLPath(ConstData(std::string_view(url))));
}

// The revocation lists of an action-type site go into the store under the policy its own lists
// verify under; other sites carry none that count.
void UpdateRevocations(Site const& site, FileLocation const& masthead) {
  SiteType const& type = site.Type();
  if (!type.IsAction() && !type.IsCustom()) return;
  SignatureSet signatures;
  Gather::ReadMastheadSignatures(masthead, signatures);
  if (type.IsCustom()) {
    CustomSiteSignaturePolicy policy(signatures, UTF8Ref(type.GetCustomSiteTag()),
                                     CustomSiteSignaturePolicy::CustomSiteOwnerOrUser);
    UpdateRevocationStore(site, policy);
    return;
  }
  FileListSignaturePolicy policy(true, type.GetSequenceNumber(), type.IsOperator(), false, UTF8Ref(""));
  policy.SetKeys(signatures);
  policy.IgnoreTimeErrors();
  UpdateRevocationStore(site, policy);
}

}  // namespace

bool Gather::IsOldDirectory(STDFileList const& directory) const {
  if (AllZero(directory.sourceVersions)) return directory.version < m_site.Version();
  return Dominates(m_site.GetManyVersion(), directory.sourceVersions);
}

namespace {

// The most bytes an archive of the listed files may bring: their sizes as the signed list gives
// them, an eighth more for a container that stores rather than compresses, a kilobyte a file for
// the records' heads and commands, and a megabyte for the rest. A relay, possibly
// unauthenticated over plain HTTP, must not fill the disk with an archive that never ends.
std::uint64_t ArchiveBound(STDFileList const& directory) {
  std::uint64_t total = std::uint64_t(1) << 20;
  auto const add = [](std::uint64_t a, std::uint64_t b) { return CanAddUnsigned(a, b) ? a + b : UINT64_MAX; };
  for (STDFileItem const& item : directory.Items())
    total = add(total, add(item.Size(), item.Size() / 8 + 1024));
  return total;
}

}  // namespace

TransportStatus Gather::FetchArchive(std::string const& url, STDFileList const& directory,
                                     std::string const& applicationName, AuthenticationHandler& auth,
                                     bool clearRange, FileLocation& destination) {
  HeaderHandler handler([](std::uint64_t bytes) { UIConnect::ProgressSetRangeOnce(bytes); },
                        UTF8Ref(applicationName));
  ApplyDownloadLimits(handler);
  handler.rateFloor = RateFloorFor(handler);
  handler.maximumBodyBytes = ArchiveBound(directory);

  destination = StoragePath::StageLocation(m_site.GatherFolder(), FileName(UTF8Ref(kTempUpdateFilename)));
  UIConnect::ProgressSetSiteMessage(m_site, 1, 1);
  if (clearRange) UIConnect::ProgressClearRange();

  unsigned long long byteCount = 0;
  TransportStatus const status = FetchURL(URL(UTF8Ref(url)), destination, byteCount, handler, auth);

  bool const overTLS = url.rfind("https:", 0) == 0;
  if (status.GetSuccess()) {
    LogMessage::SuccessfullDownload(SyncLogged(m_site), url, overTLS, kTempUpdateFilename);
    SaveGatherDataForKintraStatistics(destination, url, false, std::nullopt);
  } else if (!status.GetUserCanceled()) {
    LogMessage::UnsuccessfullDownload(SyncLogged(m_site), url, overTLS, kTempUpdateFilename);
  }
  return status;
}

namespace {

ArchiveSite ArchiveSiteOf(Site& site, HashAlgorithms const& algorithms, CpuBudget* budget,
                          ArchiveNameTranscoder const* transcoder) {
  ArchiveSite archive;
  archive.gatherFolder = site.GatherFolder();
  archive.algorithms = algorithms;
  SiteType const& type = site.Type();
  archive.actionKind = type.IsAction() || type.IsMailbox();
  archive.omitted = archive.actionKind ? &site.OmittedFiles() : nullptr;
  archive.budget = budget;
  archive.transcoder = transcoder;
  return archive;
}

// Names without the UTF-8 mark are read through the agent's evaluation context, when there is one
// that offers its transcoding.
std::optional<ContextArchiveNameTranscoder> ArchiveNames() {
  GatherEvaluation* const evaluation = Gather::Services().evaluation;
  InspectorTranscodeContext const* const context = evaluation ? evaluation->TranscodeContext() : nullptr;
  if (context == nullptr) return std::nullopt;
  return std::optional<ContextArchiveNameTranscoder>(std::in_place, *context);
}

void RemoveQuietly(FileLocation const& location) {
  try {
    ForceNonexistenceWithRetry(location, ClientFileRetryLog::The());
  } catch (...) {
  }
}

}  // namespace

TransportStatus Gather::SyncSiteDiff(STDFileList const& directory, std::string const& applicationName,
                                     std::string const& diffURL, AuthenticationHandler& auth) {
  FileLocation destination;
  TransportStatus const status = FetchArchive(diffURL, directory, applicationName, auth, true, destination);
  if (!status.GetSuccess()) {
    // A refused download may leave the error page behind; it is no file of the site.
    RemoveQuietly(destination);
    return status;
  }
  try {
    std::optional<ContextArchiveNameTranscoder> const names = ArchiveNames();
    ArchiveSite const archive =
        ArchiveSiteOf(m_site, m_hashAlgorithms, Services().budget, names ? &*names : nullptr);
    ArchiveExtractor(archive).ApplyDiffFile(destination, m_site.SiteFolder(), directory);
  } catch (DeferredAction const&) {
    // Not a failure of the archive: the main thread is called away, and must go.
    RemoveQuietly(destination);
    throw;
  } catch (...) {
    EMsg::DebugMessage("Error extracting files from diff.");
  }
  RemoveQuietly(destination);
  return status;
}

TransportStatus Gather::SyncSiteFull(STDFileList const& directory, std::string const& applicationName,
                                     std::string const& fullSiteURL, AuthenticationHandler& auth) {
  FileLocation destination;
  TransportStatus const status = FetchArchive(fullSiteURL, directory, applicationName, auth, false, destination);
  if (!status.GetSuccess()) {
    // A refused download may leave the error page behind; it is no file of the site.
    RemoveQuietly(destination);
    return status;
  }
  try {
    std::optional<ContextArchiveNameTranscoder> const names = ArchiveNames();
    ArchiveSite const archive =
        ArchiveSiteOf(m_site, m_hashAlgorithms, Services().budget, names ? &*names : nullptr);
    ArchiveExtractor(archive).ExtractFiles(destination, directory);
  } catch (DeferredAction const&) {
    RemoveQuietly(destination);
    throw;
  } catch (...) {
  }
  RemoveQuietly(destination);
  return status;
}

TransportStatus Gather::SyncSite(ConflictCheck const& conflictCheck, std::string const& applicationName,
                                 DeletionCallback const& deleted, FileLocation const& masthead,
                                 std::string const& gatherURL, bool oldServer, AuthenticationHandler& auth,
                                 bool fromPeer, std::optional<KintraAddress> const& peer) {
  int far = 0;
  TransportStatus outcome;
  std::string transformed = "Not set";
  try {
    UIConnect::ProgressSetSiteMessage(m_site, 0, 0);
    DirectoryRequest request;
    request.gatherURL = gatherURL;
    request.masthead = masthead;
    request.oldServer = oldServer;
    request.fromPeer = fromPeer;
    request.peer = peer;
    request.applicationName = applicationName;
    DirectoryExchange exchange;
    far = 10;
    outcome = ExchangeDirectory(request, auth, exchange);
    transformed = exchange.transformedURL;
    far = 12;
    // A large site yields the main thread between the steps, whatever each step does inside.
    Balance();
    if (!outcome.GetSuccess() || exchange.notYetAvailable) {
      far = 50;
      bool const success = outcome.GetSuccess();
      m_site.FinishedSync(success, fromPeer);
      if (success) ForceDeleteContents(m_site.GatherFolder(), ClientFileRetryLog::The());
      SetTransformed(outcome, transformed);
      return outcome;
    }
    STDFileList const& directory = exchange.fresh;

    far = 30;
    CleanupSite(directory, auth);
    Balance();
    if (!exchange.unchanged && IsOldDirectory(directory)) {
      outcome = TransportStatus(SyncCode::OldFileList, UTF8Ref(gatherURL));
      SetTransformed(outcome, transformed);
      m_site.FinishedSync(false, fromPeer);
      return outcome;
    }

    std::string fullSiteURL;
    std::uint64_t fullSiteSize = 0;
    if (m_site.Type().IsMailbox()) {
      far = 34;
    } else if (!fromPeer) {
      far = 37;
      std::string diffURL;
      if (exchange.useHeaders) {
        diffURL = exchange.diffURL;
        fullSiteURL = exchange.fullSiteURL;
        fullSiteSize = exchange.fullSiteSize;
      } else {
        if (directory.size() > 0) diffURL = OnFileBase(SyncUrlText(directory.diffURL), m_fileBase);
        fullSiteURL = OnFileBase(SyncUrlText(directory.fullSiteURL), m_fileBase);
        fullSiteSize = directory.fullSiteSize;
      }
      if (!diffURL.empty()) {
        outcome = SyncSiteDiff(directory, applicationName, diffURL, auth);
        Balance();
      }
    }

    far = 40;
    EntryList newFiles;
    EntryList changedFiles;
    std::uint64_t const byFileCost =
        SyncSiteByFileCost(directory, exchange.current, exchange.currentRead, newFiles, changedFiles, auth);
    Balance();
    // Every listed file held and valid leaves nothing to fetch: the whole archive of a small site
    // costs nothing in whole blocks, yet it is not fetched again for the version already held.
    bool const somethingToFetch = byFileCost == std::numeric_limits<std::uint64_t>::max() || !newFiles.empty() ||
                                  !changedFiles.empty();
    if (!fromPeer && !fullSiteURL.empty() && somethingToFetch && SyncCost(1, fullSiteSize) <= byFileCost) {
      outcome = SyncSiteFull(directory, applicationName, fullSiteURL, auth);
      Balance();
    }

    if (outcome.Recoverable()) {
      far = 43;
      bool changed = false;
      outcome = SyncSiteByFile(directory, changed, conflictCheck, applicationName, deleted, auth, exchange.useHeaders,
                               newFiles, changedFiles, fromPeer, gatherURL, peer);
      far = 44;
      Balance();
    }

    if (outcome.GetSuccess()) {
      far = 46;
      UpdateRevocations(m_site, masthead);
      far = 47;
      Balance();
      if (!exchange.unchanged)
        ForceMoveFileWithRetry(StoragePath::SiteFileListNew(m_site.DataFolder()),
                               StoragePath::SiteFileList(m_site.DataFolder()), ClientFileRetryLog::The());
      far = 48;
      m_site.SetVersionInfo(directory.version, directory.sourceVersions);
    }

    far = 50;
    bool const success = outcome.GetSuccess();
    m_site.FinishedSync(success, fromPeer);
    if (success) ForceDeleteContents(m_site.GatherFolder(), ClientFileRetryLog::The());
  } catch (FileIOError const&) {
    std::string const message(AsStringView(FileErrorMessage::GetErrorMessage().Ref()));
    Log::MakeEntry(SyncLogged(m_site), UTF8Ref("Gather::SyncSite caught FileIOError (" + std::to_string(far) + ") " +
                                           message));
    outcome = DispatchErrors::Gather();
  } catch (DebuggableException const& error) {
    Log::MakeEntry(SyncLogged(m_site), UTF8Ref("Gather::SyncSite caught DebuggableException (" + std::to_string(far) +
                                           ") " + std::string(AsStringView(error.uwhat()))));
    outcome = DispatchErrors::Gather();
    m_site.FinishedSync(false, fromPeer);
  } catch (...) {
    Log::MakeEntry(SyncLogged(m_site), UTF8Ref("Gather::SyncSite: Unhandled exception (" + std::to_string(far) + ")"));
    outcome = DispatchErrors::Gather();
    m_site.FinishedSync(false, fromPeer);
  }
  SetTransformed(outcome, transformed);
  return outcome;
}
