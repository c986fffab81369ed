#pragma once
// What the file system says about a location at one moment. The information is read once, when
// a record is set or an item made, and the questions answer from that snapshot: a caller that
// needs the present state makes a new item.
//
// An item may stand for a symbolic link: its questions answer for the link's target (IsFile,
// IsDirectory, Length, times), except IsLink, and a dangling link is neither a file, nor a
// folder, nor a socket, and has the length 0.
//
// Finder information (flags, type and creator codes, resource forks) is what file servers keep
// in the item's user attributes; an item without them reads as zero, so that IsInvisible,
// IsAlias and the like are false.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"

// The result of examining a path: the path's own information and that of the item it leads to.
struct MacFileStats {
  enum State : std::int32_t {
    Exists = 0,          // not a symbolic link
    LinkToExisting = 1,  // a symbolic link whose target exists
    DanglingLink = 2,    // a symbolic link whose target does not exist
    NotSet = 3,          // missing, or the examination failed
  };

  // Fills the record for a path in the local 8-bit encoding; 0 or the system's error number.
  int get(char const* path);
  // The same for the entry of that name inside an open folder, so that an item deeper than a
  // path the system takes whole can still be examined. A link's target is looked for from that
  // folder, as the system follows it.
  int getAt(int folder, char const* name);

  std::int32_t state = NotSet;
  // The item the path leads to; all zero for a dangling link and when not set.
  struct stat followed {};
  // The path itself; all zero when not set.
  struct stat link {};
};

namespace MacintoshPlatform {

// A file time: a signed count of 1/65,536 seconds since 1904-01-01 00:00 UTC.
struct UTCDateTime {
  std::int64_t ticks = 0;
};

// Callers round an instant to the precision of a file time with the pair.
UTCDateTime InstantToFileTime(Instant const& instant);
Instant FileTimeToInstant(UTCDateTime const& fileTime);

class MacFileInfo {
 public:
  MacFileInfo() = default;

  // Examines the location. A location that cannot be examined leaves the record not set (and
  // keeps the location it was set from before); nothing is thrown.
  void Set(::FileLocation const& location);
  // Throws InvalidStats when the record is not set.
  void RequireValid() const;
  bool IsValid() const { return m_stats.state != MacFileStats::NotSet; }

  // Whole seconds: the microseconds of an instant are dropped (toward zero). Setting changes
  // the record only, not the file.
  Instant ModificationTime() const;
  void SetModificationTime(Instant const& instant);

  // Whether the user-immutable flag is set on the item (not following a final link). False
  // when the record is not set, the item cannot be opened, or its file system has no such flag.
  bool IsLocked() const;
  // The Finder information, read now (following a final link): 0 when the item has none.
  std::uint64_t ResourceLength() const;
  std::uint32_t Type() const;
  std::uint32_t Creator() const;

  MacFileStats const& Stats() const { return m_stats; }
  std::uint16_t FinderFlags() const;

 protected:
  // Mutable for the items whose examination waits for their first question (FileItem).
  // The location the record was last set from, for the questions that go back to the path.
  mutable ::FileLocation m_infoLocation;
  mutable MacFileStats m_stats;
  // Why the last Set left the record not set: the system's error number, 0 when it gave none.
  mutable int m_examineError = 0;
};

// How many entries reported by a folder read (FileItem's ReportedKind) have been examined since
// the process started: the status calls a walk's questions cost.
std::size_t ReportedEntryExaminations();

class FileItem : public MacFileInfo {
 public:
  // An item for no location; every question throws FileItemError.
  FileItem() = default;
  // Examines the location. Throws FileIOError (the location, and the error number that kept it
  // from being examined, ENOENT when the system gave none) when the path cannot be examined. The flag
  // tolerates dangling links, which are items in any case on this platform.
  explicit FileItem(::FileLocation const& location);
  FileItem(::FileLocation const& location, bool tolerateDanglingLink);

  // What a folder read reported an entry to be, when that entry is not a link.
  enum class ReportedKind : unsigned char { Unreported, File, Folder };
  // An entry of a folder read, examined only when a question first needs more than its kind
  // (a walk of many files asks most of them nothing else). The kind questions answer from the
  // reported kind; the others examine the location then, and throw FileItemError (the
  // location, the error number) when it has gone. Copies share that one examination, so every
  // value made from the entry, its fingerprint among them, sees the item as it was at that
  // moment. Unreported examines at once, as the constructors above do. Like the evaluation
  // that uses them, copies are used on one thread at a time.
  FileItem(::FileLocation const& location, ReportedKind kind);
  // An item the caller examined (MacFileStats::getAt), with the error number that examination
  // gave. Throws FileIOError as the first constructors do when the stats are not set.
  FileItem(::FileLocation const& location, MacFileStats const& stats, int error);

