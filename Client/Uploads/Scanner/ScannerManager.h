#pragma once
// The scanner hand-over: an outside scanner process on this machine hands files to the agent
// and listens for its notices over the local HTTP server. ScannerManager is the process-wide
// singleton behind it: whether the hand-over is on, the configuration snapshot that archive
// builds read, the folder in which scanner archives are built, the processor budget that paces
// the builds, one build at a time with a cool-down between builds, and the notification signal
// whose slots feed each open event stream. Its log lines reach the logs through the queue to
// the main thread, from whichever thread they are written.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Core/ExceptionPL.h"
#include "Core/Stopwatch.h"
#include "Core/StringFamily/UStringRef.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

namespace MacintoshPlatform {
class OptionsManager;
}
class RegistrationManager;
class UIDataQueue;
class ArchiveWriter;
struct ChosenFile;
struct x509_st;

// Where a scanner notification came from; each value has the event name under which the
// scanner receives it.
enum class ScannerNotificationSource : std::uint32_t {
  RelayCommand = 0,
  ActionScript = 1,
  Server = 2,
  Relay = 3,
  Client = 4,
};

// "RestApiNotification", "ActionScriptNotification", "ServerNotification",
// "RelayNotification", "ClientNotification".
char const* ScannerNotificationEventName(ScannerNotificationSource source);

// An error of the scanner archive build, with the code the upload endpoint returns to the
// scanner: 1 source unusable, 2 busy or cooling down, 3 encryption impossible, 4 stopped.
class ScannerManagerException : public ExceptionPL {
 public:
  ScannerManagerException(std::int32_t code, std::string const& message) : ExceptionPL(message), m_code(code) {}
  std::int32_t Code() const { return m_code; }

 private:
  std::int32_t m_code;
};

// The scanner's log: each line becomes a log item on the queue to the main thread, which writes
// it as "[ThreadTime:{time}] {msg}" to the client log or, for debug lines, the debug log. It is
// also the retry log of the build's file operations.
class ScannerManagerLog : public FileRetryLog {
 public:
  explicit ScannerManagerLog(UIDataQueue& queue) : m_queue(&queue) {}

  void LogMessage(UStringRef<UTF8> const& message) const;
  void LogDebugMessage(UStringRef<UTF8> const& message) const;
  // Debug line "ScannerManager: Retry warning, attempt {n} succeeded for {op} ({p1} ,{p2})".
  void LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first, FileLocation const* second,
                       unsigned int attempts) const override;
  // Client-log line "ScannerManager: Retry error, attempt {n} failed for {op} ({p1} ,{p2})".
  void LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first, FileLocation const* second,
                       unsigned int attempts) const override;

 private:
  void Write(std::string message, bool debug) const;

  UIDataQueue* m_queue;
};

// The scanner's own pacing helper: a plain sleep, the control manager's stop request, and the
// control exception with code 10 when a stop is requested (pending commands do not count).
class ScannerHelper : public TimingInspectorInterrupterPortHelper {
 public:
  static ScannerHelper& The();

  void DoSleep(unsigned milliseconds) override;
  bool GetStopRequest() const override;
  void ThrowIfMessage() override;
  void ThrowControlAction() override;
};

// The scanner's timing port, with ScannerHelper as its helper and no overall time-out.
class ScannerContext : public TimingInspectorInterrupterPort {
 public:
  explicit ScannerContext(TimingInspectorInterrupterPortHelper& helper, Stopwatch::Clock clock = &TimeMark::Now,
                          CpuTimeReader cpuTime = &ReadProcessCpuTime)
      : TimingInspectorInterrupterPort(helper, clock, cpuTime) {}
};

// The processor budget of scanner archive builds: Balance is one pacing step of its port.
class ScannerCpuBudget : public CpuBudget {
 public:
  explicit ScannerCpuBudget(TimingInspectorInterrupterPort& port) : m_port(port) {}
  ScannerCpuBudget(ScannerCpuBudget const&) = delete;
  ScannerCpuBudget& operator=(ScannerCpuBudget const&) = delete;

  // The process-wide budget over the process-wide ScannerContext.
  static ScannerCpuBudget& The();

  void Balance() override;
  TimingInspectorInterrupterPort& GetTimingPort() { return m_port; }
  void Sleep(unsigned milliseconds);

 private:
  TimingInspectorInterrupterPort& m_port;
};

// What the archive build reads of the agent's configuration.
struct ScannerConfiguration {
  std::uint64_t uniqueId = 0;
  // 0 required, 1 optional, 2 none.
  std::uint32_t reportEncryption = 2;
  bool archiveAllowUTF8 = false;
  FileLocation actionMasthead;
  bool isAuthenticationCompatible = false;
  bool isEncryptionCompatible = false;
  bool isArchive64Compatible = false;
  bool haveAuthenticationCertificate = false;
};

// The pacing settings as the settings facade gives them.
struct ScannerPacing {
  std::uint32_t sleepTime = 480;
  std::uint32_t workTime = 10;
  std::uint32_t interruptSeconds = 60;
  std::uint32_t entitlement = 0;
  bool useCpuTime = true;
  std::uint32_t coolDown = 100;
};

class ScannerNotificationSignal;

class ScannerManager : public ScannerManagerLog {
 public:
  using Slot = std::function<void(UStringRef<UTF8> const&, ScannerNotificationSource)>;
  static constexpr char scannerArchiveDirectoryName[] = "Scanner";

