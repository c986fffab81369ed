/*
 * Builds, splits and compares file paths as UTF-8 text, and asks the file system only where a
 * result depends on it. Public constructors bring text into its stored form; a derived path passes
 * through the parent-and-child constructor or, from Parent(), the Raw one, and both carry the
 * content encoding along. Parent(), Name() and the containment test share LastSlash, so they agree
 * on where a component begins. Sub-locations are first reduced to plain pieces by text, and the
 * no-follow variant then walks those pieces on disk through directory descriptors.
 */
#include "Files/FileLocation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "Core/Owned.h"
#include "Files/FileErrors.h"
#include "Files/FileName.h"
#include "Files/SpecialFolders.h"
#include "Files/SystemRoot.h"
#include "Strings/EncodingValidation.h"
#include "Strings/StringOperations.h"

namespace {

using Descriptor = Owned<int, DisposeFDByClose>;

UStringRef<UTF8> Slash() { return UTF8Ref("/"); }

// The path text rule: one trailing "/" goes, unless it is the whole text.
UStringRef<UTF8> WithoutTrailingSlash(UStringRef<UTF8> const& text) {
  if (text.SizeInUnits() >= 2 && text.back() == '/') return text.substr(0, text.SizeInUnits() - 1);
  return text;
}

// Strictly: an overlong form would pass bytes to the system that the text does not show.
UStringRef<UTF8> RequireUTF8(UStringRef<Binary8Bit> const& bytes) {
  UStringRef<UTF8> const text(bytes.begin(), bytes.end());
  if (!ValidateEncoding(text).IsSuccess()) throw BinaryManipulationNotSupported();
  return text;
}

// The position of the last "/", or npos.
std::uint64_t LastSlash(UStringRef<UTF8> const& path) {
  // The index runs one above the position it tests, because an unsigned counter going down to 0
  // could not end the loop with i >= 0.
  for (std::uint64_t i = path.SizeInUnits(); i > 0; --i) {
    if (path[i - 1] == '/') return i - 1;
  }
  return npos;
}

// Creates the missing folders of an absolute path, outermost first.
bool CreateFolders(std::string const& path) {
  struct stat info {};
  // stat follows links, so a link to a folder counts as an existing folder, while a plain file in
  // the way gives false.
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::string::size_type const slash = path.rfind('/');
  // The recursion stops at the first ancestor that exists. For "/a/b/c" with only "/a" present,
  // "/a/b" is made before "/a/b/c". The test for slash 0 keeps the empty text before the leading
  // "/" from being tried as a folder.
  if (slash != std::string::npos && slash != 0 && !CreateFolders(path.substr(0, slash))) return false;
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // Another process may create the folder between the stat and the mkdir. EEXIST is therefore
  // success, provided the item there is a folder.
  return errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

namespace MacintoshPlatform {

FileLocation::FileLocation(UStringRef<UTF8> const& path) : m_path(WithoutTrailingSlash(path)) {}

FileLocation::FileLocation(AutoUString<UTF8>& path) {
  // Only a path that needs trimming goes through a view; the other branch assigns the string
  // itself.
  if (path.SizeInUnits() >= 2 && path.Ref().back() == '/') {
    m_path = WithoutTrailingSlash(path.Ref());
  } else {
    m_path = path;
  }
}

FileLocation::FileLocation(UStringRef<Binary8Bit> const& path) {
  // Empty bytes give the empty location without any validation.
  if (path.empty()) return;
  m_path = WithoutTrailingSlash(RequireUTF8(path));
}

FileLocation::FileLocation(FileLocation const& parent, UStringRef<UTF8> const& child)
    : m_contentEncoding(parent.m_contentEncoding) {
  // This must come before base.back() below, which needs at least one byte.
  parent.RequireNonEmpty();
  UStringRef<UTF8> rest = child;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == '/') rest = rest.substr(0, rest.SizeInUnits() - 1);
  // A child of only slashes, such as "//", adds nothing, so the parent's path is taken over
  // unchanged.
  if (rest.empty()) {
    m_path = parent.m_path;
    return;
  }
  UStringRef<UTF8> const base = parent.Path();
  // The sum is the longest possible result: for "/a" and "b/c" it is 2 + 1 + 3 = 6 bytes.
  AutoUString<UTF8> path(UTF8(), std::uint64_t(0), base.SizeInUnits() + 1 + rest.SizeInUnits());
  path += base;
  // The root already ends in its separator, so "/" and "a" give "/a" and not "//a".
  if (base.back() != '/') path += Slash();
  path += rest;
  m_path = path;
}

// The comma expression checks the parent before the child's bytes are validated, so an empty
// parent is reported even when the child is not UTF-8 either.
FileLocation::FileLocation(FileLocation const& parent, UStringRef<Binary8Bit> const& child)
    : FileLocation(parent, (parent.RequireNonEmpty(), RequireUTF8(child))) {}

FileLocation::FileLocation(unsigned int folderType, short domain, unsigned char create) {
  std::string const systemPath = SpecialFolders::SystemPath(folderType, domain);
  if (systemPath.empty()) throw CannotCreateSpecialFolder();
  // The lookup result is mapped through SystemRoot before any system call, and the stored location
  // is the mapped path.
  std::string const path = SystemRoot::Resolve(systemPath);
  struct stat info {};
  bool const found = ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  // With create at 0 a missing folder is an error; otherwise the error comes only when the folders
  // cannot be made.
  if (!found && (create == 0 || !CreateFolders(path))) throw CannotCreateSpecialFolder();
  AutoUString<UTF8> text = UTF8FromLocal(UStringRef<Local8Bit>(path.data(), path.data() + path.size()));
  m_path = WithoutTrailingSlash(text.Ref());
}

// Skips the trimming of the public constructors. Parent() relies on this: the parent of "/a//b"
// stays "/a/", which matches the steps of EqualOrDescendant.
FileLocation::FileLocation(CopiedUString<UTF8> path, NullOr<IANANamedTextEncoding> const& encoding, Raw)
    : m_path(std::move(path)), m_contentEncoding(encoding) {}

UStringRef<UTF8> FileLocation::Name() const {
  UStringRef<UTF8> const path = Path();
  std::uint64_t const slash = LastSlash(path);
  // For "/" the slash is at 0 and substr(1) is empty, which is how the root gets an empty name.
  return slash == npos ? path : path.substr(slash + 1);
}

AutoUString<UTF8> FileLocation::GetDisplayPath() const {
  return AutoUString<UTF8>(UTF8(), m_path.begin(), m_path.end());
}

AutoNullTerminated<Local8Bit> FileLocation::LocalPath() const { return MakeLocalString(m_path.Ref()); }

bool FileLocation::IsRoot() const {
  RequireNonEmpty();
  return m_path.SizeInUnits() == 1 && m_path[0] == '/';
}

void FileLocation::RequireNonEmpty() const {
  if (m_path.empty()) throw EmptyFileLocationError();
}

bool IsAbsolutePath(UStringRef<Binary8Bit> const& path) {
  if (path.empty()) return false;
  // The empty text has returned by now, so front() has a byte to read.
  return RequireUTF8(path).front() == '/';
}

}  // namespace MacintoshPlatform

FileLocation FileLocation::Child(FileName const& name) const { return FileLocation(*this, name.Ref()); }

FileLocation FileLocation::Relative(UStringRef<UTF8> const& path) const { return FileLocation(*this, path); }

FileLocation FileLocation::Relative(UStringRef<Binary8Bit> const& path) const {
  return FileLocation(*this, path);
}

FileLocation FileLocation::Parent() const {
  // IsRoot() also rejects the empty location, so no separate check is needed here.
  if (IsRoot()) throw RootHasNoParent(*this, 0);
  UStringRef<UTF8> const path = Path();
  std::uint64_t const slash = LastSlash(path);
  if (slash == npos) throw InvalidFileLocation(*this, 0);
  // A slash at 0 means the parent is the root, whose "/" must stay: "/a" gives "/", while "/a/b"
  // gives "/a".
  CopiedUString<UTF8> parent(slash == 0 ? Slash() : path.substr(0, slash));
  return FileLocation(std::move(parent), m_contentEncoding, Raw());
}

FileLocation FileLocation::Sibling(FileName const& name) const { return Parent().Child(name); }

FileLocation FileLocation::Sibling(UStringRef<UTF8> const& name) const {
  return FileLocation(Parent(), name);
}

FileName FileLocation::Name() const { return FileName(MacintoshPlatform::FileLocation::Name()); }

// Paths that differ only in ASCII case, such as "/A" and "/a", are equivalent here but unequal
// under operator==. A set or map keeps just one of them.
bool operator<(MacintoshPlatform::FileLocation const& a, MacintoshPlatform::FileLocation const& b) {
  return CompareIgnoreCase(a.Path(), b.Path()) < 0;
}

bool operator==(MacintoshPlatform::FileLocation const& a, MacintoshPlatform::FileLocation const& b) {
  return a.Path() == b.Path();
}

std::uint64_t CalculateFreeSpace(FileLocation const& location) {
  location.RequireNonEmpty();
  struct statvfs info {};
  if (::statvfs(location.LocalPath().Get(), &info) != 0) throw FileIOError(location, errno);
  // f_bavail counts blocks available to unprivileged processes, in units of f_frsize. Both are
  // widened first so that the product is computed in 64 bits.
  return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

bool EqualOrDescendant(FileLocation const& ancestor, FileLocation const& candidate) {
  ancestor.RequireNonEmpty();
  candidate.RequireNonEmpty();
  // The walk up the candidate's parents, on views of its path: the same steps as Parent().
  UStringRef<UTF8> const target = ancestor.Path();
  UStringRef<UTF8> const full = candidate.Path();
  UStringRef<UTF8> path = full;
  for (;;) {
    // Whole components are compared, not a prefix: for ancestor "/a" the candidate "/ab" goes to
    // "/" and gives false. Each step shortens the path, so the loop ends.
    if (path == target) return true;
    if (path.SizeInUnits() == 1 && path.front() == '/') return false;
    std::uint64_t const slash = LastSlash(path);
    if (slash == npos) throw InvalidFileLocation(FileLocation(path), 0);
    path = slash == 0 ? full.substr(0, 1) : path.substr(0, slash);
  }
}

bool IsDescendant(FileLocation const& ancestor, FileLocation const& candidate) {
  // Two empty locations also have equal paths, so the empty ancestor is excluded here and left for
  // EqualOrDescendant to throw on.
  if (!ancestor.empty() && ancestor.Path() == candidate.Path()) return false;
  return EqualOrDescendant(ancestor, candidate);
}

AutoUString<UTF8> MakeFileLocationWithWildcard(UStringRef<UTF8> const& text, FileLocation& location) {
  if (text.empty()) throw EmptyFileLocationError();
  std::uint64_t const slash = LastSlash(text);
  UStringRef<UTF8> const last = slash == npos ? text : text.substr(slash + 1);
  if (!last.Contains('*') && !last.Contains('?')) {
    location = FileLocation(text);
    return AutoUString<UTF8>();
  }
  location = slash == npos ? FileLocation() : FileLocation(text.substr(0, slash + 1));
  return AutoUString<UTF8>(UTF8(), last.begin(), last.end());
}

namespace {

// The pieces of a relative text that MakeSafeSubLocation keeps, as names.
std::vector<FileName> SafePieces(UStringRef<UTF8> const& relative) {
  UStringRef<UTF8> text = relative;
  for (std::uint64_t i = 0; i < text.SizeInUnits(); ++i) {
    if (text[i] == 0) {
      text = text.substr(0, i);
      break;
    }
  }
  std::vector<UStringRef<UTF8>> kept;
  std::uint64_t start = 0;
  // The index runs one past the last unit so that the final piece, which has no separator after
  // it, is closed too. For "a/../b\c" the kept pieces are "b" and "c".
  for (std::uint64_t i = 0; i <= text.SizeInUnits(); ++i) {
    if (i < text.SizeInUnits() && text[i] != '/' && text[i] != '\\') continue;
    UStringRef<UTF8> const piece = text.substr(start, i - start);
    start = i + 1;
    if (piece.empty() || piece == UTF8Ref(".")) continue;
    if (piece == UTF8Ref("..")) {
      // With nothing kept, ".." is dropped, which holds the result at the base.
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(piece);
  }
  std::vector<FileName> names;
  names.reserve(kept.size());
  // Names are built only from the survivors, so a piece cancelled by ".." never becomes a
  // FileName. The kept views point into the caller's text, which must outlive this loop.
  for (UStringRef<UTF8> const& piece : kept) names.emplace_back(piece);
  return names;
}

}  // namespace

FileLocation MakeSafeSubLocation(FileLocation const& base, UStringRef<UTF8> const& relative) {
  base.RequireNonEmpty();
  std::string_view text(reinterpret_cast<char const*>(relative.begin()), relative.SizeInUnits());
  text = text.substr(0, text.find('\0'));
  bool ascii = true;
  for (char const unit : text) ascii = ascii && static_cast<unsigned char>(unit) < 0x80;
  // Other text goes through FileName piece by piece, because its normal form may differ from the
  // bytes given.
  if (!ascii) {
    FileLocation result = base;
    for (FileName const& name : SafePieces(relative)) result = result.Child(name);
    return result;
  }
  // ASCII names are their own normal form: the same pieces as above, joined in one text.
  std::string_view const start(reinterpret_cast<char const*>(base.Path().begin()), base.Path().SizeInUnits());
  std::string path;
  path.reserve(start.size() + 1 + text.size());
  path.assign(start);
  // Everything before this length is the base and is never cut or changed below.
  std::size_t const rootEnd = path.size();
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find_first_of("/\\", at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view const piece = text.substr(at, end - at);
    at = end + 1;
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      // Back to before the last kept piece and its slash; never into the base.
      std::size_t const slash = path.size() > rootEnd ? path.rfind('/') : std::string::npos;
      // For base "/base", "/base/x" is cut at its slash, 5, back to "/base". For base "/" the
      // slash at 0 lies before rootEnd, so the length stays 1 and the root survives.
      path.resize(slash == std::string::npos || slash < rootEnd ? rootEnd : slash);
      continue;
    }
    if (path.back() != '/') path += '/';
    path += piece;
  }
  // Each kept piece adds at least one byte, so an equal length means that no piece remained.
  if (path.size() == rootEnd) return base;
  FileLocation result{UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(path.data()),
                                       reinterpret_cast<unsigned char const*>(path.data()) + path.size())};
  // The location was built from bare text, so the base's encoding has to be set by hand.
  result.SetContentEncoding(base.ContentEncoding());
  return result;
}

FileLocation MakeSafeSubLocationNoFollow(FileLocation const& base, UStringRef<UTF8> const& relative) {
  base.RequireNonEmpty();
  std::vector<FileName> const names = SafePieces(relative);
  FileLocation result = base;
  for (FileName const& name : names) result = result.Child(name);

  // Each existing component is opened relative to the one before it without following links,
  // so a link cannot be slipped into a component that was already checked.
  Descriptor folder(::open(base.LocalPath().Get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) {
    folder.Release();
    // If the base does not exist, nothing below it can, so there is nothing to check.
    if (errno == ENOENT) return result;
    throw FileIOError(base, errno);
  }
  // Tracks the component being examined, so that an error names that one and not the full target.
  FileLocation reached = base;
  for (std::size_t i = 0; i < names.size(); ++i) {
    reached = reached.Child(names[i]);
    AutoNullTerminated<Local8Bit> const local = MakeLocalString(names[i].Ref());
    struct stat info {};
    if (::fstatat(folder.Get(), local.Get(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // Below a missing component nothing exists, so the remaining names need no check.
      if (errno == ENOENT) return result;
      throw FileIOError(reached, errno);
    }
    if (S_ISLNK(info.st_mode)) throw FileIOError(reached, ELOOP);
    // The last component may be any kind of item but a link, so it is neither required to be a
    // folder nor opened.
    if (i + 1 == names.size()) break;
    if (!S_ISDIR(info.st_mode)) throw FileIOError(reached, ENOTDIR);
    int const next = ::openat(folder.Get(), local.Get(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) throw FileIOError(reached, errno);
    // The next name is looked up in this descriptor, which stays on the opened folder even if its
    // path is renamed or replaced.
    folder.Reset(next);
  }
  return result;
}

void GetDateFromNameInFileLocation(FileLocation const& location, unsigned int& year, unsigned int& month,
                                   unsigned int& day) {
  location.RequireNonEmpty();
  FileName const name = location.Name();
  if (name.SizeInUnits() < 8) throw IllegalFileName();
  unsigned d[8];
  // The narrowing keeps 0 to 9 for digits; other bytes give some value up to 255, so callers must
  // expect out-of-range results.
  for (int i = 0; i < 8; ++i) d[i] = static_cast<unsigned char>(name.Ref()[i] - '0');
  // The digits are combined by place value: 1 and 2 in positions 4 and 5 give month 12.
  year = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
  month = d[4] * 10 + d[5];
  day = d[6] * 10 + d[7];
}

namespace FileUtilitiesPL {

FileLocation GetCurrentDirectory() {
  // Grown while the path does not fit: a working folder deeper than the first guess is still a
  // working folder, not a failure.
  std::string buffer(1024, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Only ERANGE means the buffer was too small. Doubling from 1024 stops once a buffer of 1 MiB
    // has failed too.
    if (errno != ERANGE || buffer.size() >= (std::size_t(1) << 20)) return FileLocation();
    buffer.resize(buffer.size() * 2);
  }
  // Reading up to the terminator leaves out the unused zero bytes at the end of the buffer.
  std::string_view const text(buffer.c_str());
  AutoUString<UTF8> path = UTF8FromLocal(UStringRef<Local8Bit>(text.data(), text.data() + text.size()));
  return FileLocation(path);
}

}  // namespace FileUtilitiesPL

void FileRetryLog::LogRetrySuccess(UStringRef<UTF8> const&, FileLocation const*, FileLocation const*,
                                   unsigned int) const {}

void FileRetryLog::LogRetryFailure(UStringRef<UTF8> const&, FileLocation const*, FileLocation const*,
                                   unsigned int) const {}
