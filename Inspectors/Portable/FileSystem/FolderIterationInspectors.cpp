#include "Inspectors/Portable/FileSystem/FolderIterationInspectors.h"

#include "Files/FileErrors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

using MacintoshPlatform::AnyItem;
using MacintoshPlatform::FileItemKind;
using MacintoshPlatform::FileSystemObjectType;
using MacintoshPlatform::FolderItemKind;

namespace {

void CheckInterruption() { Check_For_Inspector_Interruption(); }

bool EndsWith(ConstData name, ConstData suffix) {
  return name.size() >= suffix.size() &&
         ConstData(name.end() - suffix.size(), name.end()) == suffix;
}

// Whether the kind the folder read reported already rules the entry out, so that it need not
// be examined: a real folder is never a file, a regular file never a folder, and a FIFO,
// socket or device neither.
bool RuledOut(FolderEntries::Kind reported, FileSystemObjectType kind) {
  switch (kind) {
    case FileItemKind:
      return reported == FolderEntries::Directory || reported == FolderEntries::Other;
    case FolderItemKind:
      return reported == FolderEntries::Regular || reported == FolderEntries::Other;
    default:
      return false;
  }
}

}  // namespace

// --- Walks ------------------------------------------------------------------------------------

FileItem const& WalkEntry::Item() const {
  if (m_item) return *m_item;
  // A plain file or folder the folder read already named waits for the first question that
  // needs its examination; a link, an entry of unreported kind and a FIFO, socket or device
  // are examined now, since only that tells what they are.
  switch (m_kind) {
    case FolderEntries::Regular:
      m_item.emplace(m_location, FileItem::ReportedKind::File);
      break;
    case FolderEntries::Directory:
      m_item.emplace(m_location, FileItem::ReportedKind::Folder);
      break;
    default:
      m_item.emplace(ExamineItem(m_location));
      break;
  }
  return *m_item;
}

void FolderWalk::Start(FileLocation const& folder, std::string_view pattern, bool usePattern) {
  m_folder = folder;
  m_index = 0;
  m_entries.Read(folder.LocalPath().Get(), pattern, usePattern, &CheckInterruption);
}

void FolderWalk::StartInside(FolderWalk const& parent, FileLocation const& folder) {
  m_folder = folder;
  m_index = 0;
  // The walk rebuilds each path from names read long before; the folder is read only when it
  // is still a real folder inside the parent that was read, so that a folder swapped for a link
  // (or an ancestor swapped for one) meanwhile does not take the walk out of its tree.
  std::optional<FolderEntries::Identity> const& above = parent.m_entries.Folder();
  if (!above) {
    m_entries = FolderEntries();
    return;
  }
  m_entries.ReadInside(*above, folder.LocalPath().Get(), {}, false, &CheckInterruption);
}

WalkEntry FolderWalk::Current() const {
  return WalkEntry(FileLocation(m_folder, UTF8Ref(m_entries.Name(m_index))), m_entries.KindOf(m_index));
}

// --- Folder items -----------------------------------------------------------------------------

FileItem folder_item_iterator::Take(FileSystemObjectType kind, ConstData const* suffix) {
  for (;;) {
    Check_For_Inspector_Interruption();
    if (m_walk.Finished()) throw NoSuchObject();
    WalkEntry const entry = m_walk.Current();
    m_walk.Advance();
    if (RuledOut(entry.Kind(), kind)) continue;
    try {
      FileItem const& item = entry.Item();
      if (!MacintoshPlatform::PassesKind(item, kind)) continue;
      if (suffix && !EndsWith(ConstData(item.Name().Ref()), *suffix)) continue;
      return item;
    } catch (FileIOError const&) {
      // Gone since the names were read.
    }
  }
}

namespace {
std::string_view PatternOf(inspector_string const& pattern) { return pattern.Bytes().AsStringView(); }
// The empty pattern selects every entry, as no pattern does.
bool HasPattern(inspector_string const& pattern) { return !pattern.Bytes().empty(); }
}  // namespace

filesystem_object folder_item_iterator::FirstItem(Of of, folder const& parent) {
  m_walk.Start(parent.Location(), {}, false);
  return NextItem(of, parent);
}
filesystem_object folder_item_iterator::NextItem(Of, folder const&) {
  return filesystem_object(Take(AnyItem, nullptr));
}
filesystem_object folder_item_iterator::FirstItemFiltered(inspector_string const& pattern, Of of,
                                                          folder const& parent) {
  m_walk.Start(parent.Location(), PatternOf(pattern), HasPattern(pattern));
  return NextItemFiltered(pattern, of, parent);
}
filesystem_object folder_item_iterator::NextItemFiltered(inspector_string const&, Of, folder const&) {
  return filesystem_object(Take(AnyItem, nullptr));
}
filesystem_object folder_item_iterator::FirstItemEndingIn(inspector_string const& suffix, Of of,
                                                          folder const& parent) {
  m_walk.Start(parent.Location(), {}, false);
  return NextItemEndingIn(suffix, of, parent);
}
filesystem_object folder_item_iterator::NextItemEndingIn(inspector_string const& suffix, Of, folder const&) {
  ConstData const text = suffix.Bytes();
  return filesystem_object(Take(AnyItem, &text));
}

