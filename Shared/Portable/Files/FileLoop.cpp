/*
 * Walks the items of one folder in sorted order, optionally limited by a wildcard pattern. The
 * MacintoshPlatform class reads all names at once with scandir, then builds a FileItem for one
 * name at a time as the walk advances, skipping names that can no longer be examined. The global
 * FileLoop wraps that walk: its Start variants end in one that first checks that the location is a
 * folder. Start must have found one before an item can be read.
 */
#include "Files/FileLoop.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "Files/FileErrors.h"
#include "Files/FileName.h"
#include "Files/ReservedNames.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

namespace {

// scandir allocates with the system allocator; what it made goes back there.
void FreeEntries(dirent** list, int count) noexcept {
  // A null list is accepted, so an owner that has given its list away or never had one can still
  // call this.
  if (list == nullptr) return;
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
}

// Owns a list while it is being filtered, until the walk takes it.
class ScandirEntries {
 public:
  ScandirEntries() = default;
  ScandirEntries(ScandirEntries const&) = delete;
  ScandirEntries& operator=(ScandirEntries const&) = delete;
  ~ScandirEntries() { FreeEntries(list, count); }

  dirent** list = nullptr;
  int count = 0;
};

AutoUString<UTF8> NameOf(char const* name) {
  return UTF8FromLocal(UStringRef<Local8Bit>(name, name + std::strlen(name)));
}

}  // namespace

