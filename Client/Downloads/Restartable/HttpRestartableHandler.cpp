#include "Client/Downloads/Restartable/HttpRestartableHandler.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Restartable/BlockRecords.h"
#include "Client/Downloads/Restartable/ContentRange.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Threadable.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"

using namespace RestartableDownload;

namespace {

// What stands at the path itself, a link not followed; false when nothing does.
bool Examine(FileLocation const& location, struct stat& info) {
  return ::lstat(location.LocalPath().Get(), &info) == 0;
}

bool Exists(FileLocation const& location) {
  struct stat info {};
  return Examine(location, info);
}

// Sets the modification time to now; errors are of no consequence to the caller.
void Touch(FileLocation const& location) { ::utimensat(AT_FDCWD, location.LocalPath().Get(), nullptr, 0); }

// An open file read with pread.
class FileSource : public ByteSource {
 public:
  explicit FileSource(FileLocation const& location) : m_location(location) {
    m_path.OpenRegularFile(location);
  }
  std::size_t ReadAt(std::uint64_t offset, unsigned char* into, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      ssize_t const got = ::pread(m_path.Descriptor(), into + done, size - done, off_t(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw FileIOError(m_location, errno);
      if (got == 0) break;
      done += std::size_t(got);
    }
    return done;
  }

 private:
  FileLocation const& m_location;
  FileReadingPath m_path;
};

std::string Decimal(std::uint64_t value) { return std::to_string(value); }

bool SafeWorkName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The regular files and links directly in a folder, in the order the system lists them.
std::vector<std::string> FilesIn(FileLocation const& folder) {
  std::vector<std::string> names;
  DIR* const directory = ::opendir(folder.LocalPath().Get());
  if (directory == nullptr) return names;
  while (dirent const* const entry = ::readdir(directory)) {
    std::string_view const name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(::dirfd(directory), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) names.emplace_back(name);
  }
  ::closedir(directory);
  return names;
}

}  // namespace

HttpRestartableHandler::HttpRestartableHandler(std::vector<std::uint64_t> precachedActions)
    : m_precachedActions(std::move(precachedActions)),
      m_hasher(std::make_unique<OpenSSLHashReceiver>()),
      m_freeSpace([](FileLocation const& location) { return CalculateFreeSpace(location); }) {
  (*m_hasher)(DefaultNonSecurityHash());
}

HttpRestartableHandler::~HttpRestartableHandler() = default;

void HttpRestartableHandler::Set(DownloadFileInfo const& entry, std::string_view url, FileLocation const& folder,
                                 std::string_view workName, std::uint32_t ordinal, DownloadThrottle const& throttle,
                                 DownloadDiskLimits const& disk) {
  if (!SafeWorkName(workName)) throw UnsafeDownloadName();
  HttpHandler::Set(url, std::string(kApplicationName) + " " + kBuildVersion);
  m_entry = &entry;
  m_folder = folder;
  m_ordinal = ordinal;
  m_throttle = throttle;
  m_disk = disk;
  m_bytesReceived.store(0, std::memory_order_release);
  m_lengthLogged = false;
  m_retryAfterSeconds = 0;
  m_endReceived.store(false, std::memory_order_release);
  m_bytesFreed = 0;
  m_fileDigestAlgorithm.clear();
  m_fileHasher.reset();
  m_fileDigest.clear();
  std::string const name(workName);
  m_target = FileLocation(folder, UTF8Ref(name));
  m_hashFile = FileLocation(folder, UTF8Ref(name + "_hash"));
  m_partialFile = FileLocation(folder, UTF8Ref(name + "_tmp"));
  Reset();
}

void HttpRestartableHandler::DigestFile(std::string_view algorithm) {
  m_fileDigestAlgorithm = IsValidHashAlgorithmName(algorithm) ? std::string(algorithm) : std::string();
}

void HttpRestartableHandler::StartFileDigest(std::uint64_t received) {
  m_fileHasher.reset();
  m_fileDigest.clear();
  if (m_fileDigestAlgorithm.empty()) return;
  auto hasher = std::make_unique<OpenSSLHashReceiver>();
  (*hasher)(GetEVP_MD(m_fileDigestAlgorithm)).Start();
  if (received > 0) {
    try {
      FileSource partial(m_partialFile);
      std::vector<unsigned char> chunk(64 * 1024);
      for (std::uint64_t offset = 0; offset < received;) {
        std::size_t const want = std::size_t(std::min<std::uint64_t>(chunk.size(), received - offset));
        std::size_t const got = partial.ReadAt(offset, chunk.data(), want);
        if (got != want) return;
        hasher->Receive(ConstData(chunk.data(), got));
        offset += got;
      }
    } catch (...) {
      return;
    }
  }
  m_fileHasher = std::move(hasher);
}

void HttpRestartableHandler::Reset() {
  m_hashPath.Close();
  m_partialPath.Close();
}

bool HttpRestartableHandler::NeedToReceive() {
  m_bytesReceived.store(0, std::memory_order_release);
  struct stat target {};
  if (Examine(m_target, target)) {
    ForceNonexistence(m_hashFile);
    ForceNonexistence(m_partialFile);
    SetContentLengthLog(std::uint64_t(target.st_size));
    return false;
  }
  if (Exists(m_partialFile) && Exists(m_hashFile)) {
    Touch(m_partialFile);
    std::uint64_t proven = 0;
    try {
      FileSource records(m_hashFile);
      FileSource partial(m_partialFile);
      proven = ProvenBlocks(records, partial);
    } catch (...) {
      proven = 0;
    }
    if (proven > 0) {
      m_bytesReceived.store(proven * kBlockSize, std::memory_order_release);
      return true;
    }
  }
  StartOver();
  return true;
}

void HttpRestartableHandler::StartOver() {
  ForceNonexistence(m_hashFile);
  if (Exists(m_partialFile)) {
    Touch(m_partialFile);
    return;
  }
  try {
    FileWritingPath created;
    created.OpenNew(m_partialFile, FinalLink::Refuse);
  } catch (...) {
    // The transfer creates the partial file anew when it starts.
  }
}

void HttpRestartableHandler::ProcessRequestHeader(MessageReceiver& header) {
  HttpHandler::ProcessRequestHeader(header);
  AddField(header, "Range", "bytes=" + Decimal(BytesReceived()) + "-");
  if (m_throttle.limitBytesPerSecond != 0) {
    AddField(header, "x-zln-download-bytespersecond", Decimal(m_throttle.limitBytesPerSecond));
    if (!m_throttle.throttleGroup.empty()) AddField(header, "x-zln-download-throttlegroup", m_throttle.throttleGroup);
  }
  if (m_throttle.dynamicThrottle) {
    AddField(header, "x-zln-dynamic-enabled", "1");
    AddField(header, "x-zln-dynamic-maxbytespersecond", Decimal(m_throttle.dynamicMaximum));
    AddField(header, "x-zln-dynamic-minbytespersecond", Decimal(m_throttle.dynamicMinimum));
    AddField(header, "x-zln-dynamic-percentage", Decimal(m_throttle.dynamicPercentage));
  }
}

// The seconds of a "Retry-After" value in its decimal form, at most the handler's bound; 0 for
// none, a date or anything else.
static std::uint32_t RetryAfterValue(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty() || text.size() > 10) return 0;
  std::uint64_t seconds = 0;
  for (char const c : text) {
    if (c < '0' || c > '9') return 0;
    seconds = seconds * 10 + std::uint64_t(c - '0');
  }
  return std::uint32_t(std::min<std::uint64_t>(seconds, HttpRestartableHandler::kMostRetryAfterSeconds));
}