file folder_item_iterator::FirstFile(Of of, folder const& parent) {
  m_walk.Start(parent.Location(), {}, false);
  return NextFile(of, parent);
}
file folder_item_iterator::NextFile(Of, folder const&) { return file(Take(FileItemKind, nullptr)); }
file folder_item_iterator::FirstFileFiltered(inspector_string const& pattern, Of of, folder const& parent) {
  m_walk.Start(parent.Location(), PatternOf(pattern), HasPattern(pattern));
  return NextFileFiltered(pattern, of, parent);
}
file folder_item_iterator::NextFileFiltered(inspector_string const&, Of, folder const&) {
  return file(Take(FileItemKind, nullptr));
}
file folder_item_iterator::FirstFileEndingIn(inspector_string const& suffix, Of of, folder const& parent) {
  m_walk.Start(parent.Location(), {}, false);
  return NextFileEndingIn(suffix, of, parent);
}
file folder_item_iterator::NextFileEndingIn(inspector_string const& suffix, Of, folder const&) {
  ConstData const text = suffix.Bytes();
  return file(Take(FileItemKind, &text));
}

folder folder_item_iterator::FirstFolder(Of of, folder const& parent) {
  m_walk.Start(parent.Location(), {}, false);
  return NextFolder(of, parent);
}
folder folder_item_iterator::NextFolder(Of, folder const&) { return folder(Take(FolderItemKind, nullptr)); }
folder folder_item_iterator::FirstFolderFiltered(inspector_string const& pattern, Of of, folder const& parent) {
  m_walk.Start(parent.Location(), PatternOf(pattern), HasPattern(pattern));
  return NextFolderFiltered(pattern, of, parent);
}
folder folder_item_iterator::NextFolderFiltered(inspector_string const&, Of, folder const&) {
  return folder(Take(FolderItemKind, nullptr));
}
folder folder_item_iterator::FirstFolderEndingIn(inspector_string const& suffix, Of of, folder const& parent) {
  m_walk.Start(parent.Location(), {}, false);
  return NextFolderEndingIn(suffix, of, parent);
}
folder folder_item_iterator::NextFolderEndingIn(inspector_string const& suffix, Of, folder const&) {
  ConstData const text = suffix.Bytes();
  return folder(Take(FolderItemKind, &text));
}

// --- Descendants ------------------------------------------------------------------------------

unsigned DescendantFileFilter(WalkEntry const& entry) {
  switch (entry.Kind()) {
    case FolderEntries::Directory:
      return descendant_iterator::Descend;
    case FolderEntries::Regular:
      return descendant_iterator::Add;
    case FolderEntries::Other:
      return descendant_iterator::Skip;
    default: {
      // A link or an entry of unreported kind: only its examination tells.
      FileItem const& item = entry.Item();
      if (item.IsLink()) return item.IsFile() ? descendant_iterator::Add : descendant_iterator::Skip;
      if (item.IsDirectory()) return descendant_iterator::Descend;
      return item.IsFile() ? descendant_iterator::Add : descendant_iterator::Skip;
    }
  }
}

unsigned DescendantFolderFilter(WalkEntry const& entry) {
  switch (entry.Kind()) {
    case FolderEntries::Directory:
      return descendant_iterator::Descend | descendant_iterator::Add;
    case FolderEntries::Regular:
    case FolderEntries::Other:
      return descendant_iterator::Skip;
    default: {
      FileItem const& item = entry.Item();
      if (!item.IsDirectory()) return descendant_iterator::Skip;
      return item.IsLink() ? unsigned(descendant_iterator::Add)
                           : unsigned(descendant_iterator::Descend | descendant_iterator::Add);
    }
  }
}

void descendant_iterator::AddLocation(FileLocation const& folder) {
  auto walk = std::make_unique<FolderWalk>();
  walk->Start(folder, {}, false);
  m_stack.push_back(std::move(walk));
}

void descendant_iterator::AddInside(FolderWalk const& parent, FileLocation const& folder) {
  auto walk = std::make_unique<FolderWalk>();
  walk->StartInside(parent, folder);
  m_stack.push_back(std::move(walk));
}

filesystem_object descendant_iterator::NextWithFilter(Filter filter) {
  while (!m_stack.empty()) {
    Check_For_Inspector_Interruption();
    FolderWalk& top = *m_stack.back();
    if (top.Finished()) {
      m_stack.pop_back();
      continue;
    }
    WalkEntry const entry = top.Current();
    top.Advance();
    unsigned flags = Skip;
    try {
      flags = filter(entry);
    } catch (FileIOError const&) {
      // Gone between the reading of the names and now: a busy folder, not a failed walk.
      continue;
    }
    if ((flags & Descend) != 0 && m_stack.size() <= kMaxDepth) AddInside(top, entry.Location());
    if ((flags & Add) != 0) {
      try {
        return filesystem_object(entry.Item());
      } catch (FileIOError const&) {
        continue;
      }
    }
  }
  throw NoSuchObject();
}

