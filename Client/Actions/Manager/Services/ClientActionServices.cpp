#include "Client/Actions/Manager/Services/ClientActionServices.h"

#include <algorithm>
#include <limits>

#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Downloads/Jobs/JobThread.h"
#include "Client/Downloads/RelayQueries/RelayQueries.h"
#include "Client/Reports/ReportManager/ReportManager.h"

namespace {

using Status = DownloadManager::Status;

std::uint32_t Number(Status status) { return static_cast<std::uint32_t>(status); }

// The status a caller handed in, as the relay queries take it: one they do not know stays
// where it was when they leave it alone.
Status FromNumber(std::uint32_t status) { return static_cast<Status>(status); }

std::uint32_t Clamped(std::uint64_t value) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

ClientActionDownloads::ClientActionDownloads(ClientDownloadManager& downloads, RelayQueries& relay,
                                             KintraDownloadCache* peerCache)
    : m_downloads(downloads), m_relay(relay), m_peerCache(peerCache) {}

void ClientActionDownloads::Cancel(std::uint64_t actionId, std::string const& siteName) {
  m_downloads.Cancel(actionId, siteName);
}

void ClientActionDownloads::NotifyActionExpiration(std::uint64_t actionId) { m_relay.NotifyActionExpiration(actionId); }

std::uint32_t ClientActionDownloads::ClientDownloadStatus(std::uint64_t actionId, std::string const& siteName,
                                                          DownloadList& list, std::uint32_t& retryMinutes,
                                                          DownloadHashMismatchErrorInfo& mismatch,
                                                          bool ignoreRetryWait, int hashMode, bool /*preCache*/,
                                                          std::uint32_t& retryCount) {
  return Number(m_downloads.ClientDownloadStatus(actionId, siteName, list, retryMinutes, mismatch, ignoreRetryWait,
                                                 hashMode, retryCount));
}

std::uint32_t ClientActionDownloads::ProcessJobRequest(std::uint64_t actionId, std::string const& siteName,
                                                       DownloadList& list, DownloadList& toFetch,
                                                       DownloadConfiguration const& configuration,
                                                       bool keepRetryState, bool checkDiskLimits,
                                                       std::uint64_t diskAllowance, std::uint64_t minimumFreeDisk,
                                                       int hashMode, std::vector<std::uint64_t> const& memberActionIds,
                                                       bool /*preCache*/) {
  return Number(m_downloads.ProcessJobRequest(actionId, siteName, list, toFetch, configuration, keepRetryState,
                                              checkDiskLimits, diskAllowance, minimumFreeDisk, hashMode,
                                              memberActionIds));
}

std::uint64_t ClientActionDownloads::GetActualDownloadSize(DownloadList& list, std::uint64_t previous) {
  return m_downloads.GetActualDownloadSize(list, previous);
}

void ClientActionDownloads::BuildNeedToDownloadFiles(DownloadList& list, FileLocation const& actionFolder,
                                                     FileLocation const& namedFolder,
                                                     std::vector<RelevantDownloadItem>& needed, int hashMode) {
  m_downloads.BuildNeedToDownloadFiles(actionFolder, namedFolder, list, needed, hashMode);
}

void ClientActionDownloads::ClearFailure(std::uint64_t actionId, std::string const& siteName) {
  m_downloads.ClearFailure(actionId, siteName);
}

bool ClientActionDownloads::JobOpen() { return m_downloads.JobOpen(); }

std::uint32_t ClientActionDownloads::DownloadStatus(std::uint64_t actionId, std::string const& siteName,
                                                    bool ignoreRetryWait) {
  std::uint32_t retryMinutes = 0;
  std::uint32_t directRetries = 0;
  return Number(m_downloads.DownloadStatus(actionId, siteName, retryMinutes, directRetries, ignoreRetryWait));
}

bool ClientActionDownloads::DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                               std::vector<RelevantDownloadItem> const& items,
                                               std::uint32_t& status) {
  Status answer = FromNumber(status);
  bool const available = m_relay.DownloadsAvailable(actionId, configuration, items, answer);
  status = Number(answer);
  return available;
}

bool ClientActionDownloads::ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                                       std::vector<RelevantDownloadItem>& items,
                                                       std::uint32_t& status) {
  Status answer = FromNumber(status);
  bool const available = m_relay.ItemizedDownloadsAvailable(actionId, configuration, items, answer);
  status = Number(answer);
  return available;
}

void ClientActionDownloads::SetJobSettings(DownloadJobSettings const& settings) {
  DownloadManager::SetThinPipeThreshHold(settings.thinPipeThreshold);
  JobThread::SetMaxRetries(settings.retryLimit);
  JobThread::SetRetryIntervalMinutes(settings.retryMinutes);
  JobThread::SetDownloadLimitBytesPerSecond(settings.bytesPerSecond);
  JobThread::SetThrottleGroup(settings.throttleGroup);
  JobThread::SetDynamicThrottleSettings(settings.dynamicThrottle, Clamped(settings.dynamicThrottleMaximum),
                                        Clamped(settings.dynamicThrottleMinimum), settings.dynamicThrottlePercentage);
  JobThread::SetDownloadInactivityTimeout(settings.inactivityTimeout);
  JobThread::SetDownloadDirectRecovery(settings.directRecovery);
}

bool ClientActionFiles::MoveFiles(std::uint64_t actionId, std::string const& siteName,
                                  FileLocation const& destination) {
  return m_downloads.MoveFiles(actionId, siteName, destination);
}

void ClientActionFiles::AddOrTouchPostActionFile(FileLocation const& file, bool utility,
                                                 std::string const& hashAlgorithm, std::string const& hashValue) {
  m_downloads.AddOrTouchPostActionFile(file, utility, hashValue, hashAlgorithm);
}

void ClientActionFiles::AddListToKintraCache(std::string const& siteName, std::uint64_t actionId,
                                             DownloadList const& downloads, std::uint32_t disposition) {
  m_downloads.AddListToKintraCache(siteName, actionId, downloads, static_cast<int>(disposition));
}

void ReportManagerActionServices::ForceReport() { m_reports.ForceReport(); }

void ReportManagerActionServices::ResampleOneActionAnalysis(bool all, std::uint32_t adviceIndex, bool group,
                                                            std::uint32_t& count) {
  m_reports.ResampleOneActionAnalysis(all, adviceIndex, group, count);
}

std::string ReportManagerActionServices::GetLastActionStateString(std::uint64_t actionId) {
  return m_reports.GetLastActionStateString(actionId);
}

void ReportManagerActionServices::SetReportPending() { m_reports.SetReportPending(); }
