#pragma once
// The process-wide cache of message summaries, bounded to its capacity (1666): unreferenced
// summaries wait on a free list, most recently released first, and the least recently released
// one makes room for the next. While every summary is referenced the cache grows beyond its
// capacity and shrinks back as references are released. Main thread only.

#include <cstdint>

class CachedMessage;
class MessageFile;
class MessageLocation;

class MessageCache {
 public:
  static constexpr std::uint32_t kDefaultCapacity = 1666;

  explicit MessageCache(std::uint32_t capacity);
  MessageCache(MessageCache const&) = delete;
  MessageCache& operator=(MessageCache const&) = delete;
  // Deletes the unreferenced summaries.
  ~MessageCache();

  static MessageCache& TheMessageCache();

  // The location's summary, read when it has none, with one more reference.
  CachedMessage* AddReference(MessageLocation& location);
  void DeleteCacheReference(CachedMessage* message);
  void DeleteCachedMessage(CachedMessage* message);
  // Delete the unreferenced summaries, all or those of the file's messages.
  void ReleaseAll();
  void ReleaseAll(MessageFile const& file);

  std::uint32_t Capacity() const { return m_capacity; }
  std::uint32_t Count() const { return m_count; }

 private:
  CachedMessage* AddCachedMessage(MessageLocation& location);
  void PushFree(CachedMessage* message);
  void RemoveFree(CachedMessage* message);
  void Evict(CachedMessage* message);

  std::uint32_t m_capacity;
  std::uint32_t m_count = 0;
  CachedMessage* m_freeHead = nullptr;
  CachedMessage* m_freeTail = nullptr;
  bool m_overflowLogged = false;
};