file descendant_iterator::First(Of of, folder const& parent) {
  Init();
  AddLocation(parent.Location());
  return Next(of, parent);
}

file descendant_iterator::Next(Of, folder const&) {
  for (;;) {
    filesystem_object const found = NextWithFilter(&DescendantFileFilter);
    // The item is as the filter found it; a file replaced by a folder since is passed over.
    if (!found.Item().IsDirectory()) return file(found.Item());
  }
}

folder descendant_iterator::FirstFolder(Of of, folder const& parent) {
  Init();
  AddLocation(parent.Location());
  return NextFolder(of, parent);
}

folder descendant_iterator::NextFolder(Of, folder const&) {
  for (;;) {
    filesystem_object const found = NextWithFilter(&DescendantFolderFilter);
    if (found.Item().IsDirectory()) return folder(found.Item());
  }
}

// --- Ancestors --------------------------------------------------------------------------------

folder ancestor_iterator::First(Of, filesystem_object const& object) {
  folder found = parent_folder_of(object);
  m_last = found.Location();
  return found;
}

folder ancestor_iterator::Next(Of, filesystem_object const&) {
  try {
    folder const last(m_last, false);
    folder found = parent_folder_of(last);
    m_last = found.Location();
    return found;
  } catch (FileIOError const&) {
    throw NoSuchObject();
  } catch (InspectorInternalError const&) {
    // No longer a folder.
    throw NoSuchObject();
  }
}

// --- Phrases ----------------------------------------------------------------------------------

namespace {

using Items = folder_item_iterator;
using ItemsOf = IteratedPropertyOfObject<Items, filesystem_object, folder>;
using ItemsBy = IteratedPropertyByIndexOfObject<Items, filesystem_object, inspector_string, folder>;
using FilesOf = IteratedPropertyOfObject<Items, file, folder>;
using FilesBy = IteratedPropertyByIndexOfObject<Items, file, inspector_string, folder>;
using FoldersOf = IteratedPropertyOfObject<Items, folder, folder>;
using FoldersBy = IteratedPropertyByIndexOfObject<Items, folder, inspector_string, folder>;

ItemsOf const itemsOfFolder("item", "items", &Items::FirstItem, &Items::NextItem, nullptr);
ItemsBy const findItems("find item", "find items", &Items::FirstItemFiltered, &Items::NextItemFiltered, nullptr);
ItemsBy const itemsEndingIn("item ending in", "items ending in", &Items::FirstItemEndingIn, &Items::NextItemEndingIn,
                            nullptr);
FilesOf const filesOfFolder("file", "files", &Items::FirstFile, &Items::NextFile, nullptr);
FilesOf const stringNamedFiles("string named file", "string named files", &Items::FirstFile, &Items::NextFile,
                               nullptr);
FilesOf const binaryNamedFiles("binary named file", "binary named files", &Items::FirstFile, &Items::NextFile,
                               nullptr);
FilesBy const findFiles("find file", "find files", &Items::FirstFileFiltered, &Items::NextFileFiltered, nullptr);
FilesBy const filesEndingIn("file ending in", "files ending in", &Items::FirstFileEndingIn, &Items::NextFileEndingIn,
                            nullptr);
FoldersOf const foldersOfFolder("folder", "folders", &Items::FirstFolder, &Items::NextFolder, nullptr);
FoldersOf const stringNamedFolders("string named folder", "string named folders", &Items::FirstFolder,
                                   &Items::NextFolder, nullptr);
FoldersOf const binaryNamedFolders("binary named folder", "binary named folders", &Items::FirstFolder,
                                   &Items::NextFolder, nullptr);
FoldersBy const findFolders("find folder", "find folders", &Items::FirstFolderFiltered, &Items::NextFolderFiltered,
                            nullptr);
FoldersBy const foldersEndingIn("folder ending in", "folders ending in", &Items::FirstFolderEndingIn,
                                &Items::NextFolderEndingIn, nullptr);

IteratedPropertyOfObject<descendant_iterator, file, folder> const descendants(
    "descendant", "descendants", &descendant_iterator::First, &descendant_iterator::Next, nullptr);
IteratedPropertyOfObject<descendant_iterator, folder, folder> const descendantFolders(
    "descendant folder", "descendant folders", &descendant_iterator::FirstFolder, &descendant_iterator::NextFolder,
    nullptr);

IteratedPropertyOfObject<ancestor_iterator, folder, filesystem_object> const ancestors(
    "ancestor", "ancestors", &ancestor_iterator::First, &ancestor_iterator::Next, nullptr);

}  // namespace
