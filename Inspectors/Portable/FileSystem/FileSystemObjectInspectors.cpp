#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "Inspectors/Mac/FileSystem/ItemTimes.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/ItemCache.h"
#include "Strings/CaseMapping.h"
#include "Strings/EncodingValidation.h"

// The path as the system call will see it: a NUL byte would end it early and name the item
// before it, so such a path names nothing.
namespace {
// Read and written on the evaluating thread only, like the caches below.
std::size_t sItemExaminations = 0;
}  // namespace

std::size_t ItemExaminations() { return sItemExaminations; }

FileItem ExamineItem(FileLocation const& location) {
  ++sItemExaminations;
  ConstData const path(location.Path());
  if (std::memchr(path.begin(), 0, path.size()) != nullptr) throw FileIOError(location, EINVAL);
  // A link whose target cannot be reached is an item that is neither file nor folder, and so is
  // one that leads round in a loop: its target cannot be reached either.
  return FileItem(MacintoshPlatform::FileItem(location, true));
}

FileItem ExamineItemAt(int folder, std::string_view name, FileLocation const& location) {
  ++sItemExaminations;
  if (name.find('\0') != std::string_view::npos) throw FileIOError(location, EINVAL);
  std::string const text(name);
  MacFileStats stats;
  int const error = stats.getAt(folder, text.c_str());
  return FileItem(location, stats, error);
}

namespace {

ItemCache worldItemCache;
ItemCache relativeItemCache;
ItemCache folderObjectCache;

ItemCacheClearing const clearMacItemCaches(&MacintoshPlatform::ClearMacItemCaches);
ItemCacheClearing const clearFileSystemObjectCache(&ClearFileSystemObjectCache);

}  // namespace

// --- Values -----------------------------------------------------------------------------------

filesystem_object::filesystem_object(FileLocation const& location, bool) : m_item(ExamineItem(location)) {}

void filesystem_object::SetContentEncoding(NullOr<IANANamedTextEncoding> const& encoding) {
  m_item.SetContentEncoding(encoding);
}

char const* filesystem_object::TypeName() { return "filesystem object"; }

namespace {
// The places the invariant checks name, as the messages of older releases did.
constexpr char kInvariantSource[] = "Inspectors/Portable/FileSystem/filesystem_object";
constexpr std::uint64_t kFileInvariantLine = 132;
constexpr std::uint64_t kFolderInvariantLine = 197;
}  // namespace

file::file(FileLocation const& location, bool tolerate) : filesystem_object(location, tolerate) {
  if (m_item.IsDirectory()) throw InspectorInternalError(kInvariantSource, kFileInvariantLine);
}

file::file(FileItem const& item) : filesystem_object(item) {
  if (m_item.IsDirectory()) throw InspectorInternalError(kInvariantSource, kFileInvariantLine);
}

char const* file::TypeName() { return "file"; }

folder::folder(FileLocation const& location, bool tolerate) : filesystem_object(location, tolerate) {
  if (!m_item.IsDirectory()) throw InspectorInternalError(kInvariantSource, kFolderInvariantLine);
}

folder::folder(FileItem const& item) : filesystem_object(item) {
  if (!m_item.IsDirectory()) throw InspectorInternalError(kInvariantSource, kFolderInvariantLine);
}

char const* folder::TypeName() { return "folder"; }
char const* application::TypeName() { return "application"; }
char const* download_storage_folder::TypeName() { return "download storage folder"; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, file const& value) {
  fingerprinter << inspector_string(value.Location().Path());
  // The examination of a walk's file may happen here, its first question.
  std::uint64_t length = UINT64_MAX;
  Instant modified;
  if (value.Item().IsValid()) {
    length = value.Item().Length();
    modified = value.Item().ModificationTime();
  }
  unsigned char bytes[sizeof length];
  std::memcpy(bytes, &length, sizeof length);
  fingerprinter.Accumulate(ConstData(bytes, bytes + sizeof bytes));
  return fingerprinter << AsMoment(modified);
}

// --- Lookups ----------------------------------------------------------------------------------

