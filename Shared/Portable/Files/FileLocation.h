#pragma once
// FileLocation: a place in the file system, an absolute POSIX path held as UTF-8 text, with an
// optional text encoding of the file's content that every derived location inherits.
//
// Path text rules: a text of two or more bytes that ends in "/" loses that one "/" ("/a//"
// gives "/a/"); nothing else is normalised ("." and ".." components, repeated separators and
// relative paths are kept). The text is converted to the local 8-bit encoding only at the
// system call (`LocalPath`).
//
// Locations order by ASCII-case-insensitive comparison of their paths (for sets and maps); the
// containment tests compare paths byte for byte, since the file systems here are case-sensitive.

#include <cstdint>

#include "Core/NullOr.h"
#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"

class FileLocation;
class FileName;

namespace MacintoshPlatform {

struct CreateType {
  enum Value { File = 0, Directory = 1 };
};

class FileLocation {
 public:
  // The empty location.
  FileLocation() = default;
  explicit FileLocation(UStringRef<UTF8> const& path);
  // Takes the string's storage over when no trailing "/" has to be removed.
  explicit FileLocation(AutoUString<UTF8>& path);
  explicit FileLocation(AutoUString<UTF8>&& path) : FileLocation(path) {}
  // Throws BinaryManipulationNotSupported for bytes that are not UTF-8.
  explicit FileLocation(UStringRef<Binary8Bit> const& path);
  // The child: leading and trailing "/" of the child text are dropped, inner ones kept; an
  // empty rest gives the parent. Throws EmptyFileLocationError for an empty parent.
  FileLocation(FileLocation const& parent, UStringRef<UTF8> const& child);
  FileLocation(FileLocation const& parent, UStringRef<Binary8Bit> const& child);
  // The special folder of a four-character folder type in a domain (see Files/SpecialFolders.h),
  // created when `create` is set and it is missing. Throws
  // MacintoshPlatform::CannotCreateSpecialFolder when there is none.
  FileLocation(unsigned int folderType, short domain, unsigned char create);

  FileLocation(FileLocation const& other) = default;
  FileLocation(FileLocation&& other) noexcept = default;
  FileLocation& operator=(FileLocation const& other) = default;
  FileLocation& operator=(FileLocation&& other) noexcept = default;
  ~FileLocation() = default;

  // The text after the last "/"; the whole path without one; empty for "/" and the empty path.
  UStringRef<UTF8> Name() const;
  AutoUString<UTF8> GetDisplayPath() const;
  UStringRef<UTF8> Path() const { return m_path.Ref(); }
  // The path, zero-terminated, in the local 8-bit encoding: the form system calls take.
  AutoNullTerminated<Local8Bit> LocalPath() const;
  bool empty() const { return m_path.empty(); }

  // True for exactly "/". Throws EmptyFileLocationError for the empty location.
  bool IsRoot() const;
  void RequireNonEmpty() const;
  // Nothing to make on this platform: locations are paths only, and every query goes to the
  // path itself.
  void Finish() const {}

  NullOr<IANANamedTextEncoding> const& ContentEncoding() const { return m_contentEncoding; }
  void SetContentEncoding(NullOr<IANANamedTextEncoding> const& encoding) { m_contentEncoding = encoding; }

 protected:
  struct Raw {};
  // The path exactly as given, for derived locations whose text is already in final form.
  FileLocation(CopiedUString<UTF8> path, NullOr<IANANamedTextEncoding> const& encoding, Raw);

  CopiedUString<UTF8> m_path;
  NullOr<IANANamedTextEncoding> m_contentEncoding;
};

// False for the empty text; throws BinaryManipulationNotSupported for bytes that are not UTF-8.
bool IsAbsolutePath(UStringRef<Binary8Bit> const& path);

}  // namespace MacintoshPlatform

class FileLocation : public MacintoshPlatform::FileLocation {
 public:
  using MacintoshPlatform::FileLocation::FileLocation;
  FileLocation() = default;
  explicit FileLocation(MacintoshPlatform::FileLocation const& other)
      : MacintoshPlatform::FileLocation(other) {}

