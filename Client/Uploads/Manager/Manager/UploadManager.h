#pragma once
// UploadManager: carries the files that other parts of the agent leave in the upload buffer
// (the global folder's "Upload" / "sha256": file-set archives, and scanner archives under
// "Scanner" / "sha256") to the parent relay. Its worker thread lists the buffer, oldest first,
// and posts each file in chunks to the relay's upload program; the relay's reply tells at which
// offset the next chunk starts, how large a chunk may be and how fast to send. A file the relay
// holds whole is deleted; abandoned "_" files are deleted once older than the clean-up age. It
// keeps a one-line progress text for the agent's status and the archive manager, and tells the
// scanner how its uploads ended.
//
// Only regular files are queued and opened, never through a link: a link left in the buffer
// would otherwise post whatever file it names.
//
// The host creates it paused, applies the settings and the relay while it is paused, and
// resumes it. The value setters are ignored while the worker runs.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Uploads/Manager/UploadProgressPort.h"
#include "Core/BackgroundWorker.h"
#include "Core/ExceptionPL.h"
#include "Core/Stopwatch.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/HttpRequestRecords.h"

class ScannerManager;

// How the manager logs; the agent's is ClientUploadManagerLog. Called on the worker thread.
class UploadManagerLog {
 public:
  virtual ~UploadManagerLog() = default;
  // A line for the client log.
  virtual void LogMessage(UStringRef<UTF8> const& message) = 0;
  // A line for the debug log.
  virtual void LogDebugMessage(UStringRef<UTF8> const& message) = 0;
};

// A chunk that cannot be read or written.
class UploadManagerError : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// The clocks of the manager: the monotonic one of its stopwatches, the system clock against
// which file ages are judged, and the sleep of the worker thread's ticks (the owner's waits for
// acknowledgements always sleep for real). Tests give their own.
struct UploadManagerClock {
  TimeMark (*monotonic)() = &TimeMark::Now;
  Instant (*now)() = &Instant::Now;
  // Null: the real sleep.
  void (*tickSleep)(std::uint32_t milliseconds) = nullptr;
};

// One queued file of a pass.
struct UploadQueueEntry {
  FileLocation location;
  std::string name;
  // Microseconds since 1970.
  std::int64_t modified = 0;
  // In the scanner folder: posted with "transient: 1".
  bool scanner = false;
};

// Earlier modification first.
struct FileItemModTimeComparator {
  bool operator()(UploadQueueEntry const& a, UploadQueueEntry const& b) const { return a.modified < b.modified; }
};

class UploadManager : public BackgroundWorker, public UploadProgressPort, public ArchiveUploadPort {
 public:
  static constexpr char kDefaultUploadProgram[] = "/cgi-bin/znenterprise/postfile.exe";
  static constexpr std::uint32_t kDefaultChunkSize = 131072;
  static constexpr std::uint32_t kDefaultCleanupHours = 72;
  static constexpr std::uint32_t kMinimumChunk = 1024;
  static constexpr std::uint32_t kBackOffFloor = 1000;
  static constexpr std::uint32_t kBackOffCeiling = 30000;

  // The buffer is `bufferFolder` ("Upload" in the agent's global folder). An empty chunk file
  // takes a system temporary file. Registers the manager as the current one and launches its
  // thread. `scanner` is where upload results go; null takes ScannerManager::The() when one is
  // to be sent.
  UploadManager(UploadManagerLog& log, bool startPaused, FileLocation const& chunkFile,
                FileLocation const& bufferFolder, UploadManagerClock clock = {}, ScannerManager* scanner = nullptr);
  // The agent's: the buffer in StoragePath's global folder.
  UploadManager(UploadManagerLog& log, bool startPaused, FileLocation const& chunkFile);
  // Shuts the thread down (up to 30 seconds) and puts the previous current manager back.
  ~UploadManager() override;

