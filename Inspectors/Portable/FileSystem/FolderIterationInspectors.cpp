#include "Inspectors/Portable/FileSystem/FolderIterationInspectors.h"

#include <algorithm>
#include <cerrno>
#include <string>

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

FolderWalkBound::FolderWalkBound(FileLocation const& folder, std::string_view bound) {
  // A path at the bound is long: its start and its end name the folder well enough.
  constexpr std::size_t kShown = 240;
  std::string_view const path = ConstData(folder.Path()).AsStringView();
  std::string shown(path);
  if (path.size() > 2 * kShown)
    shown = std::string(path.substr(0, kShown)) + "..." + std::string(path.substr(path.size() - kShown));
  m_message = std::make_shared<std::string const>("The walk could not go into the folder \"" + shown +
                                                  "\": " + std::string(bound) + ".");
}

ConstData FolderWalkBound::Message() const { return ConstData(std::string_view(*m_message)); }
UStringRef<UTF8> FolderWalkBound::uwhat() const { return UTF8Ref(*m_message); }

namespace {

// The failures to open or read a folder that say nothing of the folder but of a bound of the
// process or the system: they fail the walk instead of passing over the folder.
bool IsExhaustion(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// The bound that kept the folder from being opened, and the system's words for it.
[[noreturn]] void ThrowBound(FileLocation const& folder, std::string_view bound, int error) {
  std::string const cause(AsStringView(ErrorNumberText(error).Ref()));
  throw FolderWalkBound(folder, std::string(bound) + " (" + cause + ")");
}

constexpr std::string_view kNoDescriptors = "no folder can be opened now";
constexpr std::string_view kPathTooLong = "its path is longer than the system takes";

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
      m_item.emplace(m_folder ? ExamineItemAt(m_folder->Get(), m_name, m_location) : ExamineItem(m_location));
      break;
  }
  return *m_item;
}

void FolderWalk::Start(FileLocation const& folder, std::string_view pattern, bool usePattern) {
  m_folder = folder;
  m_index = 0;
  m_entries = FolderEntries();
  int error = 0;
  m_handle = FolderHandle::Open(folder.LocalPath().Get(), error);
  if (m_handle.IsOpen()) error = m_entries.Read(m_handle, pattern, usePattern, &CheckInterruption);
  if (error == ENAMETOOLONG) ThrowBound(folder, kPathTooLong, error);
  if (IsExhaustion(error)) ThrowBound(folder, kNoDescriptors, error);
}

