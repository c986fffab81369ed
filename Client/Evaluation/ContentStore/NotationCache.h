#pragma once
// The process-wide cache of notations: at most its capacity (333) in memory, more only while
// all are referenced. Unreferenced notations wait on a free list, most recently released first,
// and the least recently released one makes room for the next. Main thread only.

#include <cstdint>

class CachedNotation;
class MessageFile;
class MessageLocation;
class NotationStorage;

class NotationCache {
 public:
  static constexpr std::uint32_t kDefaultCapacity = 333;

  // Becomes the process-wide cache until it is destroyed.
  explicit NotationCache(std::uint32_t capacity);
  NotationCache(NotationCache const&) = delete;
  NotationCache& operator=(NotationCache const&) = delete;
  ~NotationCache();

  static NotationCache& TheNotationCache();

  // The location's notation, read when it has none, with one more reference.
  CachedNotation* AddReference(MessageLocation& location);
  // At the last reference the notation waits on the free list, and while the cache holds more
  // than its capacity the least recently released ones go.
  void DeleteCacheReference(CachedNotation* notation);
  // Destroys it, written back as needed; for the location's destructor.
  void DeleteCachedNotation(CachedNotation* notation);
  // Delete unreferenced notations: all, those of the file's messages, or those kept in the
  // notation storage.
  void ReleaseAll();
  void ReleaseAll(MessageFile const& file);
  void ReleaseAll(NotationStorage const& storage);

  std::uint32_t Capacity() const { return m_capacity; }
  std::uint32_t Count() const { return m_count; }

 private:
  template <typename Predicate>
  void ReleaseWhere(Predicate predicate);
  void PushFree(CachedNotation* notation);
  void RemoveFree(CachedNotation* notation);
  void Evict(CachedNotation* notation);

  std::uint32_t m_capacity;
  std::uint32_t m_count = 0;
  CachedNotation* m_freeHead = nullptr;
  CachedNotation* m_freeTail = nullptr;
  NotationCache* m_previousCache;
};
