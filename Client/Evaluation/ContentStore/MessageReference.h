#pragma once
// A message's header summary, held from the process-wide header cache for as long as the
// reference lives.

#include "Client/Evaluation/ContentStore/CachedMessage.h"
#include "Client/Evaluation/ContentStore/MessageCache.h"

class MessageReference {
 public:
  explicit MessageReference(MessageLocation& location)
      : m_message(MessageCache::TheMessageCache().AddReference(location)) {}
  MessageReference(MessageReference const&) = delete;
  MessageReference& operator=(MessageReference const&) = delete;
  ~MessageReference() { m_message->Cache().DeleteCacheReference(m_message); }

  CachedMessage const* operator->() const { return m_message; }

 private:
  CachedMessage* m_message;
};
