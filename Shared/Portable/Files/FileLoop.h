#pragma once
// Walking the entries of one folder, never descending:
//
//   for (FileLoop loop(folder, UTF8Ref("*.log")); loop.Unfinished(); ++loop) {
//     FileItem const& item = *loop;  ...
//   }
//
// The names are read once, when the walk starts, and sorted by the collation of the process's
// locale (byte order in the C locale); "." and ".." never appear, other names beginning with
// "." do. Each entry's item is made when the walk reaches it, so an entry removed in between is
// skipped, not an error, and entries added later are not seen. A pattern selects names by the
// wildcard rule of FileName::MatchesWildCard ("?" one byte, "*" any run, case-sensitive), tested
// on the names as the folder holds them, before any item is made.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UStringRef.h"
#include "Files/FileInfo.h"
#include "Files/FileLocation.h"

struct dirent;
class ZelnorFileType;

namespace MacintoshPlatform {

// The selection and order of the names: every entry but "." and "..", compared with strcoll.
int SelectAllFunc(struct dirent const* entry);
int alphasortdirent(struct dirent const** a, struct dirent const** b);
// Whether a name in the local 8-bit encoding matches the wildcard pattern; an empty pattern is
// matched by the empty name only (the walk does not test names against an empty pattern).
bool Match(char const* name, UStringRef<UTF8> const& pattern);
bool MatchInternal(UStringRef<UTF8> const& name, UStringRef<UTF8> const& pattern);

class FileLoop {
 public:
  class Error : public DebuggableException {};
  // The current item of a walk that is finished.
  class InvalidIteratorPosition : public Error {};

  // An empty pattern selects every entry. A folder that is missing or cannot be read gives an
  // empty walk.
  FileLoop(::FileLocation const& folder, UStringRef<UTF8> const& pattern);
  FileLoop(FileLoop const&) = delete;
  FileLoop& operator=(FileLoop const&) = delete;
  virtual ~FileLoop();

  // Starts a walk; a failure frees the list before it is passed on.
  void init(::FileLocation const& folder, bool tolerateDanglingLink, UStringRef<UTF8> const& pattern);
  // Starts a walk; after a failure the list is freed by the destructor or the next start.
  void Start(::FileLocation const& folder, bool tolerateDanglingLink, UStringRef<UTF8> const& pattern);

  bool Unfinished() const { return m_list != nullptr && m_index < m_count; }
  // To the next entry that can still be made into an item.
  FileLoop& operator++();
  // Throw InvalidIteratorPosition when the walk is finished.
  FileItem const& operator*() const;
  FileItem const* operator->() const { return &**this; }

 protected:
  // An empty walk, for the portable loop that may never start one.
  FileLoop() = default;

  // Frees any previous list, reads and sorts the names, and keeps those the pattern selects.
  void BuildNameList(int (*filter)(struct dirent const*), UStringRef<UTF8> const& pattern);
  // BuildNameList, then the first item.
  void DoScanDirectory(int (*filter)(struct dirent const*), UStringRef<UTF8> const& pattern,
                       bool tolerateDanglingLink);
  // Makes the item of the entry at the index; throws FileIOError when it is gone.
  void SetLoopItem(bool tolerateDanglingLink);
  // Frees a list as scandir made it: every entry, then the array.
  static void EmptyScandirList(struct dirent** list, int count) noexcept;
  void FreeList() noexcept;

 private:
  // Makes the item at the index or at the first entry after it that can be made one.
  void SettleOnItem();

  FileItem m_item;
  ::FileLocation m_folder;
  struct dirent** m_list = nullptr;
  std::int32_t m_count = 0;
  std::int32_t m_index = 0;
  bool m_tolerateDanglingLink = false;
};

}  // namespace MacintoshPlatform

class FileLoop {
 public:
  // A loop that is finished at once.
  FileLoop() = default;
  // Walks the folder when it exists and is a directory (following a link); otherwise the loop
  // is finished at once, without an error. The flag has no effect.
  FileLoop(FileLocation const& folder, UStringRef<UTF8> const& pattern, bool unused = false);
  // The same with the pattern "*" and the type's extension.
  FileLoop(FileLocation const& folder, ZelnorFileType type);
  FileLoop(FileLoop const&) = delete;
  FileLoop& operator=(FileLoop const&) = delete;

  // Starts again, on another folder or the same; the previous walk is let go first.
  void Start(FileLocation const& folder, UStringRef<UTF8> const& pattern, bool unused = false);
  void Start(FileLocation const& folder, ZelnorFileType type);
  void InspectorStart(FileLocation const& folder, UStringRef<UTF8> const& pattern, bool unused1, bool unused2);
  void WildcardStart(FileLocation const& folder, UStringRef<UTF8> const& pattern);

  bool Unfinished() const { return m_started && m_walk.Unfinished(); }
  FileLoop& operator++();
  // A copy of the current item that stays valid until the next access. Throws
  // FileLoopUninitialized when the loop was not started on a folder, and
  // MacintoshPlatform::FileLoop::InvalidIteratorPosition when it is finished.
  FileItem const& operator*();
  FileItem const* operator->() { return &**this; }

 private:
  class Walk : public MacintoshPlatform::FileLoop {
   public:
    Walk() = default;
    void Stop() noexcept { FreeList(); }
  };

  Walk m_walk;
  bool m_started = false;
  FileItem m_item;
};
