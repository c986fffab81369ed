#include "Client/Downloads/Jobs/JobThread.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <mutex>
#include <thread>

#include "Client/Downloads/ClientDownloadTrust.h"
#include "Client/Downloads/DownloadList/DownloadLimits.h"
#include "Client/Downloads/DownloadList/KintraAddress.h"
#include "Client/Downloads/DownloadList/KintraDownloadConfiguration.h"
#include "Client/Downloads/DownloadList/VerifyHash.h"
#include "Client/Downloads/Failures/DownloadFailures.h"
#include "Client/Downloads/Failures/JobRetryState.h"
#include "Client/Downloads/Plugins/BaseDownloadPluginManager.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/AccessLock.h"
#include "Files/FileErrors.h"
#include "Files/FileLoop.h"
#include "Files/FileName.h"
#include "Files/FileOperations.h"
#include "Files/FileUtilities.h"
#include "Files/TemporaryFiles.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Network/HTTP/HttpErrors.h"
#include "Network/URL/URL.h"

namespace {

// Whether the exception being handled is a failure of the TLS layer (a handshake refused, a
// certificate not trusted).
bool TlsFailed() {
  try {
    throw;
  } catch (Http_err_SSL const&) {
    return true;
  } catch (...) {
    return false;
  }
}

struct JobThreadSettings {
  std::uint32_t maxRetries = 432;
  std::uint32_t retryInterval = 1;
  std::uint32_t maxRetryInterval = 480;
  std::uint32_t limit = 0;
  std::string throttleGroup;
  bool dynamicEnabled = false;
  std::uint32_t dynamicMaximum = 0;
  std::uint32_t dynamicMinimum = 0;
  std::uint32_t dynamicPercentage = 0;
  TimeInterval inactivity = TimeInterval(300'000'000);
  bool directRecovery = false;
  FileLocation dataLocation;
  DownloadProgressSink* progress = nullptr;
  KintraStatisticsSink* statistics = nullptr;
};

std::mutex g_jobThreadSettingLock;
std::mutex g_jobThreadDebugLock;

JobThreadSettings& JobSettings() {
  static JobThreadSettings settings;
  return settings;
}

template <class F>
auto WithJobSettings(F f) {
  std::lock_guard<std::mutex> hold(g_jobThreadSettingLock);
  return f(JobSettings());
}

FileLocation JobChild(FileLocation const& folder, std::string const& name) {
  return FileLocation(folder, UTF8Ref(name));
}

bool JobPathExists(FileLocation const& location) {
  struct stat info {};
  return ::lstat(location.LocalPath().Get(), &info) == 0;
}

std::string JobHostOf(std::string const& url) {
  std::size_t const scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  std::size_t const start = scheme + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::size_t const at = host.rfind('@');
  if (at != std::string::npos) host.erase(0, at + 1);
  if (!host.empty() && host[0] == '[') {
    std::size_t const close = host.find(']');
    return close == std::string::npos ? host : host.substr(0, close + 1);
  }
  std::size_t const colon = host.find(':');
  if (colon != std::string::npos) host.erase(colon);
  return host.empty() ? url : host;
}

std::string JobText(UStringRef<UTF8> const& ref) { return std::string(AsStringView(ref)); }

}  // namespace

JobThread::JobThread(std::uint64_t actionId, DownloadList const& list, FileLocation const& jobFolder,
                     DownloadConfiguration const& configuration, std::vector<std::uint64_t> precachedActions,
                     bool keepRetryState, bool checkDiskLimits, std::uint64_t diskAllowance,
                     std::uint64_t minimumFreeDisk, bool reportProgress, BaseDownloadPluginManager* pluginManager)
    : m_actionId(actionId),
      m_list(list),
      m_configuration(configuration),
      m_jobFolder(jobFolder),
      m_keepRetryState(keepRetryState),
      m_checkDiskLimits(checkDiskLimits),
      m_diskAllowance(diskAllowance),
      m_minimumFreeDisk(minimumFreeDisk),
      // Read where the job is made: the option table belongs to the main thread.
      m_unsizedLimit(UnsizedDownloadLimit()),
      m_reportProgress(reportProgress),
      m_handler(std::move(precachedActions)),
      m_pluginManager(pluginManager) {}

JobThread::~JobThread() = default;

std::uint64_t JobThread::GetCurrentFileProgress() const {
  return m_handler.EndReceived() ? 0 : m_handler.BytesReceived();
}

