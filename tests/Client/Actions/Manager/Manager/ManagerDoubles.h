#pragma once
// Recording doubles of what the action manager tells the managers beside it.

#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Manager/Manager/ActionManagerServices.h"
#include "Client/Actions/Scripts/Downloads/DownloadCachePort.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/UIChannel/Offers/Port/OfferModePort.h"

namespace manager_doubles {

class RecordingQueue final : public IOManQueuePort {
 public:
  bool PeekPendingCtrlCommand() override { return false; }
  bool ReadCommand(ControlCommand&) override { return false; }
  bool PeekPendingUIMainCommand() override { return false; }
  bool PeekPendingFastQMessage() override { return false; }
  bool HasChildUIActive() override { return false; }
  bool HasWakeFromDeepSleepCommand() override { return false; }
  void ClearWakeFromDeepSleepCommand() override {}
  void WriteToIOMan(std::unique_ptr<UIData> item) override { items.push_back(std::move(item)); }
  void ReadFromIOMan(std::list<std::unique_ptr<UIData>>& read) override { read.splice(read.end(), answers); }
  std::vector<std::unique_ptr<UIData>> items;
  std::list<std::unique_ptr<UIData>> answers;
};

// The download manager as a test sets it up: each question answers what the fields say and is
// counted.
class RecordingDownloads final : public ActionDownloadPort {
 public:
  void Cancel(std::uint64_t actionId, std::string const& siteName) override {
    cancelled.emplace_back(actionId, siteName);
  }
  void NotifyActionExpiration(std::uint64_t actionId) override { expired.push_back(actionId); }
  void DeleteActionFromCache(std::uint64_t actionId) override { uncached.push_back(actionId); }
  std::uint32_t ClientDownloadStatus(std::uint64_t actionId, std::string const&, DownloadList&,
                                     std::uint32_t& retryMinutes, DownloadHashMismatchErrorInfo& mismatch,
                                     bool ignoreRetryWait, int, bool, std::uint32_t& retryCount) override {
    statusAsked.push_back(actionId);
    retryWaitIgnored.push_back(ignoreRetryWait);
    retryMinutes = retry;
    retryCount = 0;
    if (clientStatus == 9) mismatch.AnotherBadHash("c0ffee", 1);
    return clientStatus;
  }
  std::uint32_t ProcessJobRequest(std::uint64_t actionId, std::string const&, DownloadList&, DownloadList& toFetch,
                                  DownloadConfiguration const& configuration, bool, bool, std::uint64_t diskAllowance, std::uint64_t,
                                  int, std::vector<std::uint64_t> const&, bool) override {
    requested.push_back(actionId);
    configurations.push_back(configuration);
    allowances.push_back(diskAllowance);
    for (std::string const& url : fetchUrls) toFetch.Add(url, "1", "sha1:0000000000000000000000000000000000000000");
    if (requestQueue.empty()) return requestStatus;
    std::uint32_t const status = requestQueue.front();
    requestQueue.erase(requestQueue.begin());
    return status;
  }
  std::uint64_t GetActualDownloadSize(DownloadList&, std::uint64_t previous) override {
    return size > previous ? size : previous;
  }
  void BuildNeedToDownloadFiles(DownloadList&, FileLocation const&, FileLocation const&,
                                std::vector<RelevantDownloadItem>& needed, int) override {
    needed = need;
  }
  void ClearFailure(std::uint64_t actionId, std::string const&) override { clearedFailures.push_back(actionId); }
  bool JobOpen() override { return jobOpen; }
  std::uint32_t DownloadStatus(std::uint64_t, std::string const&, bool) override { return jobStatus; }
  bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration&, std::vector<RelevantDownloadItem> const&,
                          std::uint32_t& status) override {
    availabilityAsked.push_back(actionId);
    status = unavailableStatus;
    return available;
  }
  bool ItemizedDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                                  std::vector<RelevantDownloadItem>& items, std::uint32_t& status) override {
    ++itemized;
    return DownloadsAvailable(actionId, configuration, items, status);
  }
  void SetJobSettings(DownloadJobSettings const&) override { ++settingsHanded; }

  std::vector<std::pair<std::uint64_t, std::string>> cancelled;
  std::vector<std::uint64_t> expired;
  std::vector<std::uint64_t> uncached;
  std::vector<std::uint64_t> statusAsked;
  std::vector<bool> retryWaitIgnored;
  std::vector<std::uint64_t> requested;
  std::vector<std::uint64_t> allowances;
  std::vector<DownloadConfiguration> configurations;
  std::vector<std::uint64_t> clearedFailures;
  std::vector<std::uint64_t> availabilityAsked;
  std::vector<RelevantDownloadItem> need;
  std::vector<std::string> fetchUrls;
  // Answers of the next job requests, before `requestStatus`.
  std::vector<std::uint32_t> requestQueue;
  std::uint32_t clientStatus = 5;
  std::uint32_t requestStatus = 4;
  std::uint32_t jobStatus = 5;
  std::uint32_t unavailableStatus = 5;
  std::uint32_t retry = 0;
  std::uint64_t size = 0;
  bool available = true;
  bool jobOpen = true;
  int itemized = 0;
  int settingsHanded = 0;
};

