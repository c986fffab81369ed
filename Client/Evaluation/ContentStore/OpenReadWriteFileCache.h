#pragma once
// A working file that is read and rewritten record by record at fixed offsets, through the
// process-wide cache of open read-write handles that bounds the descriptors the agent holds.
// Main thread only.

#include <cstdint>
#include <memory>

#include "Core/Bytes.h"
#include "Files/FileLocation.h"

class OpenReadWriteFileCache {
 public:
  OpenReadWriteFileCache() = default;
  OpenReadWriteFileCache(OpenReadWriteFileCache const&) = delete;
  OpenReadWriteFileCache& operator=(OpenReadWriteFileCache const&) = delete;
  virtual ~OpenReadWriteFileCache() = default;

  // Starts one use, creating the file when it is missing.
  virtual void Open() = 0;
  // Ends one use; the cache may keep the handle open.
  virtual void Close() = 0;
  // Closes the handle now, so that the file can be moved or deleted.
  virtual void RealClose() = 0;
  // Exactly the range's size from the offset, or a file error.
  virtual void ReadAt(std::uint64_t offset, Data range) = 0;
  virtual void WriteAt(std::uint64_t offset, ConstData bytes) = 0;
  virtual FileLocation const& Location() const = 0;
};

class OpenReadWriteFileCacheFactory {
 public:
  OpenReadWriteFileCacheFactory() = default;
  OpenReadWriteFileCacheFactory(OpenReadWriteFileCacheFactory const&) = delete;
  OpenReadWriteFileCacheFactory& operator=(OpenReadWriteFileCacheFactory const&) = delete;
  virtual ~OpenReadWriteFileCacheFactory() = default;

  virtual std::unique_ptr<OpenReadWriteFileCache> Make(FileLocation const& location) = 0;
};