void JobThread::Cancel() {
  m_cancelled.store(true, std::memory_order_release);
  m_handler.Cancel();
  m_pluginStatus.store(2, std::memory_order_release);
}

void JobThread::Pause() {
  m_handler.Pause();
  m_pluginStatus.store(1, std::memory_order_release);
}

void JobThread::SetMaxRetries(std::uint32_t v) { WithJobSettings([&](JobThreadSettings& s) { s.maxRetries = v; }); }
std::uint32_t JobThread::GetMaxRetries() { return WithJobSettings([](JobThreadSettings& s) { return s.maxRetries; }); }
void JobThread::SetRetryIntervalMinutes(std::uint32_t v) {
  WithJobSettings([&](JobThreadSettings& s) { s.retryInterval = v; });
}
std::uint32_t JobThread::GetRetryIntervalMinutes() {
  return WithJobSettings([](JobThreadSettings& s) { return s.retryInterval; });
}
void JobThread::SetMaxRetryIntervalMinutes(std::uint32_t v) {
  WithJobSettings([&](JobThreadSettings& s) { s.maxRetryInterval = v; });
}
std::uint32_t JobThread::GetMaxRetryIntervalMinutes() {
  return WithJobSettings([](JobThreadSettings& s) { return s.maxRetryInterval; });
}
void JobThread::SetDownloadLimitBytesPerSecond(std::uint32_t v) {
  WithJobSettings([&](JobThreadSettings& s) { s.limit = v; });
}
std::uint32_t JobThread::GetDownloadLimitBytesPerSecond() {
  return WithJobSettings([](JobThreadSettings& s) { return s.limit; });
}
void JobThread::SetThrottleGroup(std::string const& v) {
  WithJobSettings([&](JobThreadSettings& s) { s.throttleGroup = v; });
}
std::string JobThread::GetThrottleGroup() {
  return WithJobSettings([](JobThreadSettings& s) { return s.throttleGroup; });
}
void JobThread::SetDynamicThrottleSettings(bool enabled, std::uint32_t maximum, std::uint32_t minimum,
                                           std::uint32_t percentage) {
  WithJobSettings([&](JobThreadSettings& s) {
    s.dynamicEnabled = enabled;
    s.dynamicMaximum = maximum;
    s.dynamicMinimum = minimum;
    s.dynamicPercentage = percentage;
  });
}
bool JobThread::GetDynamicThrottleEnabled() {
  return WithJobSettings([](JobThreadSettings& s) { return s.dynamicEnabled; });
}
std::uint32_t JobThread::GetDynamicMaxBytesPerSecond() {
  return WithJobSettings([](JobThreadSettings& s) { return s.dynamicMaximum; });
}
std::uint32_t JobThread::GetDynamicMinBytesPerSecond() {
  return WithJobSettings([](JobThreadSettings& s) { return s.dynamicMinimum; });
}
std::uint32_t JobThread::GetDynamicPercentage() {
  return WithJobSettings([](JobThreadSettings& s) { return s.dynamicPercentage; });
}
void JobThread::SetDownloadInactivityTimeout(std::uint32_t seconds) {
  WithJobSettings([&](JobThreadSettings& s) { s.inactivity = TimeInterval(std::int64_t(seconds) * 1'000'000); });
}
TimeInterval JobThread::GetInactivityTimeout() {
  return WithJobSettings([](JobThreadSettings& s) { return s.inactivity; });
}
void JobThread::SetDownloadDirectRecovery(bool v) {
  WithJobSettings([&](JobThreadSettings& s) { s.directRecovery = v; });
}
bool JobThread::GetDownloadDirectRecovery() {
  return WithJobSettings([](JobThreadSettings& s) { return s.directRecovery; });
}
void JobThread::SetDataLoc(FileLocation const& v) { WithJobSettings([&](JobThreadSettings& s) { s.dataLocation = v; }); }
FileLocation JobThread::GetDataLoc() {
  return WithJobSettings([](JobThreadSettings& s) {
    if (s.dataLocation.empty()) s.dataLocation = StoragePath::GetDataLocation();
    return s.dataLocation;
  });
}
void JobThread::SetProgressSink(DownloadProgressSink* sink) {
  WithJobSettings([&](JobThreadSettings& s) { s.progress = sink; });
}
void JobThread::SetStatisticsSink(KintraStatisticsSink* sink) {
  WithJobSettings([&](JobThreadSettings& s) { s.statistics = sink; });
}

