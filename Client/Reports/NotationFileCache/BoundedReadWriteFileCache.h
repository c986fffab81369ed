#pragma once
// The notation files' shared cache of open read-write handles: each notation file keeps its
// handle open while it is used and, once released, on a list ordered by release time, so that
// the next use need not open it again. At most `maxOpenCount` (8) handles stay open for the
// whole process: opening another closes the idle one released longest ago. When every open
// handle is in use, one more is opened all the same; the bound then holds again as soon as
// handles are released. Main thread only; the process-wide members take no lock.

#include <cstdint>
#include <memory>

#include "Client/Evaluation/ContentStore/OpenReadWriteFileCache.h"
#include "Files/FileIO.h"

class BoundedReadWriteFileCache : public OpenReadWriteFileCache {
 public:
  explicit BoundedReadWriteFileCache(FileLocation location);
  // Closes the handle (a failure goes to the client log). Only while nobody uses the file.
  ~BoundedReadWriteFileCache() override;

  // Makes the handle usable and counts one more user. A file that does not exist is created,
  // one marked read-only is made writable first. An open failure passes to the caller and the
  // use count stays.
  void Open() override;
  // One user less; the last puts the handle at the head of the idle list, still open.
  void Close() override;
  // Closes the handle now (only while nobody uses the file), before it is moved or deleted.
  void RealClose() override;
  void ReadAt(std::uint64_t offset, Data range) override;
  void WriteAt(std::uint64_t offset, ConstData bytes) override;
  FileLocation const& Location() const override { return m_location; }

  std::int32_t UseCount() const { return m_useCount; }
  bool HoldsOpenFile() const { return m_file.IsOpen(); }
  // The neighbours on the idle list: toward its tail (released earlier) and toward its head.
  BoundedReadWriteFileCache const* NextIdle() const { return m_next; }
  BoundedReadWriteFileCache const* PreviousIdle() const { return m_previous; }

  // Instances that hold an open file.
  static std::int32_t openCount;
  // The number of open files at which Open closes an idle one first.
  static std::int32_t maxOpenCount;
  // The idle instances: most recently released at the head, released longest ago at the tail.
  static BoundedReadWriteFileCache* freeOpenHead;
  static BoundedReadWriteFileCache* freeOpenTail;

 private:
  void AddToHeadOfFreeOpenList();
  void ExtractFromFreeOpenList();
  // Closes the file; a failure is logged with the context and the instance counts as closed.
  void CloseFile(char const* context) noexcept;

  FileLocation m_location;
  std::int32_t m_useCount = 0;
  BoundedReadWriteFileCache* m_next = nullptr;
  BoundedReadWriteFileCache* m_previous = nullptr;
  FileWritingPath m_file;
};

// What start-up hands the notation files.
class BoundedReadWriteFileCacheFactory : public OpenReadWriteFileCacheFactory {
 public:
  std::unique_ptr<OpenReadWriteFileCache> Make(FileLocation const& location) override;
};