  // Each stores its value only while the worker is paused.
  void SetParentURL(UStringRef<UTF8> const& program);
  void SetChunkSize(std::uint32_t bytes);
  void SetThrottleKBPS(std::uint64_t kibPerSecond);
  void SetCleanupHours(std::uint32_t hours);
  // Scheme, host and port of the parent relay; the host sets it around a pause.
  void SetRelayBaseURL(UStringRef<UTF8> const& base);
  void SetAuthHandler(UStringRef<UTF8> const& proxyUser, UStringRef<UTF8> const& proxyPassword,
                      UStringRef<UTF8> const& proxyDomain, UStringRef<UTF8> const& proxyServer,
                      std::uint16_t proxyPort, bool encryptedProxyCredentials, bool requireTls13,
                      ResolveHostAddressesOrderingMode orderingMode);
  void SetClientAuthenticationCredentials(ClientAuthenticationCredentials const& credentials);

  // The progress text, "No Progress" until the first chunk; any thread.
  std::string GetUploadProgress() const override;

  // True while a current manager is registered and a pause or shut-down is pending for it.
  static bool AbortFlagChecker();
  static UploadManager* Current();

  FileLocation const& BufferFolder() const { return m_bufferFolder; }
  std::uint32_t ChunkSize() const { return m_chunkSize; }
  std::uint64_t ThrottleKBPS() const { return m_throttle; }
  std::uint32_t CleanupHours() const { return m_cleanupHours; }
  std::string UploadProgram() const { return std::string(AsStringView(m_uploadProgram.Ref())); }
  std::string RelayBaseURL() const { return std::string(AsStringView(m_relayBaseURL.Ref())); }

  // One pass of the worker; answers the milliseconds until the next. The worker thread calls it;
  // tests call it directly while the manager is paused.
  std::uint32_t DoWork() override;

 protected:
  void SetPausedFlag(bool paused) override;
  void Sleep(std::uint32_t milliseconds) override;

 private:
  std::uint32_t BuildFileList();
  std::uint32_t UploadChunk();
  bool ParseResult(std::int32_t transport, std::int32_t status, std::string const& resultValue,
                   std::string const& fileName, FileLocation const& responseFile, std::string const& transient);
  void SetUploadProgress(std::string const& text, bool logged);
  void NotifyScannerPlugin(std::string const& fileName, std::string const& transient);
  void CopyChunk(UploadQueueEntry const& entry, std::uint64_t length, std::uint64_t count);
  std::string ChunkURL(UploadQueueEntry const& entry, std::uint64_t end) const;
  void NextFile();
  std::uint32_t BackOff(std::uint32_t previous) const;

  FileLocation m_bufferFolder;
  CopiedUString<UTF8> m_uploadProgram;
  std::uint32_t m_chunkSize = kDefaultChunkSize;
  std::uint64_t m_throttle = 0;
  std::uint32_t m_cleanupHours = kDefaultCleanupHours;
  CopiedUString<UTF8> m_relayBaseURL;
  FileLocation m_chunkFile;
  AuthenticationHandler m_auth;
  std::vector<UploadQueueEntry> m_queue;
  std::uint32_t m_currentIndex = 0;
  std::uint64_t m_currentOffset = 0;
  std::uint64_t m_currentLength = 0;
  std::uint32_t m_relayChunkSize = 0;
  std::uint64_t m_relayRate = 0;
  Stopwatch m_fileStopwatch;
  std::uint64_t m_bytesSent = 0;
  UploadManagerLog& m_log;
  UploadManager* m_previousManager = nullptr;
  std::uint32_t m_workBackOff = 0;
  std::uint32_t m_chunkBackOff = 0;
  mutable std::mutex m_progressLock;
  std::string m_progress = "No Progress";

  UploadManagerClock m_clock;
  ScannerManager* m_scanner;
  std::atomic<std::thread::id> m_workerThread{};
};

// The stop functor of every post: it answers UploadManager::AbortFlagChecker.
class UploadStopFunctor : public GetStopFunctor {
 public:
  bool GetStop() override { return UploadManager::AbortFlagChecker(); }
  bool GetProcessMessages() override { return false; }
};