void JobThread::DebugOut(std::string_view text) {
  std::lock_guard<std::mutex> hold(g_jobThreadDebugLock);
  try {
    FileLocation location;
    if (!GetSettingValueFileLocation("_ZLNClient_JobThread_DebugOutPath", location, FileLocation()) ||
        location.empty()) {
      return;
    }
    std::time_t const now = std::time(nullptr);
    std::tm local {};
    char stamp[64] = "";
    if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%a, %d %b %Y %H:%M:%S %z", &local);
    std::string line = std::string(stamp) + " -- " + std::string(text) + "\n";
    int const fd = ::open(location.LocalPath().Get(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < line.size()) {
      ssize_t const put = ::write(fd, line.data() + done, line.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) break;
      done += std::size_t(put);
    }
    ::close(fd);
  } catch (...) {
    // Debug output never fails a job.
  }
}

void JobThread::HandleDownloadPluginException(std::string& retryText, std::string& failureText) {
  try {
    throw;
  } catch (DownloadPluginCanceled const& canceled) {
    throw DownloadPluginCanceled(canceled.uwhat());
  } catch (DownloadPluginRetryableFailure const& failure) {
    retryText = JobText(failure.uwhat());
  } catch (DownloadPluginFailure const& failure) {
    failureText = JobText(failure.uwhat());
  } catch (std::exception const& error) {
    failureText = error.what();
  } catch (...) {
    retryText = "Unexpected plugin error";
  }
}

void JobThread::SetKintraDownloadInfo(DownloadFileInfo const& entry, URL const& source, std::uint64_t peerId,
                                      IPSubnetUnified const* peerSubnet, bool notFromPeer) {
  KintraStatisticsSink* const sink = WithJobSettings([](JobThreadSettings& s) { return s.statistics; });
  if (sink == nullptr) return;
  KintraPrefetchRow row;
  row.actionId = m_actionId;
  row.hashValue = entry.HashValue();
  row.sourceHost = JobHostOf(JobText(source.UText()));
  row.relayHost = notFromPeer ? row.sourceHost : JobHostOf(m_configuration.kintraRelayUrl);
  if (!entry.GetNumericFileSize(row.size)) row.size = 0;
  row.peerId = peerId;
  if (peerSubnet != nullptr) {
    IPSubnetText const text = IPSubnetToText(*peerSubnet);
    row.subnet.assign(text.c_str(), std::size_t(text.size()));
  }
  try {
    sink->AddKintraPrefetchInfo(row);
  } catch (std::exception const& error) {
    DebugOut("Error in adding Kintra download info for action " + std::to_string(m_actionId) + " and file " +
             entry.HashValue() + ": " + error.what());
  }
}

bool JobThread::Present(DownloadFileInfo const& entry) const {
  if (JobPathExists(JobChild(m_jobFolder, entry.GetDownloadWorkName()))) return true;
  std::string const pattern = entry.GetWildCardName();
  if (pattern.empty()) return false;
  bool found = false;
  try {
    for (FileLoop loop(m_jobFolder, UTF8Ref(pattern)); !found && loop.Unfinished(); ++loop) found = true;
  } catch (...) {
    return false;
  }
  return found;
}

void JobThread::WriteCompleteMarker() {
  // A new file renamed over the old one: a kill never leaves a truncated marker.
  if (ReplaceFileContents(std::string(JobChild(m_jobFolder, "0").LocalPath().Get()), "A", 0644) != 0) {
    throw FileIOError(JobChild(m_jobFolder, "0"), EIO);
  }
}

void JobThread::RecordRetry(std::string const& retryText, bool serverBusy, DownloadFileInfo const& entry) {
  JobRetryPolicy policy;
  policy.keepsRetryState = m_keepRetryState;
  policy.maximumRetries = GetMaxRetries();
  policy.directRecovery = GetDownloadDirectRecovery();
  policy.configuration = &m_configuration;
  policy.debugOutput = [](std::string const& line) { DebugOut(line); };
  HandleRetryFailure(m_jobFolder, policy, retryText, serverBusy, entry.Url());
}

void JobThread::RefusePeer(URL const& source, DownloadFileInfo const& entry) {
  m_handler.Reset();
  for (FileLocation const* file : {&m_handler.Target(), &m_handler.PartialFile(), &m_handler.HashFile()}) {
    if (!file->Path().empty()) ::unlink(file->LocalPath().Get());
  }
  if (m_configuration.kintraSource != nullptr)
    m_configuration.kintraSource->RefusePeer(source, entry.HashValue());
  m_configuration.ResetSourceList();
}

void JobThread::FetchFromSources(DownloadFileInfo const& entry, std::string& retryText, std::string& failureText,
                                 std::string& sourceError, bool& serverBusy) {
  AuthenticationHandler relayAuth(UTF8Ref(m_configuration.proxyUser), UTF8Ref(m_configuration.proxyPassword),
                                  UTF8Ref(m_configuration.proxyDomain), UTF8Ref(""), UTF8Ref(""),
                                  UTF8Ref(m_configuration.proxyServer), m_configuration.proxyPort,
                                  m_configuration.encryptedProxyCredentials, m_configuration.requireTls13,
                                  ResolveHostAddressesOrderingMode(m_configuration.ipFamilyPreference), UTF8Ref(""));
  // The handlers live for this file only: the credentials are installed for their whole life.
  relayAuth.Credentials() = m_configuration.clientCredentials.Get();
  AuthenticationHandler peerAuth;
  ClientAuthenticationCredentials peerCredentials = m_configuration.clientCredentials.Get();
  peerCredentials.useHttps = peerCredentials.authenticationRequired = peerCredentials.useClientAuthentication = true;
  peerAuth.Credentials() = peerCredentials;

  URL source;
  NullOr<kintra_peers::KintraAddress> peer;
  NullOr<IPSubnetUnified> peerSubnet;
  bool fromPeer = false;
  serverBusy = false;
  m_configuration.ResetSourceList();
  m_configuration.busyPeers.clear();
  URL const downloadUrl{UTF8Ref(entry.Url())};
  FileLocation const pending = JobChild(m_jobFolder, "pending");
  // A peer that refused for being busy and said when to come back ("Retry-After", which peers
  // of this agent send) is asked again then, or another peer that holds the file by then,
  // within kBusyPatienceSeconds; past it, or from a peer that said nothing, the job's retry
  // (whole minutes) takes over as before. A peer that refuses again, asked because every peer
  // that offers the file had refused, is given twice the wait of the time before (at most 16
  // times what it said, within the patience): a subnet's agents all ask the first peer that
  // offers a file at once, and the one peer's handshakes with the refused would otherwise take
  // the processor its transfers need.
  std::uint32_t comeBack = 0;
  std::uint32_t waited = 0;
  std::uint32_t refusedAgain = 0;
  for (std::uint32_t guard = 0; guard < 128; ++guard) {
    CopiedUString<UTF8> errorText(UTF8Ref(sourceError));
    peer = NullOr<kintra_peers::KintraAddress>();
    peerSubnet = NullOr<IPSubnetUnified>();
    fromPeer = false;
    bool const more = m_configuration.GetNextSource(source, peer, peerSubnet, entry.OrdinalDownload(),
                                                    entry.GetDownloadWorkName(), downloadUrl, entry.HashValue(),
                                                    entry.HashAlgorithm(), fromPeer, errorText);
    sourceError = JobText(errorText.Ref());
    if (!more) {
      if (comeBack == 0 || waited + comeBack > kBusyPatienceSeconds || !WaitUnlessCancelled(comeBack)) return;
      DebugOut("Asking the peers again after " + std::to_string(comeBack) + " seconds: the peer was busy.");
      waited += comeBack;
      comeBack = 0;
      m_configuration.ResetSourceList();
      continue;
    }
    comeBack = 0;
    std::string const sourceText = JobText(source.UText());
    try {
      DownloadThrottle throttle;
      std::uint32_t ordinal = 0;
      if (!fromPeer) {
        ordinal = entry.Ordinal();
        WithJobSettings([&](JobThreadSettings& s) {
          throttle = DownloadThrottle{s.limit,          s.throttleGroup,  s.dynamicEnabled,
                                      s.dynamicMaximum, s.dynamicMinimum, s.dynamicPercentage};
        });
      }
      m_handler.Set(entry, sourceText, m_jobFolder, entry.GetDownloadWorkName(), ordinal, throttle,
                    DownloadDiskLimits{m_checkDiskLimits, m_diskAllowance, m_minimumFreeDisk, m_unsizedLimit});
      if (!m_handler.NeedToReceive()) {
        retryText.clear();
        failureText.clear();
        return;
      }
      m_handler.SetContentLengthLogLoc(pending);
      bool const recordsSource =
          m_configuration.kintraSwitches[0] && m_configuration.kintraSwitches[3] && !entry.HashValue().empty();
      // A peer's bytes are digested as they arrive: the file is not read again to credit them,
      // and a peer that serves other bytes under the hash is refused at once.
      if (fromPeer && !entry.HashValue().empty()) m_handler.DigestFile(entry.HashAlgorithm());
      bool const direct = m_configuration.IsDownloadDirect(sourceText);
      m_currentDirect.store(direct, std::memory_order_release);
      std::string line = "Download debug Http request for " + sourceText;
      if (direct && !fromPeer) {
        line += " (direct download)";
        if (!m_httpsConfigured) {
          if (m_configuration.downloadFromUntrustedSites) {
            DebugOut("Download from untrusted sites enabled");
            SetClientDownloadHttpsConf(FileLocation(), true);
          } else {
            // The transport reads the bundle at each handshake: it lives as long as the job.
            if (!m_caBundle) m_caBundle.emplace();
            DownloadJobTrust const trust(m_configuration, [](std::string_view text) { DebugOut(text); });
            FileLocation const path = trust.GetCaCertPath(m_caBundle->Location());
            DebugOut("caCert path: " + JobText(path.Path()));
            SetClientDownloadHttpsConf(path, false);
          }
          m_httpsConfigured = true;
        }
      }
      DebugOut(line);
      TimeInterval const timeout = GetInactivityTimeout();
      if (fromPeer) {
        HttpGet(m_handler, peerAuth, timeout, false);
      } else {
        HttpGet(m_handler, relayAuth, timeout, direct);
      }
      if (!m_handler.EndReceived()) throw HttpRestartableBadContent();
      if (fromPeer && !m_handler.FileDigest().empty() &&
          !DigestProvesHash(m_handler.FileDigest(), entry.HashValue())) {
        // The peer lied: its bytes go, it is never asked for the file again, and the walk starts
        // over, so that another peer or the relay serves the file in this same pass.
        DebugOut("The bytes of " + sourceText + " do not prove the hash of " + entry.HashValue() +
                 ": the peer is refused and its bytes removed.");
        RefusePeer(source, entry);
        continue;
      }
      std::uint64_t const received = m_handler.BytesReceived();
      std::uint64_t const freed = m_handler.BytesFreed();
      m_diskAllowance = received > m_diskAllowance + freed ? 0 : m_diskAllowance + freed - received;
      if (recordsSource) {
        // A peer's bytes are credited to that peer only once they prove the file's hash: a peer
        // that serves other bytes under the name is no source of the file. The proof of the
        // file itself stays with the client download manager, which reads it once.
        if (fromPeer && !DigestProvesHash(m_handler.FileDigest(), entry.HashValue())) {
          DebugOut("The bytes of " + sourceText + " do not prove the hash of " + entry.HashValue() +
                   ": no statistics row names that peer.");
        } else {
          SetKintraDownloadInfo(entry, source, peer.IsNull() ? 0 : peer->clientId, peerSubnet.Get(), !fromPeer);
        }
      }
      if (m_reportProgress) {
        DownloadProgressSink* const sink = WithJobSettings([](JobThreadSettings& s) { return s.progress; });
        if (sink != nullptr) sink->AddToTransferProgress(m_actionId, received);
      }
      JobRetryState(m_jobFolder).DeleteRetryState();
      retryText.clear();
      failureText.clear();
      return;
    } catch (...) {
      bool const handshakeFailed = fromPeer && TlsFailed();
      CopiedUString<UTF8> retry(UTF8Ref(retryText));
      CopiedUString<UTF8> failure(UTF8Ref(failureText));
      HandleDownloadException(retry, failure);
      retryText = JobText(retry.Ref());
      failureText = JobText(failure.Ref());
      if (fromPeer) {
        if (retryText == "HttpRestartableServerBusy") {
          serverBusy = true;
          std::uint32_t const said = m_handler.RetryAfterSeconds();
          comeBack = said;
          std::vector<kintra_peers::KintraAddress>& busy = m_configuration.busyPeers;
          bool const before =
              !peer.IsNull() && std::any_of(busy.begin(), busy.end(), [&](kintra_peers::KintraAddress const& known) {
                return !(known < *peer) && !(*peer < known);
              });
          if (!peer.IsNull() && !before) busy.push_back(*peer);
          if (before && said != 0) {
            refusedAgain = std::min<std::uint32_t>(refusedAgain + 1, 4);
            std::uint32_t const left = waited < kBusyPatienceSeconds ? kBusyPatienceSeconds - waited : 0;
            comeBack = std::max(said, std::min(said << refusedAgain, left));
          }
        } else if (handshakeFailed) {
          // A peer whose handshake fails cannot prove who it is: it is refused like a liar.
          DebugOut("The handshake with " + sourceText + " failed: the peer is refused.");
          RefusePeer(source, entry);
        } else if (m_configuration.kintraSource != nullptr) {
          m_configuration.kintraSource->RemovePeerFromList(source, entry.HashValue());
        }
      }
    }
  }
}

bool JobThread::WaitUnlessCancelled(std::uint32_t seconds) {
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    if (m_cancelled.load(std::memory_order_acquire)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !m_cancelled.load(std::memory_order_acquire);
}

void JobThread::RunEntries() {
  for (std::uint32_t index = 0; index < m_list.GetCount(); ++index) {
    DownloadFileInfo const& entry = m_list.GetDownloadFileInfo(index);
    if (!entry.Required() || entry.Cached()) continue;
    std::string retryText;
    std::string failureText = "DownloadManager provided with no source configuration";
    std::string sourceError;
    bool serverBusy = false;
    if (Present(entry)) {
      failureText.clear();
    } else {
      URL dynamicSource;
      if (m_pluginManager != nullptr && m_pluginManager->HasPluginFor(URL(UTF8Ref(entry.Url()))) &&
          m_configuration.kintraSource == nullptr &&
          m_configuration.GetDynamicSource(dynamicSource, entry.HashValue(), entry.HashAlgorithm())) {
        try {
          m_pluginManager->Download(entry, dynamicSource, m_jobFolder, FileName(UTF8Ref(entry.GetDownloadWorkName())),
                                    m_pluginStatus, [](std::string_view text) { DebugOut(text); });
          JobRetryState(m_jobFolder).DeleteRetryState();
          retryText.clear();
          failureText.clear();
        } catch (...) {
          HandleDownloadPluginException(retryText, failureText);
        }
      } else {
        FetchFromSources(entry, retryText, failureText, sourceError, serverBusy);
      }
    }
    if (retryText.empty() && failureText.empty()) {
      if (!m_list.AnyRequired(index + 1)) {
        JobRetryState(m_jobFolder).DeleteRetryState();
        try {
          WriteCompleteMarker();
          m_success.store(true, std::memory_order_release);
        } catch (...) {
          WriteFailureFile(m_jobFolder, "Unable to write success file.");
        }
      }
      continue;
    }
    if (m_reportProgress) {
      DownloadProgressSink* const sink = WithJobSettings([](JobThreadSettings& s) { return s.progress; });
      if (sink != nullptr) sink->SetPendingProgress(m_actionId, m_handler.BytesReceived());
    }
    std::string const name = JobText(m_jobFolder.Name().Ref());
    if (!retryText.empty()) {
      DebugOut("Retrying (action " + name + "): " + retryText);
      RecordRetry(retryText, serverBusy, entry);
    } else {
      DebugOut("Failure (action " + name + "): " + (sourceError.empty() ? failureText : sourceError));
      WriteFailureFile(m_jobFolder, failureText);
    }
    return;
  }
}

void JobThread::Main() {
  struct EndOfJob {
    JobThread& job;
    ~EndOfJob() {
      if (job.m_cancelled.load(std::memory_order_acquire) || job.m_pluginStatus.load() == 2) {
        job.m_handler.Reset();
        try {
          if (EqualOrDescendant(GetDataLoc(), job.m_jobFolder)) ForceDeleteRecursive(job.m_jobFolder);
        } catch (...) {
          // The folder stays; the manager's reset or cancel removes it later.
        }
      }
      job.m_handler.Reset();
      job.m_caBundle.reset();
    }
  } end{*this};
  try {
    RunEntries();
  } catch (HttpHandlerKilled const&) {
    DebugOut("HttpHandlerKilled");
  } catch (HttpHandlerCANCEL const&) {
    DebugOut("Canceled on progress download (Action " + std::to_string(m_actionId) + "): HttpHandlerCANCEL");
  } catch (DownloadPluginCanceled const&) {
    DebugOut("ClientDownloadPluginCanceled");
  } catch (...) {
    m_handler.Reset();
    // A file error leaves its kind in "failed"; anything else is rethrown by GetErrorMessage and
    // recorded by the thread's base.
    WriteFailureFile(m_jobFolder, JobText(FileErrorMessage::GetErrorMessage().Ref()));
  }
}