void HttpRestartableHandler::ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) {
  std::string_view const block = AsStringView(headerBlock);
  std::string_view const rangeText = FindHeaderValue(block, "content-range:");
  std::uint32_t const status = HttpStatus();
  m_retryAfterSeconds = 0;
  if (status < 200) throw HttpRestartableBadHttpStatus();
  if (status > 299) {
    if (status == 503) {
      m_retryAfterSeconds = RetryAfterValue(FindHeaderValue(block, "retry-after:"));
      throw HttpRestartableServerBusy();
    }
    throw HttpRestartableBadHttpStatus();
  }
  std::string const& sizeText = m_entry->SizeText();
  std::uint64_t lengthToLog = 0;
  if (rangeText.empty()) {
    m_bytesReceived.store(0, std::memory_order_release);
    if (ContentLengthKnown() && !sizeText.empty()) {
      std::uint64_t size = 0;
      if (!ParseSizeText(sizeText, size)) throw HttpRestartableBadContent();
      if (ContentLength() != size) throw HttpRestartableSizeMismatch();
    }
    // Refused before a byte of it is written.
    if (ContentLengthKnown() && ContentLength() > MostBytes()) throw HttpRestartableSizeMismatch();
    lengthToLog = ContentLengthKnown() ? ContentLength() : 0;
  } else {
    ContentRange range;
    if (!ParseContentRange(rangeText, range)) throw HttpRestartableBadRangeSpecifier();
    if (range.total != range.last + 1) throw HttpRestartableBadRangeSpecifier();
    if (!sizeText.empty()) {
      std::uint64_t size = 0;
      if (!ParseSizeText(sizeText, size)) throw HttpRestartableBadContent();
      if (range.total != size) throw HttpRestartableSizeMismatch();
    }
    if (range.first != BytesReceived()) throw HttpRestartableBadRangeSpecifier();
    if (range.total > MostBytes()) throw HttpRestartableSizeMismatch();
    lengthToLog = range.total;
  }
  SetContentLengthLog(lengthToLog);
  SetSendBackChannelFlag(!FindHeaderValue(block, "x-zln-sendbackchannel:").empty());
}

