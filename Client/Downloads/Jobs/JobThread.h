#pragma once
// A download job: fetches the required files of one action's download list into the action's
// job folder on a thread of its own. Each file is looked for in the folder first, then fetched
// through a download plug-in or from one source of the configuration's walk with the restartable
// handler. The outcome stays in the folder: "0" (every required file present), "failed", or the
// retry state with "lastFailure".
//
// Cancel and Pause come from the main thread; they set atomics that the transfer and the
// plug-in poll. GetCurrentFileProgress and IsCurrentSourceDirect are read from other threads.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Jobs/DownloadJobPorts.h"
#include "Client/Downloads/Restartable/HttpRestartableHandler.h"
#include "Core/Threadable.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Files/TemporaryFiles.h"

class BaseDownloadPluginManager;
class URL;
class IPSubnetUnified;

class JobThread : public Threadable {
 public:
  JobThread(std::uint64_t actionId, DownloadList const& list, FileLocation const& jobFolder,
            DownloadConfiguration const& configuration, std::vector<std::uint64_t> precachedActions,
            bool keepRetryState, bool checkDiskLimits, std::uint64_t diskAllowance, std::uint64_t minimumFreeDisk,
            bool reportProgress, BaseDownloadPluginManager* pluginManager = nullptr);
  ~JobThread() override;

  void Main() override;

  std::uint64_t GetID() const { return m_actionId; }
  bool GetSuccess() const { return m_success.load(std::memory_order_acquire); }
  DownloadList const& GetDownloadList() const { return m_list; }
  FileLocation GetDownloadDirectory() const { return m_jobFolder; }
  std::uint64_t GetCurrentFileProgress() const;
  bool IsCurrentSourceDirect() const { return m_currentDirect.load(std::memory_order_acquire); }
  std::uint64_t DiskAllowance() const { return m_diskAllowance; }

  void Cancel();
  void Pause();
  void Reset() { m_handler.Reset(); }

  // The handler, for tests that replace its free-space measure.
  HttpRestartableHandler& TransferHandler() { return m_handler; }

  // Class-wide settings, each under the setting lock.
  static void SetMaxRetries(std::uint32_t value);
  static std::uint32_t GetMaxRetries();
  static void SetRetryIntervalMinutes(std::uint32_t value);
  static std::uint32_t GetRetryIntervalMinutes();
  static void SetMaxRetryIntervalMinutes(std::uint32_t value);
  static std::uint32_t GetMaxRetryIntervalMinutes();
  static void SetDownloadLimitBytesPerSecond(std::uint32_t value);
  static std::uint32_t GetDownloadLimitBytesPerSecond();
  static void SetThrottleGroup(std::string const& value);
  static std::string GetThrottleGroup();
  static void SetDynamicThrottleSettings(bool enabled, std::uint32_t maximum, std::uint32_t minimum,
                                         std::uint32_t percentage);
  static bool GetDynamicThrottleEnabled();
  static std::uint32_t GetDynamicMaxBytesPerSecond();
  static std::uint32_t GetDynamicMinBytesPerSecond();
  static std::uint32_t GetDynamicPercentage();
  static void SetDownloadInactivityTimeout(std::uint32_t seconds);
  static TimeInterval GetInactivityTimeout();
  static void SetDownloadDirectRecovery(bool value);
  static bool GetDownloadDirectRecovery();
  static void SetDataLoc(FileLocation const& location);
  static FileLocation GetDataLoc();

  // Where progress and statistics go; null (the default) reports nothing. Set at start-up.
  static void SetProgressSink(DownloadProgressSink* sink);
  static void SetStatisticsSink(KintraStatisticsSink* sink);

  // Appends "{time} -- {text}" and a line feed to the file "_ZLNClient_JobThread_DebugOutPath"
  // names; nothing without the setting. Errors are swallowed.
  static void DebugOut(std::string_view text);

  // On the exception in flight from a plug-in.
  static void HandleDownloadPluginException(std::string& retryText, std::string& failureText);

  void SetKintraDownloadInfo(DownloadFileInfo const& entry, URL const& source, std::uint64_t peerId,
                             IPSubnetUnified const* peerSubnet, bool notFromPeer);

 private:
  void RunEntries();
  // The peer at the source lied or failed its handshake: what it left in the job folder goes,
  // the peer source refuses it, and the walk of the sources starts over.
  void RefusePeer(URL const& source, DownloadFileInfo const& entry);
  // True when the entry ended with both texts empty.
  void FetchFromSources(DownloadFileInfo const& entry, std::string& retryText, std::string& failureText,
                        std::string& sourceError, bool& serverBusy);
  // Waits the seconds unless the job is cancelled meanwhile; false when it was.
  bool WaitUnlessCancelled(std::uint32_t seconds);
  // The most a job waits in all for busy peers that said when to come back, short of the
  // minute its retry would cost.
  static constexpr std::uint32_t kBusyPatienceSeconds = 45;
  bool Present(DownloadFileInfo const& entry) const;
  void WriteCompleteMarker();
  void RecordRetry(std::string const& retryText, bool serverBusy, DownloadFileInfo const& entry);

  std::uint64_t const m_actionId;
  DownloadList m_list;
  DownloadConfiguration m_configuration;
  FileLocation const m_jobFolder;
  bool const m_keepRetryState;
  std::atomic<bool> m_success{false};
  bool const m_checkDiskLimits;
  std::uint64_t m_diskAllowance;
  std::uint64_t const m_minimumFreeDisk;
  // The most a file without a declared size may take.
  std::uint64_t const m_unsizedLimit;
  bool const m_reportProgress;
  std::atomic<bool> m_currentDirect{false};
  std::atomic<bool> m_cancelled{false};
  HttpRestartableHandler m_handler;
  std::atomic<std::int32_t> m_pluginStatus{0};
  BaseDownloadPluginManager* const m_pluginManager;
  bool m_httpsConfigured = false;
  // The certificate bundle of the job's direct HTTPS transfers; made on the job's thread before
  // its first direct transfer and removed when the job ends.
  std::optional<TemporaryFileLocation> m_caBundle;
};
