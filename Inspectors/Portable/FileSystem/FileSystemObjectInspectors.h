#pragma once
// The language's items of the file system: "filesystem object" and its derived types "file",
// "folder", "application" and "download storage folder", the phrases every item has, the
// lookups that find an item by name (from the world or inside a folder) with their caches, and
// the fingerprint by which the engine tells a changed file from an unchanged one.
//
// A value is an item examined once, when it was found: it shows the item as it was then. Items
// are found only by examining them (a status call without following, then one through a
// link), except the plain files and folders of a folder walk, which the folder read names with
// their kind: those are examined when a question first needs more (see FileItem). Nothing here
// opens an item, so a FIFO or a device is never read. The path is used as content wrote it,
// not under the system root.
//
// The lookup caches hold 8 entries each, the oldest overwritten first, and keep what they found
// until the engine clears its inspector caches: a file deleted since is still found. Only
// successful lookups are kept. They are process-wide and unguarded, like the evaluation that
// uses them, which runs on one thread at a time.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"

class Fingerprinter;
class binary_string;

class filesystem_object {
 public:
  // Examines the location; FileIOError when it cannot be examined, also for a path holding a
  // NUL byte (which the system call would cut short) and for a link that leads round in a loop.
  // The flag is accepted and ignored.
  filesystem_object(FileLocation const& location, bool tolerateDanglingLink);
  // A copy of an item already examined.
  explicit filesystem_object(FileItem const& item) : m_item(item) {}

  FileItem const& Item() const { return m_item; }
  FileLocation const& Location() const { return static_cast<FileLocation const&>(m_item.Location()); }
  // Attaches a text encoding to the location, for the readers of the file's content.
  void SetContentEncoding(NullOr<IANANamedTextEncoding> const& encoding);

  // "filesystem object".
  static char const* TypeName();

 protected:
  FileItem m_item;
};

// An examined item that is not a folder.
class file : public filesystem_object {
 public:
  // InspectorInternalError when the item is a folder.
  file(FileLocation const& location, bool tolerateDanglingLink);
  explicit file(FileItem const& item);
  // "file".
  static char const* TypeName();
};

// An examined item that is a folder (or a link to one).
class folder : public filesystem_object {
 public:
  // InspectorInternalError when the item is not a folder.
  folder(FileLocation const& location, bool tolerateDanglingLink);
  explicit folder(FileItem const& item);
  // "folder".
  static char const* TypeName();
};

// Any examined item; the application inspectors make these.
class application : public filesystem_object {
 public:
  using filesystem_object::filesystem_object;
  // "application".
  static char const* TypeName();
};

// A folder whose "total size" is asked for; no phrase here makes one.
class download_storage_folder : public folder {
 public:
  using folder::folder;
  // "download storage folder".
  static char const* TypeName();
};

// The path text, the 8 bytes of the length in host order, then the modification time. A walk's
// file that has gone before its first examination gives a length no file can have and the
// time 0, so that the value fingerprints as changed once the file is back.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, file const& value);

namespace MacintoshPlatform {

// What a lookup accepts.
enum FileSystemObjectType : int { AnyItem = 0, FileItemKind = 1, FolderItemKind = 2 };

// Whether the item passes the kind test: kind 1 a regular file (or a link to one), kind 2 a
// folder (or a link to one), kind 0 anything.
bool PassesKind(::FileItem const& item, FileSystemObjectType kind);

// The world lookup: the item named by the path, through the world item cache. NoSuchObject when
// nothing is found or it fails the kind test.
::FileItem GetFileSystemObjectItem(UStringRef<UTF8> const& name, FileSystemObjectType kind);
// The same with the encoding value's name attached to the returned item's location.
::FileItem item_of_encoding(UStringRef<UTF8> const& name, FileSystemObjectType kind, ConstData encodingName);
// The relative lookup: the name (leading and trailing "/" dropped, inner ones kept, the empty
// name standing for the folder itself) inside the folder, through the relative item cache; the
// result carries the folder's encoding.
::FileItem relative_item_of(UStringRef<UTF8> const& name, folder const& parent, FileSystemObjectType kind);

// Drops the entries of the world and relative item caches.
void ClearMacItemCaches();

}  // namespace MacintoshPlatform

// The folder object lookup behind "item" of a folder: any kind, through the folder object
// cache; the name is tried as given and then in NFC, so that a name stored either way is found.
filesystem_object object_of(UStringRef<UTF8> const& name, folder const& parent);
// The containing folder, examined now. RootHasNoParent for "/"; the examination's error when it
// is missing.
folder parent_folder_of(filesystem_object const& object);
void ClearFileSystemObjectCache();

// Examines the location as the values' constructors do; FileIOError when it cannot.
FileItem ExamineItem(FileLocation const& location);
// Examines the entry of that name inside the open folder (a descriptor), as ExamineItem does
// the location it stands for; for entries deeper than a path the system takes whole.
FileItem ExamineItemAt(int folder, std::string_view name, FileLocation const& location);
// How many examinations ExamineItem and ExamineItemAt have begun since the process started: what a walk costs
// beyond reading its folders.
std::size_t ItemExaminations();
// Examines the named child of the folder: the name as given, then in NFC when that finds nothing.
FileItem ExamineChild(folder const& parent, UStringRef<UTF8> const& name);

// The child location of a name inside a folder, the folder's encoding inherited.
FileLocation ChildLocation(folder const& parent, UStringRef<UTF8> const& name);
// The last component of the path, in NFC; empty for "/".
inspector_string name_of(filesystem_object const& object);