void HttpRestartableHandler::SetContentLengthLog(std::uint64_t length) {
  if (m_ordinal == 0 || m_lengthLogged) return;
  m_lengthLogged = true;
  if (m_lengthLog.empty()) return;
  std::uint32_t const value = std::uint32_t(std::min(length, kLargestLoggedLength));
  unsigned char const bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  try {
    FileWritingPath log;
    log.OpenExistingOrNew(m_lengthLog, FinalLink::Refuse);
    FileWriter writer(log, 4 * (std::uint64_t(m_ordinal) - 1));
    writer << ConstData(bytes, bytes + sizeof bytes);
  } catch (...) {
    // The log only helps the progress estimates.
  }
}

void HttpRestartableHandler::ReceiveStart() {
  std::uint64_t const received = BytesReceived();
  Reset();
  if (received > 0) {
    std::uint64_t const records = kRecordSize * (1 + received / kBlockSize);
    m_hashPath.OpenExisting(m_hashFile, FinalLink::Refuse);
    m_hashPath.SetLength((long long)records);
    m_hashWriter.Start(m_hashPath, records);
    m_partialPath.OpenExisting(m_partialFile, FinalLink::Refuse);
    m_partialPath.SetLength((long long)received);
    m_partialWriter.Start(m_partialPath, received);
  } else {
    m_hashPath.OpenNewOrAsNew(m_hashFile, FinalLink::Refuse);
    m_hashWriter.Start(m_hashPath, 0);
    m_hashWriter << ConstData(HashFileHeader());
    m_partialPath.OpenNewOrAsNew(m_partialFile, FinalLink::Refuse);
    m_partialWriter.Start(m_partialPath, 0);
  }
  m_hasher->Start();
  StartFileDigest(received);
}

void HttpRestartableHandler::FinishBlock() {
  m_hasher->ReceiveEnd();
  m_hashWriter << ConstData(m_hasher->Value().AsHexString());
  m_hasher->Start();
}

std::uint64_t HttpRestartableHandler::MostBytes() const {
  std::uint64_t size = 0;
  if (m_entry != nullptr && !m_entry->SizeText().empty() && ParseSizeText(m_entry->SizeText(), size)) return size;
  return m_disk.unsizedLimit;
}

void HttpRestartableHandler::RefuseLongBody() {
  Reset();
  ForceNonexistence(m_hashFile);
  ForceNonexistence(m_partialFile);
  m_bytesReceived.store(0, std::memory_order_release);
  throw HttpRestartableSizeMismatch();
}