  // Whether the location has been examined: false only for an entry made by the constructor
  // above, before its first question other than the kind.
  bool IsExamined() const { return !m_deferred || m_deferred->examined; }
  // These examine a waiting entry first; it is not set when it has gone.
  bool IsValid() const;
  void RequireValid() const;
  MacFileStats const& Stats() const;
  std::uint16_t FinderFlags() const;

  // Examines the stored location again.
  void Get(bool tolerateDanglingLink);
  // Throws FileIOError (the location, the error) for an error other than 0, unless the item is
  // a dangling link and the flag tolerates those.
  void HandleGetError(int error, bool tolerateDanglingLink) const;
  bool MustReportError(bool tolerateDanglingLink) const;

  ::FileLocation const& Location() const { return m_location; }
  // Attaches a text encoding of the content to the location; the examination stays as it was.
  void SetContentEncoding(NullOr<IANANamedTextEncoding> const& encoding) { m_location.SetContentEncoding(encoding); }

  // Each throws FileItemError (the location, code 0) when the path could not be examined.
  // IsFile, IsDirectory, IsSocket and IsLink of a reported entry answer from its kind alone.
  bool IsFile() const;
  bool IsDirectory() const;
  bool IsSocket() const;
  bool IsLink() const;
  std::uint64_t Length() const;
  Instant ModificationTime() const;
  bool IsInvisible() const;
  bool IsStationery() const;
  bool IsAlias() const;
  bool IsLocked() const;
  std::uint32_t Type() const;
  std::uint32_t Creator() const;
  std::uint64_t ResourceLength() const;

  // Writes the modification time, in whole seconds, to the file (following a link) and keeps
  // it; the access time is written back as read. Throws FileItemError when the path could not
  // be examined, FileNotFoundError or FilePermissionError (the location and the error number)
  // for a missing item or refused access, and FileIOError for any other failure.
  void SetModificationTime(Instant const& instant);

 protected:
  void RequireExamined() const;

  ::FileLocation m_location;

 private:
  // The examination that copies of a waiting entry share.
  struct Deferred {
    bool examined = false;
    MacFileStats stats;
    int error = 0;
  };
  // Takes the shared examination (making it when no copy has yet) into this copy's record.
  void TakeDeferred() const;

  ReportedKind m_reported = ReportedKind::Unreported;
  mutable std::shared_ptr<Deferred> m_deferred;
};

}  // namespace MacintoshPlatform

class FileItem : public MacintoshPlatform::FileItem {
 public:
  FileItem() = default;
  explicit FileItem(FileLocation const& location) : MacintoshPlatform::FileItem(location) {}
  FileItem(MacintoshPlatform::FileItem const& item) : MacintoshPlatform::FileItem(item) {}  // NOLINT: a copy
  FileItem(FileLocation const& location, ReportedKind kind) : MacintoshPlatform::FileItem(location, kind) {}
  FileItem(FileLocation const& location, MacFileStats const& stats, int error)
      : MacintoshPlatform::FileItem(location, stats, error) {}

  // The last component of the location, normalised (composed).
  FileName Name() const;
  // The kind of file the name's extension says (Files/ReservedNames.h).
  ZelnorFileType Type() const;
  // The CRC-32 of the content (as ChecksumReceiver::Checksum gives it); 0 for an empty file.
  std::uint32_t Checksum() const;
  // SetModificationTime in up to 8 attempts, pausing 16 ms after the first failure and twice
  // as long after each further one; every failure is retried. A success after a failure and
  // the last failure are reported to the log, as the operation "SetModificationTime".
  void SetModificationTimeWithRetry(Instant const& instant, FileRetryLog const& log);
};

// The Finder attributes of the item at a UTF-8 path: 0 when it has none or cannot be read.
// The size is the item's length, following links.
namespace FileHelper {
std::uint32_t GetFileCreator(UStringRef<UTF8> const& path);
std::uint32_t GetFileType(UStringRef<UTF8> const& path);
std::uint64_t GetFileSize(UStringRef<UTF8> const& path);
}  // namespace FileHelper
