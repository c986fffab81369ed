#include "Client/Uploads/Manager/Manager/UploadManager.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Uploads/Manager/Result/UploadResult.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Core/Interruption.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"

namespace {

constexpr char kFolderName[] = "sha256";
constexpr char kScannerFolderName[] = "scanner";
constexpr char kResultHeader[] = "x-zln-upload-result:";
constexpr char kTransientHeaders[] = "transient: 1\r\n";
constexpr std::size_t kCopyBlock = 1024;
constexpr std::int64_t kEmptyFileAge = 600LL * 1000000;
constexpr std::uint64_t kShortBody = 512;

std::atomic<UploadManager*> g_current{nullptr};

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }
std::string PathText(FileLocation const& location) { return Text(location.Path()); }

// The text of the exception being handled.
std::string Describe() {
  try {
    throw;
  } catch (DebuggableException const& failure) {
    return Text(failure.uwhat());
  } catch (std::exception const& failure) {
    return failure.what();
  } catch (...) {
    return "No diagnostic message available";
  }
}

// The name without its last "." and what follows (the whole name without a ".").
std::string BaseName(std::string const& name) {
  std::size_t const dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::int64_t ModifiedMicroseconds(struct stat const& info) {
  return std::int64_t(info.st_mtim.tv_sec) * 1000000 + info.st_mtim.tv_nsec / 1000;
}

// The entries of a folder with their status, links not followed; empty when it is no folder.
struct Entry {
  std::string name;
  struct stat info;
};
struct ClosedDir {
  void operator()(DIR* listing) const { ::closedir(listing); }
};
std::vector<Entry> ListFolder(std::string const& folder, BackgroundWorker const& worker) {
  std::vector<Entry> entries;
  int const fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd == -1) return entries;
  std::unique_ptr<DIR, ClosedDir> const listing(::fdopendir(fd));
  if (listing == nullptr) {
    ::close(fd);
    return entries;
  }
  while (dirent const* item = ::readdir(listing.get())) {
    std::string const name = item->d_name;
    if (name == "." || name == "..") continue;
    worker.ThrowIfShutdownRequested();
    Entry entry{name, {}};
    if (::fstatat(fd, name.c_str(), &entry.info, AT_SYMLINK_NOFOLLOW) == 0) entries.push_back(entry);
  }
  return entries;
}

// Deletes the chunk file and the response file when a chunk's exchange ends, however it ends.
class TempFile {
 public:
  explicit TempFile(FileLocation const& location) : m_location(location) {}
  ~TempFile() { ::unlink(PathText(m_location).c_str()); }
  TempFile(TempFile const&) = delete;
  TempFile& operator=(TempFile const&) = delete;

 private:
  FileLocation m_location;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd != -1) ::close(m_fd);
  }
  Descriptor(Descriptor const&) = delete;
  Descriptor& operator=(Descriptor const&) = delete;
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

UploadManager::UploadManager(UploadManagerLog& log, bool startPaused, FileLocation const& chunkFile,
                             FileLocation const& bufferFolder, UploadManagerClock clock, ScannerManager* scanner)
    : BackgroundWorker(startPaused),
      m_bufferFolder(bufferFolder),
      m_uploadProgram(UTF8Ref(kDefaultUploadProgram)),
      m_chunkFile(chunkFile),
      m_fileStopwatch(clock.monotonic),
      m_log(log),
      m_clock(clock),
      m_scanner(scanner) {
  if (m_chunkFile.Path().empty()) {
    TemporaryFileLocation const temporary;
    m_chunkFile = temporary.Location();
  }
  m_previousManager = g_current.exchange(this);
  Launch();
}

UploadManager::UploadManager(UploadManagerLog& log, bool startPaused, FileLocation const& chunkFile)
    : UploadManager(log, startPaused, chunkFile, FileLocation(StoragePath::GetGlobalLocation(), UTF8Ref("Upload"))) {}

UploadManager::~UploadManager() {
  if (!Shutdown(30)) {
    // The thread must be gone before the manager is: keep waiting for a post that ignores the
    // stop request.
    while (!HasEnded()) MilliSecondSleep(100);
  }
  UploadManager* expected = this;
  g_current.compare_exchange_strong(expected, m_previousManager);
}