WalkEntry FolderWalk::Current() const {
  std::string_view const name = m_entries.Name(m_index);
  return WalkEntry(FileLocation(m_folder, UTF8Ref(name)), m_entries.KindOf(m_index),
                   m_handle.IsOpen() ? &m_handle : nullptr, name);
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
      if (suffix && !EndsWith(name_of(filesystem_object(item)).Bytes(), *suffix)) continue;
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

struct descendant_iterator::Level {
  FolderEntries entries;
  std::size_t index = 0;
  FolderHandle handle;
  FolderEntries::Identity identity;
  // Not open and not to be opened again: it could not be read, or is no longer where it was.
  bool lost = false;
  // The position of the folder the walk began at, below this one or this one itself.
  std::size_t root = 0;
  // A root: its location. Any other: its name in its parent and the length of the walk's
  // relative path while it is at the top.
  std::optional<FileLocation> rootLocation;
  std::string name;
  std::size_t relativeLength = 0;
};

descendant_iterator::descendant_iterator() = default;
descendant_iterator::~descendant_iterator() = default;

void descendant_iterator::Init() {
  m_stack.clear();
  m_relative.clear();
  m_open = 0;
  m_lowestOpen = 0;
}

void descendant_iterator::Opened() {
  ++m_open;
  m_lowestOpen = std::min(m_lowestOpen, m_stack.size());
}

void descendant_iterator::Push(std::unique_ptr<Level> level, FileLocation const& location, int error) {
  if (IsExhaustion(error)) ThrowBound(location, kNoDescriptors, error);
  // Gone, swapped for a link or something else, or unreadable: it holds nothing.
  if (error != 0 || !level->entries.Folder()) {
    level->handle.Close();
    level->lost = true;
  } else {
    level->identity = *level->entries.Folder();
  }
  bool const open = level->handle.IsOpen();
  m_stack.push_back(std::move(level));
  if (open) Opened();
  Budget(m_stack.size() - 1);
}

void descendant_iterator::AddLocation(FileLocation const& folder) {
  auto level = std::make_unique<Level>();
  level->root = m_stack.size();
  level->rootLocation = folder;
  int error = 0;
  level->handle = FolderHandle::Open(folder.LocalPath().Get(), error);
  if (level->handle.IsOpen()) error = level->entries.Read(level->handle, {}, false, &CheckInterruption);
  if (error == ENAMETOOLONG) ThrowBound(folder, kPathTooLong, error);
  m_relative.clear();
  Push(std::move(level), folder, error);
}

FileLocation descendant_iterator::EntryLocation(std::string_view name) const {
  Level const& top = *m_stack.back();
  FileLocation const& root = *m_stack[top.root]->rootLocation;
  if (m_relative.empty()) return FileLocation(root, UTF8Ref(name));
  std::string relative;
  relative.reserve(m_relative.size() + 1 + name.size());
  relative.append(m_relative).append(1, '/').append(name);
  return FileLocation(root, UTF8Ref(relative));
}

std::string descendant_iterator::RelativePath(std::size_t position) const {
  std::string relative;
  for (std::size_t k = m_stack[position]->root + 1; k <= position; ++k) {
    if (!relative.empty()) relative.push_back('/');
    relative.append(m_stack[k]->name);
  }
  return relative;
}

FileLocation descendant_iterator::LevelLocation(std::size_t position) const {
  return FileLocation(*m_stack[m_stack[position]->root]->rootLocation, UTF8Ref(RelativePath(position)));
}

void descendant_iterator::GoInto(std::string_view name, FileLocation const& location) {
  std::size_t const parent = m_stack.size() - 1;
  Level& top = *m_stack[parent];
  if (ConstData(location.Path()).size() > kMaxPathBytes)
    throw FolderWalkBound(
        location, "its path is longer than the " + std::to_string(kMaxPathBytes) + " bytes a walk goes to");
  auto child = std::make_unique<Level>();
  child->root = top.root;
  child->name = std::string(name);
  child->relativeLength = m_relative.size() + (m_relative.empty() ? 0 : 1) + name.size();
  int error = ENOENT;
  if (EnsureOpen(parent)) {
    child->handle = top.handle.OpenInside(name, error);
    if (child->handle.IsOpen()) error = child->entries.Read(child->handle, {}, false, &CheckInterruption);
  }
  if (!m_relative.empty()) m_relative.push_back('/');
  m_relative.append(name);
  Push(std::move(child), location, error);
}

void descendant_iterator::Pop() {
  std::size_t const position = m_stack.size() - 1;
  bool const wasRoot = m_stack[position]->root == position;
  if (m_stack[position]->handle.IsOpen()) --m_open;
  m_stack.pop_back();
  if (m_stack.empty()) {
    m_relative.clear();
    return;
  }
  Level const& top = *m_stack.back();
  if (!wasRoot) {
    m_relative.resize(top.relativeLength);
    return;
  }
  // Below a folder added by AddLocation lies another walk: its path is made again.
  m_relative = RelativePath(m_stack.size() - 1);
}

bool descendant_iterator::EnsureOpen(std::size_t position) {
  Level& wanted = *m_stack[position];
  if (wanted.handle.IsOpen()) return true;
  if (wanted.lost) return false;
  std::size_t from = position;
  while (from > wanted.root && !m_stack[from]->handle.IsOpen()) {
    if (m_stack[from]->lost) {
      wanted.lost = true;
      return false;
    }
    --from;
  }
  Level& start = *m_stack[from];
  if (!start.handle.IsOpen()) {
    // The root itself was closed: opened again by its path, it must be the folder it was.
    if (start.lost) {
      wanted.lost = true;
      return false;
    }
    int error = 0;
    FolderHandle again = FolderHandle::Open(start.rootLocation->LocalPath().Get(), error);
    if (IsExhaustion(error)) ThrowBound(*start.rootLocation, kNoDescriptors, error);
    if (!again.IsOpen() || FolderIdentity(again) != start.identity) {
      start.lost = wanted.lost = true;
      return false;
    }
    start.handle = std::move(again);
    Opened();
    m_lowestOpen = std::min(m_lowestOpen, from);
  }
  for (std::size_t k = from + 1; k <= position; ++k) {
    Level& here = *m_stack[k];
    int error = 0;
    FolderHandle again = m_stack[k - 1]->handle.OpenInside(here.name, error);
    if (IsExhaustion(error)) ThrowBound(LevelLocation(k), kNoDescriptors, error);
    if (!again.IsOpen() || FolderIdentity(again) != here.identity) {
      here.lost = wanted.lost = true;
      return false;
    }
    here.handle = std::move(again);
    Opened();
    m_lowestOpen = std::min(m_lowestOpen, k);
    Budget(k);
  }
  return true;
}

void descendant_iterator::Budget(std::size_t keep) {
  for (std::size_t k = m_lowestOpen; m_open > kMaxOpenFolders && k < m_stack.size(); ++k) {
    if (k == keep || k + 1 == keep) continue;
    Level& level = *m_stack[k];
    if (!level.handle.IsOpen()) continue;
    level.handle.Close();
    --m_open;
  }
  while (m_lowestOpen < m_stack.size() && !m_stack[m_lowestOpen]->handle.IsOpen()) ++m_lowestOpen;
}

filesystem_object descendant_iterator::NextWithFilter(Filter filter) {
  while (!m_stack.empty()) {
    Check_For_Inspector_Interruption();
    std::size_t const position = m_stack.size() - 1;
    Level& top = *m_stack[position];
    if (top.index >= top.entries.Count()) {
      Pop();
      continue;
    }
    std::size_t const index = top.index++;
    std::string_view const name = top.entries.Name(index);
    FolderEntries::Kind const kind = top.entries.KindOf(index);
    FolderHandle const* at = nullptr;
    // A plain file or folder is delivered or gone into by its name and kind; anything else is
    // examined through its folder, which must still be the folder it was.
    if (kind != FolderEntries::Regular && kind != FolderEntries::Directory) {
      if (!EnsureOpen(position)) continue;
      at = &top.handle;
    }
    FileLocation location = EntryLocation(name);
    WalkEntry const entry(location, kind, at, name);
    unsigned flags = Skip;
    try {
      flags = filter(entry);
    } catch (FileIOError const&) {
      // Gone between the reading of the names and now: a busy folder, not a failed walk.
      continue;
    }
    if ((flags & Descend) != 0) GoInto(name, location);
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
