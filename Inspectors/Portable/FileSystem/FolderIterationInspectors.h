#pragma once
// The plural phrases over what a folder holds: its items, files and folders (all, those whose
// names match a pattern, those whose names end in a text), its descendant files and folders at
// any depth, and the ancestor folders of any item.
//
// A walk reads a folder's names once, when it starts, and examines an entry only when a phrase
// needs more than the kind the folder read reported. Entries that vanish meanwhile are passed
// over, and a folder that cannot be read holds nothing: a walk over a busy folder never fails
// because of it. Every step gives the evaluation's interrupter its chance.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Mac/FileSystem/FolderEntries.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

// One entry of a walk: its location and the kind the folder read reported, and the item. A
// plain file or folder is examined only when a question first needs more than its kind (its
// length, times or fingerprint); any other entry when the item is first asked for.
class WalkEntry {
 public:
  WalkEntry(FileLocation location, FolderEntries::Kind kind) : m_location(std::move(location)), m_kind(kind) {}
  // An entry of an open folder, examined through that folder under its name, however long its
  // path; the folder and the name must outlive the entry's examination.
  WalkEntry(FileLocation location, FolderEntries::Kind kind, FolderHandle const* folder,
            std::string_view name)
      : m_location(std::move(location)), m_kind(kind), m_folder(folder), m_name(name) {}

  FileLocation const& Location() const { return m_location; }
  FolderEntries::Kind Kind() const { return m_kind; }
  // FileIOError when the entry cannot be examined (it is gone, or a link leads round in a loop).
  FileItem const& Item() const;

 private:
  FileLocation m_location;
  FolderEntries::Kind m_kind;
  FolderHandle const* m_folder = nullptr;
  std::string_view m_name;
  mutable std::optional<FileItem> m_item;
};

// The walk of one folder's entries.
class FolderWalk {
 public:
  // Without a pattern when `usePattern` is false. Reading a large folder may be interrupted. A
  // folder that cannot be read holds nothing, but one whose path is longer than the system
  // takes, or that cannot be opened for want of descriptors or memory, throws FolderWalkBound.
  void Start(FileLocation const& folder, std::string_view pattern, bool usePattern);
  bool Finished() const { return m_index >= m_entries.Count(); }
  WalkEntry Current() const;
  void Advance() { ++m_index; }

 private:
  FileLocation m_folder;
  // Open while the walk lasts, so that its entries are examined through it.
  FolderHandle m_handle;
  FolderEntries m_entries;
  std::size_t m_index = 0;
};

class folder_item_iterator {
 public:
  filesystem_object FirstItem(Of, folder const& parent);
  filesystem_object NextItem(Of, folder const& parent);
  filesystem_object FirstItemFiltered(inspector_string const& pattern, Of, folder const& parent);
  filesystem_object NextItemFiltered(inspector_string const& pattern, Of, folder const& parent);
  filesystem_object FirstItemEndingIn(inspector_string const& suffix, Of, folder const& parent);
  filesystem_object NextItemEndingIn(inspector_string const& suffix, Of, folder const& parent);
  file FirstFile(Of, folder const& parent);
  file NextFile(Of, folder const& parent);
  file FirstFileFiltered(inspector_string const& pattern, Of, folder const& parent);
  file NextFileFiltered(inspector_string const& pattern, Of, folder const& parent);
  file FirstFileEndingIn(inspector_string const& suffix, Of, folder const& parent);
  file NextFileEndingIn(inspector_string const& suffix, Of, folder const& parent);
  folder FirstFolder(Of, folder const& parent);
  folder NextFolder(Of, folder const& parent);
  folder FirstFolderFiltered(inspector_string const& pattern, Of, folder const& parent);
  folder NextFolderFiltered(inspector_string const& pattern, Of, folder const& parent);
  folder FirstFolderEndingIn(inspector_string const& suffix, Of, folder const& parent);
  folder NextFolderEndingIn(inspector_string const& suffix, Of, folder const& parent);

 private:
  // The next entry of the kind whose name ends in the suffix (any name without one);
  // NoSuchObject at the end of the walk.
  FileItem Take(MacintoshPlatform::FileSystemObjectType kind, ConstData const* suffix);