UploadManager* UploadManager::Current() { return g_current.load(); }

bool UploadManager::AbortFlagChecker() {
  UploadManager const* const current = g_current.load();
  if (current == nullptr) return false;
  try {
    current->ThrowIfShutdownRequested();
  } catch (InterruptWorkException const&) {
    return true;
  }
  return false;
}

void UploadManager::SetPausedFlag(bool paused) {
  m_workerThread.store(std::this_thread::get_id());
  BackgroundWorker::SetPausedFlag(paused);
}

void UploadManager::Sleep(std::uint32_t milliseconds) {
  if (m_clock.tickSleep != nullptr && m_workerThread.load() == std::this_thread::get_id()) {
    m_clock.tickSleep(milliseconds);
  } else {
    BackgroundWorker::Sleep(milliseconds);
  }
}

void UploadManager::SetParentURL(UStringRef<UTF8> const& program) {
  if (IsPaused()) m_uploadProgram = CopiedUString<UTF8>(program);
}

void UploadManager::SetChunkSize(std::uint32_t bytes) {
  if (IsPaused()) m_chunkSize = bytes;
}

void UploadManager::SetThrottleKBPS(std::uint64_t kibPerSecond) {
  if (IsPaused()) m_throttle = kibPerSecond;
}

void UploadManager::SetCleanupHours(std::uint32_t hours) {
  if (IsPaused()) m_cleanupHours = hours;
}

void UploadManager::SetRelayBaseURL(UStringRef<UTF8> const& base) { m_relayBaseURL = CopiedUString<UTF8>(base); }

void UploadManager::SetAuthHandler(UStringRef<UTF8> const& proxyUser, UStringRef<UTF8> const& proxyPassword,
                                   UStringRef<UTF8> const& proxyDomain, UStringRef<UTF8> const& proxyServer,
                                   std::uint16_t proxyPort, bool encryptedProxyCredentials, bool requireTls13,
                                   ResolveHostAddressesOrderingMode orderingMode) {
  m_auth.Set(proxyUser, proxyPassword, proxyDomain, UStringRef<UTF8>(), UStringRef<UTF8>(), proxyServer, proxyPort,
             encryptedProxyCredentials, requireTls13, orderingMode, UStringRef<UTF8>());
}

void UploadManager::SetClientAuthenticationCredentials(ClientAuthenticationCredentials const& credentials) {
  m_auth.Credentials() = credentials;
}

std::string UploadManager::GetUploadProgress() const {
  std::lock_guard const lock(m_progressLock);
  return m_progress;
}

void UploadManager::SetUploadProgress(std::string const& text, bool logged) {
  if (logged) m_log.LogDebugMessage(UTF8Ref(text));
  std::lock_guard const lock(m_progressLock);
  m_progress = text;
}

std::uint32_t UploadManager::BackOff(std::uint32_t previous) const {
  std::uint64_t const doubled = std::uint64_t(previous) * 2;
  if (doubled <= kBackOffFloor) return kBackOffFloor;
  return std::uint32_t(std::min<std::uint64_t>(doubled, kBackOffCeiling));
}

void UploadManager::NextFile() {
  ++m_currentIndex;
  m_currentOffset = 0;
}

std::uint32_t UploadManager::DoWork() {
  if (m_relayBaseURL.empty()) return 1000;
  if (m_currentIndex >= m_queue.size()) {
    // The listing handles its own failures; only a stop request leaves it.
    std::uint32_t const next = BuildFileList();
    m_workBackOff = 0;
    return next;
  }
  try {
    std::uint32_t const next = UploadChunk();
    m_workBackOff = 0;
    return next;
  } catch (InterruptWorkException const&) {
    throw;
  } catch (...) {
    m_log.LogDebugMessage(UTF8Ref("Caught exception from UploadChunk: " + Describe()));
    // A failure after the chunk finished its file finds the index already past it.
    std::string const name = m_currentIndex < m_queue.size() ? m_queue[m_currentIndex].name : std::string();
    m_log.LogMessage(UTF8Ref("Error uploading file '" + name + "' at position " + std::to_string(m_currentOffset)));
    NextFile();
  }
  m_workBackOff = BackOff(m_workBackOff);
  return m_workBackOff;
}

