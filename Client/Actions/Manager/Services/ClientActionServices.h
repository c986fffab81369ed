#pragma once
// The managers beside the action manager, as it asks for them: the client download manager and
// the relay queries behind its download port, the download manager's file moves and caches
// behind taking's file port, and the report manager behind its report ports. Each call is one
// call of the manager that serves it, its arguments put into that manager's form; start-up
// makes one of each over the process's managers and installs them with the action manager.
// Main thread only, as the managers they reach.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionManagerServices.h"
#include "Client/Actions/Manager/Manager/ActionTakingServices.h"

class ClientDownloadManager;
class KintraDownloadCache;
class RelayQueries;
class ReportManager;

class ClientActionDownloads final : public ActionDownloadPort {
 public:
  // Without a peer cache the peers hold nothing of an action to forget.
  ClientActionDownloads(ClientDownloadManager& downloads, RelayQueries& relay, KintraDownloadCache* peerCache);

  void Cancel(std::uint64_t actionId, std::string const& siteName) override;
  void NotifyActionExpiration(std::uint64_t actionId) override;
  void DeleteActionFromCache(std::uint64_t actionId) override;
  std::uint32_t ClientDownloadStatus(std::uint64_t actionId, std::string const& siteName, DownloadList& list,
                                     std::uint32_t& retryMinutes, DownloadHashMismatchErrorInfo& mismatch,
                                     bool ignoreRetryWait, int hashMode, bool preCache,
                                     std::uint32_t& retryCount) override;
  std::uint32_t ProcessJobRequest(std::uint64_t actionId, std::string const& siteName, DownloadList& list,
                                  DownloadList& toFetch, DownloadConfiguration const& configuration,
                                  bool keepRetryState, bool checkDiskLimits, std::uint64_t diskAllowance,
                                  std::uint64_t minimumFreeDisk, int hashMode,
                                  std::vector<std::uint64_t> const& memberActionIds, bool preCache) override;
  std::uint64_t GetActualDownloadSize(DownloadList& list, std::uint64_t previous) override;
  void BuildNeedToDownloadFiles(DownloadList& list, FileLocation const& actionFolder, FileLocation const& namedFolder,
                                std::vector<RelevantDownloadItem>& needed, int hashMode) override;
  void ClearFailure(std::uint64_t actionId, std::string const& siteName) override;
  bool JobOpen() override;
  std::uint32_t DownloadStatus(std::uint64_t actionId, std::string const& siteName, bool ignoreRetryWait) override;
  bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                          std::vector<RelevantDownloadItem> const& items, std::uint32_t& status) override;
  bool ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                  std::vector<RelevantDownloadItem>& items, std::uint32_t& status) override;
  // The job threads' class-wide settings; the thin-pipe threshold is the download manager's.
  void SetJobSettings(DownloadJobSettings const& settings) override;

 private:
  ClientDownloadManager& m_downloads;
  RelayQueries& m_relay;
  KintraDownloadCache* m_peerCache;
};

class ClientActionFiles final : public ActionFilesPort {
 public:
  explicit ClientActionFiles(ClientDownloadManager& downloads) : m_downloads(downloads) {}

  bool MoveFiles(std::uint64_t actionId, std::string const& siteName, FileLocation const& destination) override;
  void AddOrTouchPostActionFile(FileLocation const& file, bool utility, std::string const& hashAlgorithm,
                                std::string const& hashValue) override;
  void AddListToKintraCache(std::string const& siteName, std::uint64_t actionId, DownloadList const& downloads,
                            std::uint32_t disposition) override;

 private:
  ClientDownloadManager& m_downloads;
};

class ReportManagerActionServices final : public ActionTakingReportPort, public ActionReportPendingPort {
 public:
  explicit ReportManagerActionServices(ReportManager& reports) : m_reports(reports) {}

  void ForceReport() override;
  void ResampleOneActionAnalysis(bool all, std::uint32_t adviceIndex, bool group, std::uint32_t& count) override;
  std::string GetLastActionStateString(std::uint64_t actionId) override;
  void SetReportPending() override;

 private:
  ReportManager& m_reports;
};
