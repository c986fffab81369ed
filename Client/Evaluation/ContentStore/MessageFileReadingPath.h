#pragma once
// Positioned reads of a message through an open-file cache entry; the caller opens and closes
// the entry around them.

#include <cstdint>

class OpenFileCache;

class MessageFileReadingPath {
 public:
  explicit MessageFileReadingPath(OpenFileCache& cache) : m_cache(&cache) {}

  // Exactly `length` bytes at the offset, or EndOfFileError.
  void Read(std::uint64_t offset, unsigned char* buffer, std::uint32_t length) const;

 private:
  OpenFileCache* m_cache;
};
