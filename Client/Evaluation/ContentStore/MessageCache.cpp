#include "Client/Evaluation/ContentStore/MessageCache.h"

#include <string>

#include "Client/Evaluation/ContentStore/CachedMessage.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"

MessageCache::MessageCache(std::uint32_t capacity) : m_capacity(capacity) {}

MessageCache::~MessageCache() { ReleaseAll(); }

MessageCache& MessageCache::TheMessageCache() {
  static MessageCache cache(kDefaultCapacity);
  return cache;
}

CachedMessage* MessageCache::AddReference(MessageLocation& location) {
  CachedMessage* message = location.Message();
  if (message == nullptr)
    message = AddCachedMessage(location);
  else if (message->m_free)
    RemoveFree(message);
  ++message->m_references;
  return message;
}

CachedMessage* MessageCache::AddCachedMessage(MessageLocation& location) {
  if (m_count >= m_capacity) {
    if (m_freeTail != nullptr) {
      Evict(m_freeTail);
    } else if (!m_overflowLogged) {
      m_overflowLogged = true;
      MessageStorePorts::Log("MessageCache: all " + std::to_string(m_capacity) +
                             " message summaries are in use; the cache grows until they are released");
    }
  }
  auto* const message = new CachedMessage(location, *this);
  ++m_count;
  return message;
}

void MessageCache::DeleteCacheReference(CachedMessage* message) {
  if (message->m_references == 0 || --message->m_references != 0) return;
  PushFree(message);
  while (m_count > m_capacity && m_freeTail != nullptr) Evict(m_freeTail);
}

void MessageCache::DeleteCachedMessage(CachedMessage* message) {
  if (message->m_free) RemoveFree(message);
  delete message;
  --m_count;
}

void MessageCache::Evict(CachedMessage* message) {
  RemoveFree(message);
  delete message;
  --m_count;
}

void MessageCache::ReleaseAll() {
  while (m_freeHead != nullptr) Evict(m_freeHead);
}

void MessageCache::ReleaseAll(MessageFile const& file) {
  CachedMessage* message = m_freeHead;
  while (message != nullptr) {
    CachedMessage* const next = message->m_next;
    if (message->Creator()->File() == &file) Evict(message);
    message = next;
  }
}

void MessageCache::PushFree(CachedMessage* message) {
  message->m_previous = nullptr;
  message->m_next = m_freeHead;
  if (m_freeHead != nullptr) m_freeHead->m_previous = message;
  m_freeHead = message;
  if (m_freeTail == nullptr) m_freeTail = message;
  message->m_free = true;
}

void MessageCache::RemoveFree(CachedMessage* message) {
  if (message->m_previous != nullptr)
    message->m_previous->m_next = message->m_next;
  else
    m_freeHead = message->m_next;
  if (message->m_next != nullptr)
    message->m_next->m_previous = message->m_previous;
  else
    m_freeTail = message->m_previous;
  message->m_next = message->m_previous = nullptr;
  message->m_free = false;
}