  FileLocation Child(FileName const& name) const;
  // As Child, with a text that may hold several components separated by "/".
  FileLocation Relative(UStringRef<UTF8> const& path) const;
  FileLocation Relative(UStringRef<Binary8Bit> const& path) const;
  // Throws RootHasNoParent for "/", InvalidFileLocation for a path without "/", and
  // EmptyFileLocationError for the empty location.
  FileLocation Parent() const;
  FileLocation Sibling(FileName const& name) const;
  FileLocation Sibling(UStringRef<UTF8> const& name) const;
  // The last component as a normalised name.
  FileName Name() const;

  // Defined with the file information (Files/FileInfo.h): they examine the item at the path.
  bool IsFile() const;
  bool IsDirectory() const;
  bool IsReadOnly() const;
};

// The order of sets and maps: CompareIgnoreCase of the paths. Equality is byte for byte.
bool operator<(MacintoshPlatform::FileLocation const& a, MacintoshPlatform::FileLocation const& b);
bool operator==(MacintoshPlatform::FileLocation const& a, MacintoshPlatform::FileLocation const& b);

// The available bytes of the volume that holds the location.
std::uint64_t CalculateFreeSpace(FileLocation const& location);

// Containment by byte-exact comparison of paths, walking the candidate's parents. Either
// location empty: EmptyFileLocationError; a relative candidate without "/" ends in
// InvalidFileLocation.
bool EqualOrDescendant(FileLocation const& ancestor, FileLocation const& candidate);
// As EqualOrDescendant, but equal paths give false.
bool IsDescendant(FileLocation const& ancestor, FileLocation const& candidate);

// Splits a text that may end in a wildcard pattern ("*" or "?" in its last component): with
// one, `location` becomes the folder before it ("/logs/*.log" gives "/logs"; "*.log" the empty
// location) and the pattern is returned; without one, `location` is the whole text and the
// result is empty. Throws EmptyFileLocationError for an empty text.
AutoUString<UTF8> MakeFileLocationWithWildcard(UStringRef<UTF8> const& text, FileLocation& location);

// A location under the base that the relative text cannot lead out of, by its text alone:
// "/" and "\" separate, "." and empty pieces are dropped, ".." drops the last kept piece and
// never rises above the base; a NUL byte ends the text. It does not look at the file system,
// so a symbolic link below the base may still lead elsewhere: code that creates or writes
// items takes MakeSafeSubLocationNoFollow.
FileLocation MakeSafeSubLocation(FileLocation const& base, UStringRef<UTF8> const& relative);

// MakeSafeSubLocation, then a check of the file system: every component of the result below
// the base that exists must be a directory and no symbolic link (the last one may also be
// another kind of item, but no link); a link throws FileIOError with the location of the link
// and the code ELOOP. The base itself is trusted. The check is as good as the moment it is made: callers
// open the result with FinalLink::Refuse (Files/FileIO.h), so that a link put there since is refused too.
FileLocation MakeSafeSubLocationNoFollow(FileLocation const& base, UStringRef<UTF8> const& relative);

// Reads "YYYYMMDD" from the first eight bytes of the location's name without checking that
// they are digits; throws IllegalFileName for a name of fewer than eight bytes.
void GetDateFromNameInFileLocation(FileLocation const& location, unsigned int& year, unsigned int& month,
                                   unsigned int& day);

namespace FileUtilitiesPL {
// The working directory of the process; the empty location when it cannot be read.
FileLocation GetCurrentDirectory();
}  // namespace FileUtilitiesPL

// How the retrying file operations report. The base reports nothing; `second` is null for
// operations on one location.
class FileRetryLog {
 public:
  FileRetryLog() = default;
  FileRetryLog(FileRetryLog const&) = default;
  FileRetryLog& operator=(FileRetryLog const&) = default;
  virtual ~FileRetryLog() = default;

  // An operation succeeded after more than one attempt.
  virtual void LogRetrySuccess(UStringRef<UTF8> const& operation, FileLocation const* first,
                               FileLocation const* second, unsigned int attempts) const;
  // The last attempt failed; the failure is passed on after this call.
  virtual void LogRetryFailure(UStringRef<UTF8> const& operation, FileLocation const* first,
                               FileLocation const* second, unsigned int attempts) const;
};