std::uint32_t UploadManager::BuildFileList() {
  Stopwatch watch(m_clock.monotonic);
  try {
    m_currentIndex = 0;
    m_currentOffset = 0;
    m_queue.clear();
    watch.Start();
    FileLocation const folder(m_bufferFolder, UTF8Ref(kFolderName));
    std::int64_t const now = m_clock.now().Microseconds();
    std::int64_t const cleanupAge = std::int64_t(m_cleanupHours) * 3600 * 1000000;
    std::vector<FileLocation> stale;
    for (Entry const& entry : ListFolder(PathText(folder), *this)) {
      FileLocation const location(folder, UTF8Ref(entry.name));
      if (S_ISREG(entry.info.st_mode)) {
        if (entry.name[0] == '_') {
          if (now - ModifiedMicroseconds(entry.info) > cleanupAge) stale.push_back(location);
        } else {
          m_queue.push_back(UploadQueueEntry{location, entry.name, ModifiedMicroseconds(entry.info), false});
        }
      } else if (S_ISDIR(entry.info.st_mode) && EqualIgnoringCase(UTF8Ref(entry.name), UTF8Ref(kScannerFolderName))) {
        FileLocation const scannerFolder(location, UTF8Ref(kFolderName));
        for (Entry const& archive : ListFolder(PathText(scannerFolder), *this)) {
          if (!S_ISREG(archive.info.st_mode)) continue;
          m_queue.push_back(UploadQueueEntry{FileLocation(scannerFolder, UTF8Ref(archive.name)), archive.name,
                                             ModifiedMicroseconds(archive.info), true});
        }
      }
    }
    for (FileLocation const& location : stale) {
      ThrowIfShutdownRequested();
      ::unlink(PathText(location).c_str());
    }
    std::sort(m_queue.begin(), m_queue.end(), FileItemModTimeComparator());
  } catch (...) {
    m_log.LogDebugMessage(UTF8Ref("Caught exception in BuildFileList: " + Describe()));
    m_currentIndex = 0;
    m_currentOffset = 0;
    m_queue.clear();
    m_log.LogMessage(UTF8Ref("Error building file list for upload"));
  }
  watch.Stop();
  ThrowIfShutdownRequested();
  std::int64_t const cost = watch.ElapsedTime().Microseconds() / 1000 * 100;
  if (cost <= 999) return 1000;
  return std::uint32_t(std::min<std::int64_t>(cost, 100000));
}