// A peer cache that answers what the test sets; by default it handles nothing.
class ScriptedPeerCache final : public KintraCachePort {
 public:
  bool IsPeerClientActive() override { return clientActive; }
  bool IsListenerActive() override { return listenerActive; }
  bool IsPassive() override { return passive; }
  PeerJobSwitches JobSwitches() override { return switches; }
  KintraDownloadConfiguration* PeerSource() override { return source; }
  bool NeedsPeerProcessing(std::uint64_t) override { return needsPeer; }
  bool PeerProcessing(std::uint64_t) override { return peerProcessing; }
  bool PeerProcessingDownloads(std::uint64_t) override { return peerProcessing; }
  bool HandlesAction(std::uint64_t) override { return source != nullptr; }
  bool OnRemovalList(std::uint64_t) override { return onRemovalList; }
  bool PeerDownloadsAvailable(std::uint64_t, DownloadConfiguration const&,
                              std::vector<RelevantDownloadItem> const&) override {
    return peerAvailable;
  }
  std::uint32_t PeerJobStatus(std::uint64_t) override { return peerJobStatus; }
  void SetPeerJobStatus(std::uint64_t actionId, std::uint32_t status) override {
    peerStatusesSet.emplace_back(actionId, status);
  }
  void PeerUpdateDownloadStatus(std::uint64_t) override {}
  bool KintraDownloadFailed(std::uint64_t) override { return downloadFailed; }
  bool PeerDownloadNeedsRetry(std::uint64_t) override { return false; }
  void LogRelayFallback(std::uint64_t actionId) override { fellBack.push_back(actionId); }
  void RemovePeerFiles(std::uint64_t) override {}
  void BlockPeerDownload(std::uint64_t actionId) override { blocked.push_back(actionId); }

  PeerJobSwitches switches;
  KintraDownloadConfiguration* source = nullptr;
  bool clientActive = false;
  bool listenerActive = false;
  bool passive = false;
  bool needsPeer = false;
  bool peerProcessing = false;
  bool onRemovalList = false;
  bool peerAvailable = false;
  std::uint32_t peerJobStatus = 5;
  bool downloadFailed = false;
  std::vector<std::uint64_t> blocked;
  std::vector<std::uint64_t> fellBack;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> peerStatusesSet;
};

class RecordingDownloadCache final : public DownloadCachePort {
 public:
  void AddListToKintraCache(std::string const& siteName, std::uint64_t actionId, DownloadList const&,
                            int disposition) override {
    added.push_back({siteName, actionId, disposition});
  }
  struct Added {
    std::string siteName;
    std::uint64_t actionId;
    int disposition;
  };
  std::vector<Added> added;
};

// The offer manager's mode as site start-up sets it.
class FixedOfferMode final : public OfferModePort {
 public:
  bool Version3Mode() const override { return ozkV3; }
  bool ozkV3 = false;
};

class CountingReports final : public ActionReportPendingPort {
 public:
  void SetReportPending() override { ++pending; }
  int pending = 0;
};

class FixedServerDate final : public RegistrationPort {
 public:
  explicit FixedServerDate(Instant date) : date(date) {}
  Instant GetApparentServerDate() const override { return date; }
  bool IsExpired(std::string_view, bool) const override { return false; }
  bool IsDynamicDownloadsCompatible() const override { return dynamicDownloads; }
  Instant date;
  bool dynamicDownloads = true;
};

}  // namespace manager_doubles