  FolderWalk m_walk;
};

// A walk that a bound cut short, so that no short list passes for the whole: the folder it
// could not go into, and the bound in words.
class FolderWalkBound : public InspectorDefinedError {
 public:
  FolderWalkBound(FileLocation const& folder, std::string_view bound);
  ConstData Message() const override;
  UStringRef<UTF8> uwhat() const override;

 private:
  // Shared between copies, so that copying the error cannot fail while it is thrown.
  std::shared_ptr<std::string const> m_message;
};

// The descendant walk goes down by names alone: each folder is opened inside its parent's open
// descriptor, a link at its name not followed, so that it reaches every depth the file system
// holds and cannot be led out of its tree by folders swapped for links while it walks. The
// stack of folders lives on the heap and at most kMaxOpenFolders of them are open at once; one
// that was closed is opened again by name from the nearest open folder above it, and must still
// be the folder it was, or the walk passes over the rest of it, as it does a folder that
// vanished.
class descendant_iterator {
 public:
  // What a filter answers for an entry: descend into it, deliver it, both or neither.
  enum DescendAndAddFlags : unsigned { Skip = 0, Descend = 1, Add = 2 };
  using Filter = unsigned (*)(WalkEntry const& entry);

  // The longest path of a folder the walk goes into; a deeper folder fails the walk with
  // FolderWalkBound, as does a folder that cannot be opened for want of descriptors or memory.
  static constexpr std::size_t kMaxPathBytes = 65536;
  static constexpr std::size_t kMaxOpenFolders = 64;

  descendant_iterator();
  ~descendant_iterator();
  descendant_iterator(descendant_iterator const&) = delete;
  descendant_iterator& operator=(descendant_iterator const&) = delete;

  file First(Of, folder const& parent);
  file Next(Of, folder const& parent);
  folder FirstFolder(Of, folder const& parent);
  folder NextFolder(Of, folder const& parent);

  // For callers that walk with a filter of their own.
  void Init();
  void AddLocation(FileLocation const& folder);
  // The next entry the filter adds, depth first and each folder before its contents;
  // NoSuchObject when the walk is done. An entry that cannot be examined when the filter or the
  // delivery needs it is passed over.
  filesystem_object NextWithFilter(Filter filter);

  // How many folders the walk holds open now.
  std::size_t OpenFolders() const { return m_open; }

 private:
  struct Level;

  FileLocation EntryLocation(std::string_view name) const;
  // The path of the folder at that position of the stack below its root: the names joined by "/".
  std::string RelativePath(std::size_t position) const;
  // The location of the folder at that position of the stack.
  FileLocation LevelLocation(std::size_t position) const;
  // Puts the folder on the stack, read or not (the error of its opening or read).
  void Push(std::unique_ptr<Level> level, FileLocation const& location, int error);
  // Goes down into the folder of that name in the folder at the top.
  void GoInto(std::string_view name, FileLocation const& location);
  void Pop();
  // Whether the folder at that position of the stack is open, opening it again when it was
  // closed; false when it can no longer be reached as the folder it was.
  bool EnsureOpen(std::size_t position);
  // Closes the folders nearest the bottom while more than kMaxOpenFolders are open, except the
  // folder at `keep` and the one above it.
  void Budget(std::size_t keep);
  // Takes an open folder into the walk's count.
  void Opened();

  std::vector<std::unique_ptr<Level>> m_stack;
  // The path of the folder at the top below its root: the names joined by "/".
  std::string m_relative;
  std::size_t m_open = 0;
  // No folder below this position is open.
  std::size_t m_lowestOpen = 0;
};

// Files are delivered, real folders descended into; links to folders are neither.
unsigned DescendantFileFilter(WalkEntry const& entry);
// Real folders are delivered and descended into, links to folders only delivered.
unsigned DescendantFolderFilter(WalkEntry const& entry);

class ancestor_iterator {
 public:
  // RootHasNoParent for "/"; the examination's error when the containing folder is gone.
  folder First(Of, filesystem_object const& object);
  // NoSuchObject once "/" was delivered or the last folder is gone.
  folder Next(Of, filesystem_object const& object);

 private:
  FileLocation m_last;
};