void HttpRestartableHandler::Receive(ConstData piece) {
  std::uint64_t const n = piece.size();
  if (n == 0) return;
  std::uint64_t const before = BytesReceived();
  // A server that sends more than the file holds (an endless body, one behind a redirect) is
  // stopped at the file's size: its bytes are no part of the file, and they go.
  if (n > MostBytes() || before > MostBytes() - n) RefuseLongBody();
  if (m_disk.diskChecks) {
    if (before + n > m_disk.diskAllowance && RemovePrecachedFiles(before + n - m_disk.diskAllowance) > 0) {
      throw HttpRestartableDiskLimitExceeded();
    }
    std::uint64_t const free = m_freeSpace(m_folder);
    if ((free < n || free - n < m_disk.minimumFree) && RemovePrecachedFiles(n + m_disk.minimumFree - free) > 0) {
      throw HttpRestartableDiskFreeExceeded();
    }
  }
  m_partialWriter << piece;
  if (m_fileHasher) m_fileHasher->Receive(piece);
  m_bytesReceived.store(before + n, std::memory_order_release);
  std::uint64_t rest = kBlockSize - before % kBlockSize;
  while (piece.size() >= rest) {
    m_hasher->Receive(piece.First(rest));
    FinishBlock();
    piece = piece.From(rest);
    rest = kBlockSize;
  }
  if (!piece.empty()) m_hasher->Receive(piece);
}

void HttpRestartableHandler::ReceiveEnd() {
  m_endReceived.store(true, std::memory_order_release);
  if (m_partialPath.IsOpen()) {
    m_partialPath.Close();
    if (m_hashPath.IsOpen()) {
      std::string const& sizeText = m_entry->SizeText();
      if (!sizeText.empty()) {
        std::uint64_t size = 0;
        if (!ParseSizeText(sizeText, size)) throw HttpRestartableBadContent();
        struct stat partial {};
        if (Examine(m_partialFile, partial) && std::uint64_t(partial.st_size) != size) {
          throw HttpRestartableSizeMismatch();
        }
      }
      ForceMoveFile(m_partialFile, m_target);
      m_hashPath.Close();
      ForceNonexistence(m_hashFile);
      if (m_fileHasher) {
        try {
          m_fileHasher->ReceiveEnd();
          m_fileDigest = Ascii::LowerCase(ConstData(std::string_view(m_fileHasher->Value().AsHexString())));
        } catch (...) {
          // The file is in place; only what its digest would have told is not known.
        }
        m_fileHasher.reset();
      }
    }
    return;
  }
  m_hashPath.Close();
  throw HttpRestartableBadContent();
}

bool HttpRestartableHandler::GetStop() {
  if (m_cancel.load(std::memory_order_acquire)) throw HttpHandlerCANCEL();
  if (m_pause.exchange(false, std::memory_order_acq_rel)) throw HttpHandlerPAUSE();
  if (ThreadKiller::m_kill.load(std::memory_order_acquire)) throw HttpHandlerKilled();
  return false;
}

std::uint64_t HttpRestartableHandler::RemovePrecachedFiles(std::uint64_t bytesNeeded) {
  if (m_precachedActions.empty() || bytesNeeded == 0) return bytesNeeded;
  FileLocation const parent = m_folder.Parent();
  for (std::uint64_t const action : m_precachedActions) {
    if (bytesNeeded == 0) break;
    FileLocation const folder(parent, UTF8Ref(Decimal(action)));
    if (EqualIgnoringAsciiCase(AsStringView(folder.Path()), AsStringView(m_folder.Path())) || !Exists(folder)) {
      continue;
    }
    std::vector<std::string> removed;
    // Links go themselves: their targets are never touched, nor counted.
    auto removeFrom = [&](FileLocation const& from, bool skipRecord) {
      for (std::string const& name : FilesIn(from)) {
        if (bytesNeeded == 0) return;
        if (skipRecord && EqualIgnoringAsciiCase(name, "removed")) continue;
        FileLocation const file(from, UTF8Ref(name));
        struct stat info {};
        if (!Examine(file, info)) continue;
        try {
          DeleteFileWithRetry(file, FileRetryLog());
        } catch (...) {
          continue;
        }
        std::uint64_t const length = std::uint64_t(info.st_size);
        m_bytesFreed += length;
        m_disk.diskAllowance += length;
        removed.push_back(name);
        bytesNeeded -= std::min(bytesNeeded, length);
      }
    };
    removeFrom(FileLocation(folder, UTF8Ref("named")), false);
    removeFrom(folder, true);
    if (removed.empty()) continue;
    try {
      FileWritingPath record;
      record.OpenExistingOrNew(FileLocation(folder, UTF8Ref("removed")), FinalLink::Refuse);
      FileWriter writer(record, FileWriter::WritePositionEndOfFile{});
      for (std::string const& name : removed) writer << ConstData(std::string_view(name + "\n"));
    } catch (...) {
      // The record is a courtesy to the action manager; the files are gone either way.
    }
  }
  return bytesNeeded;
}