namespace MacintoshPlatform {

bool PassesKind(::FileItem const& item, FileSystemObjectType kind) {
  switch (kind) {
    case FileItemKind:
      return item.IsFile();
    case FolderItemKind:
      return item.IsDirectory();
    default:
      return true;
  }
}

::FileItem GetFileSystemObjectItem(UStringRef<UTF8> const& name, FileSystemObjectType kind) {
  if (::FileItem const* cached = worldItemCache.Find(ConstData(), name); cached && PassesKind(*cached, kind)) {
    return *cached;
  }
  try {
    ::FileItem item = ExamineItem(::FileLocation(name));
    if (!PassesKind(item, kind)) throw NoSuchObject();
    worldItemCache.Store(ConstData(), name, item);
    return item;
  } catch (FileIOError const&) {
    throw NoSuchObject();
  }
}

::FileItem item_of_encoding(UStringRef<UTF8> const& name, FileSystemObjectType kind, ConstData encodingName) {
  ::FileItem item = GetFileSystemObjectItem(name, kind);
  item.SetContentEncoding(IANANamedTextEncoding(encodingName));
  return item;
}

::FileItem relative_item_of(UStringRef<UTF8> const& name, folder const& parent, FileSystemObjectType kind) {
  ConstData const parentPath(parent.Location().Path());
  if (::FileItem const* cached = relativeItemCache.Find(parentPath, name); cached && PassesKind(*cached, kind)) {
    ::FileItem item = *cached;
    item.SetContentEncoding(parent.Location().ContentEncoding());
    return item;
  }
  try {
    ::FileItem item = ExamineItem(ChildLocation(parent, name));
    if (!PassesKind(item, kind)) throw NoSuchObject();
    relativeItemCache.Store(parentPath, name, item);
    return item;
  } catch (FileIOError const&) {
    throw NoSuchObject();
  }
}

void ClearMacItemCaches() {
  worldItemCache.Clear();
  relativeItemCache.Clear();
}

}  // namespace MacintoshPlatform

FileLocation ChildLocation(folder const& parent, UStringRef<UTF8> const& name) {
  return FileLocation(parent.Location(), name);
}

// Names reach us as content wrote them, and file systems here keep names as they were created:
// the name as given first, then its composed form, so that either spelling finds the item.
FileItem ExamineChild(folder const& parent, UStringRef<UTF8> const& name) {
  try {
    return ExamineItem(ChildLocation(parent, name));
  } catch (FileIOError const&) {
    AutoUString<UTF8> const composed = CanonicalNFC(name);
    if (ConstData(composed.Ref()) == ConstData(name)) throw;
    return ExamineItem(ChildLocation(parent, composed.Ref()));
  }
}

filesystem_object object_of(UStringRef<UTF8> const& name, folder const& parent) {
  ConstData const parentPath(parent.Location().Path());
  if (FileItem const* cached = folderObjectCache.Find(parentPath, name)) return filesystem_object(*cached);
  try {
    FileItem item = ExamineChild(parent, name);
    folderObjectCache.Store(parentPath, name, item);
    return filesystem_object(item);
  } catch (FileIOError const&) {
    throw NoSuchObject();
  }
}

folder parent_folder_of(filesystem_object const& object) { return folder(object.Location().Parent(), false); }

void ClearFileSystemObjectCache() { folderObjectCache.Clear(); }

inspector_string name_of(filesystem_object const& object) {
  // "/" and the empty path have no last component; FileName would make one of nothing too.
  UStringRef<UTF8> const last = static_cast<MacintoshPlatform::FileLocation const&>(object.Location()).Name();
  // A name that is not UTF-8 (any user can make one) has no composed form: it is given as its
  // bytes, so that a listing shows every other item, and only the answer for this one cannot be
  // written as text.
  if (!IsWellFormedUTF8(last)) return inspector_string(last);
  return inspector_string(object.Item().Name().Ref());
}

// --- Phrases ----------------------------------------------------------------------------------

