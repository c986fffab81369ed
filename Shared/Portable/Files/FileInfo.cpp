/*
 * Answers questions about the item at a path from a record of two stat results, one for the path
 * itself and one for what it leads to. FillStats makes the record, MacFileInfo keeps it, and
 * FileItem decides when it is taken and which exception a missing item raises. An entry whose kind
 * a folder read reported waits in a record shared by its copies, so its other questions go through
 * TakeDeferred before they use m_stats or m_infoLocation. Finder information, the resource length
 * and the lock flag are not part of the record: they are read from the path at each question.
 */
#include "Files/FileInfo.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <atomic>

#include "Core/Interruption.h"
#include "Core/Owned.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/ReservedNames.h"
#include "Strings/LocalEncoding.h"

namespace {

// From 1904-01-01 to 1970-01-01: 24,107 days.
constexpr std::int64_t kMicrosecondsFrom1904To1970 = 2'082'844'800'000'000;

// The Finder flag bits.
constexpr std::uint16_t kIsInvisible = 0x4000;
constexpr std::uint16_t kIsStationery = 0x0800;
constexpr std::uint16_t kIsAlias = 0x8000;

// Where file servers here keep an item's Finder information (32 bytes: the type and creator
// codes and the flag word, big-endian at 0, 4 and 8) and its resource fork, as user attributes.
constexpr char kFinderInfoAttribute[] = "user.FinderInfo";
constexpr char kResourceForkAttribute[] = "user.ResourceFork";
constexpr std::size_t kFinderInfoLength = 32;

// The 32 bytes of the item's Finder information; all zero when it has none, the attribute is
// shorter than the fields read from it, or it cannot be read.
std::array<unsigned char, kFinderInfoLength> ReadFinderInfo(char const* path) {
  std::array<unsigned char, kFinderInfoLength> info{};
  // getxattr follows a final link, so the information is the target's. Linux allows user
  // attributes on regular files and folders only; for other kinds of item the call fails.
  ssize_t const length = ::getxattr(path, kFinderInfoAttribute, info.data(), info.size());
  // Ten bytes reach the end of the flag word at 8 and 9; a failed call gives -1 and lands here
  // too. An attribute longer than the 32 bytes fails with ERANGE, while one of 10 to 31 bytes is
  // kept with zeros after it.
  if (length < 10) info.fill(0);
  return info;
}

std::uint32_t BigEndian32(unsigned char const* bytes) {
  // Widened before shifting: a plain byte would be promoted to int, and one of 0x80 or more
  // shifted by 24 would reach the sign bit. The bytes 01 02 03 04 give 0x01020304.
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// Items are made and asked on many threads; a relaxed count is enough for a tally.
std::atomic<std::size_t> sReportedEntryExaminations{0};

constexpr char kSetModificationTime[] = "SetModificationTime";
constexpr unsigned int kModificationTimeAttempts = 8;
// Eight attempts have seven pauses between them, 16 ms doubling to 1,024 ms: 2,032 ms in all when
// every attempt fails.
constexpr std::uint32_t kFirstRetryPauseMilliseconds = 16;

}  // namespace

namespace {

// Fills the record through `status` (whether to follow a final link, where to write), which
// answers as stat does.
template <class Status>
int FillStats(MacFileStats& stats, Status const& status) {
  if (status(false, &stats.link) != 0) {
    int const error = errno;
    stats.link = {};
    stats.followed = {};
    stats.state = MacFileStats::NotSet;
    return error;
  }
  // Without a link both views are the same, so one system call is enough.
  if (!S_ISLNK(stats.link.st_mode)) {
    stats.followed = stats.link;
    stats.state = MacFileStats::Exists;
    return 0;
  }
  if (status(true, &stats.followed) == 0) {
    stats.state = MacFileStats::LinkToExisting;
    return 0;
  }
  // Whatever kept the link from being followed, a loop (ELOOP) as well as a missing target, ends
  // in this state. The error number is returned although the record counts as set, so callers must
  // judge by the state and not by the result.
  int const error = errno;
  stats.followed = {};
  stats.state = MacFileStats::DanglingLink;
  return error;
}

}  // namespace

int MacFileStats::get(char const* path) {
  return FillStats(
      *this, [&](bool follow, struct stat* out) { return follow ? ::stat(path, out) : ::lstat(path, out); });
}

int MacFileStats::getAt(int folder, char const* name) {
  return FillStats(*this, [&](bool follow, struct stat* out) {
    return ::fstatat(folder, name, out, follow ? 0 : AT_SYMLINK_NOFOLLOW);
  });
}

namespace MacintoshPlatform {

// a × 65,536 / 1,000,000 = a × 1,024 / 15,625 in 64 bits: as many of the factors of 2 as fit are
// applied before the division, so that the division loses as little as it can.
UTCDateTime InstantToFileTime(Instant const& instant) {
  // A value below 2^62 can be doubled once more without passing the 64-bit maximum; one that has
  // reached it must be divided first.
  constexpr std::int64_t kLimit = std::int64_t(1) << 62;
  std::int64_t a = zln_detail::WrappingAdd(instant.Microseconds(), kMicrosecondsFrom1904To1970);
  if (a >= kLimit) return UTCDateTime{(a / 15'625) * 1'024};
  int doublings = 0;
  while (doublings < 10) {
    a = zln_detail::WrappingMultiply(a, 2);
    ++doublings;
    if (a >= kLimit) break;
  }
  // Makes up the doublings that did not fit. For 1970-01-01, a is 2,082,844,800,000,000 and all
  // ten fit, so the last factor is 1 and the result is exactly 2,082,844,800 × 65,536 ticks. A
  // value that stops after one doubling is multiplied by 512 here instead.
  return UTCDateTime{zln_detail::WrappingMultiply(a / 15'625, std::int64_t(1) << (10 - doublings))};
}

// v × 1,000,000 / 65,536 = v × 15,625 / 1,024, with as many factors of 5 as fit applied before
// the division.
Instant FileTimeToInstant(UTCDateTime const& fileTime) {
  // Below 2^60 a multiplication by 5 still fits in 64 bits, as 5 × 2^60 is less than 2^63.
  constexpr std::int64_t kLimit = std::int64_t(1) << 60;
  std::int64_t v = fileTime.ticks;
  std::int64_t factor = 15'625;
  if (v >= -kLimit && v < kLimit) {
    for (int k = 0; k < 6; ++k) {
      // v takes over one factor of 5 and `factor` gives it up, so their product stays the same.
      // For 65,536 ticks, one second, all six fit: v becomes 1,024,000,000, the division by 1,024
      // gives 1,000,000 microseconds, and `factor` is 1.
      v *= 5;
      factor /= 5;
      if (v < -kLimit || v >= kLimit) break;
    }
  }
  return Instant(zln_detail::WrappingSubtract(zln_detail::WrappingMultiply(v / 1'024, factor),
                                              kMicrosecondsFrom1904To1970));
}

void MacFileInfo::Set(::FileLocation const& location) {
  // Only the state is reset here. After an empty location or an exception the two stat structures
  // still hold the earlier item's values, so the state has to be checked before they are read.
  m_stats.state = MacFileStats::NotSet;
  m_examineError = 0;
  if (location.empty()) return;
  try {
    m_examineError = m_stats.get(location.LocalPath().Get());
    if (m_stats.state == MacFileStats::NotSet) return;
    // Reached for a dangling link too, in which case m_examineError holds the reason the target
    // was not found.
    m_infoLocation = location;
  } catch (...) {
    m_stats.state = MacFileStats::NotSet;
  }
}

void MacFileInfo::RequireValid() const {
  if (!IsValid()) throw InvalidStats();
}

Instant MacFileInfo::ModificationTime() const {
  return Instant(zln_detail::WrappingMultiply(m_stats.followed.st_mtim.tv_sec, TimeInterval::kMicrosecondsPerSecond));
}

void MacFileInfo::SetModificationTime(Instant const& instant) {
  // Division truncates toward zero: 1,999,999 microseconds become 1 second, and -1,500,000 become
  // -1.
  m_stats.followed.st_mtim.tv_sec = instant.Microseconds() / TimeInterval::kMicrosecondsPerSecond;
  m_stats.followed.st_mtim.tv_nsec = 0;
}

bool MacFileInfo::IsLocked() const {
  if (!IsValid()) return false;
  m_infoLocation.Finish();
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  int const fd = ::open(m_infoLocation.LocalPath().Get(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  // With O_NOFOLLOW a final link fails here with ELOOP, so a link reads as not locked whatever its
  // target is.
  if (fd < 0) return false;
  Owned<int, DisposeFDByClose> const file(fd);
  // The kernel reads and writes an int here, whatever the request's declared size.
  int flags = 0;
  if (::ioctl(file.Get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & FS_IMMUTABLE_FL) != 0;
}

std::uint64_t MacFileInfo::ResourceLength() const {
  if (!IsValid()) return 0;
  // A size of 0 asks for the attribute's length alone; no content is copied.
  ssize_t const length = ::getxattr(m_infoLocation.LocalPath().Get(), kResourceForkAttribute, nullptr, 0);
  return length < 0 ? 0 : static_cast<std::uint64_t>(length);
}

std::uint32_t MacFileInfo::Type() const { return FileHelper::GetFileType(m_infoLocation.Path()); }

std::uint32_t MacFileInfo::Creator() const { return FileHelper::GetFileCreator(m_infoLocation.Path()); }

// Read when asked rather than with every examination: a folder walk examines thousands of
// items and asks none of them for Finder flags.
std::uint16_t MacFileInfo::FinderFlags() const {
  if (!IsValid()) return 0;
  std::array<unsigned char, kFinderInfoLength> const info = ReadFinderInfo(m_infoLocation.LocalPath().Get());
  // The flag word is big-endian: the bytes 40 00 at 8 and 9 give 0x4000, the bit of kIsInvisible.
  return static_cast<std::uint16_t>(info[8] << 8 | info[9]);
}

std::size_t ReportedEntryExaminations() { return sReportedEntryExaminations.load(std::memory_order_relaxed); }

FileItem::FileItem(::FileLocation const& location) : FileItem(location, false) {}

FileItem::FileItem(::FileLocation const& location, bool tolerateDanglingLink) : m_location(location) {
  Get(tolerateDanglingLink);
}

FileItem::FileItem(::FileLocation const& location, ReportedKind kind) : m_location(location), m_reported(kind) {
  if (kind == ReportedKind::Unreported) {
    Get(false);
    return;
  }
  // A non-null m_deferred marks the entry as waiting. Copies made before the first question hold
  // the same pointer, which is how they come to share one examination.
  m_deferred = std::make_shared<Deferred>();
}

FileItem::FileItem(::FileLocation const& location, MacFileStats const& stats, int error)
    : m_location(location) {
  m_stats = stats;
  m_examineError = error;
  if (m_stats.state == MacFileStats::NotSet) {
    // HandleGetError ignores the number 0, so ENOENT stands in for it. The tolerating flag changes
    // nothing here, since it matters only in the state DanglingLink.
    HandleGetError(error != 0 ? error : ENOENT, true);
    return;
  }
  m_infoLocation = location;
}

// Needs a non-null m_deferred. It is const because the questions are, and so writes only to
// mutable members.
void FileItem::TakeDeferred() const {
  Deferred& shared = *m_deferred;
  if (!shared.examined) {
    sReportedEntryExaminations.fetch_add(1, std::memory_order_relaxed);
    try {
      shared.error = shared.stats.get(m_location.LocalPath().Get());
    } catch (...) {
      // A path the local encoding cannot hold names nothing here.
      shared.stats = MacFileStats();
      shared.error = EINVAL;
    }
    // Set after a failure as well, so that later copies take over the same error without asking
    // the system again.
    shared.examined = true;
  }
  m_stats = shared.stats;
  m_examineError = shared.error;
  if (m_stats.state != MacFileStats::NotSet) m_infoLocation = m_location;
  // Comes last, because `shared` refers into the object this pointer may be the last to own.
  m_deferred.reset();
}

// The base class's functions are not virtual and see only m_stats, which is still not set for a
// waiting entry. This version and the three below therefore hide them and take the examination
// first.
bool FileItem::IsValid() const {
  if (m_deferred) TakeDeferred();
  return MacFileInfo::IsValid();
}

void FileItem::RequireValid() const {
  if (m_deferred) TakeDeferred();
  MacFileInfo::RequireValid();
}

MacFileStats const& FileItem::Stats() const {
  if (m_deferred) TakeDeferred();
  return m_stats;
}

std::uint16_t FileItem::FinderFlags() const {
  if (m_deferred) TakeDeferred();
  return MacFileInfo::FinderFlags();
}

// Only this item leaves the shared examination; copies that are still waiting keep it.
void FileItem::Get(bool tolerateDanglingLink) {
  // A fresh examination: the kind a folder read once reported no longer counts.
  m_deferred.reset();
  m_reported = ReportedKind::Unreported;
  Set(m_location);
  // The error number says why in the error's text; the state (3, "not set") would read as an
  // unrelated error number there.
  if (m_stats.state == MacFileStats::NotSet)
    HandleGetError(m_examineError != 0 ? m_examineError : ENOENT, tolerateDanglingLink);
}

void FileItem::HandleGetError(int error, bool tolerateDanglingLink) const {
  if (!MustReportError(tolerateDanglingLink)) return;
  if (error != 0) throw FileIOError(m_location, error);
}

bool FileItem::MustReportError(bool tolerateDanglingLink) const {
  return !(m_stats.state == MacFileStats::DanglingLink && tolerateDanglingLink);
}

// After a waiting entry turns out to be gone, the first question carries the system's number.
// Later ones on the same copy carry 0, as m_deferred is null by then.
void FileItem::RequireExamined() const {
  if (m_deferred) {
    TakeDeferred();
    // Gone since its folder was read: the error number says why.
    if (!MacFileInfo::IsValid()) throw FileItemError(m_location, m_examineError != 0 ? m_examineError : ENOENT);
  }
  if (!MacFileInfo::IsValid()) throw FileItemError(m_location, 0);
}

bool FileItem::IsFile() const {
  // The reported kind goes on answering even after an examination; only Get clears it.
  if (m_reported != ReportedKind::Unreported) return m_reported == ReportedKind::File;
  RequireExamined();
  return m_stats.state != MacFileStats::DanglingLink && S_ISREG(m_stats.followed.st_mode);
}

bool FileItem::IsDirectory() const {
  if (m_reported != ReportedKind::Unreported) return m_reported == ReportedKind::Folder;
  RequireExamined();
  return m_stats.state != MacFileStats::DanglingLink && S_ISDIR(m_stats.followed.st_mode);
}

bool FileItem::IsSocket() const {
  if (m_reported != ReportedKind::Unreported) return false;
  RequireExamined();
  return m_stats.state != MacFileStats::DanglingLink && S_ISSOCK(m_stats.followed.st_mode);
}

bool FileItem::IsLink() const {
  // ReportedKind is given only to entries that are not links, so no examination is needed.
  if (m_reported != ReportedKind::Unreported) return false;
  RequireExamined();
  return m_stats.state == MacFileStats::LinkToExisting || m_stats.state == MacFileStats::DanglingLink;
}

std::uint64_t FileItem::Length() const {
  RequireExamined();
  return static_cast<std::uint64_t>(m_stats.followed.st_size);
}

Instant FileItem::ModificationTime() const {
  RequireExamined();
  return MacFileInfo::ModificationTime();
}

bool FileItem::IsInvisible() const {
  // Makes a missing item throw; FinderFlags alone would answer 0, as if the flag were clear.
  RequireExamined();
  return (FinderFlags() & kIsInvisible) != 0;
}

bool FileItem::IsStationery() const {
  RequireExamined();
  return (FinderFlags() & kIsStationery) != 0;
}

bool FileItem::IsAlias() const {
  RequireExamined();
  return (FinderFlags() & kIsAlias) != 0;
}

bool FileItem::IsLocked() const {
  // Must come first: for a waiting entry the base class would find the record not set and answer
  // false.
  RequireExamined();
  return MacFileInfo::IsLocked();
}

std::uint32_t FileItem::Type() const {
  RequireExamined();
  return MacFileInfo::Type();
}

std::uint32_t FileItem::Creator() const {
  RequireExamined();
  return MacFileInfo::Creator();
}

std::uint64_t FileItem::ResourceLength() const {
  RequireExamined();
  return MacFileInfo::ResourceLength();
}

void FileItem::SetModificationTime(Instant const& instant) {
  RequireExamined();
  // The record is changed first because the array below is built from it.
  MacFileInfo::SetModificationTime(instant);
  // utimes sets both times together, so the access time has to be passed along, here in whole
  // seconds from the record.
  timeval const times[2] = {{m_stats.followed.st_atim.tv_sec, 0}, {m_stats.followed.st_mtim.tv_sec, 0}};
  if (::utimes(m_location.LocalPath().Get(), times) == 0) return;
  int const error = errno;
  // A dangling link ends here as well: it passes RequireExamined, but utimes follows it to
  // nothing.
  if (error == ENOENT) throw FileNotFoundError(m_location, error);
  if (error == EACCES) throw FilePermissionError(m_location, error);
  throw FileIOError(m_location, error);
}

}  // namespace MacintoshPlatform

FileName FileItem::Name() const { return Location().Name(); }

// Hides the Finder type code of the base class. The answer comes from the name alone, so a waiting
// entry stays unexamined.
ZelnorFileType FileItem::Type() const { return Name().ExtensionType(); }

std::uint32_t FileItem::Checksum() const {
  ChecksumReceiver receiver;
  ReadFile(Location(), receiver, 0, nullptr);
  return receiver.Checksum();
}

void FileItem::SetModificationTimeWithRetry(Instant const& instant, FileRetryLog const& log) {
  std::uint32_t pause = kFirstRetryPauseMilliseconds;
  // Has no end condition: the loop is left by the return or by the rethrow on the eighth failure.
  for (unsigned int attempt = 1;; ++attempt) {
    try {
      SetModificationTime(instant);
      if (attempt > 1) log.LogRetrySuccess(UTF8Ref(kSetModificationTime), &Location(), nullptr, attempt);
      return;
    } catch (...) {
      // Checked before the pause, so the last failure is rethrown without a further wait.
      if (attempt == kModificationTimeAttempts) {
        log.LogRetryFailure(UTF8Ref(kSetModificationTime), &Location(), nullptr, attempt);
        throw;
      }
    }
    MilliSecondSleep(pause);
    pause *= 2;
  }
}

namespace FileHelper {

std::uint32_t GetFileCreator(UStringRef<UTF8> const& path) {
  // The array is a temporary that lives until the end of this full expression, so its pointer must
  // not be kept beyond it. The creator code follows the four bytes of the type code.
  return BigEndian32(ReadFinderInfo(MakeLocalString(path).Get()).data() + 4);
}

std::uint32_t GetFileType(UStringRef<UTF8> const& path) {
  return BigEndian32(ReadFinderInfo(MakeLocalString(path).Get()).data());
}

std::uint64_t GetFileSize(UStringRef<UTF8> const& path) {
  struct stat information {};
  // A missing item and an empty file both give 0; callers cannot tell them apart by the size.
  if (::stat(MakeLocalString(path).Get(), &information) != 0) return 0;
  return static_cast<std::uint64_t>(information.st_size);
}

}  // namespace FileHelper

bool FileLocation::IsFile() const {
  MacintoshPlatform::MacFileInfo information;
  information.Set(*this);
  // Set itself does not throw, so this is where an empty location or a missing item raises
  // InvalidStats. A dangling link passes and is answered with false below.
  information.RequireValid();
  MacFileStats const& stats = information.Stats();
  return stats.state != MacFileStats::DanglingLink && S_ISREG(stats.followed.st_mode);
}

bool FileLocation::IsDirectory() const {
  MacintoshPlatform::MacFileInfo information;
  information.Set(*this);
  information.RequireValid();
  MacFileStats const& stats = information.Stats();
  return stats.state != MacFileStats::DanglingLink && S_ISDIR(stats.followed.st_mode);
}

bool FileLocation::IsReadOnly() const {
  RequireNonEmpty();
  if (::access(LocalPath().Get(), W_OK) == 0) return false;
  int const error = errno;
  // These two say that writing is refused, by permissions or by a file system mounted read-only.
  // Other errors, such as ENOENT, leave the question unanswered and are thrown.
  if (error == EACCES || error == EROFS) return true;
  throw FileIOError(*this, error);
}