namespace MacintoshPlatform {

// The scandir filter drops exactly "." and ".."; other names with a leading dot, such as ".a" or
// "...", are kept.
int SelectAllFunc(dirent const* entry) {
  char const* name = entry->d_name;
  return !(name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')));
}

// strcoll follows the process locale, so the order of the walk can change with it.
int alphasortdirent(dirent const** a, dirent const** b) { return std::strcoll((*a)->d_name, (*b)->d_name); }

bool Match(char const* name, UStringRef<UTF8> const& pattern) {
  return MatchInternal(NameOf(name), pattern);
}

bool MatchInternal(UStringRef<UTF8> const& name, UStringRef<UTF8> const& pattern) {
  return MatchesWildCardInternal(name, pattern);
}

FileLoop::FileLoop(::FileLocation const& folder, UStringRef<UTF8> const& pattern) { init(folder, false, pattern); }

FileLoop::~FileLoop() { FreeList(); }

// When this runs inside a constructor that throws, the destructor does not run, so the list has to
// be freed here before the exception goes on.
void FileLoop::init(::FileLocation const& folder, bool tolerateDanglingLink, UStringRef<UTF8> const& pattern) {
  try {
    Start(folder, tolerateDanglingLink, pattern);
  } catch (...) {
    FreeList();
    throw;
  }
}

void FileLoop::Start(::FileLocation const& folder, bool tolerateDanglingLink, UStringRef<UTF8> const& pattern) {
  // The folder must be set first, because the scan reads it from m_folder and the items are built
  // from it.
  m_folder = folder;
  DoScanDirectory(SelectAllFunc, pattern, tolerateDanglingLink);
}

void FileLoop::BuildNameList(int (*filter)(dirent const*), UStringRef<UTF8> const& pattern) {
  FreeList();
  ScandirEntries entries;
  entries.count = ::scandir(m_folder.LocalPath().Get(), &entries.list, filter, alphasortdirent);
  // A folder that is gone or cannot be read is simply empty.
  if (entries.count < 0) {
    // After a failed scandir the list pointer has no usable value, so it is cleared before the
    // destructor sees it.
    entries.list = nullptr;
    entries.count = 0;
    return;
  }
  if (!pattern.empty()) {
    // The kept entries move to the front in their sorted order; the others are freed at once.
    int kept = 0;
    // Swapping keeps each pointer in the array exactly once, so if Match throws, the destructor
    // still frees every entry. With "*.txt", the names a.txt, b.log, c.txt become a.txt, c.txt,
    // b.log and the kept count is 2.
    for (int i = 0; i < entries.count; ++i) {
      if (Match(entries.list[i]->d_name, pattern)) {
        std::swap(entries.list[kept], entries.list[i]);
        ++kept;
      }
    }
    for (int i = kept; i < entries.count; ++i) std::free(entries.list[i]);
    // The count is lowered before the realloc: if that fails, the old block is still owned and the
    // destructor must not free the rejected entries again.
    entries.count = kept;
    // With nothing kept, realloc is skipped, since its result for size 0 varies, and the
    // destructor frees the array.
    if (kept != 0) {
      void* const exact = std::realloc(entries.list, sizeof(dirent*) * std::size_t(kept));
      if (exact == nullptr) throw std::bad_alloc();
      entries.list = static_cast<dirent**>(exact);
    }
  }
  if (entries.count == 0) return;
  m_list = entries.list;
  m_count = entries.count;
  m_index = 0;
  // Ownership has passed to the members; without this reset the destructor would free the list the
  // walk is using.
  entries.list = nullptr;
  entries.count = 0;
}

void FileLoop::DoScanDirectory(int (*filter)(dirent const*), UStringRef<UTF8> const& pattern,
                               bool tolerateDanglingLink) {
  BuildNameList(filter, pattern);
  // Must be stored before SettleOnItem, which uses it for this item and for later ones.
  m_tolerateDanglingLink = tolerateDanglingLink;
  SettleOnItem();
}

void FileLoop::SetLoopItem(bool tolerateDanglingLink) {
  if (m_list == nullptr || m_index >= m_count) return;
  AutoUString<UTF8> const name = NameOf(m_list[m_index]->d_name);
  m_item = FileItem(::FileLocation(m_folder, name.Ref()), tolerateDanglingLink);
}

// Tries entries from m_index on until one gives an item. Only FileIOError skips an entry; other
// exceptions leave the walk. When no entry is left, the list is freed at once.
void FileLoop::SettleOnItem() {
  while (m_list != nullptr && m_index < m_count) {
    try {
      SetLoopItem(m_tolerateDanglingLink);
      return;
    } catch (FileIOError const&) {
      // Removed since the names were read, or no longer examinable: not part of the walk.
      ++m_index;
    }
  }
  FreeList();
}

FileLoop& FileLoop::operator++() {
  // Advancing a finished walk does nothing.
  if (!Unfinished()) return *this;
  ++m_index;
  SettleOnItem();
  return *this;
}

FileItem const& FileLoop::operator*() const {
  if (!Unfinished()) throw InvalidIteratorPosition();
  return m_item;
}

void FileLoop::EmptyScandirList(dirent** list, int count) noexcept { FreeEntries(list, count); }

void FileLoop::FreeList() noexcept {
  EmptyScandirList(m_list, m_count);
  // Clearing the members makes a second call harmless, as when the destructor runs after the walk
  // has ended.
  m_list = nullptr;
  m_count = 0;
  m_index = 0;
}

}  // namespace MacintoshPlatform

FileLoop::FileLoop(FileLocation const& folder, UStringRef<UTF8> const& pattern, bool unused) {
  Start(folder, pattern, unused);
}

void FileLoop::Start(FileLocation const& folder, UStringRef<UTF8> const& pattern, bool) {
  // The former walk is dropped before the new folder is examined, so a failed start leaves no old
  // items reachable.
  m_walk.Stop();
  m_started = false;
  MacintoshPlatform::MacFileInfo information;
  information.Set(folder);
  MacFileStats const& stats = information.Stats();
  // The followed status is tested, so a link to a folder is accepted. For anything else the loop
  // stays unstarted without an exception.
  bool const isDirectory = information.IsValid() && stats.state != MacFileStats::DanglingLink &&
                           S_ISDIR(stats.followed.st_mode);
  if (!isDirectory) return;
  m_started = true;
  m_walk.Start(folder, false, pattern);
}

FileLoop::FileLoop(FileLocation const& folder, ZelnorFileType type) { Start(folder, type); }

void FileLoop::Start(FileLocation const& folder, ZelnorFileType type) {
  // The type becomes a pattern, "*" followed by its extension, so the choice is made by name and
  // not by content.
  AutoUString<UTF8> pattern = UTF8Ref("*") + AdviceFileTypes::ExtensionOfType(type);
  Start(folder, pattern, false);
}

// Both flags are ignored; the walk is the same as that of WildcardStart.
void FileLoop::InspectorStart(FileLocation const& folder, UStringRef<UTF8> const& pattern, bool, bool) {
  Start(folder, pattern, false);
}

void FileLoop::WildcardStart(FileLocation const& folder, UStringRef<UTF8> const& pattern) {
  Start(folder, pattern, false);
}

FileLoop& FileLoop::operator++() {
  if (m_started) ++m_walk;
  return *this;
}

FileItem const& FileLoop::operator*() {
  // This exception means that no folder was opened. Reading past the end of a started walk throws
  // InvalidIteratorPosition from the inner walk instead.
  if (!m_started) throw FileLoopUninitialized();
  // The returned reference is to this member, so the next dereference overwrites what it shows.
  m_item = *m_walk;
  return m_item;
}