  // The singleton: over the IO-to-control queue, the agent's global folder and the upload
  // buffer the archive manager published. A failure to make the scanner folder propagates, and
  // the next call tries again.
  static ScannerManager& The();

  // Makes the scanner folder under the global folder (0777 when missing) and deletes the files
  // left in it; folders there stay. The upload buffer is the folder the archive manager names
  // in "_ZLNClient_UploadManager_BufferDirectory".
  ScannerManager(UIDataQueue& queue, FileLocation const& globalFolder, ScannerCpuBudget& budget);
  ~ScannerManager();
  ScannerManager(ScannerManager const&) = delete;
  ScannerManager& operator=(ScannerManager const&) = delete;

  // Fills the snapshot from the options, the action masthead and the registration manager's
  // answers, copies the credentials and switches the hand-over on. May be called again.
  void Configure(MacintoshPlatform::OptionsManager& options, RegistrationManager& registration, bool haveCertificate,
                 ClientAuthenticationCredentials const& credentials);
  void Configure(ScannerConfiguration const& configuration, ClientAuthenticationCredentials const& credentials);
  bool Configured() const { return m_configured.load(std::memory_order_acquire); }
  ScannerConfiguration Configuration() const;
  ClientAuthenticationCredentials Credentials() const;

  // Hands the six scanner settings to the budget's port and sets the cool-down.
  void SetCPUBadgetParams(MacintoshPlatform::OptionsManager& options);
  void SetCPUBadgetParams(ScannerPacing const& pacing);
  // Microseconds.
  std::int64_t CoolDownLength() const { return m_coolDown.load(std::memory_order_acquire); }

  // Before Configure: logged and dropped. Otherwise every slot in connection order on the
  // calling thread; a slot that throws is logged and the later slots are skipped.
  void ForwardScannerNotification(UStringRef<UTF8> const& text, ScannerNotificationSource source);
  // The slot stays connected while the returned owner lives.
  std::shared_ptr<void> Connect(Slot slot);
  void DisconnectAll();

  // The busy flag of the build: set while one runs.
  std::atomic<bool>& Busy() { return m_busy; }
  Stopwatch& CoolDownStopwatch() { return m_coolDownWatch; }
  ScannerCpuBudget& Budget() { return *m_budget; }

  FileLocation const& ScannerArchiveDirectory() const { return scannerArchiveDirectory; }
  FileLocation const& ArchiveDatFileLocation() const { return archiveDatFileLocation; }
  FileLocation const& ArchiveIndexFileLocation() const { return archiveIndexFileLocation; }
  FileLocation const& ArchiveTmpIndexFileLocation() const { return archiveTmpIndexFileLocation; }
  FileLocation const& UploadManagerDirectory() const { return uploadManagerDirectory; }
  FileLocation const& ScannerInUploadManagerDirectory() const { return scannerInUploadManagerDirectory; }

  // Deletes the files directly inside the scanner folder, with the client's retry log.
  void EmptyFolder() const;

  // Archives the file, or every regular file directly inside the folder, that the scanner
  // names (links are not followed), and places the archive in the upload buffer under its
  // digest, which it returns as lowercase hexadecimal text. Refusals throw
  // ScannerManagerException; one build at a time, with the cool-down after a success.
  FileName BuildAndSendScannerArchive(FileLocation const& source, std::string const& fileSetName, bool transient,
                                      std::string const& applicationFolder);
  // The index under "Index.txt", then every member whose copy exists, then the end marker.
  void BuildArchiveFile(ArchiveWriter& writer, std::vector<ChosenFile> const& members, ScannerCpuBudget& budget);

  // Where the build looks for a stop request and the encryption certificate; tests replace them.
  using StopQuery = std::function<bool()>;
  using CertificateLoader = std::function<AutoX509(FileLocation const& masthead)>;
  void SetStopQuery(StopQuery query) { m_stopQuery = std::move(query); }
  void SetCertificateLoader(CertificateLoader loader) { m_certificateLoader = std::move(loader); }
  // The most members a folder gives (the archive manager's bound on chosen files by default).
  void SetMaxMembers(std::size_t count) { m_maxMembers = count; }

 private:
  void CreateArchiveFileLocations(FileLocation const& globalFolder);
  FileName Build(FileLocation const& source, std::string const& fileSetName, bool transient,
                 std::string const& applicationFolder);
  void ThrowIfStopping() const;
  void WriteIndex(FileLocation const& source, std::string const& fileSetName, bool transient,
                  std::string const& applicationFolder, std::uint64_t archiveSize,
                  std::vector<ChosenFile> const& members);
  void WriteArchive(std::vector<ChosenFile> const& members, x509_st* certificate, ScannerConfiguration const& configuration);
  FileLocation const& UploadFolder();

  StopQuery m_stopQuery;
  CertificateLoader m_certificateLoader;
  std::size_t m_maxMembers;

  mutable std::mutex m_snapshotLock;
  ClientAuthenticationCredentials m_credentials;
  ScannerConfiguration m_configuration;
  std::atomic<bool> m_configured{false};
  std::unique_ptr<ScannerNotificationSignal> m_signal;
  std::atomic<bool> m_busy{false};
  Stopwatch m_coolDownWatch;
  std::atomic<std::int64_t> m_coolDown{0};
  ScannerCpuBudget* m_budget;

  FileLocation scannerArchiveDirectory;
  FileLocation archiveDatFileLocation;
  FileLocation archiveIndexFileLocation;
  FileLocation archiveTmpIndexFileLocation;
  FileLocation uploadManagerDirectory;
  FileLocation scannerInUploadManagerDirectory;
};