void UploadManager::CopyChunk(UploadQueueEntry const& entry, std::uint64_t length, std::uint64_t count) {
  Descriptor const source(::open(PathText(entry.location).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (source.Get() == -1) throw UploadManagerError("the file " + PathText(entry.location) + " cannot be opened");
  struct stat info {};
  if (::fstat(source.Get(), &info) != 0 || !S_ISREG(info.st_mode) || std::uint64_t(info.st_size) != length) {
    throw UploadManagerError("the file " + PathText(entry.location) + " is no longer the regular file that was listed");
  }
  std::string const chunkPath = PathText(m_chunkFile);
  ::unlink(chunkPath.c_str());
  Descriptor const chunk(::open(chunkPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (chunk.Get() == -1) throw UploadManagerError("the chunk file " + chunkPath + " cannot be created");
  char block[kCopyBlock];
  std::uint64_t done = 0;
  while (done < count) {
    ThrowIfShutdownRequested();
    std::size_t const want = std::size_t(std::min<std::uint64_t>(kCopyBlock, count - done));
    ssize_t const got = ::pread(source.Get(), block, want, off_t(m_currentOffset + done));
    if (got <= 0) throw UploadManagerError("the file " + PathText(entry.location) + " cannot be read");
    std::size_t written = 0;
    while (written < std::size_t(got)) {
      ssize_t const wrote = ::write(chunk.Get(), block + written, std::size_t(got) - written);
      if (wrote <= 0) throw UploadManagerError("the chunk file " + chunkPath + " cannot be written");
      written += std::size_t(wrote);
    }
    done += std::uint64_t(got);
  }
}

std::string UploadManager::ChunkURL(UploadQueueEntry const& entry, std::uint64_t end) const {
  std::string const program = Text(m_uploadProgram.Ref());
  std::string const base = StartsWithIgnoringCase(UTF8Ref(program), UTF8Ref("http")) ? program : Text(m_relayBaseURL.Ref()) + program;
  return base + "?" + kFolderName + "=" + PercentEncode(ConstData(std::string_view(entry.name)), URLEncoder::Unreserved()) + "&range=" + std::to_string(m_currentOffset) + "," +
         std::to_string(end) + "," + std::to_string(m_currentLength);
}

std::uint32_t UploadManager::UploadChunk() {
  std::uint32_t const chunkLimit = std::max(m_chunkSize, kMinimumChunk);
  if (m_relayChunkSize >= 1 && m_relayChunkSize < kMinimumChunk) m_relayChunkSize = kMinimumChunk;
  bool const startsFile = m_currentOffset == 0;
  if (startsFile) {
    m_fileStopwatch.Reset();
    m_fileStopwatch.Start();
    m_bytesSent = 0;
  }
  std::uint32_t const limit = m_relayChunkSize != 0 && m_relayChunkSize < chunkLimit ? m_relayChunkSize : chunkLimit;
  UploadQueueEntry const entry = m_queue[m_currentIndex];
  struct stat info {};
  if (::lstat(PathText(entry.location).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw UploadManagerError("the file " + PathText(entry.location) + " is gone or no regular file");
  }
  m_currentLength = std::uint64_t(info.st_size);
  if (m_currentLength == 0) {
    if (m_clock.now().Microseconds() - ModifiedMicroseconds(info) > kEmptyFileAge) {
      ::unlink(PathText(entry.location).c_str());
    }
    NextFile();
    return 1000;
  }
  std::uint64_t const count = std::min<std::uint64_t>(limit, m_currentLength - m_currentOffset);
  if (startsFile) {
    m_log.LogMessage(UTF8Ref("Starting upload of file '" + entry.name + "' of size " + std::to_string(m_currentLength)));
  }
  FileLocation const responseFile(UTF8Ref(PathText(m_chunkFile) + "_reponse"));
  std::int32_t transport = 0;
  std::int32_t status = 0;
  CopiedUString<UTF8> resultValue;
  CopiedUString<UTF8> transient;
  bool success = false;
  {
    TempFile const chunkCleanup(m_chunkFile);
    TempFile const responseCleanup(responseFile);
    CopyChunk(entry, m_currentLength, count);
    m_bytesSent += count;
    UploadStopFunctor stop;
    transport = PostHttpWithTransientHeaders(URL(UTF8Ref(ChunkURL(entry, m_currentOffset + count - 1))), m_chunkFile,
                                             responseFile, UTF8Ref(kResultHeader), resultValue, transient, &status,
                                             UTF8Ref(entry.scanner ? kTransientHeaders : ""), TimeInterval(0), stop,
                                             m_auth);
    success = ParseResult(transport, status, Text(resultValue.Ref()), entry.name, responseFile, Text(transient.Ref()));
  }
  std::int64_t wait = 0;
  if (success) {
    std::uint64_t rate = m_throttle * 1024;
    if (m_relayRate != 0 && m_relayRate < rate) rate = m_relayRate;
    if (rate != 0) {
      std::int64_t const due = std::int64_t(std::min<std::uint64_t>(m_bytesSent * 1000 / rate, INT64_MAX / 2));
      wait = std::max<std::int64_t>(0, due - m_fileStopwatch.ElapsedTime().Microseconds() / 1000);
    }
    if (!startsFile) m_chunkBackOff = 0;
  } else {
    m_currentOffset = 0;
    std::uint32_t const before = m_chunkBackOff;
    m_chunkBackOff = BackOff(before);
    std::string const seconds = std::to_string(m_chunkBackOff / 1000);
    if (before == kBackOffCeiling) {
      NextFile();
      m_log.LogMessage(
          UTF8Ref("Error uploading file '" + entry.name + "', moving to next file in " + seconds + " second(s)"));
    } else {
      m_log.LogMessage(UTF8Ref("Error uploading file '" + entry.name + "', restarting in " + seconds + " second(s)"));
    }
    wait = m_chunkBackOff;
  }
  return std::uint32_t(std::clamp<std::int64_t>(wait, 100, 100000));
}

bool UploadManager::ParseResult(std::int32_t transport, std::int32_t status, std::string const& resultValue,
                                std::string const& fileName, FileLocation const& responseFile,
                                std::string const& transient) {
  if (transport != 0 || status != 200) {
    std::string const text =
        transport != 0 ? "Error: PostHttp function returned error code " + std::to_string(transport)
                       : "Error: PostHttp function returned HTTP status code " + std::to_string(status);
    SetUploadProgress(text, true);
    NotifyScannerPlugin(fileName, "5:client");
    return false;
  }
  UploadResult const result = ParseUploadResult(resultValue);
  std::string const baseName = BaseName(fileName);
  if (result.form == UploadResultForm::FirstCommaMissing || result.form == UploadResultForm::SecondCommaMissing) {
    SetUploadProgress(result.form == UploadResultForm::FirstCommaMissing
                          ? "Error: invalid result header in server response (first comma not found)"
                          : "Error: invalid result header in server response (second comma not found)",
                      true);
    NotifyScannerPlugin(baseName, transient);
    return false;
  }
  if (result.form == UploadResultForm::Success) {
    // An offset past the end would make the next chunk's length wrap and read beyond the file.
    if (result.nextOffset > m_currentLength) {
      SetUploadProgress("Error: invalid result header in server response (offset " +
                            std::to_string(result.nextOffset) + " beyond the file's length " +
                            std::to_string(m_currentLength) + ")",
                        true);
      NotifyScannerPlugin(baseName, transient);
      return false;
    }
    m_relayChunkSize = result.chunkSize;
    m_relayRate = result.rate;
    m_currentOffset = result.nextOffset;
    std::string const progress = fileName + ": " + std::to_string(m_currentOffset) + " of " +
                                 std::to_string(m_currentLength) + " bytes in " +
                                 std::to_string(m_fileStopwatch.ElapsedTime().Microseconds() / 1000000) + " seconds";
    if (m_currentOffset == m_currentLength) {
      UploadQueueEntry const& entry = m_queue[m_currentIndex];
      m_log.LogMessage(UTF8Ref("Successfully uploaded file '" + PathText(entry.location) + "'"));
      ::unlink(PathText(entry.location).c_str());
      NextFile();
    }
    SetUploadProgress(progress, false);
    NotifyScannerPlugin(baseName, transient);
    return true;
  }
  std::string text;
  Descriptor const body(::open(PathText(responseFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (body.Get() != -1 && ::fstat(body.Get(), &info) == 0 && S_ISREG(info.st_mode) &&
      std::uint64_t(info.st_size) < kShortBody) {
    char bytes[kShortBody];
    ssize_t const got = ::read(body.Get(), bytes, sizeof bytes);
    if (got > 0) text.assign(bytes, std::size_t(got));
    std::size_t const first = text.find_first_not_of(" \t\r\n\f\v");
    text = first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
  }
  if (text.empty()) text = "Error: invalid or missing result header in server response";
  SetUploadProgress(text, true);
  NotifyScannerPlugin(baseName, transient);
  return false;
}

void UploadManager::NotifyScannerPlugin(std::string const& fileName, std::string const& transient) {
  if (transient.empty()) return;
  ScannerManager* scanner = m_scanner;
  if (scanner == nullptr) {
    try {
      scanner = &ScannerManager::The();
    } catch (...) {
      // No scanner folder, so no hand-over either.
      return;
    }
  }
  if (!scanner->Configured()) return;
  static constexpr struct {
    char const* suffix;
    ScannerNotificationSource source;
  } kSuffixes[] = {{":server", ScannerNotificationSource::Server},
                   {":relay", ScannerNotificationSource::Relay},
                   {":client", ScannerNotificationSource::Client}};
  for (auto const& [suffix, source] : kSuffixes) {
    if (transient.ends_with(suffix)) {
      std::string const result = transient.substr(0, transient.size() - std::string(suffix).size());
      scanner->ForwardScannerNotification(UTF8Ref(fileName + ":" + result), source);
      return;
    }
  }
  m_log.LogMessage(UTF8Ref("UploadManager: transientResponse " + transient + " does not end with a valid suffix"));
}
