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
#include <string_view>
#include <vector>

#include "Inspectors/Mac/FileSystem/FolderEntries.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"

// One entry of a walk: its location and the kind the folder read reported, and the item. A
// plain file or folder is examined only when a question first needs more than its kind (its
// length, times or fingerprint); any other entry when the item is first asked for.
class WalkEntry {
 public:
  WalkEntry(FileLocation location, FolderEntries::Kind kind) : m_location(std::move(location)), m_kind(kind) {}

  FileLocation const& Location() const { return m_location; }
  FolderEntries::Kind Kind() const { return m_kind; }
  // FileIOError when the entry cannot be examined (it is gone, or a link leads round in a loop).
  FileItem const& Item() const;

 private:
  FileLocation m_location;
  FolderEntries::Kind m_kind;
  mutable std::optional<FileItem> m_item;
};

// The walk of one folder's entries.
class FolderWalk {
 public:
  // Without a pattern when `usePattern` is false. Reading a large folder may be interrupted.
  void Start(FileLocation const& folder, std::string_view pattern, bool usePattern);
  // The walk of a folder that `parent` named, without a pattern: a folder that is no longer a
  // real folder directly inside the one `parent` read holds nothing (see FolderEntries).
  void StartInside(FolderWalk const& parent, FileLocation const& folder);
  bool Finished() const { return m_index >= m_entries.Count(); }
  WalkEntry Current() const;
  void Advance() { ++m_index; }

 private:
  FileLocation m_folder;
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

class descendant_iterator {
 public:
  // What a filter answers for an entry: descend into it, deliver it, both or neither.
  enum DescendAndAddFlags : unsigned { Skip = 0, Descend = 1, Add = 2 };
  using Filter = unsigned (*)(WalkEntry const& entry);

  // Folders deeper than this below the first are not entered.
  static constexpr std::size_t kMaxDepth = 256;

  file First(Of, folder const& parent);
  file Next(Of, folder const& parent);
  folder FirstFolder(Of, folder const& parent);
  folder NextFolder(Of, folder const& parent);

  // For callers that walk with a filter of their own.
  void Init() { m_stack.clear(); }
  void AddLocation(FileLocation const& folder);
  // The next entry the filter adds, depth first and each folder before its contents;
  // NoSuchObject when the walk is done. An entry that cannot be examined when the filter or the
  // delivery needs it is passed over.
  filesystem_object NextWithFilter(Filter filter);

 private:
  // Goes down into a folder the walk at the top named.
  void AddInside(FolderWalk const& parent, FileLocation const& folder);

  std::vector<std::unique_ptr<FolderWalk>> m_stack;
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
