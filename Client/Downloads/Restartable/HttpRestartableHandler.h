#pragma once
// The handler through which a download job fetches one file at a time with HttpGet. It resumes
// a cut transfer after the 10,000-byte blocks of its partial file that the hash file proves
// (BlockRecords.h), asks for the rest with a byte range, passes the job's throttle settings to
// the relay as request fields, checks the answer's status and content range against the
// entry's size, keeps the job within its disk allowance and above the minimum free space by
// removing what other actions precached, records each file's content length in the job's log,
// and moves the finished file into place. Asked to, it digests the whole file with the entry's
// algorithm as the bytes arrive, so that the job learns what the file holds without reading it.
//
// One handler belongs to one job thread and serves every file of the job: Set, NeedToReceive,
// SetContentLengthLogLoc, HttpGet, then EndReceived, BytesReceived, and Reset. Cancel and Pause
// are called from the main thread, BytesReceived and EndReceived read by the progress query of
// another thread: those go through atomics.
//
// Files of a download in the job folder: the target "{n}", the partial file "{n}_tmp" and the
// hash file "{n}_hash", {n} being the work name. A transfer that ends by an exception leaves the
// partial and hash files for the next resume.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadLimits.h"
#include "Client/Downloads/Restartable/HttpHandler.h"
#include "Client/Downloads/Restartable/HttpRestartableErrors.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class DownloadFileInfo;
class OpenSSLHashReceiver;

// The job's throttle settings as the relay reads them from the request.
struct DownloadThrottle {
  std::uint32_t limitBytesPerSecond = 0;
  std::string throttleGroup;
  bool dynamicThrottle = false;
  std::uint32_t dynamicMaximum = 0;
  std::uint32_t dynamicMinimum = 0;
  std::uint32_t dynamicPercentage = 0;
};

// The job's disk limits for one file. Whatever the disk checks, a file never takes more than
// its declared size, or the unsized limit when it declares none.
struct DownloadDiskLimits {
  bool diskChecks = false;
  std::uint64_t diskAllowance = 0;
  std::uint64_t minimumFree = 0;
  std::uint64_t unsizedLimit = kDefaultUnsizedDownloadLimit;
};

class HttpRestartableHandler : public HttpHandler {
 public:
  // The application name and build of the "User-Agent" field.
  static constexpr char kApplicationName[] = "Zelnor ZLNClient";
  static constexpr char kBuildVersion[] = "1.0.0.0";
  // The largest length the content-length log holds; longer lengths are written as it.
  static constexpr std::uint64_t kLargestLoggedLength = 4294967295u;

  using FreeSpaceFunction = std::function<std::uint64_t(FileLocation const&)>;

  // An idle handler; the actions whose precached downloads may be removed to make room.
  explicit HttpRestartableHandler(std::vector<std::uint64_t> precachedActions = {});
  ~HttpRestartableHandler() override;

  // Prepares the next file. The work name must name a file of the folder (no "/", not "." or
  // ".."): UnsafeDownloadName otherwise. For a transfer from a peer the job passes ordinal 0 and
  // no throttle.
  void Set(DownloadFileInfo const& entry, std::string_view url, FileLocation const& folder, std::string_view workName,
           std::uint32_t ordinal, DownloadThrottle const& throttle, DownloadDiskLimits const& disk);
  // False when the target is there already (nothing to fetch); true with BytesReceived where
  // the transfer resumes.
  bool NeedToReceive();
  void SetContentLengthLogLoc(FileLocation const& location) { m_lengthLog = location; }
  // Digests the file prepared by the last Set with the algorithm (md5, sha1, sha224, sha256,
  // sha384, sha512, in any case) while it is received; a resumed transfer reads its proven part
  // from the partial file once. Another algorithm asks for nothing. Set forgets the request.
  void DigestFile(std::string_view algorithm);
  // The lower-case hexadecimal digest of the whole file once its end was received and the file
  // moved into place; empty when none was asked for, the transfer did not end, or the proven
  // part could not be read.
  std::string const& FileDigest() const { return m_fileDigest; }

  std::uint64_t BytesReceived() const { return m_bytesReceived.load(std::memory_order_acquire); }
  // The seconds a server that answered 503 named in "Retry-After" (decimal seconds, at most
  // kMostRetryAfterSeconds); 0 when it named none or another answer came. Set forgets it.
  std::uint32_t RetryAfterSeconds() const { return m_retryAfterSeconds; }
  static constexpr std::uint32_t kMostRetryAfterSeconds = 3600;
  bool EndReceived() const { return m_endReceived.load(std::memory_order_acquire); }
  // Bytes removed from precached actions during the current file.
  std::uint64_t BytesFreed() const { return m_bytesFreed; }
  std::uint64_t DiskAllowance() const { return m_disk.diskAllowance; }
  // Closes the partial and hash files when they are open.
  void Reset();
  // From any thread. A cancel stays for the rest of the job; a pause stops the transfer once.
  void Cancel() { m_cancel.store(true, std::memory_order_release); }
  void Pause() { m_pause.store(true, std::memory_order_release); }

  // Removes precached files of the other actions until the bytes are freed; answers the bytes
  // still needed (0 when enough was freed).
  std::uint64_t RemovePrecachedFiles(std::uint64_t bytesNeeded);
  // Writes the length once per file into the content-length log.
  void SetContentLengthLog(std::uint64_t length);

  // The free space of a folder's volume: CalculateFreeSpace unless a test replaces it.
  void SetFreeSpaceFunction(FreeSpaceFunction function) { m_freeSpace = std::move(function); }

  void ProcessRequestHeader(MessageReceiver& header) override;
  void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) override;
  void ReceiveStart() override;
  void Receive(ConstData piece) override;
  void ReceiveEnd() override;
  bool GetStop() override;

  FileLocation const& Target() const { return m_target; }
  FileLocation const& PartialFile() const { return m_partialFile; }
  FileLocation const& HashFile() const { return m_hashFile; }

 private:
  void StartOver();
  void FinishBlock();
  // The most bytes the current file may hold: its declared size, else the unsized limit.
  std::uint64_t MostBytes() const;
  // A body longer than the file may hold: what it left is removed, and the transfer fails.
  [[noreturn]] void RefuseLongBody();
  // Starts the whole-file digest when one was asked for, over the first `received` bytes of the
  // partial file; an unreadable part abandons the digest, never the transfer.
  void StartFileDigest(std::uint64_t received);

  std::vector<std::uint64_t> const m_precachedActions;
  DownloadFileInfo const* m_entry = nullptr;
  FileLocation m_folder;
  FileLocation m_target;
  FileLocation m_partialFile;
  FileLocation m_hashFile;
  FileLocation m_lengthLog;
  std::uint32_t m_ordinal = 0;
  bool m_lengthLogged = false;
  std::uint32_t m_retryAfterSeconds = 0;
  std::atomic<std::uint64_t> m_bytesReceived{0};
  std::atomic<bool> m_endReceived{false};
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_pause{false};
  DownloadThrottle m_throttle;
  DownloadDiskLimits m_disk;
  std::uint64_t m_bytesFreed = 0;
  FileWritingPath m_partialPath;
  FileWritingPath m_hashPath;
  FileWriter m_partialWriter;
  FileWriter m_hashWriter;
  std::unique_ptr<OpenSSLHashReceiver> m_hasher;
  std::string m_fileDigestAlgorithm;
  std::unique_ptr<OpenSSLHashReceiver> m_fileHasher;
  std::string m_fileDigest;
  FreeSpaceFunction m_freeSpace;
};