namespace {

binary_string binary_name_of(filesystem_object const& object) { return binary_string(name_of(object)); }
inspector_string pathname_of(filesystem_object const& object) { return inspector_string(object.Location().Path()); }
moment modification_time_of(filesystem_object const& object) {
  return AsMoment(object.Item().ModificationTime());
}

moment creation_time_of(filesystem_object const& object) {
  std::optional<Instant> const created = ItemCreationTime(object.Location());
  if (!created) throw NoSuchObject();
  return AsMoment(*created);
}

// The file systems here keep no backup time.
moment backup_time_of(filesystem_object const&) { throw NoSuchObject(); }

filesystem_object item_of_world(inspector_string const& name) {
  return filesystem_object(MacintoshPlatform::GetFileSystemObjectItem(name.Ref(), MacintoshPlatform::AnyItem));
}

filesystem_object relative_item(inspector_string const& name, Of, folder const& parent) {
  return filesystem_object(MacintoshPlatform::relative_item_of(name.Ref(), parent, MacintoshPlatform::AnyItem));
}

filesystem_object item_of_folder(inspector_string const& name, Of, folder const& parent) {
  return object_of(name.Ref(), parent);
}

filesystem_object sibling_item_of(inspector_string const& name, Of, filesystem_object const& object) {
  return object_of(name.Ref(), parent_folder_of(object));
}

inspector_string AsString(filesystem_object const& object) { return pathname_of(object); }

Type<filesystem_object, NotFingerprintable> const filesystemObjectType;
DerivedType<file, filesystem_object, Fingerprintable> const fileType;
DerivedType<folder, filesystem_object, NotFingerprintable> const folderType;
DerivedType<application, filesystem_object, NotFingerprintable> const applicationType;
DerivedType<download_storage_folder, folder, NotFingerprintable> const downloadStorageFolderType;

Cast<filesystem_object, inspector_string> const objectAsString("string", AsString, DependsOnlyOnParameters);

Property<filesystem_object, inspector_string> const nameOfObject("name", "names", name_of, nullptr);
Property<filesystem_object, binary_string> const binaryNameOfObject("binary name", "binary names", binary_name_of,
                                                                    nullptr);
Property<filesystem_object, inspector_string> const pathnameOfObject("pathname", "pathnames", pathname_of, nullptr);
Property<filesystem_object, folder> const locationOfObject("location", "locations", parent_folder_of, nullptr);
Property<filesystem_object, folder> const parentFolderOfObject("parent folder", "parent folders", parent_folder_of,
                                                               nullptr);
Property<filesystem_object, moment> const modificationTimeOfObject("modification time", "modification times",
                                                                   modification_time_of, nullptr);
Property<filesystem_object, moment> const creationTimeOfObject("creation time", "creation times", creation_time_of,
                                                               nullptr);
Property<filesystem_object, moment> const backupTimeOfObject("backup time", "backup times", backup_time_of, nullptr);

NamedGlobalProperty<filesystem_object> const itemOfWorld("item", "items", item_of_world, nullptr);
NamedGlobalProperty<filesystem_object> const hfsItemOfWorld("hfs item", "hfs items", item_of_world, nullptr);
NamedGlobalProperty<filesystem_object> const posixItemOfWorld("posix item", "posix items", item_of_world, nullptr);

PropertyByIndexOfObject<filesystem_object, inspector_string, folder> const relativeItemOfFolder(
    "relative item", "relative items", relative_item, nullptr);
PropertyByIndexOfObject<filesystem_object, inspector_string, folder> const hfsRelativeItemOfFolder(
    "hfs relative item", "hfs relative items", relative_item, nullptr);
PropertyByIndexOfObject<filesystem_object, inspector_string, folder> const posixRelativeItemOfFolder(
    "posix relative item", "posix relative items", relative_item, nullptr);
PropertyByIndexOfObject<filesystem_object, inspector_string, folder> const itemOfFolder("item", "items",
                                                                                       item_of_folder, nullptr);
PropertyByIndexOfObject<filesystem_object, inspector_string, filesystem_object> const siblingItemOfObject(
    "sibling item", "sibling items", sibling_item_of, nullptr);

}  // namespace
