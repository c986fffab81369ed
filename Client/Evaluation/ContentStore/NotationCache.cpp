#include "Client/Evaluation/ContentStore/NotationCache.h"

#include <new>

#include "Client/Evaluation/ContentStore/CachedNotation.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"

namespace {

NotationCache* gCache = nullptr;

}  // namespace

NotationCache::NotationCache(std::uint32_t capacity) : m_capacity(capacity), m_previousCache(gCache) { gCache = this; }

NotationCache::~NotationCache() {
  ReleaseAll();
  if (gCache == this) gCache = m_previousCache;
}

NotationCache& NotationCache::TheNotationCache() {
  // Made only when no other cache stands in, which its construction would push aside.
  if (gCache == nullptr) static NotationCache processCache(kDefaultCapacity);
  return *gCache;
}

CachedNotation* NotationCache::AddReference(MessageLocation& location) {
  CachedNotation* notation = location.Notation();
  if (notation == nullptr) {
    // Full with a notation to spare: it makes room, and the new notation takes its memory, since
    // a cycle over more messages than the cache holds replaces one on nearly every read. With
    // every notation referenced the cache grows beyond its capacity until references are released.
    if (m_count >= m_capacity && m_freeTail != nullptr) {
      CachedNotation* const room = m_freeTail;
      RemoveFree(room);
      room->~CachedNotation();
      try {
        notation = new (room) CachedNotation(location, *this, location.Id());
      } catch (...) {
        ::operator delete(room);
        --m_count;
        throw;
      }
    } else {
      notation = new CachedNotation(location, *this, location.Id());
      ++m_count;
    }
  } else if (notation->m_free) {
    RemoveFree(notation);
  }
  ++notation->m_references;
  return notation;
}

void NotationCache::DeleteCacheReference(CachedNotation* notation) {
  if (notation->m_references == 0 || --notation->m_references != 0) return;
  PushFree(notation);
  while (m_count > m_capacity && m_freeTail != nullptr) Evict(m_freeTail);
}

void NotationCache::DeleteCachedNotation(CachedNotation* notation) {
  if (notation->m_free) RemoveFree(notation);
  delete notation;
  --m_count;
}

void NotationCache::Evict(CachedNotation* notation) {
  RemoveFree(notation);
  delete notation;
  --m_count;
}

template <typename Predicate>
void NotationCache::ReleaseWhere(Predicate predicate) {
  CachedNotation* notation = m_freeHead;
  while (notation != nullptr) {
    CachedNotation* const next = notation->m_next;
    if (predicate(*notation)) Evict(notation);
    notation = next;
  }
}

void NotationCache::ReleaseAll() {
  ReleaseWhere([](CachedNotation const&) { return true; });
}

void NotationCache::ReleaseAll(MessageFile const& file) {
  ReleaseWhere([&file](CachedNotation const& notation) { return notation.Creator()->File() == &file; });
}

void NotationCache::ReleaseAll(NotationStorage const& storage) {
  ReleaseWhere([&storage](CachedNotation const& notation) {
    return notation.Creator()->File()->NotationFileIfOpen() == &storage;
  });
}

void NotationCache::PushFree(CachedNotation* notation) {
  notation->m_previous = nullptr;
  notation->m_next = m_freeHead;
  if (m_freeHead != nullptr) m_freeHead->m_previous = notation;
  m_freeHead = notation;
  if (m_freeTail == nullptr) m_freeTail = notation;
  notation->m_free = true;
}

void NotationCache::RemoveFree(CachedNotation* notation) {
  if (notation->m_previous != nullptr)
    notation->m_previous->m_next = notation->m_next;
  else
    m_freeHead = notation->m_next;
  if (notation->m_next != nullptr)
    notation->m_next->m_previous = notation->m_previous;
  else
    m_freeTail = notation->m_previous;
  notation->m_next = notation->m_previous = nullptr;
  notation->m_free = false;
}
